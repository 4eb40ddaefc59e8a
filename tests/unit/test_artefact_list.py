"""The release's artefact list (packaging/common/artefacts.cmake) takes only
the kinds that tenrelease.record knows and the targets that the table
releases, and says which it refused where the file is written."""

from __future__ import annotations

import os
import subprocess
import tempfile
import unittest
from pathlib import Path

from tenrelease import record, tables
from tenrelease.common import ROOT


def listed(*entries: tuple[str, str]) -> subprocess.CompletedProcess[str]:
    """ten_artefact of a file of each kind and target, in a CMake script of
    its own, on the release's PATH."""
    with tempfile.TemporaryDirectory() as scratch:
        script = Path(scratch) / "list.cmake"
        script.write_text(
            "cmake_minimum_required(VERSION 3.25)\n"
            f'include("{ROOT}/packaging/common/artefacts.cmake")\n'
            + "".join(f'ten_artefact("{scratch}/ten_{n}.deb" "{k}" "{t}")\n' for n, (k, t) in enumerate(entries))
        )
        return subprocess.run(
            ["cmake", "-P", str(script)],
            capture_output=True,
            text=True,
            check=False,
            env={**os.environ, "PATH": "/usr/bin:/bin:/usr/sbin:/sbin"},
        )


class ArtefactList(unittest.TestCase):
    def test_kinds_and_targets(self) -> None:
        released = next(r.get("release") for r in tables.targets() if r.get("release"))
        assert released is not None
        for kind, target, refused in [
            ("deb", released, None),
            ("npm", released, None),  # the kind that the CMake list lacked
            ("source", "-", None),
            ("debb", released, 'dist/ten_0.deb: no kind "debb"'),
            ("", "-", 'no kind ""'),
            ("deb", "musl", 'no target is released as "musl"'),  # a row's name, not its release's
            ("deb", "", 'no target is released as ""'),
        ]:
            with self.subTest(kind=kind, target=target):
                done = listed((kind, target))
                if refused is None:
                    self.assertEqual(done.returncode, 0, done.stderr)
                else:
                    self.assertNotEqual(done.returncode, 0)
                    self.assertIn(refused, " ".join(done.stderr.split()))

    def test_every_kind_is_taken(self) -> None:
        done = listed(*[(kind.value, "-") for kind in record.Kind])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.count("-- dist/ten_"), len(record.Kind))


if __name__ == "__main__":
    unittest.main()
