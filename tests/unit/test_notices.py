"""The components' licences: the copyright file's stanzas, the sources an
object may have come from, and what its code in the program is under."""

from __future__ import annotations

import unittest

from tenrelease import notices
from tenrelease.common import Failure
from tenrelease.notices import Object, Stanza

# Shaped as musl's copyright file is: everything MIT, some sources public
# domain, one architecture's directory its own, and the packaging's.
MUSL = """\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: musl

Files: *
Copyright: 2005-2020 Rich Felker, et al.
License: MIT

Files: src/string/memcpy.c
 src/math/sin.c
Copyright: none
License: public-domain

Files: src/string/x86_64/*
Copyright: none
License: public-domain and BSD-2-clause

Files: include/*
Copyright: none
License: MIT

Files: debian/*
Copyright: 2013 someone
License: GPL-2+

License: MIT
 Permission is hereby granted...

License: public-domain
 Put in the public domain.
"""

STANZAS = notices.stanzas(MUSL, "musl") or []
A = "/usr/lib/musl/lib/libc.a"


class Stanzas(unittest.TestCase):
    def test_read_in_order(self) -> None:
        self.assertEqual(
            STANZAS,
            [
                Stanza(("*",), "MIT"),
                Stanza(("src/string/memcpy.c", "src/math/sin.c"), "public-domain"),
                Stanza(("src/string/x86_64/*",), "public-domain and BSD-2-clause"),
                Stanza(("include/*",), "MIT"),
                Stanza(("debian/*",), "GPL-2+"),
            ],
        )

    def test_other_formats_and_faults(self) -> None:
        self.assertIsNone(notices.stanzas("This is the Debian prepackaged version of glibc.\n", "libc6"))
        # Says it is DEP-5, and a Files stanza has no License: refused, not
        # read as another format.
        broken = MUSL.replace("Copyright: none\nLicense: MIT\n", "Copyright: none\n")
        with self.assertRaisesRegex(Failure, "musl: not a valid machine-readable copyright file"):
            notices.stanzas(broken, "musl")


class Sources(unittest.TestCase):
    def test_glob(self) -> None:
        for pattern, path, matches in [
            ("src/*.c", "src/a/b.c", True),  # * crosses directories, as DEP-5 says
            ("a?c", "abc", True),
            ("a?c", "ac", False),
            ("a.c", "abc", False),  # . is itself
            ("lib[1].c", "lib[1].c", True),
            ("lib[1].c", "lib1.c", False),
            ("*", "", True),
        ]:
            with self.subTest(pattern=pattern, path=path):
                self.assertEqual(bool(notices.glob_regex(pattern).fullmatch(path)), matches)

    def test_object_sources(self) -> None:
        for obj, arch, named, expected in [
            # musl's members are named for their source; one architecture's
            # directory counts for that architecture alone.
            (Object(A, "memcpy.lo"), "x86_64", "", ["src/string/memcpy.c", "src/string/x86_64/*", "(any other)"]),
            (Object(A, "memcpy.lo"), "aarch64", "", ["src/string/memcpy.c", "(any other)"]),
            (Object(A, "lib_libc_a-sin.o"), "", "", ["src/math/sin.c", "(any other)"]),
            # a start-up object is built from crt/; an architecture's
            # directory names every file of its own
            (Object("/usr/lib/musl/lib/crt1.o"), "aarch64", "", ["crt/crt1.c", "(any other)"]),
            (Object("/usr/lib/musl/lib/crt1.o"), "x86_64", "", ["src/string/x86_64/*", "crt/crt1.c", "(any other)"]),
            # what the debugging information names decides alone
            (Object(A, "memcpy.lo"), "x86_64", "src/other.c", ["src/other.c"]),
        ]:
            with self.subTest(obj=obj, arch=arch):
                self.assertEqual(notices.object_sources(obj, STANZAS, arch, named), expected)

    def test_license_of(self) -> None:
        for path, expected in [
            ("src/string/memcpy.c", "public-domain"),  # the last stanza that names it
            ("src/string/strlen.c", "MIT"),
            ("include/stdio.h", "MIT"),
            ("(any other)", "MIT"),
        ]:
            with self.subTest(path=path):
                self.assertEqual(notices.license_of(path, STANZAS), expected)
        self.assertEqual(notices.license_of("x.c", [Stanza(("src/*",), "MIT")]), "")


class Licenses(unittest.TestCase):
    def test_spdx(self) -> None:
        for name, expected in [
            ("MIT", "MIT"),
            ("BSD-2-clause", "BSD-2-Clause"),
            ("GPL-2+", "GPL-2.0-or-later"),
            ("public-domain", "LicenseRef-musl-public-domain"),
            ("Lucent, Inc.", "LicenseRef-musl-Lucent--Inc-"),
        ]:
            with self.subTest(name=name):
                self.assertEqual(notices.spdx(name, "musl"), expected)
        self.assertEqual(notices.spdx("x", "1libc"), "LicenseRef--1libc-x")

    def test_objects_license(self) -> None:
        memcpy, strlen, crt = Object(A, "memcpy.lo"), Object(A, "strlen.lo"), Object("/usr/lib/musl/lib/crt1.o")
        cases: list[tuple[list[Object], str, dict[Object, str], str]] = [
            ([memcpy], "x86_64", {}, "BSD-2-Clause AND LicenseRef-musl-public-domain AND MIT"),
            ([memcpy], "aarch64", {}, "LicenseRef-musl-public-domain AND MIT"),
            ([memcpy, memcpy], "aarch64", {}, "LicenseRef-musl-public-domain AND MIT"),
            ([strlen], "aarch64", {strlen: "src/string/strlen.c"}, "MIT"),
            # Nothing names a source of these: the table's licence holds.
            ([strlen, crt], "aarch64", {}, ""),
            ([], "x86_64", {}, ""),
        ]
        for objects, arch, named, expected in cases:
            with self.subTest(objects=objects, arch=arch):
                self.assertEqual(notices.objects_license(STANZAS, objects, "musl", arch, named), expected)

    def test_component_of(self) -> None:
        for package, what in [
            ("musl-dev", "musl, the C library"),
            ("libgcc-12-dev", "libgcc, GCC's runtime library"),
            ("mingw-w64-x86-64-dev", "the MinGW-w64 runtime"),
        ]:
            with self.subTest(package=package):
                self.assertEqual(notices.component_of(package).what, what)
        with self.assertRaisesRegex(Failure, "libfoo-dev is linked into ten, but .* add it to COMPONENTS"):
            notices.component_of("libfoo-dev")


class PackageUrls(unittest.TestCase):
    def test_purl(self) -> None:
        for name, version, arch, expected in [
            ("musl-dev", "1.2.3-1", "amd64", "pkg:deb/debian/musl-dev@1.2.3-1?arch=amd64&distro=debian-12"),
            # + encoded, the epoch's : not, as the deb type's own example
            ("attr", "1:2.4.47-2+b1", "source", "pkg:deb/debian/attr@1:2.4.47-2%2Bb1?arch=source&distro=debian-12"),
            ("libstdc++6", "12.2.0-14+deb12u1", "amd64",
             "pkg:deb/debian/libstdc%2B%2B6@12.2.0-14%2Bdeb12u1?arch=amd64&distro=debian-12"),
            ("x", "1~rc1%", "all", "pkg:deb/debian/x@1~rc1%25?arch=all&distro=debian-12"),
        ]:
            with self.subTest(name=name, version=version):
                self.assertEqual(notices.purl(name, version, arch, "debian-12"), expected)

    def test_distro(self) -> None:
        for text, expected in [
            ('PRETTY_NAME="Debian GNU/Linux 12 (bookworm)"\nID=debian\nVERSION_ID="12"\n', "debian-12"),
            ("ID=debian\nVERSION_ID=13\n", "debian-13"),
            ('ID="ubuntu"\nVERSION_ID="24.04"\n', "ubuntu-24.04"),
        ]:
            with self.subTest(text=text):
                self.assertEqual(notices.distro(text), expected)


class LinkerMaps(unittest.TestCase):
    def test_objects(self) -> None:
        gcc = "/usr/lib/gcc/x86_64-linux-gnu/12"
        for what, map_text, expected in [
            ("GNU ld's", f"""Archive member included to satisfy reference by file (symbol)

/usr/lib/x86_64-linux-gnu/libc.a(libc-start.o)
                              CMakeFiles/ten.dir/src/main.cpp.o (__libc_start_main)
/usr/lib/x86_64-linux-gnu/libc.a(errno.o)
/usr/lib/x86_64-linux-gnu/libc.a(libc-start.o)
LOAD /usr/lib/x86_64-linux-gnu/crt1.o
LOAD CMakeFiles/ten.dir/src/main.cpp.o
LOAD {gcc}/crtbeginT.o
LOAD {gcc}/libgcc.a
""", [Object("/usr/lib/x86_64-linux-gnu/libc.a", "libc-start.o"), Object("/usr/lib/x86_64-linux-gnu/libc.a", "errno.o"),
      Object("/usr/lib/x86_64-linux-gnu/crt1.o"), Object(f"{gcc}/crtbeginT.o")]),
            ("lld's, ELF", """             VMA              LMA     Size Align Out     In      Symbol
             3e0              3e0      108    32         /usr/lib/musl/libc.a(strerror.lo):(.rodata.errmsgidx)
             500              500      77a    32         /usr/lib/musl/libc.a(strerror.lo):(.rodata.errmsgstr)
            1000             1000        8     8         /usr/lib/musl/rcrt1.o:(.text)
            1010             1010        8     8         CMakeFiles/ten.dir/src/main.cpp.o:(.text)
""", [Object("/usr/lib/musl/libc.a", "strerror.lo"), Object("/usr/lib/musl/rcrt1.o")]),
            ("lld's, WebAssembly", """    Addr      Off     Size Out     In      Symbol
       -      183       1c         /usr/lib/wasm32-wasi/crt1-command.o:(_start)
       -      279       56         /usr/lib/wasm32-wasi/libc.a(strerror.o):(strerror)
""", [Object("/usr/lib/wasm32-wasi/crt1-command.o"), Object("/usr/lib/wasm32-wasi/libc.a", "strerror.o")]),
            ("nothing linked", "LOAD CMakeFiles/ten.dir/src/main.cpp.o\n", []),
        ]:
            with self.subTest(what):
                self.assertEqual(notices.map_objects(map_text), expected)

    def test_dpkg(self) -> None:
        self.assertEqual(
            notices.parse_owners(
                "musl-dev:amd64: /usr/lib/x86_64-linux-musl/libc.a\n"
                "libgcc-12-dev-armel-cross: /usr/lib/gcc-cross/arm-linux-gnueabi/12/libgcc.a\n"
                "diversion by dash from: /bin/sh\n"
                "a, b: /usr/lib/shared\n"
            ),
            {"/usr/lib/x86_64-linux-musl/libc.a": "musl-dev:amd64",
             "/usr/lib/gcc-cross/arm-linux-gnueabi/12/libgcc.a": "libgcc-12-dev-armel-cross"},
        )
        # dpkg knows a file by the name its package gave it, with /usr
        # merged or not.
        self.assertEqual(notices.dpkg_names("/lib/x/libc.a")[:2], ["/lib/x/libc.a", "/usr/lib/x/libc.a"])
        self.assertEqual(notices.dpkg_names("/usr/lib/x/libc.a")[:2], ["/usr/lib/x/libc.a", "/lib/x/libc.a"])


class Dwarf(unittest.TestCase):
    def test_names(self) -> None:
        listing = """
/s/1/memcpy.lo:     file format elf64-x86-64

Contents of the .debug_info section:
    <c>   DW_AT_name        : (indirect line string, offset: 0x0): ./src/string/memcpy.c
    <d>   DW_AT_name        : (indirect string, offset: 0x9): size_t
/s/1/strlen.lo:     file format elf64-x86-64
"""
        # An archive's members, extracted into /s/1: the first name of each
        # compile unit; strlen.lo has none.
        self.assertEqual(notices.parse_dwarf_names(listing, "/s/1", A), {Object(A, "memcpy.lo"): "src/string/memcpy.c"})
        crt = "/usr/lib/crt1.o"
        listing = f"{crt}:     file format elf64-x86-64\n    <c>   DW_AT_name        : (strp) (offset: 0x0): crt/crt1.c\n"
        self.assertEqual(notices.parse_dwarf_names(listing, "/s/2", crt), {Object(crt): "crt/crt1.c"})


if __name__ == "__main__":
    unittest.main()
