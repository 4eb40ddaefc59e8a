"""The bill of materials: what CycloneDX readers find in it, the same text
for the same inputs, and a serial number that changes with them."""

from __future__ import annotations

import dataclasses
import json
import unittest
from typing import Any

from tenrelease.notices import Package
from tenrelease.sbom import Bom, Hashes, Library, render

MUSL = Package("musl-dev", "1.2.3-1", "amd64", "musl", "1.2.3-1", "pkg:deb/debian/musl-dev@1.2.3-1?arch=amd64",
               "pkg:deb/debian/musl@1.2.3-1?arch=source")
GCC = Package("libgcc-12-dev", "12.2.0-14", "amd64", "gcc-12", "12.2.0-14", "pkg:deb/debian/libgcc-12-dev@12.2.0-14",
              "pkg:deb/debian/gcc-12@12.2.0-14?arch=source")
BOM = Bom(
    target="x86_64-linux-musl",
    version="1.0.0",
    summary="prints 10",
    maintainer='Ten "the" authors <ten@example.org>',
    time=1_800_000_000,
    program="ten",
    program_hashes=Hashes.of(b"program"),
    libraries=[Library(GCC, "libgcc", "GPL-3.0-or-later WITH GCC-exception-3.1"),
               Library(MUSL, "musl, the C library", "LicenseRef-musl-public-domain")],
    dlls=[],
    carriers=[("ten-1.0.0-x86_64-linux-musl.tar.gz", Hashes.of(b"archive"))],
    tools=[GCC],
)


def parsed(bom: Bom) -> Any:
    return json.loads(render(bom))


class Sbom(unittest.TestCase):
    def test_what_readers_find(self) -> None:
        doc = parsed(BOM)
        self.assertEqual(doc["specVersion"], "1.6")
        self.assertEqual(doc["metadata"]["timestamp"], "2027-01-15T08:00:00Z")
        self.assertEqual(doc["metadata"]["supplier"]["name"], 'Ten "the" authors <ten@example.org>')
        self.assertEqual(doc["metadata"]["component"]["hashes"][0]["content"], Hashes.of(b"program").sha256)
        libraries = {c["name"]: c for c in doc["components"] if c["type"] == "library"}
        self.assertEqual(libraries["libgcc-12-dev"]["licenses"],
                         [{"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"}])
        # A LicenseRef is no id of SPDX's list.
        self.assertEqual(libraries["musl-dev"]["licenses"], [{"expression": "LicenseRef-musl-public-domain"}])
        self.assertEqual(libraries["musl-dev"]["pedigree"]["ancestors"][0]["name"], "musl")
        files = [c for c in doc["components"] if c["type"] == "file"]
        self.assertEqual([f["name"] for f in files], ["ten-1.0.0-x86_64-linux-musl.tar.gz"])
        graph = {d["ref"]: d.get("dependsOn") for d in doc["dependencies"]}
        self.assertEqual(graph["ten"], [GCC.purl, MUSL.purl])
        self.assertEqual(graph["ten-1.0.0-x86_64-linux-musl.tar.gz"], ["ten"])
        self.assertEqual(doc["compositions"], [{"aggregate": "complete", "assemblies": ["ten"], "dependencies": ["ten"]}])
        single = dataclasses.replace(BOM, libraries=[Library(MUSL, "musl", "MIT")])
        self.assertEqual(parsed(single)["components"][0]["licenses"], [{"license": {"id": "MIT"}}])

    def test_windows_imports(self) -> None:
        doc = parsed(dataclasses.replace(BOM, program="ten.exe", dlls=["KERNEL32.dll", "msvcrt.dll"]))
        system = [c["bom-ref"] for c in doc["components"] if c["bom-ref"].startswith("system:")]
        self.assertEqual(system, ["system:KERNEL32.dll", "system:msvcrt.dll"])
        graph = {d["ref"]: d.get("dependsOn") for d in doc["dependencies"]}
        self.assertEqual(graph["ten"], [GCC.purl, MUSL.purl, *system])
        self.assertEqual(doc["compositions"][1], {"aggregate": "unknown", "assemblies": system, "dependencies": system})

    def test_serial(self) -> None:
        self.assertEqual(render(BOM), render(BOM))
        serial = parsed(BOM)["serialNumber"]
        for changed in [
            dataclasses.replace(BOM, carriers=[("ten-1.0.0-x86_64-linux-musl.tar.gz", Hashes.of(b"other"))]),
            dataclasses.replace(BOM, time=BOM.time + 1),
            dataclasses.replace(BOM, tools=[]),
        ]:
            with self.subTest(changed=changed):
                self.assertNotEqual(parsed(changed)["serialNumber"], serial)
                self.assertRegex(parsed(changed)["serialNumber"], r"^urn:uuid:[0-9a-f-]{36}$")


if __name__ == "__main__":
    unittest.main()
