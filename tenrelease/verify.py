"""A release's files, checked before anything trusts them: SHA256SUMS
against its signature by one of the keys given, every file against
SHA256SUMS, the build record (which says each file's kind) among them, each
other detached signature against its file, and each RPM's own signature.

    python3 -m tenrelease.verify --keyring KEYS [--kind KIND] DIST

checks DIST (a release's dist/, or what of it was downloaded: the files
that are there) against the keys in KEYS (a keyring, binary or armoured,
as ten.gpg and ten.asc are), and prints the names of the files of KIND,
each of which must be there, in the build record's order."""

from __future__ import annotations

import argparse
import hashlib
import subprocess
import sys
import tempfile
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import Failure, run
from tenrelease.openpgp import Keyring, gpg
from tenrelease.record import BuildRecord, Kind, parse_build_record, parse_sums


def sha256(path: Path) -> str:
    digest = hashlib.sha256()
    with path.open("rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


@dataclass(frozen=True)
class VerifiedRelease:
    """A release whose files were found to be what its signed SHA256SUMS
    says; `present` are those that its directory holds."""

    directory: Path
    record: BuildRecord
    sums: dict[str, str]
    present: frozenset[str]

    @property
    def version(self) -> str:
        return self.record.version


def verify_release(
    directory: Path,
    keyring: Keyring,
    *,
    whole: bool,
    rpm_database: Path | None = None,
    also_allowed: Callable[[str, BuildRecord], bool] = lambda name, record: False,
) -> VerifiedRelease:
    """Checks the release in `directory` against the keys of `keyring`.
    With `whole`, every file that SHA256SUMS lists must be there; a file
    that it does not list, but for the detached signatures and those that
    `also_allowed` names, is refused. RPMs are checked against
    `rpm_database` where one is given."""
    sums_file, asc = directory / "SHA256SUMS", directory / "SHA256SUMS.asc"
    if not sums_file.is_file() or not asc.is_file():
        raise Failure(f"{directory} is not a signed release (no SHA256SUMS and SHA256SUMS.asc): "
                      "a signed repository takes only releases made with a signing key")
    said = keyring.verifies("SHA256SUMS.asc", "SHA256SUMS", directory)
    if said is not None:
        raise Failure(f"{asc} is not a good signature by the signing key or a key that the repository holds:\n{said}")
    sums = parse_sums(sums_file.read_text(errors="replace"), str(sums_file))
    records = [n for n in sums if n.startswith("ten-") and n.endswith(".buildinfo")]
    if len(records) != 1:
        raise Failure(f"{sums_file} lists {len(records)} build records (ten-<version>.buildinfo), not one")
    names = {entry.name for entry in directory.iterdir()}
    present: set[str] = set()
    faults: list[str] = []
    for name, digest in sums.items():
        if name not in names:
            if whole or name == records[0]:
                faults.append(name)
            continue
        if not (directory / name).is_file() or sha256(directory / name) != digest:
            faults.append(name)
        else:
            present.add(name)
    if faults:
        raise Failure(f"{directory}: {', '.join(sorted(faults))}, which SHA256SUMS lists, "
                      "is missing or not the file it lists")
    record = parse_build_record((directory / records[0]).read_text(), records[0])
    for a in record.artefacts:
        if sums.get(a.name) != a.sha256:
            raise Failure(f"{directory}/{records[0]} lists {a.name}, which SHA256SUMS lists otherwise or not at all")
    for name in sorted(names - present - {"SHA256SUMS", "SHA256SUMS.asc"}):
        signed = name.removesuffix(".asc")
        if name.endswith(".asc") and signed in present:
            said = keyring.verifies(name, signed, directory)
            if said is not None:
                raise Failure(f"{directory}/{name} is not a good signature of {signed} by a key that the "
                              f"repository holds:\n{said}")
        elif not also_allowed(name, record):
            raise Failure(f"{directory}/{name} is not in SHA256SUMS")
    if rpm_database is not None:
        for a in record.of_kind(Kind.RPM):
            if a.name not in present:
                continue
            checked = subprocess.run(["rpmkeys", "--dbpath", str(rpm_database), "--checksig", "--", a.name],
                                     cwd=directory, capture_output=True, text=True, stdin=subprocess.DEVNULL,
                                     check=False)
            if not checked.stdout.strip().endswith(": digests signatures OK"):
                raise Failure(f"{directory}/{a.name} is not signed by the signing key or a key that the repository "
                              f"holds ({checked.stdout.strip()}): dnf would refuse it\n{checked.stderr.strip()}")
    return VerifiedRelease(directory, record, sums, frozenset(present))


def main(argv: list[str]) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tenrelease.verify", description=__doc__.split("\n\n")[0])
    parser.add_argument("--keyring", required=True, type=Path, help="the keys that may sign the release")
    parser.add_argument("--kind", choices=[k.value for k in Kind], help="print the names of these files")
    parser.add_argument("dist", type=Path, help="the release's files")
    options = parser.parse_args(argv)
    try:
        with tempfile.TemporaryDirectory(prefix="ten-verify.") as scratch:
            keyring = Keyring.create(Path(scratch) / "gnupg")
            if not options.keyring.is_file():
                raise Failure(f"--keyring {options.keyring}: no such file")
            run(gpg("--import", options.keyring, home=keyring.home), quiet=True, what=f"gpg --import {options.keyring}")
            keyring.fingerprints = keyring.listed(options.keyring)
            if not keyring.fingerprints:
                raise Failure(f"--keyring {options.keyring} holds no key")
            keyring.export()
            release = verify_release(options.dist, keyring, whole=False,
                                     rpm_database=keyring.rpm_database())
            if options.kind:
                for a in release.record.of_kind(Kind(options.kind)):
                    if a.name not in release.present:
                        raise Failure(f"{options.dist}/{a.name}, which {release.record.name} lists, is missing")
                    print(a.name)
    except (Failure, OSError) as e:
        print(f"verify: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
