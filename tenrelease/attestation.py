"""Build provenance, given --attestation-key (an Ed25519 private key, PEM;
its passphrase from TEN_ATTESTATION_PASSWORD, which the release takes out
of the environment, or --attestation-password-file): tenrelease.provenance's
statement of every artefact of the release, signed as a DSSE envelope over
its pre-authentication encoding, and written twice:

  ten-<version>.intoto.jsonl    the envelope, one line
  ten-<version>.sigstore.json   a Sigstore bundle v0.3 of it, with the
                                key's hint and no transparency log entry
  ten-attestation.pub           the public key that checks it
  ten-verify-provenance.sh      the check, with openssl, jq and sha256sum

It gives no time of the build, and Ed25519 signatures are deterministic,
so the same commit, toolchain and key give the same bytes. The release is
made on a maintainer's machine, so what it claims is SLSA Build L1. A
rebuild without the key (--signatures-from) writes the statement and takes
the published envelope where the statement is the same bytes."""

from __future__ import annotations

import base64
import hashlib
import shutil
import subprocess
import sys
from collections.abc import Sequence
from pathlib import Path

from tenrelease import provenance
from tenrelease.common import ROOT, Failure, sha256_of
from tenrelease.context import Release
from tenrelease.record import Kind

TYPE = "application/vnd.in-toto+json"
SCRIPT = ROOT / "packaging" / "provenance" / "verify-provenance.sh"


def _openssl(release: Release, *arguments: str) -> bytes:
    """openssl with the key's passphrase, where it has one, on its standard
    input, never on its command line or in its environment."""
    command = ["openssl", *arguments]
    given = None
    if release.options.attestation_password_file:
        command += ["-passin", f"file:{release.options.attestation_password_file}"]
    elif release.secrets.attestation is not None:
        command += ["-passin", "stdin"]
        given = release.secrets.attestation.encode()
    done = subprocess.run(command, input=given, capture_output=True, check=False)
    if done.returncode != 0:
        raise Failure(f"openssl {' '.join(arguments)}: {done.returncode}\n{done.stdout.decode(errors='replace')}\n"
                      f"{done.stderr.decode(errors='replace')}")
    return done.stdout


def check_key(release: Release) -> None:
    """Stops before anything is built unless the key is a file holding an
    Ed25519 private key that opens with the passphrase given."""
    key = release.options.attestation_key
    if key is None:
        return
    if not key.is_file():
        raise Failure(f"--attestation-key {key} is not a file")
    public = _openssl(release, "pkey", "-in", str(key), "-pubout")
    text = subprocess.run(["openssl", "pkey", "-pubin", "-noout", "-text"], input=public, capture_output=True,
                          check=False).stdout
    if not text.startswith(b"ED25519 Public-Key"):
        raise Failure(f"--attestation-key {key} is not an Ed25519 key")


def write(release: Release, source_tarball: Path, packages: Sequence[str]) -> None:
    """The provenance files, in dist/, over every file that dist/ holds
    then; `packages` are the Debian packages of the build record. The
    provenance stage calls it given an attestation key or, in a rebuild,
    the published release."""
    options = release.options
    dist = release.dist
    work = release.work / "provenance"
    work.mkdir(parents=True, exist_ok=True)
    envelope_name = f"ten-{release.version}.intoto.jsonl"
    bundle_name = f"ten-{release.version}.sigstore.json"
    key = dist / "ten-attestation.pub"
    if options.attestation_key is not None:
        key.write_bytes(_openssl(release, "pkey", "-in", str(options.attestation_key), "-pubout"))
    elif options.signatures_from and (options.signatures_from / key.name).exists():
        # The rebuild takes the published key, which it checks as a file of the release.
        shutil.copy2(options.signatures_from / key.name, key)
    else:
        return
    shutil.copyfile(SCRIPT, dist / "ten-verify-provenance.sh")
    subjects = release.artefacts.names()
    release.artefacts.add(key, Kind.KEY, None)
    release.artefacts.add(dist / "ten-verify-provenance.sh", Kind.SCRIPT, None)

    payload = provenance.statement(
        [(n, sha256_of(dist / n)) for n in subjects + [key.name, "ten-verify-provenance.sh"]],
        release.version, release.epoch, release.commit, (source_tarball.name, sha256_of(source_tarball)),
        provenance.dependencies_of(list(packages)), options.recorded, options.builder_id,
        options.source_repository).encode()
    (work / "statement.json").write_bytes(payload)
    payload64 = base64.b64encode(payload).decode()

    if options.attestation_key is None:
        assert options.signatures_from is not None
        # The published envelope, where it is of these very bytes.
        for name in (envelope_name, bundle_name):
            published = options.signatures_from / name
            if published.exists():
                if f'"{payload64}"' in published.read_text(errors="replace"):
                    shutil.copy2(published, dist / name)
                    release.artefacts.add(dist / name, Kind.PROVENANCE, None)
                    print(f"-- dist/{name} is the published one, of the same statement", flush=True)
                else:
                    print(f"warning: {name}: the published one is of another statement", file=sys.stderr)
        return

    # DSSE: the signature over the pre-authentication encoding. OpenSSL 3.0
    # signs Ed25519 only from a file ("oneshot").
    pae = work / "pae.bin"
    pae.write_bytes(f"DSSEv1 {len(TYPE)} {TYPE} {len(payload)} ".encode() + payload)
    signature = work / "sig.bin"
    signature.unlink(missing_ok=True)
    _openssl(release, "pkeyutl", "-sign", "-rawin", "-inkey", str(options.attestation_key), "-in", str(pae),
             "-out", str(signature))
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", str(key), "-outform", "DER"], capture_output=True,
                         check=True).stdout
    hint = hashlib.sha256(der).hexdigest()
    signed = f'{{"keyid":"{hint}","sig":"{base64.b64encode(signature.read_bytes()).decode()}"}}'
    (dist / envelope_name).write_text(f'{{"payloadType":"{TYPE}","payload":"{payload64}","signatures":[{signed}]}}\n')
    (dist / bundle_name).write_text(
        '{"mediaType":"application/vnd.dev.sigstore.bundle.v0.3+json",'
        f'"verificationMaterial":{{"publicKey":{{"hint":"{hint}"}},"tlogEntries":[]}},'
        f'"dsseEnvelope":{{"payload":"{payload64}","payloadType":"{TYPE}","signatures":[{signed}]}}}}\n')
    release.artefacts.add(dist / envelope_name, Kind.PROVENANCE, None)
    release.artefacts.add(dist / bundle_name, Kind.PROVENANCE, None)
