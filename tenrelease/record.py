"""The build record, ten-<version>.buildinfo, and SHA256SUMS: what a release
says it holds. The record's Artefacts field is Debian's Checksums-Sha256
with each file's kind and target after its name,

    Artefacts:
     <sha256> <size> <name> <kind> <target>

and lists every file made before it. Read here, and nowhere else; `python3
-m tenrelease.record RECORD` prints its artefacts as "name kind target
sha256 size" lines, for the shell, and `--kinds` the kinds, for the
release's list."""

from __future__ import annotations

import enum
import re
import sys
from dataclasses import dataclass
from pathlib import Path

from debian import deb822

from tenrelease.common import Failure

VERSION = re.compile(r"[0-9]+\.[0-9]+\.[0-9]+")


class Kind(enum.Enum):
    """What a file of a release is: a closed set, so that a misspelt kind
    fails where it is read."""

    SOURCE = "source"
    ARCHIVE = "archive"
    DEB = "deb"
    RPM = "rpm"
    PACMAN = "pacman"
    WHEEL = "wheel"
    MSI = "msi"
    WASM = "wasm"
    NPM = "npm"
    SBOM = "sbom"
    IMAGE = "image"
    WINGET = "winget"
    SCOOP = "scoop"
    BUILDINFO = "buildinfo"
    PROVENANCE = "provenance"
    KEY = "key"
    SCRIPT = "script"
    CHECKSUMS = "checksums"
    SIGNATURE = "signature"


@dataclass(frozen=True)
class Artefact:
    name: str
    sha256: str
    size: int
    kind: Kind
    target: str | None  # the release name of the target whose program it carries


@dataclass(frozen=True)
class BuildRecord:
    name: str  # its file's name
    version: str
    source_date_epoch: int
    artefacts: tuple[Artefact, ...]

    def of_kind(self, kind: Kind) -> list[Artefact]:
        return [a for a in self.artefacts if a.kind is kind]


SUM_LINE = re.compile(r"([0-9a-f]{64})  ([^/\n]+)")
ARTEFACT_LINE = re.compile(r"([0-9a-f]{64}) ([0-9]+) ([^ /]+) ([a-z-]+) ([^ ]+)")


def plain_name(name: str) -> bool:
    """A name that stays in its directory."""
    return name not in ("", ".", "..") and "/" not in name and "\0" not in name


def parse_sums(text: str, where: str) -> dict[str, str]:
    """SHA256SUMS: each name's digest. Anything but its lines, a name twice
    or one that leaves the directory is refused."""
    sums: dict[str, str] = {}
    for line in text.splitlines():
        match = SUM_LINE.fullmatch(line)
        if not match or not plain_name(match[2]):
            raise Failure(f"{where}: not a line of SHA256SUMS: {line!r}")
        if match[2] in sums:
            raise Failure(f"{where} lists {match[2]} twice")
        sums[match[2]] = match[1]
    if not sums:
        raise Failure(f"{where} lists nothing")
    return sums


def parse_build_record(text: str, name: str) -> BuildRecord:
    """A build record's version, date and artefacts; `name` is its file's."""
    fields = deb822.Deb822(text)
    version = fields.get("Version", "")
    epoch = fields.get("Source-Date-Epoch", "")
    if not VERSION.fullmatch(version) or not epoch.isdigit():
        raise Failure(f"{name}: not a build record: no Version of the form 1.2.3, or no Source-Date-Epoch")
    if name != f"ten-{version}.buildinfo":
        raise Failure(f"{name}: the build record of ten {version} is named ten-{version}.buildinfo")
    artefacts: list[Artefact] = []
    for line in fields.get("Artefacts", "").splitlines():
        if not line.strip():
            continue
        match = ARTEFACT_LINE.fullmatch(line.strip())
        if not match:
            raise Failure(f"{name}: not an artefact's line: {line.strip()!r}")
        try:
            kind = Kind(match[4])
        except ValueError:
            known = ", ".join(k.value for k in Kind)
            raise Failure(f"{name}: {match[3]} is of kind {match[4]!r}, which is none of {known}") from None
        if any(a.name == match[3] for a in artefacts):
            raise Failure(f"{name} lists {match[3]} twice")
        target = None if match[5] == "-" else match[5]
        artefacts.append(Artefact(match[3], match[1], int(match[2]), kind, target))
    if not artefacts:
        raise Failure(f"{name} lists no artefacts: a release made before its records were kept")
    return BuildRecord(name, version, int(epoch), tuple(artefacts))


def main(argv: list[str]) -> int:
    if argv == ["--kinds"]:
        print("\n".join(k.value for k in Kind))
        return 0
    if len(argv) != 1:
        print("usage: python3 -m tenrelease.record RECORD | --kinds", file=sys.stderr)
        return 2
    path = Path(argv[0])
    try:
        record = parse_build_record(path.read_text(), path.name)
    except (Failure, OSError) as e:
        print(f"record: {e}", file=sys.stderr)
        return 1
    for a in record.artefacts:
        print(a.name, a.kind.value, a.target or "-", a.sha256, a.size)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
