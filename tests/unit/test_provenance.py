"""The provenance's statement, as an in-toto and SLSA reader takes it, and
the .debs' digests from apt's lists."""

from __future__ import annotations

import json
import unittest

from tenrelease.notices import Package
from tenrelease.provenance import Dependency, parse_deb_digests, statement

ZSTD = Package("zstd", "1.5.4+dfsg2-5", "amd64", "libzstd", "1.5.4+dfsg2-5", "pkg:deb/debian/zstd@1.5.4%2Bdfsg2-5",
               "pkg:deb/debian/libzstd@1.5.4%2Bdfsg2-5?arch=source")
LOCAL = Package("local", "1", "all", "local", "1", "pkg:deb/debian/local@1?arch=all", "pkg:deb/debian/local@1?arch=source")
COMMIT = "c" * 40


def made(options: dict[str, str] | None = None, repository: str = "https://ex.org/ten.git") -> dict[str, object]:
    text = statement([("ten_1.0.0-1_amd64.deb", "b" * 64), ("SHA256SUMS.asc", "a" * 64)], "1.0.0", 1_700_000_000,
                     COMMIT, ("ten-1.0.0.tar.gz", "d" * 64), [Dependency(ZSTD, "e" * 64), Dependency(LOCAL)],
                     options or {}, "https://ex.org/builders/me", repository)
    result: dict[str, object] = json.loads(text)
    return result


class Statement(unittest.TestCase):
    def test_what_a_verifier_reads(self) -> None:
        doc = made({"TEN_RELEASE_URL": "https://ex.org", "TEN_IMAGE": ""})
        self.assertEqual(doc["_type"], "https://in-toto.io/Statement/v1")
        self.assertEqual(doc["subject"], [{"name": "SHA256SUMS.asc", "digest": {"sha256": "a" * 64}},
                                          {"name": "ten_1.0.0-1_amd64.deb", "digest": {"sha256": "b" * 64}}])
        predicate = doc["predicate"]
        assert isinstance(predicate, dict)
        definition = predicate["buildDefinition"]
        self.assertEqual(definition["buildType"], f"https://ex.org/ten/blob/{COMMIT}/docs/build-type.md#v1")
        self.assertEqual(definition["externalParameters"]["options"], {"TEN_RELEASE_URL": "https://ex.org"})
        self.assertEqual(definition["internalParameters"], {"SOURCE_DATE_EPOCH": "1700000000"})
        self.assertEqual(definition["resolvedDependencies"], [
            {"uri": f"git+https://ex.org/ten.git@{COMMIT}", "digest": {"gitCommit": COMMIT}},
            {"name": "ten-1.0.0.tar.gz", "digest": {"sha256": "d" * 64}},
            {"uri": ZSTD.purl, "name": "zstd", "digest": {"sha256": "e" * 64}},
            {"uri": LOCAL.purl, "name": "local"},  # a package that no list holds
        ])
        self.assertEqual(predicate["runDetails"], {"builder": {"id": "https://ex.org/builders/me"}})
        # A repository's address without .git is its page too.
        other = made(repository="https://ex.org/ten")["predicate"]
        assert isinstance(other, dict)
        self.assertEqual(other["buildDefinition"]["buildType"], f"https://ex.org/ten/blob/{COMMIT}/docs/build-type.md#v1")

    def test_deb_digests(self) -> None:
        listing = ("Package: zstd\nArchitecture: amd64\nVersion: 1.5.4+dfsg2-5\nSHA256: " + "e" * 64 + "\n\n"
                   "Package: tzdata\nArchitecture: all\nVersion: 2024a-0+deb12u1\nSHA256: " + "f" * 64 + "\n\n"
                   "Package: nodigest\nArchitecture: all\nVersion: 1\n")
        self.assertEqual(parse_deb_digests(listing), {"zstd:amd64=1.5.4+dfsg2-5": "e" * 64,
                                                      "tzdata:all=2024a-0+deb12u1": "f" * 64})


if __name__ == "__main__":
    unittest.main()
