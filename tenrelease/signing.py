"""OpenPGP signatures that are part of what a release holds (signed RPMs,
the detached signatures of SHA256SUMS and the source), made with the
signing key at a fixed time, so that the same key gives the same bytes:
SOURCE_DATE_EPOCH, or the signing key's creation when the key is younger,
since gpg cannot sign at a time before its key existed
(tenrelease.openpgp's check finds that time)."""

from __future__ import annotations

import sys
from pathlib import Path

from tenrelease.common import Failure, run
from tenrelease.context import Release
from tenrelease.openpgp import Signer


def detach(release: Release, file: Path) -> Path:
    """<file>.asc, an armoured detached signature, made as the repository's
    are. (The key's check before the build signs in batch mode too, so a
    key that needs a passphrase and has no agent to ask it stops the
    release there.)"""
    out = file.with_name(file.name + ".asc")
    Signer(release.options.signing_key, release.signing_time).detach(file.name, out.name, file.parent, armour=True)
    return out


def sign_rpm(release: Release, rpm: Path, home: Path) -> None:
    """Signs the RPM in place, with rpm's own settings only (a HOME with no
    .rpmmacros)."""
    run(["env", f"HOME={home}", "rpmsign", "--addsign", "-D", f"_gpg_name {release.options.signing_key}",
         "-D", "__gpg /usr/bin/gpg",
         "-D", f"_gpg_sign_cmd_extra_args --batch --faked-system-time {release.signing_time}!", rpm])
    release.openpgp_signed.add(rpm)


def signature_end(data: bytes, where: str) -> int:
    """The size of an RPM's lead and signature header, from its bytes."""
    head = data[96:112]
    if len(head) != 16 or head[:4] != bytes.fromhex("8eade801"):
        raise Failure(f"{where}: no RPM signature header")
    entries = int.from_bytes(head[8:12], "big")
    store = int.from_bytes(head[12:16], "big")
    return (96 + 16 + 16 * entries + store + 7) // 8 * 8


def take_rpm_signature(release: Release, rpm: Path, published: Path) -> None:
    """In a rebuild, puts the published RPM's lead and signature header in
    place of this one's, where the leads agree; what they sign is then this
    build's own header and payload, which a compare checks by bytes. (rpm
    4.18 reserves room in an unsigned signature header, so that signing
    keeps the size; rpm 4.20's signature outgrows it, so the two headers may
    differ in size.)"""
    if not published.exists():
        return
    data, theirs = rpm.read_bytes(), published.read_bytes()
    end, their_end = signature_end(data, str(rpm)), signature_end(theirs, str(published))
    if data[:96] != theirs[:96]:
        print(f"warning: {rpm.name}: the published lead is not this build's; it stays unsigned", file=sys.stderr)
        return
    signed = rpm.with_name(rpm.name + ".signed")
    signed.write_bytes(theirs[:their_end] + data[end:])
    signed.replace(rpm)
    release.openpgp_signed.add(rpm)
    print(f"-- {rpm.name}: the published signature taken", flush=True)
