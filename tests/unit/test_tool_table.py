"""cmake/tools.txt's two readers, tenrelease.tools (the release's) and
scripts/tools.sh (.ci/run's), find each column by the header row's name:
with the columns in another order each reads every row as before, the two
read the same, and a header without a column they need is refused, naming
it."""

from __future__ import annotations

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from tenrelease import tools
from tenrelease.common import ROOT, Failure

BASH_DUMP = """. scripts/tools.sh
for r in "${tool_rows[@]}"; do
    printf '%s|%s|%s|%s|%s|%s\\n' "${tool_command[r]}" "${tool_packages[r]}" "${tool_steps[r]}" \\
        "${tool_stages[r]}" "${tool_record[r]}" "${tool_probe[r]}"
done
"""


def python_dump(table: str) -> str:
    """tenrelease.tools' rows, as the bash reader prints them."""

    def cell(values: tuple[str, ...]) -> str:
        return ",".join(values) or "-"

    return "".join(f"{t.command or '-'}|{cell(t.packages)}|{cell(t.steps)}|{cell(t.stages)}|{t.record.value}|{t.probe}\n"
                   for t in tools.parse(table))


def bash_dump(table: str) -> subprocess.CompletedProcess[str]:
    with tempfile.TemporaryDirectory() as scratch:
        tree = Path(scratch)
        (tree / "cmake").mkdir()
        (tree / "scripts").mkdir()
        shutil.copy(ROOT / "scripts" / "tools.sh", tree / "scripts")
        (tree / "cmake" / "tools.txt").write_text(table)
        return subprocess.run(["bash", "-c", BASH_DUMP], cwd=tree, capture_output=True, text=True, check=False)


def swapped(table: str, first: int, second: int) -> str:
    """The table with two of its columns (not the last) swapped."""
    lines = []
    for line in table.splitlines():
        if line and not line.startswith("#"):
            words = line.split(None, 5)
            words[first], words[second] = words[second], words[first]
            line = " ".join(words)
        lines.append(line)
    return "\n".join(lines) + "\n"


class ToolTable(unittest.TestCase):
    table = (ROOT / "cmake" / "tools.txt").read_text()

    def test_columns_by_name(self) -> None:
        bash = bash_dump(self.table)
        self.assertEqual(bash.returncode, 0, bash.stderr)
        self.assertEqual(python_dump(self.table), bash.stdout)
        self.assertIn("import ensurepip; ensurepip.version()", bash.stdout)  # a probe's ; kept
        for first, second in [(0, 1), (2, 4), (1, 3)]:
            with self.subTest(swapped=(first, second)):
                table = swapped(self.table, first, second)
                self.assertEqual(python_dump(table), bash.stdout)
                self.assertEqual(bash_dump(table).stdout, bash.stdout)

    def test_a_column_missing(self) -> None:
        header = next(line for line in self.table.splitlines() if line and not line.startswith("#"))
        table = self.table.replace(header, header.replace("record", "recorded"), 1)
        bash = bash_dump(table)
        self.assertNotEqual(bash.returncode, 0)
        self.assertIn("its header row has no column record", " ".join(bash.stderr.split()))
        with self.assertRaisesRegex(Failure, "its header row has no column record"):
            tools.parse(table)

    def test_stages(self) -> None:
        rows = tools.parse(self.table)
        self.assertEqual({t.command for t in tools.of_stages(rows, ["sign"])}, {"gpg", "rpmsign"})
        self.assertNotIn("gpg", {t.command for t in tools.of_stages(rows, ["package"])})
        # "-" is no stage, step or package: the rows that no stage runs are run by none.
        self.assertEqual(tools.of_stages(rows, ["-"]), [])
        clang_tidy = next(t for t in rows if t.command == "clang-tidy")
        self.assertEqual((clang_tidy.stages, clang_tidy.record), ((), tools.Record.NONE))


if __name__ == "__main__":
    unittest.main()
