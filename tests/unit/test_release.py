"""scripts/release's rules that need no build: its options, each refused in
one line that names it; the contents table's columns; the templates; the
copyright format's licence names; the release's dates; and the RPM
signature header that a rebuild takes."""

from __future__ import annotations

import argparse
import tempfile
import unittest
from pathlib import Path
from typing import Any

from tenrelease import context, contents, record, release, signing
from tenrelease.common import ROOT, Failure
from tenrelease.writers import deb


def parsed(*argv: str) -> argparse.Namespace:
    return release.parser().parse_args(list(argv))


class Options(unittest.TestCase):
    def test_refused_naming_the_option(self) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            cert = Path(scratch) / "cert.pem"
            cert.write_text("")
            for argv, refused in [
                (["--maintainer=ten"], "--maintainer 'ten' is not one line"),
                (["--maintainer=ten <a@b>\nX: y"], "--maintainer"),
                (["--maintainer=ten <a@b\\c>"], "--maintainer"),
                (["--release-url=https://ten.invalid/"], "--release-url=https://ten.invalid/ is not"),
                (["--release-url=https://ex.org/a b"], "--release-url"),
                ([f"--authenticode-cert={cert}"], "needs both --authenticode-cert and --authenticode-key"),
                ([f"--authenticode-cert={cert}", f"--authenticode-key={scratch}/none"], "as files"),
                (["--repository=repo"], "give --signing-key with --repository"),
                (["--signing-key=K", "--repository=r", "--repository-time=soon"], "--repository-time"),
                (["--signing-key=K", "--repository=r", "--repository-valid-days=9999"], "--repository-valid-days"),
                ([f"--signatures-from={scratch}"], f"--signatures-from {scratch}: no published release"),
            ]:
                with self.subTest(argv=argv):
                    with self.assertRaises(Failure) as e:
                        release.options_of(parsed(*argv), ROOT)
                    self.assertIn(refused, str(e.exception))
                    self.assertNotIn("\n", str(e.exception))

    def test_taken(self) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            (Path(scratch) / "SHA256SUMS").write_text("")
            options = release.options_of(parsed(
                "--targets=musl,mingw", "--maintainer=Ten; the authors <ten@example.org>",
                "--release-url=https://ex.org/ten", "--next-signing-key=A", "--next-signing-key=B",
                "--signing-key=K", "--repository=repo"), ROOT)
            self.assertEqual(options.targets, ("musl", "mingw"))
            self.assertEqual(options.next_signing_keys, ("A", "B"))
            self.assertEqual(options.repository, ROOT / "repo")  # relative to the clone
            self.assertTrue(options.keys_given)
            # What the build record and the provenance name, by their names.
            self.assertEqual(options.recorded, {"TEN_RELEASE_URL": "https://ex.org/ten", "TEN_IMAGE": "",
                                                "TEN_MAINTAINER": "Ten; the authors <ten@example.org>"})
            self.assertEqual(set(options.recorded), set(record.RECORDED_OPTIONS))
            rebuild = release.options_of(parsed(f"--signatures-from={scratch}"), ROOT)
            self.assertFalse(rebuild.keys_given)
            with self.assertRaisesRegex(Failure, "give no key with it"):
                release.options_of(parsed(f"--signatures-from={scratch}", "--signing-key=K"), ROOT)

    def test_targets_that_ship(self) -> None:
        from tenrelease import tables

        table = tables.targets()
        self.assertEqual([r.name for r in context.rows_of(table, ("mingw", "musl"))], ["musl", "mingw"])
        self.assertTrue(all(r.get("release") for r in context.rows_of(table, ())))
        with self.assertRaisesRegex(Failure, "names none that ships"):
            context.rows_of(table, ("armel",))  # built and tested, not released


class Contents(unittest.TestCase):
    TABLE = """# a comment
role    source    mode deb              npm
program program   0755 usr/bin/ten      bin/@PROGRAM@
page    page      0644 usr/share/ten.1.gz -
"""

    def test_a_column(self) -> None:
        self.assertEqual(contents.parse(self.TABLE, "npm"), [("program", "program", "0755", "bin/@PROGRAM@")])
        self.assertEqual([r[3] for r in contents.parse(self.TABLE, "deb")], ["usr/bin/ten", "usr/share/ten.1.gz"])
        for table, fmt, refused in [
            (self.TABLE, "rpm", "has no column for rpm"),
            (self.TABLE.replace("role ", "what "), "deb", "does not begin with role source mode"),
            (self.TABLE + "readme README.md 0644 x\n", "deb", "a row without its 5 columns"),
        ]:
            with self.subTest(refused=refused):
                with self.assertRaisesRegex(Failure, refused):
                    contents.parse(table, fmt)

    def test_every_format_of_the_registry_has_its_column(self) -> None:
        for column in ("archive", "deb", "rpm", "pacman", "wheel", "msi", "oci", "npm"):
            with self.subTest(column=column):
                self.assertTrue(contents.parse(contents.TABLE.read_text(), column))


class Templates(unittest.TestCase):
    def test_configure(self) -> None:
        with tempfile.TemporaryDirectory() as scratch:
            template = Path(scratch) / "t.in"
            template.write_text("a @X@ b @Y_1@ ten@example.org @@\n")
            self.assertEqual(context.configure(template, {"X": "1", "Y_1": "; 2"}), "a 1 b ; 2 ten@example.org @@\n")
            with self.assertRaisesRegex(Failure, "nothing to put for @Y_1@"):
                context.configure(template, {"X": "1"})

    def test_every_template_is_given_what_it_names(self) -> None:
        # The writers' own names, as they fill them in.
        for template, names in [
            ("packaging/deb/control.in", "DEB_VERSION DEB_ARCH MAINTAINER INSTALLED_SIZE BUILT_USING DEB_SUMMARY LINKAGE LIBC"),
            ("packaging/deb/changelog.in", "DEB_VERSION VERSION DATE MAINTAINER"),
        ]:
            with self.subTest(template=template):
                context.configure(ROOT / template, {n: "" for n in names.split()})

    def test_dates_in_english_and_utc(self) -> None:
        r: Any = argparse.Namespace(epoch=1_798_761_600)  # 2027-01-01, a Friday
        self.assertEqual(context.utc(r, "%a, %d %b %Y %H:%M:%S +0000"), "Fri, 01 Jan 2027 00:00:00 +0000")
        self.assertEqual(context.utc(r, "%a %b %d %Y"), "Fri Jan 01 2027")


class Dep5(unittest.TestCase):
    def test_licence_names(self) -> None:
        cases: list[tuple[list[str], str, list[str]]] = [
            ([], "Expat", []),
            (["MIT AND BSD-2-Clause"], "Expat and BSD-2-clause", ["BSD-2-clause"]),
            (["GPL-3.0-or-later WITH GCC-exception-3.1", "MIT"], "Expat and GPL-3+ with GCC-exception-3.1 exception",
             ["GPL-3+ with GCC-exception-3.1 exception"]),
            (["LicenseRef-musl-public-domain AND LicenseRef-own"], "Expat and public-domain and LicenseRef-own",
             ["public-domain", "LicenseRef-own"]),
        ]
        for licences, program, paragraphs in cases:
            with self.subTest(licences=licences):
                found = deb.dep5_licences([(f"p{i}", {"license": x}) for i, x in enumerate(licences)])
                self.assertEqual(found[0], program)
                self.assertEqual([line.removeprefix("License: ") for line in found[1].splitlines()
                                  if line.startswith("License: ")], paragraphs)
        text = deb.dep5_licences([("gcc", {"license": "GPL-3.0-or-later WITH GCC-exception-3.1"})])[1]
        self.assertIn("/usr/share/common-licenses/GPL-3.", text)
        self.assertIn("The GCC-exception-3.1 is in /usr/share/doc/ten/THIRD-PARTY-NOTICES.gz", text)
        with self.assertRaisesRegex(Failure, "p: no copyright-format short name for the licence Zlib"):
            deb.dep5_licences([("p", {"license": "Zlib"})])


class RpmSignature(unittest.TestCase):
    @staticmethod
    def header(entries: int, store: int) -> bytes:
        return (b"\xed\xab\xee\xdb" + bytes(92) + bytes.fromhex("8eade801") + bytes(4)
                + entries.to_bytes(4, "big") + store.to_bytes(4, "big"))

    def test_end(self) -> None:
        for entries, store, end in [(0, 0, 112), (1, 1, 136), (7, 1120, 1344), (2, 3, 152)]:
            with self.subTest(entries=entries, store=store):
                self.assertEqual(signing.signature_end(self.header(entries, store), "x.rpm"), end)
        with self.assertRaisesRegex(Failure, "x.rpm: no RPM signature header"):
            signing.signature_end(bytes(112), "x.rpm")


if __name__ == "__main__":
    unittest.main()
