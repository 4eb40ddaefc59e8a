"""A run of the repository: it reads and verifies everything it finds,
works out what to do, and only then writes, in an order that leaves
clients whole at every step and that the next run completes from
wherever this one stopped.

The repository is a function of its signed releases: every run checks
every releases/<version>/ against its SHA256SUMS and signature by the
repository's keys, and makes the pools from those verified files; a pool
file that no verified release holds, or holds with other bytes, is
refused, naming it, and one that is missing is placed again. The indexes
are made anew each time from the pools, the keys and the address, and a
run finds "nothing changed" only when every one that the repository holds
is what it would make."""

from __future__ import annotations

import os
import shutil
import tempfile
import time
from collections.abc import Iterable
from dataclasses import dataclass
from pathlib import Path, PurePosixPath

from tenrelease import tables
from tenrelease.common import Failure, iso_time
from tenrelease.openpgp import Keyring, Signer, SigningKey, check_next_keys, check_signing_key
from tenrelease.record import BuildRecord, Kind
from tenrelease.repository import rules
from tenrelease.repository.kinds import KINDS, Build, Output
from tenrelease.repository.plan import PoolFile, plan_pools, plan_release_directory, refuse
from tenrelease.repository.tree import (ANNOUNCING, FILE_MODE, Lock, Repository, check_directory, copy, exchange,
                                        free_bytes, link_or_copy, make_directories, place, same_file, same_tree)
from tenrelease.verify import VerifiedRelease, sha256, verify_release

PLACEHOLDER = "https://REPLACE-WITH-WHERE-THE-REPOSITORY-IS"
MARKER_TEXT = "A package repository of ten's, made and kept by scripts/repository.\n"


@dataclass(frozen=True)
class Options:
    repository: Path
    signing_key: str
    dist: Path | None = None
    release_url: str | None = None
    next_keys: tuple[str, ...] = ()
    time: int | None = None
    valid_days: int = rules.DEFAULT_VALID_DAYS
    replace_future_date: bool = False


@dataclass
class Survey:
    """What a run found, all of it verified, and what it is to do."""

    keys: tuple[bytes, bytes]  # ten.gpg and ten.asc
    announcing: list[str]  # the fingerprints of the keys that it announces
    releases: list[VerifiedRelease]  # every release the repository holds, the one added among them
    adding: VerifiedRelease | None
    pools: dict[PurePosixPath, PoolFile]
    pool_missing: list[PurePosixPath]
    release_missing: list[str]  # of the release added, what its directory lacks
    # The repository's signatures of its packages that a release's
    # directory lacks, each with a good one in the pool to copy (None: the
    # package is signed anew); and those that the pool lacks, which are
    # copied from the release's directory once it has them.
    release_signatures: dict[PurePosixPath, PurePosixPath | None]
    pool_signatures: list[PurePosixPath]
    rpm_times: list[tuple[Path, int]]  # pool RPMs whose time is not their release's
    previous: int | None  # the Date there
    base: str  # the address
    marker: str  # what .ten-repository is to say

    def changes(self, repository: Repository) -> bool:
        """Whether anything but the indexes is to be written."""
        return bool(self.pool_missing or self.release_missing or self.release_signatures or self.pool_signatures
                    or self.rpm_times or self.announcing or read(repository.marker) != self.marker)


def read(path: Path) -> str | None:
    try:
        return path.read_text()
    except (OSError, UnicodeDecodeError):
        return None


def marker_address(text: str | None) -> str | None:
    for line in (text or "").splitlines():
        if line.startswith("Address: "):
            return line.removeprefix("Address: ")
    return None


def own_signatures(record: BuildRecord) -> set[str]:
    """The names of the repository's own signatures of a release's packages."""
    return {a.name + ".sig" for a in record.artefacts for k in KINDS if k.signed and k.takes is a.kind}


def gather_keys(o: Options, repository: Repository, signing: SigningKey, keyring: Keyring) -> list[str]:
    """Takes into `keyring` the keys that the repository publishes: those
    that ten.gpg names, each as the user's keyring holds it (a key that
    only ten.gpg holds is no key of the user's), the signing key and any
    announced; returns the fingerprints of those announced."""
    public = repository.public
    held = keyring.listed(public / "ten.gpg") if (public / "ten.gpg").is_file() else []
    # Keys that a run which did not finish announced are in ten.gpg already.
    unfinished = (read(repository.path / ANNOUNCING) or "").split()
    following = check_next_keys(o.next_keys, signing, held, "--next-signing-key")
    for key, fingerprint in zip(o.next_keys, following):
        if fingerprint in held and fingerprint not in unfinished:
            raise Failure(f"--next-signing-key={key}: the repository's ten.gpg holds it already, so users have it; "
                          "announce a key once, and then sign with it")
    for fingerprint in dict.fromkeys([*held, signing.fingerprint, *following]):
        if not keyring.take(fingerprint):
            raise Failure(f"{public / 'ten.gpg'} holds the key {fingerprint}, which gpg's keyring "
                          f"(GNUPGHOME={os.environ.get('GNUPGHOME', '')}) lacks: the repository publishes only keys that "
                          "you hold. Import it (gpg --import), then run again.")
    return following


def verified_releases(o: Options, public: Path, keyring: Keyring,
                      rpm_database: Path) -> tuple[VerifiedRelease | None, list[VerifiedRelease]]:
    """The release given, and every release that the repository holds but
    that one, each verified."""

    def allowed(name: str, record: BuildRecord) -> bool:
        return name in own_signatures(record)

    adding = None
    if o.dist is not None:
        adding = verify_release(o.dist, keyring, whole=True, rpm_database=rpm_database, also_allowed=allowed)
    releases: list[VerifiedRelease] = []
    directory = public / "releases"
    for entry in sorted(directory.iterdir()) if directory.is_dir() else []:
        if entry.name == "LATEST" or (adding is not None and entry.name == adding.version):
            continue
        if not rules.VERSION.fullmatch(entry.name):
            raise Failure(f"{entry} is not a whole release (not a version's directory): the repository is unchanged. "
                          "Remove it, then run again.")
        try:
            release = verify_release(entry, keyring, whole=True, rpm_database=rpm_database, also_allowed=allowed)
        except Failure as e:
            raise Failure(f"{entry} is not a whole release ({e}): the repository is unchanged. Add that release "
                          "again with --dist=<its dist/>, or remove the directory.") from None
        if release.version != entry.name:
            raise Failure(f"{entry} is not a whole release: it holds ten {release.version}")
        releases.append(release)
    return adding, releases


def plan_signatures(public: Path, pools: dict[PurePosixPath, PoolFile],
                    keyring: Keyring) -> tuple[dict[PurePosixPath, PurePosixPath | None], list[PurePosixPath]]:
    """The repository's signatures of its packages, in the pool and in the
    release's directory: each good one is kept, a bad one refused, and what
    is missing is to be made from a good one, or anew."""
    release_signatures: dict[PurePosixPath, PurePosixPath | None] = {}
    pool_signatures: list[PurePosixPath] = []
    for pool in pools.values():
        if not pool.kind.signed:
            continue
        in_pool = PurePosixPath(f"{pool.destination}.sig")
        in_release = release_path(pool, f"{pool.name}.sig")
        for signature in (in_pool, in_release):
            if (public / signature).is_file():
                said = keyring.verifies(str(signature), os.path.abspath(pool.source), public)
                if said is not None:
                    raise Failure(f"{public / signature} is not a good signature of {pool.name} by a key that the "
                                  "repository holds, and the repository is unchanged; remove it, then run again:\n"
                                  + said)
        if not (public / in_release).is_file():
            release_signatures[in_release] = in_pool if (public / in_pool).is_file() else None
        if not (public / in_pool).is_file():
            pool_signatures.append(in_pool)
    return release_signatures, pool_signatures


def survey(o: Options, repository: Repository, signing: SigningKey, scratch: Path,
           targets: tuple[tables.Row, ...]) -> Survey:
    """Everything that the repository holds, verified, and the plan; a
    refusal, before anything is written, of what it must not take."""
    public = repository.public
    keyring = Keyring.create(scratch / "gnupg")
    announcing = gather_keys(o, repository, signing, keyring)
    keys = keyring.export()
    adding, releases = verified_releases(o, public, keyring, keyring.rpm_database())

    conflicts: list[str] = []
    release_missing: list[str] = []
    if adding is not None:
        there_dir = public / "releases" / adding.version
        there = {p.name: sha256(p) for p in sorted(there_dir.iterdir())} if there_dir.is_dir() else {}
        given = {p.name: sha256(p) for p in sorted(adding.directory.iterdir())
                 if p.name not in own_signatures(adding.record)}
        release_missing, differing = plan_release_directory(given, there, own_signatures(adding.record))
        conflicts += [str(there_dir / n) for n in differing]
        releases.append(adding)

    found: dict[PurePosixPath, str] = {}
    others: list[str] = []
    signed: list[PurePosixPath] = []
    for kind in KINDS:
        files, strays = kind.pool(public)
        found.update({f: sha256(public / f) for f in files})
        others += strays
        signed += kind.signatures(public)
    pools, pool_missing, refusals = plan_pools(releases, KINDS, targets, found)
    refusals += [f"{o}: not made by this program" for o in others]
    # A signature goes in before its package, so it may be there alone.
    refusals += [f"{s}: a signature of no package of a release that the repository holds" for s in signed
                 if s.with_name(s.name[:-4]) not in pools]
    if adding is not None:
        conflicts += [str(public / p) for p, d in found.items()
                      if p in pools and pools[p].release is adding and pools[p].sha256 != d]
        if conflicts:
            listed = "\n  ".join(dict.fromkeys(conflicts))
            raise Failure(f"{repository.path} already holds ten {adding.version} with other bytes, which users may "
                          "have installed: refusing to replace what is published. The repository is unchanged. "
                          f"These differ from {o.dist}:\n  {listed}\nA changed release is a new version.")
    refuse(refusals, repository.path)
    release_signatures, pool_signatures = plan_signatures(public, pools, keyring)

    rpm_times = [(public / p, pool.release.record.source_date_epoch) for p, pool in pools.items()
                 if pool.kind.takes is Kind.RPM and p in found
                 and int((public / p).stat().st_mtime) != pool.release.record.source_date_epoch]
    base = o.release_url or marker_address(read(repository.marker)) or PLACEHOLDER
    # The Date there is only a bound below the new one, so it is read
    # whether or not its signature holds: one made earlier changes
    # nothing, and one made later is refused (rules.signing_date).
    previous = None
    for line in (read(public / "deb/dists/stable/Release") or "").splitlines():
        if line.startswith("Date: "):
            previous = rules.parse_release_date(line.removeprefix("Date: "))
            break
    return Survey(keys=keys, announcing=announcing, releases=releases, adding=adding, pools=pools,
                  pool_missing=pool_missing, release_missing=release_missing, release_signatures=release_signatures,
                  pool_signatures=pool_signatures, rpm_times=rpm_times, previous=previous, base=base,
                  marker=MARKER_TEXT + f"Address: {base}\n")


def release_path(pool: PoolFile, name: str) -> PurePosixPath:
    """A file of a pool file's release, in its directory of public/."""
    return PurePosixPath("releases") / pool.release.version / name


def build(o: Options, s: Survey, stage: Path, scratch: Path, public: Path, date: int, key: str,
          targets: tuple[tables.Row, ...]) -> list[Output]:
    """Every kind's indexes, made in `stage` at `date`."""
    stage.mkdir(parents=True)
    b = Build(public=public, stage=stage, scratch=scratch, date=date, signer=Signer(key, date),
              releases=tuple(s.releases), targets=targets, keys=s.keys, base=s.base, valid_days=o.valid_days)
    outputs: list[Output] = []
    for kind in KINDS:
        outputs += kind.make(b)
    return outputs


def current(outputs: Iterable[Output], public: Path) -> bool:
    """Whether the repository holds each of these, with the same bytes."""
    return all((same_tree if out.tree else same_file)(out.staged, public / out.live) for out in outputs)


def staged_copy(source: Path, staged: Path, digest: str | None) -> None:
    """A copy of a verified file, checked again once copied, so that what is
    placed is what was verified."""
    make_directories(staged.parent)
    copy(source, staged)
    if digest is not None and sha256(staged) != digest:
        raise Failure(f"{source} changed while the run read it: run again")


def update(o: Options) -> str:
    """Adds the release given, or signs the repository again; returns what
    it did, in one line."""
    os.umask(0o022)
    now = int(time.time())
    repository = Repository(o.repository)
    check_directory(repository, "--repository")
    if o.dist is None and not repository.exists():
        raise Failure(f"{repository.path}: no repository to sign again: add a release to it first")
    signing = check_signing_key(o.signing_key, 0, "--signing-key")
    if o.time is not None and o.time < signing.created:
        raise Failure(f"--time={o.time} is before the signing key was made ({signing.created}, "
                      f"{iso_time(signing.created)}): give a time since then, in whole seconds")
    targets = tuple(tables.targets())
    lock = Lock(repository) if repository.exists() else None
    while True:
        with tempfile.TemporaryDirectory(prefix="ten-repository.") as directory:
            scratch = Path(directory)
            check_directory(repository, "--repository")
            s = survey(o, repository, signing, scratch, targets)
            epoch = s.adding.record.source_date_epoch if s.adding else 0
            date = rules.signing_date(rules.DateInputs(now=now, time=o.time, previous=s.previous, release=epoch,
                                                       key=signing.created, replace_future=o.replace_future_date))
            public = repository.public
            if lock is None:
                room(repository, s)
                # A new repository: marked as this program's, then locked, and
                # looked at again, since another run may have made it meanwhile.
                # The mark comes first, so that a run stopped after it is
                # one of this program's; what it says is made whole below.
                make_directories(repository.path)
                if not repository.marker.exists():
                    with open(repository.marker, "x") as marker:
                        marker.write(s.marker)
                lock = Lock(repository)
                continue
            if s.adding is not None and not s.changes(repository) and s.previous is not None:
                # At the Date there, the indexes are what is there, if nothing changed.
                at = max(s.previous, epoch, signing.created)
                if at <= date and current(build(o, s, scratch / "check", scratch / "check-scratch", public, at,
                                                o.signing_key, targets), public):
                    return f"{repository.path} holds this release already, indexed: nothing changed"
            room(repository, s)
            write(o, s, repository, scratch, date, targets)
            if s.adding is not None:
                return f"{repository.path}: ten {s.adding.version} added; signed at {iso_time(date)}"
            return f"{repository.path}: signed again at {iso_time(date)}"


def room(repository: Repository, s: Survey) -> None:
    """Stops, saying so, unless the repository's file system has room for
    what the run copies and its indexes, twice over, with some to spare."""
    needed = 1 << 20
    if s.adding is not None:
        needed += 2 * sum((s.adding.directory / n).stat().st_size for n in s.release_missing)
    needed += 2 * sum(s.pools[p].source.stat().st_size for p in s.pool_missing if s.pools[p].source.exists())
    free = free_bytes(repository.path)
    if free < needed:
        raise Failure(f"{repository.path}: the disk is full: its file system has {free} bytes free, and this run "
                      f"needs about {needed}. The repository is unchanged; make room, then run again.")


def write(o: Options, s: Survey, repository: Repository, scratch: Path, date: int,
          targets: tuple[tables.Row, ...]) -> None:
    public = repository.public
    stage = repository.staging
    signer = Signer(o.signing_key, date)
    # What a run killed before it finished left here is not trusted.
    shutil.rmtree(stage, ignore_errors=True)
    stage.mkdir()
    if read(repository.marker) != s.marker:
        (stage / "marker").write_text(s.marker)
        place(stage / "marker", repository.marker)
    if s.announcing:
        # So that the next run knows the keys in ten.gpg that this run
        # announced, should it not finish.
        (stage / "announcing").write_text("".join(f + "\n" for f in s.announcing))
        place(stage / "announcing", repository.path / ANNOUNCING)

    # The release's directory first, whole, in one step: what the pools
    # then take is placed from it, so that a run that stops after this is
    # completed by any next run, a signing again among them.
    if s.adding is not None:
        live = public / "releases" / s.adding.version
        own = {p: good for p, good in s.release_signatures.items() if (public / p).parent == live}
        if s.release_missing or own:
            staged = stage / "release"
            staged.mkdir()
            for name in sorted(os.listdir(live)) if live.is_dir() else []:
                link_or_copy(live / name, staged / name)
            for name in s.release_missing:
                staged_copy(s.adding.directory / name, staged / name, s.adding.sums.get(name))
            for signature, good in own.items():
                make_signature(signer, good, staged / signature.name, s.adding.directory / signature.name[:-4],
                               public)
                del s.release_signatures[signature]
            exchange(staged, live)
    for signature, good in s.release_signatures.items():
        make_signature(signer, good, stage / "signature", public / signature.parent / signature.name[:-4], public)
        place(stage / "signature", public / signature)
    # The pools: each signature before its package, which pacman checks
    # against it; nothing indexes them yet, so no reader is affected.
    for index, destination in enumerate(s.pool_missing):
        pool = s.pools[destination]
        staged = stage / "pool" / str(index) / pool.name
        staged_copy(pool.source, staged, pool.sha256)
        if pool.kind.takes is Kind.RPM:
            # primary.xml records each RPM's time; a release's RPMs carry its own.
            os.utime(staged, (pool.release.record.source_date_epoch,) * 2)
        signature = PurePosixPath(f"{destination}.sig")
        if signature in s.pool_signatures:
            staged_copy(public / release_path(pool, signature.name), staged.with_name(signature.name), None)
            place(staged.with_name(signature.name), public / signature)
            s.pool_signatures.remove(signature)
        place(staged, public / destination)
    for signature in s.pool_signatures:
        pool = s.pools[signature.with_name(signature.name[:-4])]
        staged_copy(public / release_path(pool, signature.name), stage / "signature", None)
        place(stage / "signature", public / signature)
    for path, epoch in s.rpm_times:
        os.utime(path, (epoch, epoch))

    # Every index anew, from what the pools now hold; then, in the kinds'
    # order, each put in place whole.
    make_directories(public / "deb/pool/main/t/ten")
    make_directories(public / "rpm")
    outputs = build(o, s, stage / "out", scratch / "build", public, date, o.signing_key, targets)
    for out in outputs:
        live = public / out.live
        if out.tree:
            exchange(out.staged, live)
        else:
            place(out.staged, live)
    for leftover in (repository.path / ANNOUNCING,):
        if leftover.exists():
            leftover.unlink()
    shutil.rmtree(stage)


def make_signature(signer: Signer, good: PurePosixPath | None, out: Path, package: Path, public: Path) -> None:  # noqa
    """The good signature of the pool copied, or the package signed anew."""
    make_directories(out.parent)
    if good is not None:
        copy(public / good, out)
        return
    signer.detach(os.path.abspath(package), out.name, out.parent, armour=False)
    os.chmod(out, FILE_MODE)

