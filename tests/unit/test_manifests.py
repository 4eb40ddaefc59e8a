"""winget's and scoop's manifests: what each names of each Windows file."""

from __future__ import annotations

import json
import unittest

from tenrelease.manifests import Release, Windows, render

X64 = Windows("x86_64", "ten-1.0.0-x86_64.msi", "a" * 64, "ten-1.0.0-x86_64-windows.zip", "b" * 64,
              "11111111-2222-3333-4444-555555555555", "66666666-7777-8888-9999-000000000000", "MIT AND ZPL-2.1")
X86 = Windows("i686", "ten-1.0.0-i686.msi", "c" * 64, "ten-1.0.0-i686-windows.zip", "d" * 64,
              "aaaaaaaa-2222-3333-4444-555555555555", "bbbbbbbb-7777-8888-9999-000000000000", "MIT AND ZPL-2.1")
RELEASE = Release("https://ex.org/it's", "1.0.0", "The ten authors", "prints 10", [X64, X86])


class Manifests(unittest.TestCase):
    def test_winget(self) -> None:
        files = render(RELEASE)
        self.assertEqual(sorted(files), ["ten.json", "ten.ten.installer.yaml", "ten.ten.locale.en-US.yaml", "ten.ten.yaml"])
        installer = files["ten.ten.installer.yaml"]
        for line in [
            "- Architecture: x64\n  InstallerType: zip\n",
            "  - RelativeFilePath: ten-1.0.0-x86_64-windows\\ten.exe\n",
            # a ' in the address doubled, as YAML quotes it
            "  InstallerUrl: 'https://ex.org/it''s/releases/1.0.0/ten-1.0.0-i686.msi'\n",
            f"  InstallerSha256: {'C' * 64}\n",
            "  ProductCode: '{aaaaaaaa-2222-3333-4444-555555555555}'\n",
            "    UpgradeCode: '{66666666-7777-8888-9999-000000000000}'\n",
            "- Architecture: x86\n  InstallerType: wix\n",
        ]:
            with self.subTest(line=line):
                self.assertIn(line, installer)
        self.assertIn("License: MIT AND ZPL-2.1\n", files["ten.ten.locale.en-US.yaml"])

    def test_scoop(self) -> None:
        scoop = json.loads(render(RELEASE)["ten.json"])
        self.assertEqual(scoop["architecture"]["64bit"], {
            "url": "https://ex.org/it's/releases/1.0.0/ten-1.0.0-x86_64-windows.zip",
            "hash": "b" * 64,
            "extract_dir": "ten-1.0.0-x86_64-windows",
        })
        self.assertEqual(scoop["autoupdate"]["architecture"]["32bit"], {
            "url": "https://ex.org/it's/releases/$version/ten-$version-i686-windows.zip",
            "extract_dir": "ten-$version-i686-windows",
        })
        self.assertEqual(scoop["checkver"], {"url": "https://ex.org/it's/releases/LATEST", "regex": "^([\\d.]+)"})
        self.assertEqual(scoop["autoupdate"]["hash"]["url"], "https://ex.org/it's/releases/$version/SHA256SUMS")

    def test_no_windows(self) -> None:
        files = render(Release("https://ex.org", "1.0.0", "v", "s", []))
        self.assertIn("Installers:\nManifestType: installer\n", files["ten.ten.installer.yaml"])
        self.assertEqual(json.loads(files["ten.json"])["architecture"], {})


if __name__ == "__main__":
    unittest.main()
