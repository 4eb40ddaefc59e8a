"""The repository's directory, and every change made to it. The directory
holds the tree to serve, public/, and beside it what only this program
reads: its mark, its lock, a note of the keys that a run is announcing,
and .staging/, where each run makes what it will put in place:

    <dir>/.ten-repository             this program made the directory
    <dir>/.ten-repository.lock        runs take turns
    <dir>/.ten-repository.announcing  keys that a run not yet finished announced
    <dir>/.staging/                   what a run makes, thrown away if it is killed
    <dir>/public/                     what is served

Every file is put in place whole, by a rename on the same file system, and
every index tree in one step (renameat2's exchange) where the file system
can. Directories are 0755 and files 0644, whatever the umask, so that a web
server running as another user serves them."""

from __future__ import annotations

import ctypes
import errno
import fcntl
import os
import shutil
import stat
from collections.abc import Iterator
from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import ROOT, Failure

MARKER = ".ten-repository"
LOCK = ".ten-repository.lock"
ANNOUNCING = ".ten-repository.announcing"
STAGING = ".staging"
PUBLIC = "public"
# What this program puts at the top of its directory, and what it is.
TOP = {MARKER: "file", LOCK: "file", ANNOUNCING: "file", STAGING: "dir", PUBLIC: "dir"}
# Where the served tree was before it had a directory of its own.
OLD_LAYOUT = ("deb", "rpm", "arch", "releases", "ten.gpg", ".ten-repository.state")
# The directories of public/ that the kinds fill.
DIRECTORIES = ("deb", "deb/pool", "deb/pool/main", "deb/pool/main/t", "deb/pool/main/t/ten", "deb/dists",
               "deb/dists/stable", "rpm", "rpm/repodata", "arch", "releases")
DIR_MODE = 0o755
FILE_MODE = 0o644
# The directories that a release removes and makes again: never a repository.
FORBIDDEN = (ROOT / "dist", ROOT / "build")


@dataclass(frozen=True)
class Repository:
    path: Path  # absolute, as given

    @property
    def public(self) -> Path:
        return self.path / PUBLIC

    @property
    def staging(self) -> Path:
        return self.path / STAGING

    @property
    def marker(self) -> Path:
        return self.path / MARKER

    def exists(self) -> bool:
        return self.marker.is_file()


def walk(top: Path) -> Iterator[tuple[Path, os.stat_result]]:
    """Every entry below `top`, not following links, in a fixed order."""
    with os.scandir(top) as entries:
        for entry in sorted(entries, key=lambda e: e.name):
            path = Path(entry.path)
            info = entry.stat(follow_symlinks=False)
            yield path, info
            if stat.S_ISDIR(info.st_mode):
                yield from walk(path)


def check_directory(repository: Repository, option: str) -> None:
    """Stops, changing nothing, unless the directory can be the
    repository: missing, empty or marked as this program's, outside what
    the release removes, holding only what this program puts there, and,
    in the tree it serves, only directories and regular files that this
    user can write (a link would be followed out of it, a FIFO would hang
    a tool, and a file of another user's would stop the run half way)."""
    path = repository.path
    real = Path(os.path.realpath(path))
    for forbidden in FORBIDDEN:
        if real == forbidden.resolve() or forbidden.resolve() in real.parents:
            raise Failure(f"{option}={path} is inside {forbidden}, which the release removes and makes again: "
                          "keep the repository elsewhere")
    if os.path.lexists(path) and not path.is_dir():
        raise Failure(f"{option}={path} is not a directory")
    if not path.is_dir():
        return
    names = sorted(os.listdir(path))
    if not names:
        return
    if not os.path.lexists(repository.marker):
        raise Failure(f"{option}={path} holds files, and no {MARKER} says that this program made it: refusing to "
                      "write there. Name a new or empty directory, or a repository that this program made.")
    if not repository.marker.is_file() or repository.marker.is_symlink():
        raise Failure(f"{repository.marker} is not a file that this program made: the repository is unchanged")
    if PUBLIC not in names and any(name in OLD_LAYOUT for name in names):
        raise Failure(f"{path} is a repository as an earlier release made it, with the served files beside its own: "
                      f"move them into {PUBLIC}/ (cd {path} && mkdir {PUBLIC} && mv deb rpm arch releases ten.gpg "
                      f"ten.asc ten.sources ten.repo index.html {PUBLIC}/ && rm -f .ten-repository.state), then run again")
    faults: list[str] = []
    for name in names:
        entry = path / name
        info = entry.lstat()
        want = TOP.get(name)
        is_dir = stat.S_ISDIR(info.st_mode)
        if want is None or stat.S_ISLNK(info.st_mode) or (want == "dir") != is_dir or not (
                is_dir or stat.S_ISREG(info.st_mode)):
            faults.append(f"not made by this program: {entry}")
        elif not os.access(entry, os.W_OK):
            faults.append(f"not writable by this user: {entry}")
    if repository.public.is_dir() and not repository.public.is_symlink():
        for entry, info in walk(repository.public):
            if stat.S_ISLNK(info.st_mode):
                faults.append(f"a symbolic link: {entry}")
            elif not stat.S_ISREG(info.st_mode) and not stat.S_ISDIR(info.st_mode):
                faults.append(f"neither a regular file nor a directory: {entry}")
            elif not os.access(entry, os.W_OK):
                faults.append(f"not writable by this user: {entry}")
    if faults:
        raise Failure(f"{path} holds what this program does not make, and the repository is unchanged; remove or "
                      "repair it, then run again:\n" + "\n".join(faults))
    public = repository.public
    for d in DIRECTORIES:
        if os.path.lexists(public / d) and not (public / d).is_dir():
            raise Failure(f"{public / d} is not a directory: the repository is unchanged; remove it, then run again")
    for parent in ("releases", "arch"):
        if (public / parent).is_dir():
            for entry in sorted((public / parent).iterdir()):
                if entry.name != "LATEST" and not entry.is_dir():
                    raise Failure(f"{entry} is not a directory: the repository is unchanged; remove it, then run again")


def files_below(top: Path) -> list[Path]:
    """The regular files below `top`, relative to it."""
    if not top.is_dir():
        return []
    return [p.relative_to(top) for p, info in walk(top) if stat.S_ISREG(info.st_mode)]


def same_tree(a: Path, b: Path) -> bool:
    """Whether two trees hold the same names, and files of the same bytes."""
    if not a.is_dir() or not b.is_dir():
        return False
    names_a = [(p.relative_to(a), stat.S_ISDIR(i.st_mode)) for p, i in walk(a)]
    names_b = [(p.relative_to(b), stat.S_ISDIR(i.st_mode)) for p, i in walk(b)]
    return names_a == names_b and all(is_dir or same_file(a / p, b / p) for p, is_dir in names_a)


def same_file(a: Path, b: Path) -> bool:
    if not a.is_file() or not b.is_file() or a.stat().st_size != b.stat().st_size:
        return False
    with a.open("rb") as fa, b.open("rb") as fb:
        while True:
            block = fa.read(1 << 20)
            if block != fb.read(1 << 20):
                return False
            if not block:
                return True


class Lock:
    """The repository's lock, held until the process ends, however it ends."""

    def __init__(self, repository: Repository) -> None:
        path = repository.path / LOCK
        flags = os.O_RDWR | os.O_CLOEXEC | os.O_NOFOLLOW
        try:
            self.fd = os.open(path, flags)
        except FileNotFoundError:
            self.fd = os.open(path, flags | os.O_CREAT, FILE_MODE)
            os.fchmod(self.fd, FILE_MODE)
        except OSError as e:
            raise Failure(f"{path}: cannot open the lock: {e.strerror}") from e
        try:
            fcntl.flock(self.fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            print(f"repository: {repository.path}: waiting for another run to finish with it", flush=True)
            fcntl.flock(self.fd, fcntl.LOCK_EX)


def make_directories(path: Path) -> None:
    """A directory and its missing parents, each 0755."""
    missing: list[Path] = []
    while not path.is_dir():
        missing.append(path)
        path = path.parent
    for d in reversed(missing):
        d.mkdir(mode=DIR_MODE)
        os.chmod(d, DIR_MODE)


def normalise(tree: Path) -> None:
    """0755 for a tree's directories, 0644 for its files."""
    os.chmod(tree, DIR_MODE if tree.is_dir() else FILE_MODE)
    if tree.is_dir():
        for path, info in walk(tree):
            os.chmod(path, DIR_MODE if stat.S_ISDIR(info.st_mode) else FILE_MODE)


def place(staged: Path, live: Path) -> None:
    """Puts a staged file in place whole, 0644; its directory is made."""
    make_directories(live.parent)
    os.chmod(staged, FILE_MODE)
    os.rename(staged, live)


AT_FDCWD = -100
RENAME_EXCHANGE = 2
_libc = ctypes.CDLL(None, use_errno=True)


def exchange(staged: Path, live: Path) -> None:
    """Puts the tree `staged` where `live` is, in one step where the file
    system can, so that a reader sees the one tree or the other, never a
    mix; afterwards `staged` holds the old tree. Where it cannot (some FUSE
    and network file systems), the old tree is moved aside and the new one
    put in its place: for the moment between the two renames, `live` is
    missing, and a run killed then leaves it so; the next run makes it
    again."""
    normalise(staged)
    if not os.path.lexists(live):
        make_directories(live.parent)
        os.rename(staged, live)
        return
    if _libc.renameat2(AT_FDCWD, os.fsencode(staged), AT_FDCWD, os.fsencode(live), RENAME_EXCHANGE) == 0:
        return
    error = ctypes.get_errno()
    if error not in (errno.EINVAL, errno.ENOSYS, errno.ENOTSUP):
        raise Failure(f"cannot swap {staged} and {live}: {os.strerror(error)}")
    aside = staged.with_name(staged.name + ".old")
    os.rename(live, aside)
    os.rename(staged, live)
    os.rename(aside, staged)


def copy(source: Path, destination: Path) -> None:
    """A copy of a file, with its time, 0644."""
    shutil.copy2(source, destination)
    os.chmod(destination, FILE_MODE)


def link_or_copy(source: Path, destination: Path) -> None:
    try:
        os.link(source, destination)
    except OSError:
        copy(source, destination)


def free_bytes(path: Path) -> int:
    """The room on the file system where `path` is or would be."""
    while not path.is_dir():
        path = path.parent
    info = os.statvfs(path)
    return info.f_bavail * info.f_frsize
