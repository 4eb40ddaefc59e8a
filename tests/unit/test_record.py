"""The build record, SHA256SUMS and the tables: what a release says it
holds, read strictly."""

from __future__ import annotations

import unittest

from tenrelease.common import Failure
from debian import deb822

from tenrelease.record import Kind, Made, parse_build_record, parse_sums, render_build_record
from tenrelease.tables import parse_table, release_target

A = "a" * 64
B = "b" * 64


def record(artefacts: str, version: str = "1.0.0", epoch: str = "1700000000") -> str:
    return (f"Format: 1.0\nSource: ten\nVersion: {version}\nSource-Date-Epoch: {epoch}\n"
            f"Artefacts:{artefacts}\nInstalled-Build-Depends:\n cmake (= 3.25.1-1)\n")


class Sums(unittest.TestCase):
    def test_good(self) -> None:
        self.assertEqual(parse_sums(f"{A}  ten.deb\n{B}  ten 1.rpm\n", "S"), {"ten.deb": A, "ten 1.rpm": B})

    def test_refused(self) -> None:
        for text, said in [
            ("", "lists nothing"),
            (f"{A} ten.deb\n", "not a line"),  # one space: a binary-mode line of another tool
            (f"{A}  ../ten.deb\n", "not a line"),
            (f"{A}  sub/ten.deb\n", "not a line"),
            (f"{A}  ..\n", "not a line"),
            (f"{A[:-1]}  ten.deb\n", "not a line"),
            (f"{A.upper()}  ten.deb\n", "not a line"),
            (f"{A}  ten.deb\n{B}  ten.deb\n", "twice"),
        ]:
            with self.subTest(text=text):
                with self.assertRaisesRegex(Failure, said):
                    parse_sums(text, "S")


class BuildRecords(unittest.TestCase):
    def test_artefacts(self) -> None:
        r = parse_build_record(record(f"\n {A} 10 ten_1.0.0-1_amd64.deb deb x86_64-linux-musl\n"
                                      f" {B} 20 ten-1.0.0.tar.gz source -"), "ten-1.0.0.buildinfo")
        self.assertEqual((r.version, r.source_date_epoch), ("1.0.0", 1700000000))
        self.assertEqual([(a.name, a.kind, a.target, a.size) for a in r.artefacts],
                         [("ten_1.0.0-1_amd64.deb", Kind.DEB, "x86_64-linux-musl", 10),
                          ("ten-1.0.0.tar.gz", Kind.SOURCE, None, 20)])
        self.assertEqual([a.name for a in r.of_kind(Kind.DEB)], ["ten_1.0.0-1_amd64.deb"])

    def test_every_kind_is_read(self) -> None:
        lines = "".join(f"\n {A} 1 f-{k.value} {k.value} -" for k in Kind)
        self.assertEqual([a.kind for a in parse_build_record(record(lines), "ten-1.0.0.buildinfo").artefacts],
                         list(Kind))

    def test_refused(self) -> None:
        for text, name, said in [
            (record(f"\n {A} 10 ten.deb debb x86_64-linux-musl"), "ten-1.0.0.buildinfo", "of kind 'debb', which is none"),
            (record(f"\n {A} 10 ten.deb deb x\n {A} 10 ten.deb deb x"), "ten-1.0.0.buildinfo", "twice"),
            (record(f"\n {A} 10 ../ten.deb deb x"), "ten-1.0.0.buildinfo", "not an artefact's line"),
            (record(f"\n {A} ten.deb deb x"), "ten-1.0.0.buildinfo", "not an artefact's line"),
            (record(""), "ten-1.0.0.buildinfo", "lists no artefacts"),
            (record(f"\n {A} 10 ten.deb deb x", version="1.0"), "ten-1.0.buildinfo", "no Version of the form"),
            (record(f"\n {A} 10 ten.deb deb x", epoch="soon"), "ten-1.0.0.buildinfo", "no Source-Date-Epoch"),
            (record(f"\n {A} 10 ten.deb deb x"), "ten-1.0.1.buildinfo", "is named ten-1.0.0.buildinfo"),
        ]:
            with self.subTest(said=said):
                with self.assertRaisesRegex(Failure, said):
                    parse_build_record(text, name)


class Tables(unittest.TestCase):
    TABLE = """# comment
name  deb    pacman  release          description
musl  amd64  x86_64  x86_64-linux-musl  Static PIE on musl
armel armel  -       -                  32-bit ARM, soft float
"""

    def test_columns_by_name(self) -> None:
        rows = parse_table(self.TABLE, "t")
        self.assertEqual([r.name for r in rows], ["musl", "armel"])
        self.assertEqual(rows[0].get("description"), "Static PIE on musl")  # the last takes the rest
        self.assertIsNone(rows[1].get("pacman"))
        self.assertEqual(release_target(rows, "x86_64-linux-musl").name, "musl")
        with self.assertRaisesRegex(Failure, "has no column 'rpm'"):
            rows[0].get("rpm")

    def test_refused(self) -> None:
        for text, said in [
            ("musl amd64\n", "first row is not a header"),
            ("name deb release\nmusl amd64\n", "without its 3 columns"),
            ("name deb release\nmusl amd64 x\nmusl i386 y\n", "musl twice"),
        ]:
            with self.subTest(said=said):
                with self.assertRaisesRegex(Failure, said):
                    parse_table(text, "t")


if __name__ == "__main__":
    unittest.main()


class Writing(unittest.TestCase):
    """The record as the release writes it: read back by its own reader,
    and a deb-buildinfo(5) file to python-debian's."""

    MADE = [
        Made("ten_1.0.0-1_arm64.deb", Kind.DEB, "aarch64-linux-musl", 10, "1" * 32, "2" * 40, A),
        Made("SHA256SUMS.asc", Kind.SIGNATURE, None, 5, "3" * 32, "4" * 40, B),
        Made("ten_1.0.0-1_amd64.deb", Kind.DEB, "x86_64-linux-musl", 12, "5" * 32, "6" * 40, B),
    ]
    SOURCE = Made("ten-1.0.0.tar.gz", Kind.SOURCE, None, 99, "7" * 32, "8" * 40, A)

    def write(self, made: list[Made], commit: str | None = "c0ffee", options: dict[str, str] | None = None) -> str:
        return render_build_record("1.0.0", 1_700_000_000, commit, self.SOURCE, "amd64", made,
                                   ["zstd (= 1.5.4)", "cmake (= 3.25.1-1)"], options or {}, {"TZ": "UTC", "LC_ALL": "C"})

    def test_read_back(self) -> None:
        text = self.write(self.MADE)
        read = parse_build_record(text, "ten-1.0.0.buildinfo")
        self.assertEqual([(a.name, a.kind, a.target, a.size, a.sha256) for a in read.artefacts],
                         sorted((m.name, m.kind, m.target, m.size, m.sha256) for m in self.MADE))
        self.assertEqual(read.source_date_epoch, 1_700_000_000)
        info = deb822.BuildInfo(text)
        self.assertEqual(info["Architecture"], "source amd64 arm64")
        self.assertEqual(info["Binary"], "ten")
        self.assertEqual([c["name"] for c in info["Checksums-Sha256"]], sorted(m.name for m in self.MADE))
        self.assertEqual([c["md5"] for c in info["Checksums-Md5"]], [m.md5 for m in sorted(self.MADE, key=lambda m: m.name)])
        self.assertEqual(info["Installed-Build-Depends"], "\n cmake (= 3.25.1-1),\n zstd (= 1.5.4)")
        self.assertEqual(info["Git-Commit"], "c0ffee")
        self.assertIn('\n TZ="UTC"', info["Environment"])
        self.assertIn('\n PATH=""', info["Environment"])  # unset: said so

    def test_optional_fields(self) -> None:
        cases: list[tuple[str | None, dict[str, str], list[str], list[str]]] = [
            (None, {}, [], ["Git-Commit", "Release-Options"]),
            ("c0ffee", {"TEN_RELEASE_URL": "https://ex.org", "TEN_IMAGE": ""},
             ['Release-Options: --release-url="https://ex.org"'], ["TEN_IMAGE"]),
        ]
        for commit, options, has, lacks in cases:
            with self.subTest(commit=commit, options=options):
                text = self.write(self.MADE, commit, options)
                for field in has:
                    self.assertIn(field + "\n", text)
                for field in lacks:
                    self.assertNotIn(field, text)
        # Without a .deb, only the source.
        self.assertIn("\nArchitecture: source \n", self.write(self.MADE[1:2]))
