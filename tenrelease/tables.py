"""The project's tables (cmake/targets.txt, the targets), read by their
header row: the first line that is not a comment names the columns, the
last of which takes the rest of the row. A column is found by its name, so
one can be added anywhere but last; one that the table lacks fails where
it is asked for, naming it."""

from __future__ import annotations

from collections.abc import Mapping
from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import ROOT, Failure

TARGETS = ROOT / "cmake" / "targets.txt"


@dataclass(frozen=True)
class Row:
    """A row of a table, by column; "-" is no value."""

    table: str
    name: str
    cells: Mapping[str, str]

    def get(self, column: str) -> str | None:
        if column not in self.cells:
            raise Failure(f"{self.table} has no column {column!r} (it has {', '.join(self.cells)})")
        value = self.cells[column]
        return None if value == "-" else value


def parse_table(text: str, table: str) -> list[Row]:
    """The rows of a table's text, in its order; `table` names it in
    errors."""
    lines = [line for line in text.splitlines() if line.strip() and not line.startswith("#")]
    if not lines or lines[0].split()[0] != "name":
        raise Failure(f"{table}: its first row is not a header that names its columns, name first")
    columns = lines[0].split()[1:]
    rows: list[Row] = []
    for line in lines[1:]:
        words = line.split(None, len(columns))
        if len(words) != len(columns) + 1:
            raise Failure(f"{table}: a row without its {len(columns) + 1} columns: {line}")
        if any(row.name == words[0] for row in rows):
            raise Failure(f"{table}: {words[0]} twice")
        rows.append(Row(table, words[0], dict(zip(columns, words[1:]))))
    return rows


def targets(path: Path = TARGETS) -> list[Row]:
    """cmake/targets.txt's rows."""
    return parse_table(path.read_text(), path.name)


def release_target(rows: list[Row], release: str) -> Row:
    """The target whose release column names it so."""
    for row in rows:
        if row.get("release") == release:
            return row
    raise Failure(f"no target of {TARGETS.name} is released as {release}")
