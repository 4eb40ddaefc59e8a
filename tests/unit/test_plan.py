"""The plan: the pools as a function of the verified releases, and what the
directory of a release being added lacks or holds otherwise."""

from __future__ import annotations

import unittest
from pathlib import Path, PurePosixPath

from tenrelease.record import Artefact, BuildRecord, Kind
from tenrelease.repository.kinds import KINDS
from tenrelease.repository.plan import plan_pools, plan_release_directory
from tenrelease.tables import parse_table
from tenrelease.verify import VerifiedRelease

TARGETS = tuple(parse_table("name deb pacman release\nmusl amd64 x86_64 x86_64-linux-musl\n", "targets"))
MUSL = "x86_64-linux-musl"


def release(version: str, digest: str = "0") -> VerifiedRelease:
    artefacts = (
        Artefact(f"ten_{version}-1_amd64.deb", digest * 64, 1, Kind.DEB, MUSL),
        Artefact(f"ten-{version}-1.x86_64.rpm", digest * 64, 1, Kind.RPM, MUSL),
        Artefact(f"ten-{version}-1-x86_64.pkg.tar.zst", digest * 64, 1, Kind.PACMAN, MUSL),
        Artefact(f"ten-{version}-{MUSL}.tar.gz", digest * 64, 1, Kind.ARCHIVE, MUSL),
    )
    record = BuildRecord(f"ten-{version}.buildinfo", version, 1700000000, artefacts)
    return VerifiedRelease(Path(f"/r/{version}"), record, {a.name: a.sha256 for a in artefacts},
                           frozenset(a.name for a in artefacts))


def pools(version: str, digest: str = "0") -> dict[PurePosixPath, str]:
    return {PurePosixPath(f"deb/pool/main/t/ten/ten_{version}-1_amd64.deb"): digest * 64,
            PurePosixPath(f"rpm/ten-{version}-1.x86_64.rpm"): digest * 64,
            PurePosixPath(f"arch/x86_64/ten-{version}-1-x86_64.pkg.tar.zst"): digest * 64}


class Pools(unittest.TestCase):
    def test_the_pools_are_what_the_releases_hold(self) -> None:
        one, two = release("1.0.0"), release("1.0.1", "1")
        wanted, missing, refusals = plan_pools([one, two], KINDS, TARGETS, pools("1.0.0"))
        self.assertEqual(set(wanted), set(pools("1.0.0")) | set(pools("1.0.1")))
        self.assertEqual(set(missing), set(pools("1.0.1")))
        self.assertEqual(refusals, [])
        self.assertEqual(wanted[PurePosixPath("rpm/ten-1.0.1-1.x86_64.rpm")].source,
                         Path("/r/1.0.1/ten-1.0.1-1.x86_64.rpm"))
        # The archive goes to no pool.
        self.assertFalse(any("tar.gz" in str(p) for p in wanted))

    def test_refused(self) -> None:
        one = release("1.0.0")
        foreign = PurePosixPath("deb/pool/main/t/ten/ten_6.6.6-1_amd64.deb")
        for case, found, said in [
            ("a package of no release", {**pools("1.0.0"), foreign: "6" * 64}, f"{foreign}: in no release"),
            ("another RPM in place of the release's", {**pools("1.0.0"), PurePosixPath("rpm/ten-1.0.0-1.x86_64.rpm"):
                                                       "9" * 64}, "not the file that ten 1.0.0's SHA256SUMS lists"),
            ("the pools of a release that is gone", pools("1.0.1"), "in no release"),
        ]:
            with self.subTest(case=case):
                _, _, refusals = plan_pools([one], KINDS, TARGETS, found)
                self.assertTrue(any(said in r for r in refusals), refusals)

    def test_a_missing_file_is_placed_again(self) -> None:
        found = pools("1.0.0")
        deleted = PurePosixPath("rpm/ten-1.0.0-1.x86_64.rpm")
        del found[deleted]
        _, missing, refusals = plan_pools([release("1.0.0")], KINDS, TARGETS, found)
        self.assertEqual((missing, refusals), ([deleted], []))


class ReleaseDirectory(unittest.TestCase):
    def test_plan_release_directory(self) -> None:
        given = {"SHA256SUMS": "s", "SHA256SUMS.asc": "a", "ten.deb": "d", "ten.pkg.tar.zst": "p"}
        signatures = {"ten.pkg.tar.zst.sig"}
        cases: list[tuple[str, dict[str, str], list[str], list[str]]] = [
            ("new", {}, sorted(given), []),
            ("whole", dict(given), [], []),
            ("whole, with the repository's signature", {**given, "ten.pkg.tar.zst.sig": "x"}, [], []),
            ("half", {"SHA256SUMS": "s", "ten.deb": "d"}, ["SHA256SUMS.asc", "ten.pkg.tar.zst"], []),
            ("other bytes", {**given, "ten.deb": "e"}, [], ["ten.deb"]),
            ("a file of no release", {**given, "notes": "n"}, [], ["notes"]),
        ]
        for case, there, missing, differing in cases:
            with self.subTest(case=case):
                self.assertEqual(plan_release_directory(given, there, signatures), (missing, differing))


if __name__ == "__main__":
    unittest.main()
