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
import hashlib
import re
import sys
from collections.abc import Mapping, Sequence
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


@dataclass(frozen=True)
class Made:
    """A file that the release made, with its kind and target, and its
    digests, as the record lists it."""

    name: str
    kind: Kind
    target: str | None
    size: int
    md5: str
    sha1: str
    sha256: str

    @classmethod
    def of(cls, path: Path, kind: Kind, target: str | None) -> Made:
        data = path.read_bytes()
        return cls(path.name, kind, target, len(data), hashlib.md5(data).hexdigest(), hashlib.sha1(data).hexdigest(),
                   hashlib.sha256(data).hexdigest())


# The options that shape the bytes, for a rebuild to give the same, by the
# names that the provenance gives them (Options.recorded), and what the
# release sets of the environment that its tools read; it clears the rest
# (tenrelease.release).
RECORDED_OPTIONS = ("TEN_RELEASE_URL", "TEN_IMAGE", "TEN_MAINTAINER")
RECORDED_ENVIRONMENT = ("DPKG_DEB_THREADS_MAX", "LC_ALL", "PATH", "SOURCE_DATE_EPOCH", "TZ")


def option_name(variable: str) -> str:
    """scripts/release's option that a recorded name stands for:
    TEN_RELEASE_URL's is --release-url."""
    return "--" + variable.removeprefix("TEN_").lower().replace("_", "-")


def render_build_record(
    version: str,
    epoch: int,
    commit: str | None,
    source: Made,
    build_arch: str,
    made: Sequence[Made],
    depends: Sequence[str],
    options: Mapping[str, str],
    environment: Mapping[str, str],
) -> str:
    """The build record, ten-<version>.buildinfo: a deb-buildinfo(5) file,
    with every field that format requires (the artefacts' checksums among
    them, the binary package ten, and the Debian architectures of its
    .debs), and a few of its own (Git-Commit, Release-Options,
    Source-Tarball, Source-Date-Epoch, Artefacts). Artefacts is Debian's
    Checksums-Sha256 with each file's kind and target after its name: what
    publishing reads to know a file. `depends` are "package (= version)"."""
    files = sorted(made, key=lambda m: m.name)
    architectures = sorted(
        m[1] for f in files if f.kind is Kind.DEB and (m := re.search(r"_([a-z0-9]+)\.deb$", f.name))
    )
    lines = [
        "Format: 1.0",
        "Source: ten",
        "Binary: ten",
        "Architecture: " + " ".join(["source", *architectures]) if architectures else "Architecture: source ",
        f"Version: {version}",
        "Checksums-Md5:" + "".join(f"\n {f.md5} {f.size} {f.name}" for f in files),
        "Checksums-Sha1:" + "".join(f"\n {f.sha1} {f.size} {f.name}" for f in files),
        "Checksums-Sha256:" + "".join(f"\n {f.sha256} {f.size} {f.name}" for f in files),
    ]
    if commit:
        lines.append(f"Git-Commit: {commit}")
    shaping = "".join(f' {option_name(o)}="{options[o]}"' for o in RECORDED_OPTIONS if options.get(o))
    if shaping:
        lines.append(f"Release-Options:{shaping}")
    lines += [
        f"Source-Tarball: {source.name}",
        f"Source-Tarball-SHA256: {source.sha256}",
        f"Source-Date-Epoch: {epoch}",
        f"Build-Architecture: {build_arch}",
        "Artefacts:" + "".join(f"\n {f.sha256} {f.size} {f.name} {f.kind.value} {f.target or '-'}" for f in files),
        "Installed-Build-Depends:\n " + ",\n ".join(sorted(depends)),
        "Environment:" + "".join(f'\n {v}="{environment.get(v, "")}"' for v in RECORDED_ENVIRONMENT),
    ]
    return "\n".join(lines) + "\n"


def main(argv: list[str]) -> int:
    if len(argv) != 1:
        print("usage: python3 -m tenrelease.record RECORD", file=sys.stderr)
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
