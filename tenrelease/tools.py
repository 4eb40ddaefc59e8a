"""cmake/tools.txt, the table of tools (its head says what each column
holds), for the release: which tools each stage runs, their probes, and
what the build record names of them."""

from __future__ import annotations

import enum
import subprocess
from collections.abc import Iterable, Sequence
from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import ROOT, Failure

TABLE = ROOT / "cmake" / "tools.txt"
# The columns that the release reads, by the names of the header row.
COLUMNS = ("command", "packages", "steps", "stages", "record", "probe")


class Record(enum.Enum):
    """What the build record names of a tool."""

    TOOL = "tool"  # the package of its command
    LINKED = "linked"  # that and the packages of the libraries it links
    NONE = "-"


@dataclass(frozen=True)
class Tool:
    command: str  # "" for a package judged by being installed
    packages: tuple[str, ...]
    steps: tuple[str, ...]
    stages: tuple[str, ...]
    record: Record
    probe: str


def parse(text: str, where: str = TABLE.name) -> list[Tool]:
    """The table's rows. The header row names the columns; the last takes
    the rest of a line."""
    lines = [line for line in text.splitlines() if line.strip() and not line.startswith(("#", " "))]
    header = lines[0].split()
    for column in COLUMNS:
        if column not in header:
            raise Failure(f"{where}: its header row has no column {column}")
    tools = []
    for line in lines[1:]:
        words = line.split(None, len(header) - 1)
        if len(words) != len(header):
            raise Failure(f"{where}: a row without its columns: {line}")
        cell = dict(zip(header, words))

        def listed(column: str) -> tuple[str, ...]:
            return () if cell[column] == "-" else tuple(cell[column].split(","))

        try:
            record = Record(cell["record"])
        except ValueError:
            raise Failure(f"{where}: {cell['command']}: no record {cell['record']!r}") from None
        tools.append(Tool("" if cell["command"] == "-" else cell["command"], listed("packages"), listed("steps"),
                          listed("stages"), record, cell["probe"]))
    return tools


def table(path: Path = TABLE) -> list[Tool]:
    return parse(path.read_text(), path.name)


def of_stages(tools: Iterable[Tool], stages: Iterable[str]) -> list[Tool]:
    wanted = set(stages)
    return [t for t in tools if wanted & set(t.stages)]


def probe(tools: Sequence[Tool]) -> None:
    """Runs each tool's probe, and stops naming each that fails, with its
    packages. What a probe says is read, never shown or written anywhere."""
    faults = []
    for t in tools:
        done = subprocess.run(["sh", "-c", t.probe], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, check=False)
        if done.returncode != 0:
            said = done.stdout.decode(errors="replace").strip().split("\n")[0]
            faults.append(f"{t.command} (Debian: {', '.join(t.packages)}): `{t.probe}` failed: {said}")
    if faults:
        raise Failure("the release needs tools that do not work here:\n  " + "\n  ".join(faults) + "\n"
                      "Install those packages (.ci/run's install step does: cmake/tools.txt lists what each step "
                      "needs).")
