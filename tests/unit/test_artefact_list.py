"""The release's artefact list (tenrelease.artefacts) takes only the targets
that the release makes and each file once, says which it refused where
the file is added, and is written only where dist/ holds exactly what it
lists."""

from __future__ import annotations

import tempfile
import unittest
from pathlib import Path
from typing import Any

from tenrelease.artefacts import Artefacts
from tenrelease.common import Failure
from tenrelease.record import Kind

TARGET = "x86_64-linux-musl"


class ArtefactList(unittest.TestCase):
    def setUp(self) -> None:
        scratch = tempfile.TemporaryDirectory()
        self.addCleanup(scratch.cleanup)
        self.dist = Path(scratch.name) / "dist"
        self.dist.mkdir()
        self.list = Artefacts(self.dist, {TARGET})

    def file(self, name: str) -> Path:
        path = self.dist / name
        path.write_text(name)
        return path

    def test_refused_where_added(self) -> None:
        kind: Any
        for name, kind, target, refused in [
            ("ten_1.0.0-1_amd64.deb", Kind.DEB, TARGET, None),
            ("ten-1.0.0.tar.gz", Kind.SOURCE, None, None),
            ("ten_1.0.0-1_arm64.deb", "debb", TARGET, 'dist/ten_1.0.0-1_arm64.deb: no kind \'debb\''),
            ("ten_1.0.0-1_i386.deb", Kind.DEB, "musl", 'no target is released as "musl"'),  # a row's name
            ("ten_1.0.0-1_armel.deb", Kind.DEB, "", 'no target is released as ""'),
            ("ten_1.0.0-1_amd64.deb", Kind.DEB, TARGET, "dist/ten_1.0.0-1_amd64.deb is written twice"),
        ]:
            with self.subTest(name=name, kind=kind, target=target):
                path = self.dist / name if (self.dist / name).exists() else self.file(name)
                if refused is None:
                    self.list.add(path, kind, target)
                else:
                    with self.assertRaises(Failure) as e:
                        self.list.add(path, kind, target)
                    self.assertIn(refused, str(e.exception))
        self.assertEqual(self.list.names(), ["ten_1.0.0-1_amd64.deb", "ten-1.0.0.tar.gz"])

    def test_only_files_of_dist(self) -> None:
        with self.assertRaises(Failure):
            self.list.add(self.dist / "missing.deb", Kind.DEB, TARGET)
        outside = self.dist.parent / "outside.deb"
        outside.write_text("")
        with self.assertRaises(Failure):
            self.list.add(outside, Kind.DEB, TARGET)

    def test_written_sorted_and_only_as_dist_holds(self) -> None:
        self.list.add(self.file("b.rpm"), Kind.RPM, TARGET, "openpgp")
        self.list.add(self.file("a.tar.gz"), Kind.SOURCE, None)
        self.assertEqual([w.name for w in self.list.of(Kind.RPM, target=TARGET)], ["b.rpm"])
        out = self.dist.parent / "artefacts.tsv"
        self.list.write(out)
        self.assertEqual(out.read_text(), f"a.tar.gz\tsource\t-\t-\nb.rpm\trpm\t{TARGET}\topenpgp\n")
        self.file("stray")
        with self.assertRaisesRegex(Failure, "unlisted: stray"):
            self.list.write(out)
        (self.dist / "stray").unlink()
        (self.dist / "b.rpm").unlink()
        with self.assertRaisesRegex(Failure, "missing: b.rpm"):
            self.list.write(out)


if __name__ == "__main__":
    unittest.main()
