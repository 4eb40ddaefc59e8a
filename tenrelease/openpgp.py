"""OpenPGP keys and signatures, through gpg: whether a key can sign, the
keys that a repository publishes, and signatures made at a fixed time, so
that the same key gives the same bytes."""

from __future__ import annotations

import os
import re
import subprocess
import time
from collections.abc import Sequence
from dataclasses import dataclass, field
from pathlib import Path

from tenrelease.common import Failure, iso_time, run

WEAK = "which apt and sqv refuse or warn of: use Ed25519, or RSA of 3072 bits or more"


@dataclass(frozen=True)
class KeyLine:
    """A key or subkey's line of gpg's --with-colons listing."""

    type: str  # pub, sub, sec or ssb
    validity: str
    length: int
    algorithm: str
    id: str
    created: int
    expires: int | None
    caps: str
    secret: str  # "+" where the secret part is here, "#" where it is not
    curve: str

    @staticmethod
    def parse(line: str) -> KeyLine | None:
        fields = line.split(":")
        if fields[0] not in ("pub", "sub", "sec", "ssb"):
            return None
        fields += [""] * (18 - len(fields))
        return KeyLine(
            type=fields[0],
            validity=fields[1],
            length=int(fields[2] or 0),
            algorithm=fields[3],
            id=fields[4],
            created=int(fields[5] or 0),
            expires=int(fields[6]) if fields[6] else None,
            caps=fields[11],
            secret=fields[14],
            curve=fields[16],
        )


def key_fault(key: KeyLine, now: int) -> str | None:
    """What keeps a key from signing now, or None: revoked, expired, or of
    a kind that Debian 13's apt and sqv refuse or warn of (DSA, RSA under
    3072 bits, ECDSA). An encryption subkey signs nothing, so has none."""
    if key.validity == "r":
        return "revoked"
    if key.validity == "e" or (key.expires is not None and key.expires <= now):
        return f"expired at {iso_time(key.expires)}" if key.expires is not None else "expired"
    if key.validity in ("i", "d", "n"):
        return "invalid or disabled"
    if not re.search("[scSC]", key.caps):
        return None
    if key.algorithm in ("1", "2", "3"):
        return f"RSA of {key.length} bits, {WEAK}" if key.length < 3072 else None
    if key.algorithm == "27" or (key.algorithm == "22" and key.curve.lower() == "ed25519"):
        return None
    return f"of OpenPGP algorithm {key.algorithm} {key.curve}, {WEAK}"


def primary_fingerprints(listing: str) -> list[str]:
    """The fingerprints of the primary keys in a --with-colons listing."""
    found: list[str] = []
    lines = listing.splitlines()
    for line, following in zip(lines, lines[1:]):
        if line.startswith(("pub:", "sec:")) and following.startswith("fpr:"):
            found.append(following.split(":")[9])
    return found


def said_by(stderr: str) -> str:
    """What a tool said, for a message that its failure ends."""
    return f"; gpg said: {stderr.strip()}" if stderr.strip() else ""


def gpg(*arguments: str | os.PathLike[str], home: Path | None = None) -> list[str | os.PathLike[str]]:
    """gpg in batch mode, in the user's keyring or the one at `home`."""
    command: list[str | os.PathLike[str]] = ["gpg", "--batch"]
    if home is not None:
        command += ["--homedir", home, "--quiet", "--no-autostart"]
    return command + list(arguments)


@dataclass(frozen=True)
class SigningKey:
    key: str  # as the user named it
    fingerprint: str
    created: int  # its newest key that can sign, which gpg signs with
    time: int  # when its release's signatures are made: no earlier than `created`


def check_signing_key(key: str, epoch: int, option: str) -> SigningKey:
    """Stops, saying why, unless `key` can sign now: not expired or revoked
    (judged at the real time: the faked signing time would hide both),
    with a signing key whose secret part is here; then signs a test text,
    so that a missing passphrase or agent stops the run before it does
    anything. It signs at `epoch`, or at its newest signing key's creation
    where that is later, since gpg cannot sign at a time before its key."""
    if not key:
        raise Failure(f"no {option} to sign with")
    listed = subprocess.run(
        ["gpg", "--batch", "--with-colons", "--list-secret-keys", "--", key],
        capture_output=True, text=True, stdin=subprocess.DEVNULL, check=False,
    )
    where = f"GNUPGHOME={os.environ.get('GNUPGHOME', '')}"
    if listed.returncode != 0:
        raise Failure(f"{option}={key}: no such secret key in gpg's keyring ({where}){said_by(listed.stderr)}")
    now = int(time.time())
    newest: int | None = None
    reasons: list[str] = []
    for line in listed.stdout.splitlines():
        k = KeyLine.parse(line)
        if k is None:
            continue
        fault = key_fault(k, now)
        if k.type == "sec" and fault:
            raise Failure(f"{option}={key} cannot sign: the key {k.id} is {fault}. "
                          "Sign with a key that is valid now; docs/releasing.md says how to make one.")
        if "s" not in k.caps:
            continue
        if not fault and k.secret in ("#", ""):
            fault = "without its secret part here"
        if fault:
            reasons.append(f"{k.id} is {fault}")
        elif newest is None or k.created > newest:
            newest = k.created
    if newest is None:
        raise Failure(f"{option}={key} has no key that can sign now{': ' if reasons else ''}{'; '.join(reasons)}: "
                      "sign with a key that is valid now; docs/releasing.md says how to make one.")
    fingerprints = primary_fingerprints(listed.stdout)
    if len(fingerprints) != 1:
        raise Failure(f"{option}={key} names {len(fingerprints)} keys: give the fingerprint of one")
    at = max(epoch, newest)
    # To a pipe: gpg removes an output file that it could not write.
    tested = subprocess.run(
        ["gpg", "--batch", "--yes", "--local-user", key, "--faked-system-time", f"{at}!", "--detach-sign"],
        input=b"ten release signing check", capture_output=True, check=False,
    )
    if tested.returncode != 0:
        said = tested.stderr.decode(errors="replace")
        why = ""
        if re.search("Inappropriate ioctl|[Pp]inentry|tty|passphrase", said):
            why = ("The key asks for its passphrase, and gpg had no terminal to ask on: run it from a terminal, "
                   "with GPG_TTY=$(tty) exported (docs/releasing.md, Signing). ")
        raise Failure(f"{option}={key} could not sign a test text. {why}gpg said: {said.strip()}")
    return SigningKey(key, fingerprints[0], newest, at)


def check_next_keys(keys: Sequence[str], signing: SigningKey, held: Sequence[str], option: str) -> list[str]:
    """The fingerprints of the keys to announce, each a public key that
    users' tools take, valid now, and new to the repository, whose keys are
    `held`: announcing the signing key, or one announced before, announces
    nothing. A key that a run killed half way announced is in `held`, and
    is the caller's to allow."""
    now = int(time.time())
    found: list[str] = []
    for key in keys:
        listed = subprocess.run(["gpg", "--batch", "--with-colons", "--list-keys", "--", key],
                                capture_output=True, text=True, stdin=subprocess.DEVNULL, check=False)
        fingerprints = primary_fingerprints(listed.stdout)
        if listed.returncode != 0 or len(fingerprints) != 1:
            raise Failure(f"{option}={key}: not one public key in gpg's keyring "
                          f"(GNUPGHOME={os.environ.get('GNUPGHOME', '')}); give the fingerprint of the key to announce"
                          + said_by(listed.stderr))
        if fingerprints[0] == signing.fingerprint:
            raise Failure(f"{option}={key} is the signing key: the next key is the one that will sign after it")
        for line in listed.stdout.splitlines():
            k = KeyLine.parse(line)
            fault = key_fault(k, now) if k else None
            if k and fault:
                raise Failure(f"{option}={key}: the key {k.id} is {fault}; users could not take what it signs")
        found.append(fingerprints[0])
    return found


@dataclass
class Keyring:
    """A keyring of a run's own, in `home`, holding the keys it publishes,
    and the files made from it: ten.gpg, ten.asc and an rpm database."""

    home: Path
    fingerprints: list[str] = field(default_factory=list)

    @staticmethod
    def create(home: Path) -> Keyring:
        home.mkdir(mode=0o700)
        return Keyring(home)

    def listed(self, path: Path) -> list[str]:
        """The primary keys of a keyring file, without taking them in."""
        listing = run(gpg("--with-colons", "--show-keys", path, home=self.home), capture=True, quiet=True,
                      what=f"gpg --show-keys {path}")
        return primary_fingerprints(listing.decode())

    def take(self, fingerprint: str) -> bool:
        """Takes in a public key from the user's keyring, by fingerprint:
        False where that keyring lacks it."""
        exported = run(gpg("--export", "--", fingerprint), capture=True, what=f"gpg --export {fingerprint}")
        if not exported:
            return False
        run(gpg("--import", home=self.home), stdin=exported, quiet=True, what="gpg --import")
        self.fingerprints.append(fingerprint)
        return True

    @property
    def binary(self) -> Path:
        return self.home / "ten.gpg"

    def export(self) -> tuple[bytes, bytes]:
        """ten.gpg and ten.asc, in the order the keys were taken in; the
        binary one is kept for gpgv."""
        binary = run(gpg("--export", *self.fingerprints, home=self.home), capture=True, quiet=True,
                     what="gpg --export")
        armoured = run(gpg("--armor", "--export", *self.fingerprints, home=self.home), capture=True, quiet=True,
                       what="gpg --armor --export")
        self.binary.write_bytes(binary)
        return binary, armoured

    def rpm_database(self) -> Path:
        """An rpm database that trusts the keys, for rpmkeys --checksig; rpm
        takes one key from each armoured file."""
        db = self.home / "rpmdb"
        for fingerprint in self.fingerprints:
            key = self.home / f"key-{fingerprint}.asc"
            key.write_bytes(run(gpg("--armor", "--export", fingerprint, home=self.home), capture=True, quiet=True,
                                what="gpg --armor --export"))
            run(["rpmkeys", "--dbpath", db, "--import", key], quiet=True, what="rpmkeys --import")
        return db

    def verifies(self, signature: str, data: str | None, cwd: Path) -> str | None:
        """None where the signature (with its data, for a detached one) is
        good by one of the keys; else what gpgv said."""
        command: list[str | os.PathLike[str]] = ["gpgv", "--quiet", "--keyring", self.binary, "--", signature]
        if data is not None:
            command.append(data)
        try:
            done = subprocess.run(command, cwd=cwd, capture_output=True, stdin=subprocess.DEVNULL, check=False)
        except OSError as e:
            raise Failure(f"cannot run gpgv: {e.strerror}") from e
        return None if done.returncode == 0 else (done.stderr.decode(errors="replace").strip() or "no good signature")


@dataclass(frozen=True)
class Signer:
    """Signatures by the signing key, all made at one time."""

    key: str
    time: int

    def _gpg(self, *arguments: str) -> list[str | os.PathLike[str]]:
        return gpg("--yes", "--local-user", self.key, "--faked-system-time", f"{self.time}!", *arguments)

    def clearsign(self, source: str, out: str, cwd: Path) -> None:
        run(self._gpg("--clearsign", "--output", out, "--", source), cwd=cwd, what="gpg --clearsign")

    def detach(self, source: str, out: str, cwd: Path, *, armour: bool) -> None:
        run(self._gpg("--armor" if armour else "--no-armor", "--detach-sign", "--output", out, "--", source),
            cwd=cwd, what="gpg --detach-sign")
