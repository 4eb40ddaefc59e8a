"""The repository's directory: what it refuses to write to, and how trees
are put in place."""

from __future__ import annotations

import os
import tempfile
import unittest
from collections.abc import Callable
from pathlib import Path
from unittest import mock

from tenrelease.common import ROOT, Failure
from tenrelease.repository import tree
from tenrelease.repository.tree import Repository, check_directory, exchange, same_tree


def made(top: Path) -> Repository:
    """A repository as a run leaves it."""
    (top / "public/deb/pool/main/t/ten").mkdir(parents=True)
    (top / "public/releases/1.0.0").mkdir(parents=True)
    (top / "public/releases/1.0.0/SHA256SUMS").write_text("x")
    (top / "public/releases/LATEST").write_text("1.0.0\n")
    (top / tree.MARKER).write_text("made\n")
    (top / tree.LOCK).write_text("")
    return Repository(top)


def fresh(top: Path) -> None:
    top.mkdir()


def killed_with_staging(top: Path) -> None:
    made(top)
    (top / ".staging/x").mkdir(parents=True)
    os.symlink("/", top / ".staging/x/l")  # what a killed run left is not looked at


def pattern_in_a_name(top: Path) -> None:
    made(top)
    (top / "public/releases/[1]").mkdir()


def a_file(top: Path) -> None:
    top.write_text("x")


def someone_elses(top: Path) -> None:
    top.mkdir()
    (top / "notes").write_text("x")


def old_layout(top: Path) -> None:
    top.mkdir()
    (top / tree.MARKER).write_text("m")
    (top / "deb").mkdir()


def state_as_directory(top: Path) -> None:
    made(top)
    (top / ".ten-repository.state").mkdir()


def lock_as_directory(top: Path) -> None:
    made(top)
    (top / tree.LOCK).unlink()
    (top / tree.LOCK).mkdir()


def mark_as_directory(top: Path) -> None:
    made(top)
    (top / tree.MARKER).unlink()
    (top / tree.MARKER).mkdir()


def link_in_the_tree(top: Path) -> None:
    made(top)
    os.symlink("/etc", top / "public/releases/1.0.1")


def fifo_in_the_pool(top: Path) -> None:
    made(top)
    os.mkfifo(top / "public/deb/pool/main/t/ten/x.deb")


def file_for_a_directory(top: Path) -> None:
    made(top)
    (top / "public/rpm").write_text("x")


def file_as_a_release(top: Path) -> None:
    made(top)
    (top / "public/releases/1.0.1").write_text("x")


class Directory(unittest.TestCase):
    def test_taken(self) -> None:
        cases: list[tuple[str, Callable[[Path], object]]] = [
            ("missing", lambda top: None),
            ("empty", fresh),
            ("made by a run", made),
            ("with what a killed run left in .staging", killed_with_staging),
            ("with a name that is a pattern", pattern_in_a_name),
        ]
        for case, make in cases:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as d:
                top = Path(d) / "r[1];\\"
                make(top)
                check_directory(Repository(top), "--repository")

    def test_refused(self) -> None:
        cases: list[tuple[Callable[[Path], None], str]] = [
            (a_file, "is not a directory"),
            (someone_elses, "no .ten-repository says that this program made it"),
            (old_layout, "move them into public/"),
            (state_as_directory, "not made by this program"),
            (lock_as_directory, "not made by this program"),
            (mark_as_directory, "is not a file that this program made"),
            (link_in_the_tree, "a symbolic link:"),
            (fifo_in_the_pool, "neither a regular file nor a directory"),
            (file_for_a_directory, "public/rpm is not a directory"),
            (file_as_a_release, "releases/1.0.1 is not a directory"),
        ]
        for make, said in cases:
            with self.subTest(case=make.__name__), tempfile.TemporaryDirectory() as d:
                top = Path(d) / "r"
                make(top)
                with self.assertRaisesRegex(Failure, said):
                    check_directory(Repository(top), "--repository")

    def test_not_where_the_release_removes(self) -> None:
        for path in (ROOT / "dist/repo", ROOT / "build"):
            with self.subTest(path=path):
                with self.assertRaisesRegex(Failure, "which the release removes"):
                    check_directory(Repository(path), "--repository")


class Exchange(unittest.TestCase):
    def trees(self, d: Path) -> tuple[Path, Path]:
        new, old = d / "new", d / "old"
        for t, text in ((new, "new"), (old, "old")):
            (t / "sub").mkdir(parents=True)
            (t / "sub/f").write_text(text)
        os.chmod(new / "sub/f", 0o600)
        return new, old

    def test_exchange(self) -> None:
        for case, renameat2 in [("with RENAME_EXCHANGE", None), ("without", lambda *a: -1)]:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as d:
                new, old = self.trees(Path(d))
                with mock.patch.object(tree._libc, "renameat2", renameat2 or tree._libc.renameat2), \
                        mock.patch("ctypes.get_errno", lambda: 22):
                    exchange(new, old)
                self.assertEqual((old / "sub/f").read_text(), "new")
                self.assertEqual((new / "sub/f").read_text(), "old")
                self.assertEqual(os.stat(old / "sub/f").st_mode & 0o777, 0o644)  # whatever the umask gave
                self.assertEqual(os.stat(old / "sub").st_mode & 0o777, 0o755)
                self.assertFalse((Path(d) / "new.old").exists())

    def test_same_tree(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            a, b = Path(d) / "a", Path(d) / "b"
            for t in (a, b):
                (t / "x").mkdir(parents=True)
                (t / "x/f").write_text("same")
            self.assertTrue(same_tree(a, b))
            (b / "x/f").write_text("other")
            self.assertFalse(same_tree(a, b))
            (b / "x/f").write_text("same")
            (b / "x/g").write_text("")
            self.assertFalse(same_tree(a, b))
            self.assertFalse(same_tree(a, Path(d) / "missing"))


if __name__ == "__main__":
    unittest.main()
