"""packaging/common/contents.txt, what every package holds, for the format
writers: each takes its own column, and places each file there."""

from __future__ import annotations

from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import ROOT, Failure
from tenrelease.context import Release, copy, gzip_file, man_page

TABLE = ROOT / "packaging" / "common" / "contents.txt"
# The columns before the formats'.
FIXED = ("role", "source", "mode")


@dataclass(frozen=True)
class Item:
    """A file that a format holds: its role, the file it comes from, its
    mode and its path in the format."""

    role: str
    source: Path
    mode: str
    path: str

    @property
    def name(self) -> str:
        return self.path.rsplit("/", 1)[-1]


def parse(text: str, fmt: str) -> list[tuple[str, str, str, str]]:
    """The table's rows for one format's column: role, source, mode and
    path, without the rows whose path is -."""
    lines = [line.split() for line in text.splitlines() if line.strip() and not line.startswith(("#", " "))]
    header = lines[0]
    if tuple(header[:3]) != FIXED:
        raise Failure(f"{TABLE.name}: its header row does not begin with {' '.join(FIXED)}")
    if fmt not in header[3:]:
        raise Failure(f"{TABLE.name} has no column for {fmt}")
    at = header.index(fmt)
    rows = []
    for words in lines[1:]:
        if len(words) != len(header):
            raise Failure(f"{TABLE.name}: a row without its {len(header)} columns: {' '.join(words)}")
        if words[at] != "-":
            rows.append((words[0], words[1], words[2], words[at]))
    return rows


def contents(release: Release, fmt: str, program: Path | None, notices: Path | None) -> list[Item]:
    """What format `fmt` holds, in the table's order, for this program and
    its notices; with neither (npm's `ten` without a WebAssembly build),
    the rest."""
    items = []
    for role, source, mode, path in parse(TABLE.read_text(), fmt):
        if source == "program":
            if program is None:
                continue
            file = program
        elif source == "notices":
            if notices is None:
                continue
            file = notices
        elif source == "page":
            file = man_page(release)
        else:
            file = release.root / source
        items.append(Item(role, file, mode, path.replace("@PROGRAM@", program.name if program else "")))
    return items


def place(items: list[Item], top: Path) -> None:
    """Copies each item to top/<path>, gzipped where only the path ends in .gz."""
    for item in items:
        out = top / item.path
        out.parent.mkdir(parents=True, exist_ok=True)
        if item.path.endswith(".gz") and not item.source.name.endswith(".gz"):
            gzip_file(item.source, out)
        else:
            copy(item.source, out)


def path_of(items: list[Item], role: str) -> str:
    for item in items:
        if item.role == role:
            return item.path
    raise Failure(f"no {role} among {', '.join(i.path for i in items)}")
