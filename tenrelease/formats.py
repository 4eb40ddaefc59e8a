"""The formats of a target's files: registered once, each with its kind,
its file name, which targets get it (from cmake/targets.txt), its row in
the README's install table and its writer. The release's package stage
runs the writers of the formats that a target gets, and the release check
holds the artefact list and the README to the same entries, so that no
rule is written twice.

usage: python3 -m tenrelease.formats check --list ARTEFACTS.TSV --readme README.md
           --version V --revision R TARGET...
"""

from __future__ import annotations

import argparse
import re
import sys
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from pathlib import Path

from tenrelease import tables
from tenrelease.common import Failure
from tenrelease.record import Kind
from tenrelease.tables import Row
from tenrelease.artefacts import Written
from tenrelease.context import Job
from tenrelease.writers import archive, deb, msi, npm, pacman, rpm, wasm, wheel


# The machines of manylinux2014's tag, which pip before 20.3 knows instead
# of manylinux_2_17's.
MANYLINUX2014 = frozenset("x86_64 i686 aarch64 armv7l ppc64 ppc64le s390x".split())
# The glibc of each machine's manylinux tag where it is not 2.17, the oldest
# that PyPI and pip take: riscv64's glibc began at 2.27, and 2.31 is what
# other static riscv64 programs (uv's) are tagged for.
MANYLINUX_GLIBC = {"riscv64": "2_31"}


def wheel_tags(machine: str, windows: bool) -> str:
    """A wheel's platform tags, as its name joins them. A Linux program
    here is static and needs no C library of the system's, so it runs on
    glibc and on musl alike: each tag is the oldest that PyPI and pip take
    for its machine."""
    if windows:
        return machine
    tags = [f"manylinux_{MANYLINUX_GLIBC.get(machine, '2_17')}_{machine}"]
    if machine in MANYLINUX2014:
        tags.append(f"manylinux2014_{machine}")
    tags.append(f"musllinux_1_1_{machine}")
    return ".".join(tags)


def _column(column: str, os: str | None = None, not_os: str | None = None) -> Callable[[Row], str | None]:
    """A target's value in a column of cmake/targets.txt, where its os is
    `os` (or is not `not_os`)."""

    def arch(row: Row) -> str | None:
        if (os is not None and row.get("os") != os) or (not_os is not None and row.get("os") == not_os):
            return None
        return row.get(column)

    return arch


def _msi(row: Row) -> str | None:
    """A Windows target's processor, its triple's first part."""
    triple = row.get("triple")
    return triple.split("-")[0] if triple and row.get("os") == "windows" else None


def _wheel(row: Row) -> str | None:
    machine = row.get("python")
    return wheel_tags(machine, row.get("os") == "windows") if machine else None


@dataclass(frozen=True)
class Format:
    """A format of a target's files, by `id` as the release's stages ask
    for it. `name` is the file's name, with
    {version}, {revision} and {arch}, what `arch` gives of the target; a
    target gets the format where that is not None. `readme` is the file's
    name as the README's install table gives it, its architecture as a word
    in capitals; where the row lists the architectures (`lists`), each in
    backticks, it must list exactly those that the table's targets give;
    `words` are the row's other words in backticks."""

    id: str
    kind: Kind
    name: str
    arch: Callable[[Row], str | None]
    readme: str
    lists: bool = False
    words: tuple[str, ...] = ()
    # What the package stage runs to write it, given the target's program;
    # None for the formats that later stages write.
    writer: Callable[[Job], Written] | None = None


FORMATS = (
    # In the order that the package stage writes them, which each SBOM
    # lists its carriers in.
    Format(
        "tar.gz",
        Kind.ARCHIVE,
        "ten-{version}-{arch}.tar.gz",
        _column("release", not_os="windows"),
        "ten-{version}-{arch}.tar.gz",
        writer=archive.write_tar_gz,
    ),
    Format(
        "zip",
        Kind.ARCHIVE,
        "ten-{version}-{arch}.zip",
        _column("release", os="windows"),
        "ten-{version}-{arch}.zip",
        writer=archive.write_zip,
    ),
    Format(
        "deb",
        Kind.DEB,
        "ten_{version}-{revision}_{arch}.deb",
        _column("deb"),
        "ten_{version}-{revision}_ARCH.deb",
        True,
        writer=deb.write,
    ),
    Format(
        "rpm",
        Kind.RPM,
        "ten-{version}-{revision}.{arch}.rpm",
        _column("rpm"),
        "ten-{version}-{revision}.ARCH.rpm",
        True,
        writer=rpm.write,
    ),
    Format(
        "pacman",
        Kind.PACMAN,
        "ten-{version}-{revision}-{arch}.pkg.tar.zst",
        _column("pacman"),
        "ten-{version}-{revision}-ARCH.pkg.tar.zst",
        lists=True,
        words=(".sig",),
        writer=pacman.write,
    ),
    Format(
        "wheel",
        Kind.WHEEL,
        "ten-{version}-py3-none-{arch}.whl",
        _wheel,
        "ten-{version}-py3-none-PLATFORM.whl",
        True,
        writer=wheel.write,
    ),
    Format(
        "npm-platform",
        Kind.NPM,
        "ten-{arch}-{version}.tgz",
        _column("npm"),
        "ten-PLATFORM-{version}.tgz",
        lists=True,
        words=("ten", "@ten/PLATFORM"),
        writer=npm.write_platform,
    ),
    Format("msi", Kind.MSI, "ten-{version}-{arch}.msi", _msi, "ten-{version}-{arch}.msi", writer=msi.write),
    Format(
        "wasm",
        Kind.WASM,
        "ten-{version}-{arch}.wasm",
        _column("release", os="wasi"),
        "ten-{version}-{arch}.wasm",
        writer=wasm.write,
    ),
    # Written by later stages, from every target's: `ten` on npm, which
    # carries the WebAssembly module (tenrelease.writers.npm), and the SBOMs
    # (tenrelease.sbom), whose carriers are each target's other files.
    Format("npm", Kind.NPM, "ten-{version}.tgz", _column("release", os="wasi"), "ten-{version}.tgz"),
    Format("sbom", Kind.SBOM, "ten-{version}-{arch}.cdx.json", _column("release"), "ten-{version}-TARGET.cdx.json"),
)


def formats_of(row: Row, registry: Sequence[Format] = FORMATS) -> list[tuple[Format, str]]:
    """The formats that a target gets, each with its value; none for a
    target that is built and tested but not released."""
    if row.get("release") is None:
        return []
    return [(f, a) for f in registry if (a := f.arch(row)) is not None]


@dataclass(frozen=True)
class Listed:
    """A line of the release's artefact list."""

    name: str
    kind: Kind
    target: str | None


def parse_list(text: str, where: str) -> list[Listed]:
    """The artefact list: name, kind, target and signature, by tabs."""
    listed = []
    for line in text.splitlines():
        cells = line.split("\t")
        if len(cells) != 4:
            raise Failure(f"{where}: not a line of four cells: {line!r}")
        try:
            kind = Kind(cells[1])
        except ValueError as e:
            raise Failure(f"{where}: {cells[0]} has no kind {cells[1]!r}") from e
        listed.append(Listed(cells[0], kind, None if cells[2] == "-" else cells[2]))
    return listed


def readme_rows(readme: str) -> list[tuple[list[str], list[str]]]:
    """The install table's rows (any table row whose first cell names a
    file in backticks), each as the words in backticks of its first cell
    and of the rest."""
    rows = []
    for line in readme.splitlines():
        if line.startswith("| `"):
            first, _, rest = line[1:].partition("|")
            rows.append((re.findall(r"`([^`]*)`", first), re.findall(r"`([^`]*)`", rest)))
    return rows


def _readme_regex(pattern: str) -> re.Pattern[str]:
    """A README name, whose version and revision may be any."""
    parts = re.split(r"(\{version\}|\{revision\})", pattern)
    return re.compile("".join("[^`/ ]+" if p in ("{version}", "{revision}") else re.escape(p) for p in parts))


def _shown(pattern: str) -> str:
    return pattern.replace("{version}", "<version>").replace("{revision}", "<revision>")


def check_list(
    listed: Sequence[Listed], targets: Sequence[Row], version: str, revision: str, registry: Sequence[Format] = FORMATS
) -> list[str]:
    """What is wrong with the artefact list of a release of these targets,
    against the formats: each fault, in a line."""
    faults = []
    by_target: dict[str, list[Listed]] = {}
    for item in listed:
        if item.target is not None:
            by_target.setdefault(item.target, []).append(item)
    for row in targets:
        release = row.get("release")
        if release is None:
            continue
        want = sorted(
            (f.kind.value, f.name.format(version=version, revision=revision, arch=a))
            for f, a in formats_of(row, registry)
        )
        have = sorted((i.kind.value, i.name) for i in by_target.pop(release, []))
        if have != want:
            faults.append(f"{release}: the list has {have}, where its formats give {want}")
    for release, items in sorted(by_target.items()):
        faults.append(f"{release}: {', '.join(i.name for i in items)} listed, for no target of this release")
    return faults


def check_readme(readme: str, targets: Sequence[Row], registry: Sequence[Format] = FORMATS) -> list[str]:
    """What is wrong with the README's install table, against the formats
    of every target that the table releases: each fault, in a line."""
    faults = []
    rows = readme_rows(readme)
    carried: dict[Format, set[str]] = {}
    for row in targets:
        if row.get("release") is not None:
            for f, a in formats_of(row, registry):
                carried.setdefault(f, set()).add(a)
    for f, arches in carried.items():
        if f.lists:
            regex = _readme_regex(f.readme)
            found = [rest for first, rest in rows if any(regex.fullmatch(w) for w in first)]
            if not found:
                faults.append(f"README.md's install table has no row of {_shown(f.readme)}")
                continue
            named = {w for rest in found for w in rest if " " not in w and w not in f.words}
            for a in sorted(arches - named):
                faults.append(f"README.md's row of {_shown(f.readme)} does not name {a}")
            for a in sorted(named - arches):
                faults.append(f"README.md's row of {_shown(f.readme)} names {a}, which no target's {f.kind.value} carries")
            continue
        for a in sorted(arches):
            name = f.readme.replace("{arch}", a)
            regex = _readme_regex(name)
            if not any(regex.fullmatch(w) for first, _ in rows for w in first):
                faults.append(f"README.md's install table does not name {_shown(name)}")
    return faults


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(prog="python3 -m tenrelease.formats", description=__doc__.split("\n\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)
    checking = commands.add_parser("check", help="holds a release's artefact list and the README to the formats")
    checking.add_argument("--list", type=Path, required=True)
    checking.add_argument("--readme", type=Path, required=True)
    checking.add_argument("--version", required=True)
    checking.add_argument("--revision", required=True)
    checking.add_argument("targets", nargs="+", metavar="target", help="the rows' names of the targets released")
    # The README is held to every target that the table releases, the list
    # to those of this release (a host may release only some).
    args = parser.parse_args(argv)
    try:
        table = tables.targets()
        rows = {r.name: r for r in table}
        for name in args.targets:
            if name not in rows:
                raise Failure(f"no target {name} in {tables.TARGETS.name}")
        listed = parse_list(args.list.read_text(), str(args.list))
        faults = check_list(listed, [rows[n] for n in args.targets], args.version, args.revision)
        faults += check_readme(args.readme.read_text(), list(rows.values()))
    except (Failure, OSError) as e:
        print(f"formats: {e}", file=sys.stderr)
        return 1
    for fault in faults:
        print(f"formats: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
