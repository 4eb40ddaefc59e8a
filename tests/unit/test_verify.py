"""A release's files checked against its signed SHA256SUMS, with a
throwaway key made for the test (gpg)."""

from __future__ import annotations

import hashlib
import subprocess
import tempfile
import unittest
from collections.abc import Callable
from pathlib import Path

from tenrelease.common import Failure, run
from tenrelease.openpgp import Keyring, gpg
from tenrelease.verify import verify_release

FILES = {"ten_1.0.0-1_amd64.deb": b"a package", "ten-1.0.0.tar.gz": b"the source"}


def digest(data: bytes) -> str:
    return hashlib.sha256(data).hexdigest()


class Releases(unittest.TestCase):
    scratch: tempfile.TemporaryDirectory[str]
    signer: Path
    other: Path

    @classmethod
    def setUpClass(cls) -> None:
        cls.scratch = tempfile.TemporaryDirectory()
        cls.signer, cls.other = Path(cls.scratch.name) / "signer", Path(cls.scratch.name) / "other"
        for home in (cls.signer, cls.other):
            home.mkdir(mode=0o700)
            run(["gpg", "--homedir", home, "--batch", "--quiet", "--passphrase", "", "--quick-gen-key",
                 f"test <{home.name}@ten.invalid>", "ed25519", "sign", "never"], what="gpg --quick-gen-key")

    @classmethod
    def tearDownClass(cls) -> None:
        for home in (cls.signer, cls.other):
            subprocess.run(["gpgconf", "--homedir", home, "--kill", "gpg-agent"], check=False)
        cls.scratch.cleanup()

    def sign(self, directory: Path, name: str, home: Path | None = None) -> None:
        run(["gpg", "--homedir", home or self.signer, "--batch", "--yes", "--quiet", "--armor", "--detach-sign",
             "--output", directory / f"{name}.asc", directory / name], what="gpg --detach-sign")

    def release(self, directory: Path) -> None:
        directory.mkdir()
        for name, data in FILES.items():
            (directory / name).write_bytes(data)
        record = ("Format: 1.0\nSource: ten\nVersion: 1.0.0\nSource-Date-Epoch: 1700000000\nArtefacts:\n"
                  f" {digest(FILES['ten_1.0.0-1_amd64.deb'])} 9 ten_1.0.0-1_amd64.deb deb x86_64-linux-musl\n"
                  f" {digest(FILES['ten-1.0.0.tar.gz'])} 10 ten-1.0.0.tar.gz source -\n")
        (directory / "ten-1.0.0.buildinfo").write_text(record)
        self.resum(directory)
        self.sign(directory, "ten-1.0.0.tar.gz")

    def resum(self, directory: Path) -> None:
        names = [*FILES, "ten-1.0.0.buildinfo"]
        (directory / "SHA256SUMS").write_text("".join(f"{digest((directory / n).read_bytes())}  {n}\n"
                                                      for n in names if (directory / n).exists()))
        self.sign(directory, "SHA256SUMS")

    def keyring(self, d: Path) -> Keyring:
        keyring = Keyring.create(d / "keyring")
        exported = run(["gpg", "--homedir", self.signer, "--batch", "--export"], capture=True)
        run(gpg("--import", home=keyring.home), stdin=exported)
        (d / "ten.gpg").write_bytes(exported)
        keyring.fingerprints = keyring.listed(d / "ten.gpg")
        keyring.export()
        return keyring

    def test_good(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            self.release(Path(d) / "dist")
            release = verify_release(Path(d) / "dist", self.keyring(Path(d)), whole=True)
            self.assertEqual(release.version, "1.0.0")
            self.assertEqual(release.present, frozenset([*FILES, "ten-1.0.0.buildinfo"]))

    def test_a_download_of_some_files(self) -> None:
        with tempfile.TemporaryDirectory() as d:
            self.release(Path(d) / "dist")
            (Path(d) / "dist/ten-1.0.0.tar.gz").unlink()
            (Path(d) / "dist/ten-1.0.0.tar.gz.asc").unlink()
            keyring = self.keyring(Path(d))
            release = verify_release(Path(d) / "dist", keyring, whole=False)
            self.assertNotIn("ten-1.0.0.tar.gz", release.present)
            with self.assertRaisesRegex(Failure, "ten-1.0.0.tar.gz, which SHA256SUMS lists, is missing"):
                verify_release(Path(d) / "dist", keyring, whole=True)

    def test_refused(self) -> None:
        def changed(d: Path) -> None:
            (d / "ten_1.0.0-1_amd64.deb").write_bytes(b"another package")

        def changed_and_summed(d: Path) -> None:
            changed(d)
            sums = (d / "SHA256SUMS").read_text()
            (d / "SHA256SUMS").write_text(sums.replace(digest(FILES["ten_1.0.0-1_amd64.deb"]),
                                                       digest(b"another package")))

        def signed_by_another(d: Path) -> None:
            changed(d)
            self.resum(d)
            self.sign(d, "SHA256SUMS", self.other)

        def record_differs(d: Path) -> None:
            text = (d / "ten-1.0.0.buildinfo").read_text()
            (d / "ten-1.0.0.buildinfo").write_text(text.replace(digest(FILES["ten-1.0.0.tar.gz"]), "0" * 64))
            self.resum(d)

        def kind_unknown(d: Path) -> None:
            text = (d / "ten-1.0.0.buildinfo").read_text()
            (d / "ten-1.0.0.buildinfo").write_text(text.replace(" deb x86_64", " debb x86_64"))
            self.resum(d)

        def source_signature_bad(d: Path) -> None:
            self.sign(d, "ten-1.0.0.tar.gz", self.other)

        def unsigned(d: Path) -> None:
            (d / "SHA256SUMS.asc").unlink()

        def extra(d: Path) -> None:
            (d / "extra.deb").write_bytes(b"x")

        def no_record(d: Path) -> None:
            (d / "ten-1.0.0.buildinfo").unlink()
            self.resum(d)

        cases: list[tuple[str, Callable[[Path], None], str]] = [
            ("a changed file", changed, "ten_1.0.0-1_amd64.deb, which SHA256SUMS lists, is missing or not the file"),
            ("a changed file with its digest changed too", changed_and_summed, "is not a good signature"),
            ("signed by another key", signed_by_another, "is not a good signature"),
            ("no signature", unsigned, "is not a signed release"),
            ("a file that SHA256SUMS does not list", extra, "extra.deb is not in SHA256SUMS"),
            ("a record that lists other bytes", record_differs, "lists ten-1.0.0.tar.gz, which SHA256SUMS lists otherwise"),
            ("a kind that does not exist", kind_unknown, "of kind 'debb'"),
            ("a bad signature of the source", source_signature_bad, "ten-1.0.0.tar.gz.asc is not a good signature"),
            ("no build record", no_record, "lists 0 build records"),
        ]
        for case, spoil, said in cases:
            with self.subTest(case=case), tempfile.TemporaryDirectory() as d:
                self.release(Path(d) / "dist")
                spoil(Path(d) / "dist")
                with self.assertRaisesRegex(Failure, said):
                    verify_release(Path(d) / "dist", self.keyring(Path(d)), whole=True)


if __name__ == "__main__":
    unittest.main()
