"""cmake/tools.txt's two readers, cmake/TenTools.cmake and scripts/tools.sh,
find each column by the header row's name: with the columns in another
order each reads every row as before, and a header without a column they
need is refused, naming it."""

from __future__ import annotations

import shutil
import subprocess
import tempfile
import unittest
from pathlib import Path

from tenrelease.common import ROOT

CMAKE_DUMP = """cmake_minimum_required(VERSION 3.25)
list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/cmake")
include(TenTools)
_ten_tool_read()
get_property(rows GLOBAL PROPERTY ten_tool_rows)
foreach(row ${rows})
    ten_tool(${row} t)
    foreach(column PACKAGES STEPS STAGES)
        list(JOIN t_${column} "," t_${column})
    endforeach()
    message("${t_COMMAND}|${t_PACKAGES}|${t_STEPS}|${t_STAGES}|${t_RECORD}|${t_PROBE}")
endforeach()
"""

BASH_DUMP = """. scripts/tools.sh
for r in "${tool_rows[@]}"; do
    printf '%s|%s|%s|%s|%s|%s\\n' "${tool_command[r]}" "${tool_packages[r]}" "${tool_steps[r]}" \\
        "${tool_stages[r]}" "${tool_record[r]}" "${tool_probe[r]}"
done
"""


def dumps(table: str) -> tuple[subprocess.CompletedProcess[str], subprocess.CompletedProcess[str]]:
    """Each reader's rows of `table`, in a tree of its own."""
    with tempfile.TemporaryDirectory() as scratch:
        tree = Path(scratch)
        (tree / "cmake").mkdir()
        (tree / "scripts").mkdir()
        shutil.copy(ROOT / "cmake" / "TenTools.cmake", tree / "cmake")
        shutil.copy(ROOT / "scripts" / "tools.sh", tree / "scripts")
        (tree / "cmake" / "tools.txt").write_text(table)
        (tree / "dump.cmake").write_text(CMAKE_DUMP)
        cmake = subprocess.run(["cmake", "-P", "dump.cmake"], cwd=tree, capture_output=True, text=True, check=False)
        bash = subprocess.run(["bash", "-c", BASH_DUMP], cwd=tree, capture_output=True, text=True, check=False)
        return cmake, bash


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
        cmake, bash = dumps(self.table)
        self.assertEqual(cmake.returncode, 0, cmake.stderr)
        self.assertEqual(bash.returncode, 0, bash.stderr)
        # The same rows, but that CMake reads "-" as empty.
        self.assertEqual(cmake.stderr, "".join(
            "|".join("" if cell == "-" else cell for cell in line.split("|")) + "\n" for line in bash.stdout.splitlines()))
        self.assertIn("import ensurepip; ensurepip.version()", bash.stdout)  # a probe's ; kept
        for first, second in [(0, 1), (2, 4), (1, 3)]:
            with self.subTest(swapped=(first, second)):
                again = dumps(swapped(self.table, first, second))
                self.assertEqual(again[0].stderr, cmake.stderr)
                self.assertEqual(again[1].stdout, bash.stdout)

    def test_a_column_missing(self) -> None:
        header = next(line for line in self.table.splitlines() if line and not line.startswith("#"))
        cmake, bash = dumps(self.table.replace(header, header.replace("record", "recorded"), 1))
        for reader in (cmake, bash):
            self.assertNotEqual(reader.returncode, 0)
            self.assertIn("its header row has no column record", " ".join(reader.stderr.split()))


if __name__ == "__main__":
    unittest.main()
