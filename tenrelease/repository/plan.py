"""What a run will do, worked out from what it found, before it writes
anything: the pools as a function of the verified releases, and what the
directory of the release being added lacks. Pure: the caller reads the
tree and verifies the releases; here are the rules."""

from __future__ import annotations

from collections.abc import Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path, PurePosixPath

from tenrelease.common import Failure
from tenrelease.repository.kinds import RepositoryKind
from tenrelease.tables import Row
from tenrelease.verify import VerifiedRelease


@dataclass(frozen=True)
class PoolFile:
    """A file that a pool must hold: a verified release's, by its digest."""

    destination: PurePosixPath  # in public/
    name: str
    sha256: str
    kind: RepositoryKind
    release: VerifiedRelease

    @property
    def source(self) -> Path:
        return self.release.directory / self.name


def plan_pools(
    releases: Sequence[VerifiedRelease],
    kinds: Sequence[RepositoryKind],
    targets: tuple[Row, ...],
    found: Mapping[PurePosixPath, str],
) -> tuple[dict[PurePosixPath, PoolFile], list[PurePosixPath], list[str]]:
    """The files that the pools must hold, from the releases: each of a
    kind that a repository takes, where that kind puts it. Of what the
    pools hold (`found`: each file with its digest), what they lack, and
    what they hold that no release lists or with other bytes than its
    release's, which is refused: a pool is only ever what verified
    releases hold."""
    wanted: dict[PurePosixPath, PoolFile] = {}
    for release in releases:
        for artefact in release.record.artefacts:
            for kind in kinds:
                if kind.takes is artefact.kind:
                    destination = kind.destination(artefact, targets)
                    if destination is not None:
                        wanted[destination] = PoolFile(destination, artefact.name, artefact.sha256, kind, release)
    refusals: list[str] = []
    for path, digest in sorted(found.items()):
        want = wanted.get(path)
        if want is None:
            refusals.append(f"{path}: in no release that the repository holds and that verifies")
        elif want.sha256 != digest:
            refusals.append(f"{path}: not the file that ten {want.release.version}'s SHA256SUMS lists")
    missing = sorted(p for p in wanted if p not in found)
    return wanted, missing, refusals


def plan_release_directory(
    release: Mapping[str, str],
    there: Mapping[str, str],
    signatures: set[str],
) -> tuple[list[str], list[str]]:
    """For the directory of the release being added: what it lacks of the
    release's files (`release`: each name with its digest), and what it
    holds otherwise than the release does (`there`), but for the
    repository's own signatures of its packages (`signatures`), which it
    keeps: a version is published once."""
    missing = sorted(n for n in release if n not in there)
    differing = sorted(n for n, d in there.items() if release.get(n, d if n in signatures else None) != d)
    return missing, differing


def refuse(refusals: Sequence[str], repository: Path) -> None:
    if refusals:
        raise Failure(f"{repository}: its pools hold what no verified release does, and the repository is unchanged; "
                      "remove those files (or add their release again with --dist), then run again:\n  "
                      + "\n  ".join(refusals))
