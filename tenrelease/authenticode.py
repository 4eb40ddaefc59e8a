"""Authenticode signatures for the Windows programs and installers, where
the release is given a code-signing certificate and its key
(--authenticode-cert, --authenticode-key, and for a key with a passphrase
--authenticode-password-file or the environment's
TEN_AUTHENTICODE_PASSWORD, which the release takes out of the environment
at its start). The passphrase never reaches a command line, where other
users could read it. Signatures are SHA-256, with the signing time at
SOURCE_DATE_EPOCH and no timestamp server, so that the same key gives the
same bytes; and `osslsigncode remove-signature` gives back the unsigned
bytes."""

from __future__ import annotations

import os
import subprocess
import sys
from pathlib import Path

from tenrelease.common import Failure
from tenrelease.context import Release, quiet


def sign(release: Release, file: Path, published: Path | None) -> None:
    """Signs the program or MSI in place, given a certificate; or, in a
    rebuild of a published release, gives it the signature of `published`,
    its counterpart there, so that what a signature covers is checked by
    bytes. Each file so signed is recorded, for the stages that pack it."""
    options = release.options
    if options.signatures_from:
        if published is not None:
            _take(release, file, published)
        return
    if options.authenticode_cert is None or options.authenticode_key is None:
        return
    command = ["osslsigncode", "sign", "-h", "sha256", "-certs", str(options.authenticode_cert),
               "-key", str(options.authenticode_key), "-n", "ten", "-i", release.url, "-time", str(release.epoch)]
    given: bytes | None = None
    if options.authenticode_password_file:
        command += ["-readpass", str(options.authenticode_password_file)]
    elif release.secrets.authenticode is not None:
        # Through a pipe, not the command line. /dev/stdin, not -, which
        # osslsigncode 2.5 (Debian 12) opens as a file.
        command += ["-readpass", "/dev/stdin"]
        given = release.secrets.authenticode.encode()
    signed = file.with_name(file.name + ".signed")
    signed.unlink(missing_ok=True)
    done = subprocess.run([*command, "-in", str(file), "-out", str(signed)], input=given,
                          capture_output=True, check=False)
    if done.returncode != 0 or not signed.exists():
        raise Failure(f"osslsigncode could not sign {file}: {done.returncode}\n"
                      f"{done.stdout.decode(errors='replace')}\n{done.stderr.decode(errors='replace')}")
    os.replace(signed, file)
    release.authenticode_signed.add(file)


def _take(release: Release, file: Path, published: Path) -> None:
    if not published.exists():
        return
    signature = file.with_name(file.name + ".p7")
    signed = file.with_name(file.name + ".signed")
    signature.unlink(missing_ok=True)
    signed.unlink(missing_ok=True)
    if quiet(["osslsigncode", "extract-signature", "-in", published, "-out", signature]).returncode != 0:
        return  # published unsigned
    # It writes the file, then fails if the signature does not verify here,
    # for want of the CA or for other bytes: the compare decides, by bytes.
    quiet(["osslsigncode", "attach-signature", "-sigin", signature, "-in", file, "-out", signed])
    if signed.exists():
        os.replace(signed, file)
        release.authenticode_signed.add(file)
        print(f"-- {file.name}: the published Authenticode signature attached", flush=True)
    else:
        print(f"warning: {file.name}: osslsigncode could not attach the published Authenticode signature",
              file=sys.stderr)
    signature.unlink(missing_ok=True)
    signed.unlink(missing_ok=True)
