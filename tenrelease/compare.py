"""Compares a release made here with a published one: says of each artefact
that the published SHA256SUMS lists whether this one is the same, and,
apart from that, how the toolchain here differs from the one that the
published build record names. The record lists the toolchain, so a point
update of one package changes the record alone; that is a toolchain
difference, not a failure to reproduce.

A rebuild without the keys, made with scripts/release --signatures-from=<dir>, carries
the published signatures wherever its bytes are what they sign; so each
artefact is, by its bytes:
  same       the same bytes, and unsigned;
  signed     the same bytes, and the signatures in it verify: an RPM's
             against --key, a Windows program's or MSI's Authenticode one
             against --authenticode-ca (or the system's CAs), the
             provenance's with the release's ten-verify-provenance.sh;
  different  other bytes, a file that is not the one its SHA256SUMS lists,
             or a signature that does not verify.
SHA256SUMS.asc and the tarball's signature are checked against --key too.
Exits 0 when every artefact is the same or signed, but for the record,
which may differ in its toolchain alone."""

from __future__ import annotations

import argparse
import enum
import os
import re
import subprocess
import sys
import tempfile
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import Failure, sha256_of
from tenrelease.formats import parse_list
from tenrelease.record import Kind, parse_sums


class Verdict(enum.Enum):
    SAME = "same"
    SIGNED = "signed"
    DIFFERENT = "different"
    MISSING = "missing"
    EXTRA = "extra"
    UNCHECKED = "unchecked"


@dataclass(frozen=True)
class Line:
    """What the comparison says of one file."""

    verdict: Verdict
    name: str
    why: str = ""

    def __str__(self) -> str:
        return f"{self.verdict.value:<10} {self.name}" + (f" ({self.why})" if self.why else "")

    @property
    def fails(self) -> bool:
        return self.verdict in (Verdict.DIFFERENT, Verdict.MISSING, Verdict.EXTRA)


@dataclass(frozen=True)
class Signatures:
    """What a file's own signatures say: whether it has any, and what is
    wrong with them ("" for nothing)."""

    signed: bool
    fault: str = ""


def judge(
    name: str,
    published: str,
    rebuilt: str | None,
    actual: str | None,
    signatures: Callable[[], Signatures],
) -> Line:
    """One published artefact: its digest in the published SHA256SUMS and
    in the rebuild's (None: not there), the digest of the published file
    (None: not here), and its signatures, asked only where the bytes are
    the same."""
    if rebuilt is None:
        return Line(Verdict.MISSING, name)
    if actual is not None and actual != published:
        return Line(Verdict.DIFFERENT, name, "not the file that the published SHA256SUMS lists")
    if rebuilt != published:
        return Line(Verdict.DIFFERENT, name)
    if actual is None:
        return Line(Verdict.SAME, name, "by its digest; the file is not here")
    found = signatures()
    if found.fault:
        return Line(Verdict.DIFFERENT, name, found.fault)
    return Line(Verdict.SIGNED if found.signed else Verdict.SAME, name)


def split_record(text: str, where: str) -> tuple[str, list[str]]:
    """A build record's fields but its toolchain, and its toolchain as one
    "package (= version)" entry per item."""
    at = text.find("Installed-Build-Depends:")
    if at == -1:
        raise Failure(f"{where}: no Installed-Build-Depends")
    return text[:at], re.findall(r"[^ ,\n]+ \(= [^)]+\)", text[at:])


def toolchain_changes(published: Sequence[str], rebuilt: Sequence[str]) -> list[str]:
    """Each package whose entry differs, as "was; here: now"."""
    was = {e.split(" ", 1)[0]: e for e in published}
    now = {e.split(" ", 1)[0]: e for e in rebuilt}
    changes = []
    for package in dict.fromkeys([*was, *now]):
        before, after = was.get(package, "(not in the record)"), now.get(package, "not used")
        if before != after:
            changes.append(f"{before}; here: {after}")
    return changes


def _run(argv: Sequence[str | os.PathLike[str]], cwd: Path | None = None) -> subprocess.CompletedProcess[str]:
    return subprocess.run(
        [os.fspath(a) for a in argv], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=False
    )


class Checker:
    """Checks the signatures that files carry, in a scratch directory of
    its own: the keys of --key imported there, for gpgv and rpmkeys."""

    def __init__(self, scratch: Path, key: Path | None, ca: Path | None):
        self.scratch, self.key, self.ca = scratch, key, ca
        if key is None:
            return
        home = scratch / "gnupg"
        home.mkdir(mode=0o700)
        gpg: list[str | os.PathLike[str]] = ["gpg", "--homedir", home, "--batch", "--quiet", "--no-autostart"]
        imported = _run([*gpg, "--import", key])
        _run([*gpg, "--yes", "--output", scratch / "key.gpg", "--export"])
        listing = _run([*gpg, "--with-colons", "--list-keys"]).stdout
        primaries = re.findall(r"^pub:[^\n]*\nfpr:::::::::([0-9A-F]+)", listing, re.M)
        if imported.returncode != 0 or not primaries:
            raise Failure(f"--key={key} holds no OpenPGP key")
        # rpm takes one armoured key at a time.
        for fingerprint in primaries:
            armoured = scratch / f"{fingerprint}.asc"
            _run([*gpg, "--yes", "--armor", "--output", armoured, "--export", fingerprint])
            _run(["rpmkeys", "--dbpath", scratch / "rpmdb", "--import", armoured])

    def detached(self, signature: Path, signed: Path) -> Line:
        if self.key is None:
            return Line(Verdict.UNCHECKED, signature.name, "no --key to check it with")
        if _run(["gpgv", "--quiet", "--keyring", self.scratch / "key.gpg", signature, signed]).returncode == 0:
            return Line(Verdict.SIGNED, signed.name, f"{signature.name} verifies")
        return Line(Verdict.DIFFERENT, signature.name, f"does not verify {signed.name}")

    def signatures(self, path: Path, kind: Kind | None) -> Signatures:
        if kind is Kind.RPM:
            said = _run(["rpm", "-qp", "--qf", "%{DSAHEADER:pgpsig}%{RSAHEADER:pgpsig}", path]).stdout
            if said == "(none)(none)":
                return Signatures(False)
            if self.key is None:
                return Signatures(True, "signed, and no --key to check it with")
            checked = _run(["rpmkeys", "--dbpath", self.scratch / "rpmdb", "--checksig", path]).stdout.strip()
            return Signatures(True, "" if checked.endswith(": digests signatures OK") else
                              f"its signature does not verify: {checked}")
        if kind is Kind.PROVENANCE:
            return self._provenance(path)
        programs: list[Path] = []
        if kind is Kind.MSI:
            programs = [path]
        elif (kind is Kind.ARCHIVE and path.name.endswith(".zip")) or kind is Kind.WHEEL:
            into = self.scratch / path.name
            _run(["unzip", "-q", "-o", path, "-d", into])
            programs = sorted(into.rglob("*.exe"))
        signed = False
        for program in programs:
            if _run(["osslsigncode", "extract-signature", "-in", program, "-out", self.scratch / "sig.p7"]).returncode:
                continue
            (self.scratch / "sig.p7").unlink(missing_ok=True)
            signed = True
            ca: list[str | os.PathLike[str]] = ["-CAfile", self.ca] if self.ca else []
            if _run(["osslsigncode", "verify", *ca, "-in", program]).returncode:
                return Signatures(True, f"the Authenticode signature of {program.name} does not verify")
        return Signatures(signed)

    def _provenance(self, path: Path) -> Signatures:
        """The provenance: its envelope, checked by the release's own script
        against the release's attestation key (whose fingerprint the README
        gives); the bundle holds the same envelope."""
        envelope = re.sub(r"\.sigstore\.json$", ".intoto.jsonl", path.name)
        done = _run(["sh", "ten-verify-provenance.sh", "ten-attestation.pub", envelope], cwd=path.parent)
        if done.returncode:
            return Signatures(True, f"the provenance does not verify: {done.stderr.strip()}")
        if path.name.endswith(".sigstore.json"):
            e, b = (path.parent / envelope).read_text(), path.read_text()
            parts = [re.search(r'"payload":"[^"]*"', e), re.search(r'"sig":"[^"]*"', e)]
            if not all(p is not None and p.group(0) in b for p in parts):
                return Signatures(True, "the bundle does not hold the envelope that verifies")
        return Signatures(True)


def compare(published: Path, rebuilt: Path, artefacts: Path, checker: Checker) -> tuple[list[str], bool]:
    """What the comparison says, line by line, and whether the published
    release is reproduced."""
    sums = {d: parse_sums((d / "SHA256SUMS").read_text(), str(d / "SHA256SUMS")) for d in (published, rebuilt)}
    kinds = {a.name: a.kind for a in parse_list(artefacts.read_text(), str(artefacts))}
    out: list[str] = []
    reproduced = True
    record = next((n for n in sums[published] if kinds.get(n) is Kind.BUILDINFO), None)
    for name, digest in sums[published].items():
        path = published / name
        line = judge(
            name,
            digest,
            sums[rebuilt].get(name),
            sha256_of(path) if path.is_file() else None,
            lambda: checker.signatures(path, kinds.get(name)),
        )
        out.append(str(line))
        # The record's bytes may differ by its toolchain, said below.
        if line.fails and not (name == record and line.verdict is Verdict.DIFFERENT and not line.why):
            reproduced = False
    # The detached signatures, which SHA256SUMS cannot list.
    for signature in sorted(published.glob("*.asc")):
        line = checker.detached(signature, published / signature.name[: -len(".asc")])
        out.append(str(line))
        reproduced = reproduced and not line.fails
    for name in sums[rebuilt]:
        if name not in sums[published]:
            out.append(str(Line(Verdict.EXTRA, name, "not in the published release")))
            reproduced = False
    if record is not None:
        for d in (published, rebuilt):
            if not (d / record).is_file():
                raise Failure(f"no {record} in {d}, which its SHA256SUMS lists")
        if sha256_of(published / record) != sums[published][record]:
            raise Failure(f"{published / record} is not the one that its SHA256SUMS lists")
        was_fields, was_tools = split_record((published / record).read_text(), str(published / record))
        now_fields, now_tools = split_record((rebuilt / record).read_text(), str(rebuilt / record))
        if was_fields != now_fields:
            out.append(f"{record}: made of another source, date or machine:\npublished:\n{was_fields}\nhere:\n{now_fields}")
            reproduced = False
        changes = toolchain_changes(was_tools, now_tools)
        if changes:
            out.append("toolchain: the published record names, where this machine differs:" +
                       "".join(f"\n  {c}" for c in changes))
        else:
            out.append("toolchain: the same as the published record names")
    return out, reproduced


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(
        prog="scripts/compare", description=__doc__.split("\n\n")[0], epilog=__doc__.split("\n\n", 1)[1],
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("--published", type=Path, required=True, help="the directory that holds the published release")
    parser.add_argument("--rebuilt", type=Path, default=Path("dist"), help="the release made here (default: dist)")
    parser.add_argument("--artefacts", type=Path,
                        help="the artefact list of the release made here (default: its clone's build/dist/artefacts.tsv)")
    parser.add_argument("--key", type=Path, help="ten.asc, the keys that sign the release")
    parser.add_argument("--authenticode-ca", type=Path, help="the CA's certificate (PEM) of the Authenticode signatures")
    args = parser.parse_args(argv)
    try:
        for d in (args.published, args.rebuilt):
            if not (d / "SHA256SUMS").is_file():
                raise Failure(f"no SHA256SUMS in {d}")
        artefacts = args.artefacts or args.rebuilt / ".." / "build" / "dist" / "artefacts.tsv"
        if not artefacts.is_file():
            raise Failure(f"no artefact list {artefacts}: give the one of the release made here, "
                          "--artefacts=<clone>/build/dist/artefacts.tsv")
        with tempfile.TemporaryDirectory(prefix="ten-compare.") as scratch:
            key = args.key.resolve() if args.key else None
            checker = Checker(Path(scratch), key, args.authenticode_ca.resolve() if args.authenticode_ca else None)
            lines, reproduced = compare(args.published.resolve(), args.rebuilt.resolve(), artefacts, checker)
    except (Failure, OSError) as e:
        print(f"compare: {e}", file=sys.stderr)
        return 1
    print("\n".join(lines))
    if not reproduced:
        print("compare: not the published release", file=sys.stderr)
        return 1
    print("the published release, reproduced")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
