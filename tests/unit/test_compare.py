"""A rebuild against a published release: what each artefact is called, and
the record's toolchain apart from its other fields."""

from __future__ import annotations

import unittest

from tenrelease.common import Failure
from tenrelease.compare import Line, Signatures, Verdict, judge, split_record, toolchain_changes

A, B = "a" * 64, "b" * 64


class Judge(unittest.TestCase):
    def test_verdicts(self) -> None:
        unsigned, signed, bad = Signatures(False), Signatures(True), Signatures(True, "its signature does not verify")
        for what, rebuilt, actual, signatures, expected in [
            ("the same bytes", A, A, unsigned, Line(Verdict.SAME, "f")),
            ("signed, verifying", A, A, signed, Line(Verdict.SIGNED, "f")),
            ("signed, not verifying", A, A, bad, Line(Verdict.DIFFERENT, "f", "its signature does not verify")),
            ("other bytes", B, A, signed, Line(Verdict.DIFFERENT, "f")),
            ("not rebuilt", None, A, signed, Line(Verdict.MISSING, "f")),
            ("the published file is not what its SHA256SUMS lists", A, B, signed,
             Line(Verdict.DIFFERENT, "f", "not the file that the published SHA256SUMS lists")),
            ("the file not here", A, None, bad, Line(Verdict.SAME, "f", "by its digest; the file is not here")),
        ]:
            with self.subTest(what):
                self.assertEqual(judge("f", A, rebuilt, actual, lambda: signatures), expected)

    def test_signatures_asked_only_of_the_same_bytes(self) -> None:
        def never() -> Signatures:
            raise AssertionError("signatures asked of other bytes")

        self.assertEqual(judge("f", A, B, A, never).verdict, Verdict.DIFFERENT)

    def test_lines(self) -> None:
        self.assertEqual(str(Line(Verdict.SAME, "f")), "same       f")
        self.assertEqual(str(Line(Verdict.DIFFERENT, "f", "why")), "different  f (why)")
        self.assertEqual([v for v in Verdict if Line(v, "f").fails], [Verdict.DIFFERENT, Verdict.MISSING, Verdict.EXTRA])


class Record(unittest.TestCase):
    RECORD = "Format: 1.0\nSource: ten\nInstalled-Build-Depends:\n cmake (= 3.25.1-1),\n gcc-12 (= 12.2.0-14),\n zstd (= 1.5.4+dfsg2-5)\n"

    def test_split(self) -> None:
        fields, tools = split_record(self.RECORD, "r")
        self.assertEqual(fields, "Format: 1.0\nSource: ten\n")
        self.assertEqual(tools, ["cmake (= 3.25.1-1)", "gcc-12 (= 12.2.0-14)", "zstd (= 1.5.4+dfsg2-5)"])
        with self.assertRaisesRegex(Failure, "r: no Installed-Build-Depends"):
            split_record("Format: 1.0\n", "r")

    def test_toolchain_changes(self) -> None:
        was = ["cmake (= 3.25.1-1)", "gcc-12 (= 12.2.0-14)", "zstd (= 1.5.4)"]
        for what, now, expected in [
            ("the same", was, []),
            ("a point update", ["cmake (= 3.25.1-2)", *was[1:]], ["cmake (= 3.25.1-1); here: cmake (= 3.25.1-2)"]),
            ("one not used here", was[:2], ["zstd (= 1.5.4); here: not used"]),
            ("one more here", [*was, "xz (= 5.4)"], ["(not in the record); here: xz (= 5.4)"]),
        ]:
            with self.subTest(what):
                self.assertEqual(toolchain_changes(was, now), expected)


if __name__ == "__main__":
    unittest.main()
