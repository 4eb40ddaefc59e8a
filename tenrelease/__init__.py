"""ten's release tooling: the build record and its verification, the
tables that state each fact once, OpenPGP keys, and the signed repository
(tenrelease.repository)."""
