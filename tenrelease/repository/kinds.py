"""The kinds of repository that users' clients read, one class each, in
`KINDS`, the order in which a run puts their indexes in place: the keys
first, since they only grow; then each client's index, whole; then the
files that name them. A new kind of repository (a Homebrew tap, an Alpine
repository) is one class here.

A kind with a pool takes the release's files of one kind (`takes`) into
it, each at `destination`; `pool` lists what its pool holds, so that a file
that no verified release lists is found. `make` writes its indexes of
what the pools hold into `build.stage`, and returns what to put where."""

from __future__ import annotations

import hashlib
import os
import re
import shutil
from abc import ABC, abstractmethod
from collections.abc import Callable
from dataclasses import dataclass
from pathlib import Path, PurePosixPath

from tenrelease.common import ROOT, Failure, run
from tenrelease.openpgp import Signer
from tenrelease.record import Artefact, Kind
from tenrelease.repository import rules
from tenrelease.repository.tree import copy, files_below, link_or_copy
from tenrelease.tables import Row, release_target
from tenrelease.verify import VerifiedRelease

TEMPLATES = ROOT / "packaging" / "repository"


@dataclass(frozen=True)
class Output:
    """What a kind made in the stage, and where it goes in public/: a file,
    or a tree put in place in one step."""

    staged: Path
    live: PurePosixPath
    tree: bool


@dataclass(frozen=True)
class Build:
    """What every kind's indexes are made from."""

    public: Path  # the tree served, whose pools are complete
    stage: Path  # where this build writes
    scratch: Path  # outside the repository
    date: int
    signer: Signer
    releases: tuple[VerifiedRelease, ...]
    targets: tuple[Row, ...]
    keys: tuple[bytes, bytes]  # ten.gpg, ten.asc
    base: str
    valid_days: int


class RepositoryKind(ABC):
    name: str
    takes: Kind | None = None
    # Whether each file of its pool has a detached signature beside it,
    # <name>.sig, made by the repository, and in the release's directory too.
    signed: bool = False

    def destination(self, artefact: Artefact, targets: tuple[Row, ...]) -> PurePosixPath | None:
        """Where in public/ a file of the release goes, if this kind takes it."""
        return None

    def pool(self, public: Path) -> tuple[list[PurePosixPath], list[str]]:
        """The files of its pool, relative to public/, and what else it
        finds there that it does not make."""
        return [], []

    def signatures(self, public: Path) -> list[PurePosixPath]:
        """Of a signed kind, the signatures in its pool, relative to public/."""
        return []

    @abstractmethod
    def make(self, build: Build) -> list[Output]:
        ...


def gzip_to(source: Path, out: Path) -> None:
    """As gzip -9 --no-name, the tool's bytes."""
    with source.open("rb") as data:
        out.write_bytes(run(["gzip", "-9", "--no-name", "--stdout"], stdin=data.read(), capture=True, what="gzip"))


def keep_old_generations(live: Path, new: Path, date: int, named_right: Callable[[Path], bool]) -> None:
    """What a client in the middle of an update may still fetch: copies into
    `new` the files of `live` that it lacks and that are what their names
    say (`named_right`), then keeps of them only the generations that
    rules.retained keeps. Each file's time is its generation's: the new
    generation, `new`'s own files, is given `date`."""
    current = {p.name for p in new.iterdir() if p.is_file()}
    for name in current:
        os.utime(new / name, (date, date))
    if not live.is_dir():
        return
    old = {p.name: int(p.lstat().st_mtime) for p in sorted(live.iterdir())
           if p.name not in current and p.is_file() and not p.is_symlink() and named_right(p)}
    for name in rules.retained(old, date):
        copy(live / name, new / name)


def by_hash_name(algorithm: str) -> Callable[[Path], bool]:
    """Whether a file of by-hash/ is named by its digest."""
    return lambda path: hashlib.new(algorithm, path.read_bytes()).hexdigest() == path.name


def rpm_md_name(path: Path) -> bool:
    """Whether an rpm-md file is named by its SHA-256, as createrepo_c names them."""
    return bool(RpmMd.METADATA.fullmatch(path.name)) and \
        hashlib.sha256(path.read_bytes()).hexdigest() == path.name.split("-", 1)[0]


class Keys(RepositoryKind):
    """ten.gpg and ten.asc: every key that signed what the repository holds,
    and any announced to sign next."""

    name = "keys"

    def make(self, build: Build) -> list[Output]:
        outputs = []
        for name, data in zip(("ten.gpg", "ten.asc"), build.keys):
            (build.stage / name).write_bytes(data)
            outputs.append(Output(build.stage / name, PurePosixPath(name), tree=False))
        return outputs


class Apt(RepositoryKind):
    """apt: pool/main/t/ten/*.deb and dists/stable (suite stable, component
    main, every Debian architecture), with InRelease, Release and
    Release.gpg, and each index also by its digests (by-hash/), the
    previous generations' among them."""

    name = "apt"
    takes = Kind.DEB
    POOL = PurePosixPath("deb/pool/main/t/ten")
    HASHES = {"SHA256": "sha256", "SHA512": "sha512"}

    def destination(self, artefact: Artefact, targets: tuple[Row, ...]) -> PurePosixPath | None:
        return self.POOL / artefact.name

    def pool(self, public: Path) -> tuple[list[PurePosixPath], list[str]]:
        files = [PurePosixPath("deb/pool") / p.as_posix() for p in files_below(public / "deb/pool")]
        return files, []

    @staticmethod
    def architectures(targets: tuple[Row, ...]) -> list[str]:
        return sorted({a for t in targets if t.get("release") and (a := t.get("deb"))})

    def make(self, build: Build) -> list[Output]:
        deb = build.public / "deb"
        suite = build.stage / "dists/stable"
        architectures = self.architectures(build.targets)
        for arch in architectures:
            directory = suite / f"main/binary-{arch}"
            directory.mkdir(parents=True)
            packages = b""
            if (deb / "pool/main").is_dir():
                packages = run(["apt-ftparchive", "--arch", arch, "packages", "pool/main"], cwd=deb, capture=True,
                               what=f"apt-ftparchive packages for {arch}")
            # In the order of their files' names, not of the directory's listing.
            stanzas = sorted(s for s in re.split(rb"\n\n+", packages.strip()) if s)
            text = b"\n\n".join(stanzas) + (b"\n" if stanzas else b"")
            (directory / "Packages").write_bytes(text)
            gzip_to(directory / "Packages", directory / "Packages.gz")
        # Release names every index with its digests, and puts each by them
        # in by-hash/; it is written outside the suite, whose Release its
        # patterns would take in.
        date = rules.release_date(build.date)
        settings = {"Origin": "ten", "Label": "ten", "Suite": "stable", "Codename": "stable",
                    "Architectures": " ".join(architectures), "Components": "main",
                    "Description": "ten, which writes the line 10", "Date": date}
        options = ["-o", "APT::FTPArchive::DoByHash=true", "-o", "APT::FTPArchive::By-Hash-Keep=1000000"]
        for key, value in settings.items():
            options += ["-o", f"APT::FTPArchive::Release::{key}={value}"]
        release = run(["apt-ftparchive", *options, "release", "dists/stable"], cwd=build.stage, capture=True,
                      what="apt-ftparchive release", fails_on=r"^[WE]:")
        for arch in architectures:
            for name, algorithm in self.HASHES.items():
                part = f"main/binary-{arch}/by-hash/{name}"
                keep_old_generations(deb / "dists/stable" / part, suite / part, build.date, by_hash_name(algorithm))
        # apt-ftparchive counts Valid-Until from the clock, not from Date.
        if build.valid_days > 0:
            until = rules.release_date(build.date + build.valid_days * 86400)
            marked = release.replace(f"\nDate: {date}\n".encode(), f"\nDate: {date}\nValid-Until: {until}\n".encode())
            if marked == release:
                raise Failure(f"apt-ftparchive wrote no Date: {date} line to put Valid-Until after")
            release = marked
        (suite / "Release").write_bytes(release)
        build.signer.clearsign("Release", "InRelease", suite)
        build.signer.detach("Release", "Release.gpg", suite, armour=True)
        return [Output(build.stage / "dists", PurePosixPath("deb/dists"), tree=True)]


class RpmMd(RepositoryKind):
    """rpm-md, one repository for every architecture, with
    repodata/repomd.xml.asc, beside the previous generations' metadata
    files, which createrepo_c names by their digests."""

    name = "rpm-md"
    takes = Kind.RPM
    METADATA = re.compile(r"[0-9a-f]{64}-[A-Za-z0-9_.-]+")

    def destination(self, artefact: Artefact, targets: tuple[Row, ...]) -> PurePosixPath | None:
        return PurePosixPath("rpm") / artefact.name

    def pool(self, public: Path) -> tuple[list[PurePosixPath], list[str]]:
        files, others = [], []
        if (public / "rpm").is_dir():
            for path in sorted((public / "rpm").iterdir()):
                if path.name == "repodata" and path.is_dir():
                    continue
                if path.is_file():
                    files.append(PurePosixPath("rpm") / path.name)
                else:
                    others.append(str(path))
        return files, others

    def make(self, build: Build) -> list[Output]:
        # Made in the scratch, whose path is short: createrepo_c's databases
        # cannot be opened at a long one.
        out = build.scratch / "rpm-md"
        out.mkdir(parents=True)
        source = build.public / "rpm"
        run(["createrepo_c", "--quiet", "--revision", str(build.date), "--set-timestamp-to-revision",
             "--general-compress-type", "gz", "--outputdir", out, "rpm"], cwd=build.public, what="createrepo_c")
        new = build.stage / "rpm/repodata"
        new.parent.mkdir(parents=True)
        shutil.copytree(out / "repodata", new)
        build.signer.detach("repomd.xml", "repomd.xml.asc", new, armour=True)
        keep_old_generations(source / "repodata", new, build.date, rpm_md_name)
        return [Output(new, PurePosixPath("rpm/repodata"), tree=True)]


class Pacman(RepositoryKind):
    """pacman's, one for each Arch architecture: every package with its
    signature (.sig), and the database of the newest, ten.db and
    ten.files, each with its .sig; real files, not repo-add's links, which
    many static hosts cannot serve. pacman fetches ten.db and ten.db.sig
    by those names, so the two change together only as far as one
    exchange of the tree does."""

    name = "pacman"
    takes = Kind.PACMAN
    signed = True
    DATABASES = ("ten.db", "ten.files")
    PACKAGE = re.compile(r"ten-([0-9]+\.[0-9]+\.[0-9]+-[0-9]+)-(.+)\.pkg\.tar\.zst")

    def destination(self, artefact: Artefact, targets: tuple[Row, ...]) -> PurePosixPath | None:
        if artefact.target is None:
            raise Failure(f"{artefact.name}: a pacman package of no target")
        arch = release_target(list(targets), artefact.target).get("pacman")
        if arch is None:
            raise Failure(f"{artefact.name}: its target {artefact.target} has no pacman architecture")
        return PurePosixPath("arch") / arch / artefact.name

    def pool(self, public: Path) -> tuple[list[PurePosixPath], list[str]]:
        files, others = [], []
        arch = public / "arch"
        outputs = {*self.DATABASES, *(d + ".sig" for d in self.DATABASES)}
        for directory in sorted(arch.iterdir()) if arch.is_dir() else []:
            for path in sorted(directory.iterdir()) if directory.is_dir() else []:
                if path.name in outputs:
                    continue
                if path.is_file() and self.PACKAGE.fullmatch(path.name):
                    files.append(PurePosixPath("arch") / directory.name / path.name)
                elif not (path.is_file() and self.PACKAGE.fullmatch(path.name.removesuffix(".sig"))):
                    others.append(str(path))
        return files, others

    def signatures(self, public: Path) -> list[PurePosixPath]:
        arch = public / "arch"
        directories = [d for d in sorted(arch.iterdir()) if d.is_dir()] if arch.is_dir() else []
        return [PurePosixPath("arch") / d.name / p.name for d in directories for p in sorted(d.iterdir())
                if p.name.endswith(".sig") and self.PACKAGE.fullmatch(p.name[:-4])]

    def make(self, build: Build) -> list[Output]:
        outputs: list[Output] = []
        arch = build.public / "arch"
        # repo-add's working directory in the scratch, not in /tmp, where a
        # stopped run would leave it.
        (build.scratch / "tmp").mkdir(exist_ok=True)
        repo_add_env = {**os.environ, "TMPDIR": str(build.scratch / "tmp")}
        for directory in sorted(arch.iterdir()) if arch.is_dir() else []:
            packages = {m[1]: p.name for p in directory.iterdir()
                        if (m := self.PACKAGE.fullmatch(p.name)) and m[2] == directory.name}
            newest = rules.newest(packages)
            if newest is None:
                continue
            new = build.stage / "arch" / directory.name
            new.mkdir(parents=True)
            # The packages stay where they are, linked into the new tree.
            for path in sorted(directory.iterdir()):
                if path.name not in self.DATABASES and path.name.removesuffix(".sig") not in self.DATABASES:
                    link_or_copy(path, new / path.name)
            # repo-add writes the time of day into its databases, so they
            # are made again as the release makes its tars.
            db = build.scratch / "pacman" / directory.name
            db.mkdir(parents=True)
            run(["repo-add", "--quiet", db / "ten.db.tar.gz", packages[newest]], cwd=new, what="repo-add",
                env=repo_add_env)
            for kind in ("db", "files"):
                unpacked = db / kind
                unpacked.mkdir()
                run(["tar", "-xzf", db / f"ten.{kind}.tar.gz", "-C", unpacked], what="tar")
                tar(sorted(p.name for p in unpacked.iterdir()), unpacked, new / f"ten.{kind}", build.date)
                build.signer.detach(f"ten.{kind}", f"ten.{kind}.sig", new, armour=False)
            outputs.append(Output(new, PurePosixPath("arch") / directory.name, tree=True))
        return outputs


def tar(members: list[str], parent: Path, out: Path, epoch: int) -> None:
    """A gzipped tar of members below `parent`, the same whatever the file
    system's order, the user and the umask, as the release makes its own."""
    archive = run(["tar", "--create", "--format=gnu", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                   f"--mtime=@{epoch}", "--mode=u=rwX,go=rX", "--file=-", "--", *members], cwd=parent, capture=True,
                  what="tar")
    out.write_bytes(run(["gzip", "-9", "--no-name"], stdin=archive, capture=True, what="gzip"))


class Files(RepositoryKind):
    """What a user adds, ten.sources (apt's deb822) and ten.repo (dnf's and
    zypper's), the project's page, index.html, and releases/LATEST, the
    newest version, for scoop's checkver."""

    name = "files"

    def make(self, build: Build) -> list[Output]:
        outputs = []
        for name in ("ten.sources", "ten.repo", "index.html"):
            text = (TEMPLATES / f"{name}.in").read_text().replace("@BASE@", build.base)
            (build.stage / name).write_text(text)
            outputs.append(Output(build.stage / name, PurePosixPath(name), tree=False))
        latest = rules.newest(r.version for r in build.releases)
        if latest is not None:
            (build.stage / "LATEST").write_text(f"{latest}\n")
            outputs.append(Output(build.stage / "LATEST", PurePosixPath("releases/LATEST"), tree=False))
        return outputs


KINDS: tuple[RepositoryKind, ...] = (Keys(), Apt(), RpmMd(), Pacman(), Files())
