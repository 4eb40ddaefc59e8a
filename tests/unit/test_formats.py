"""The formats: which targets get which, their files' names, and what the
artefact list and the README's install table must say of them."""

from __future__ import annotations

import unittest

from tenrelease import formats, tables
from tenrelease.common import ROOT
from tenrelease.formats import Listed
from tenrelease.record import Kind

HEADER = "name triple os release deb rpm pacman python npm"
TABLE = tables.parse_table(
    "\n".join(
        [
            HEADER,
            "musl    x86_64-linux-musl   linux   x86_64-linux-musl   amd64 x86_64 x86_64 x86_64  linux-x64",
            "armel-m arm-linux-musleabi  linux   arm-linux-musleabi  armel -      -      -       -",
            "riscv   riscv64-linux-gnu   linux   riscv64-linux-gnu   riscv64 riscv64 - riscv64   linux-riscv64",
            "mingw   x86_64-w64-mingw32  windows x86_64-windows      -     -      -      win_amd64 win32-x64",
            "wasi    wasm32-wasi         wasi    wasm32-wasi         -     -      -      -       -",
            "armel   arm-linux-gnueabi   linux   -                   armel -      -      -       -",
        ]
    ),
    "targets",
)
ROWS = {r.name: r for r in TABLE}

# The rules of the checks, with formats of their own, as the registry had
# them when these cases were written, so that a format added there asks
# nothing of them.
REGISTRY = tuple(f for f in formats.FORMATS if f.id in ("tar.gz", "zip", "sbom", "deb", "rpm", "pacman", "wheel",
                                                        "npm-platform", "npm", "wasm", "msi"))

README = """\
| File | For |
|---|---|
| `ten_1.0.0-1_ARCH.deb` | Debian: `amd64`, `armel`, `riscv64` |
| `ten-1.0.0-1.ARCH.rpm` | Fedora: `x86_64`, `riscv64` |
| `ten-1.0.0-1-ARCH.pkg.tar.zst` | Arch (`pacman -U ten-1.0.0-1-ARCH.pkg.tar.zst`, and its `.sig`): `x86_64` |
| `ten-1.0.0-py3-none-PLATFORM.whl` | pip: `manylinux_2_17_x86_64.manylinux2014_x86_64.musllinux_1_1_x86_64`, \
`manylinux_2_31_riscv64.musllinux_1_1_riscv64`, `win_amd64` |
| `ten-1.0.0-x86_64-linux-musl.tar.gz` | x86-64 |
| `ten-1.0.0-arm-linux-musleabi.tar.gz` | ARM |
| `ten-1.0.0-riscv64-linux-gnu.tar.gz` | RISC-V |
| `ten-1.0.0-wasm32-wasi.tar.gz` | WASI |
| `ten-1.0.0-wasm32-wasi.wasm` | the module |
| `ten-1.0.0.tgz`, `ten-PLATFORM-1.0.0.tgz` | npm: `ten`, and `@ten/PLATFORM` for `linux-x64`, `linux-riscv64`, `win32-x64` |
| `ten-1.0.0-x86_64-windows.zip` | Windows |
| `ten-1.0.0-x86_64.msi` | installer |
| `ten-1.0.0-TARGET.cdx.json` | the SBOMs |
"""


def release_list(rows: list[tables.Row]) -> list[Listed]:
    """What a release of these targets lists, as the formats give it."""
    return [
        Listed(f.name.format(version="1.0.0", revision="1", arch=a), f.kind, row.get("release"))
        for row in rows
        for f, a in formats.formats_of(row, REGISTRY)
    ]


class Formats(unittest.TestCase):
    def test_which_targets_get_which(self) -> None:
        for name, ids in [
            # In the package stage's order, which each SBOM lists its carriers in.
            ("musl", ["tar.gz", "deb", "rpm", "pacman", "wheel", "npm-platform", "sbom"]),
            ("armel-m", ["tar.gz", "deb", "sbom"]),
            ("mingw", ["zip", "wheel", "npm-platform", "msi", "sbom"]),
            ("wasi", ["tar.gz", "wasm", "npm", "sbom"]),
            ("armel", []),  # built and tested, not released
        ]:
            with self.subTest(target=name):
                self.assertEqual([f.id for f, _ in formats.formats_of(ROWS[name])], ids)

    def test_names(self) -> None:
        names = {f.id: f.name.format(version="1.0.0", revision="1", arch=a) for f, a in formats.formats_of(ROWS["riscv"])}
        self.assertEqual(names["deb"], "ten_1.0.0-1_riscv64.deb")
        self.assertEqual(names["rpm"], "ten-1.0.0-1.riscv64.rpm")
        self.assertEqual(names["wheel"], "ten-1.0.0-py3-none-manylinux_2_31_riscv64.musllinux_1_1_riscv64.whl")
        self.assertEqual(names["npm-platform"], "ten-linux-riscv64-1.0.0.tgz")
        msi = [f.name.format(version="1.0.0", revision="1", arch=a) for f, a in formats.formats_of(ROWS["mingw"])]
        self.assertIn("ten-1.0.0-x86_64.msi", msi)
        self.assertIn("ten-1.0.0-x86_64-windows.zip", msi)

    def test_wheel_tags(self) -> None:
        for machine, windows, tags in [
            ("x86_64", False, "manylinux_2_17_x86_64.manylinux2014_x86_64.musllinux_1_1_x86_64"),
            ("riscv64", False, "manylinux_2_31_riscv64.musllinux_1_1_riscv64"),
            ("win32", True, "win32"),
        ]:
            with self.subTest(machine=machine):
                self.assertEqual(formats.wheel_tags(machine, windows), tags)


class Checks(unittest.TestCase):
    def test_list(self) -> None:
        rows = list(ROWS.values())
        whole = release_list(rows)
        self.assertEqual(formats.check_list(whole, rows, "1.0.0", "1", REGISTRY), [])
        for what, listed, fault in [
            ("a .deb missing", [i for i in whole if i.name != "ten_1.0.0-1_amd64.deb"], "x86_64-linux-musl: the list"),
            ("a misnamed .deb", [Listed("ten_1.0.0-1_x86_64.deb", i.kind, i.target) if i.kind is Kind.DEB
                                 and i.target == "x86_64-linux-musl" else i for i in whole], "x86_64-linux-musl"),
            ("a kind it does not get", whole + [Listed("ten_1.0.0-1_riscv64.msi", Kind.MSI, "riscv64-linux-gnu")],
             "riscv64-linux-gnu: the list"),
            ("a target not released", whole + [Listed("x.deb", Kind.DEB, "sparc64-linux-gnu")],
             "sparc64-linux-gnu: x.deb listed, for no target"),
        ]:
            with self.subTest(what):
                faults = formats.check_list(listed, rows, "1.0.0", "1", REGISTRY)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])

    def test_readme(self) -> None:
        rows = list(ROWS.values())
        self.assertEqual(formats.check_readme(README, rows, REGISTRY), [])
        for what, readme, fault in [
            ("an architecture too many", README.replace("`armel`, `riscv64`", "`armel`, `riscv64`, `sparc64`"),
             "row of ten_<version>-<revision>_ARCH.deb names sparc64, which no target's deb carries"),
            ("an architecture missing", README.replace("`x86_64`, `riscv64`", "`x86_64`"),
             "row of ten-<version>-<revision>.ARCH.rpm does not name riscv64"),
            ("a platform missing", README.replace(", `win32-x64`", ""), "does not name win32-x64"),
            ("no row", "\n".join(line for line in README.splitlines() if ".ARCH.rpm" not in line),
             "has no row of ten-<version>-<revision>.ARCH.rpm"),
            ("an archive missing", README.replace("| `ten-1.0.0-riscv64-linux-gnu.tar.gz` | RISC-V |\n", ""),
             "does not name ten-<version>-riscv64-linux-gnu.tar.gz"),
            ("the MSI missing", README.replace("| `ten-1.0.0-x86_64.msi` | installer |\n", ""),
             "does not name ten-<version>-x86_64.msi"),
        ]:
            with self.subTest(what):
                faults = formats.check_readme(readme, rows, REGISTRY)
                self.assertEqual(len(faults), 1, faults)
                self.assertIn(fault, faults[0])

    def test_the_readme_holds_to_the_table(self) -> None:
        self.assertEqual(formats.check_readme((ROOT / "README.md").read_text(), tables.targets()), [])


if __name__ == "__main__":
    unittest.main()
