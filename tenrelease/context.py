"""What every stage and format writer of the release shares: the release
being made (`Release`: where, which version, when, with which options),
the records that stages pass on (`Program`), and the few ways in which the
release lays files out, so that every file it packs has the same owners,
modes and times whatever the machine."""

from __future__ import annotations

import os
import re
import shutil
import subprocess
import time
from collections.abc import Mapping, Sequence
from dataclasses import dataclass, field
from pathlib import Path

from tenrelease import tables
from tenrelease.artefacts import Artefacts
from tenrelease.common import Failure, run
from tenrelease import notices
from tenrelease.notices import Object
from tenrelease.tables import Row

# Where the release names the project when it is given no address of its own.
PLACEHOLDER_URL = "https://ten.invalid/"


@dataclass(frozen=True)
class Options:
    """The release's options, as the command line names them."""

    targets: tuple[str, ...] = ()  # only these rows: a release not to publish
    maintainer: str = "ten authors <ten@example.org>"
    signing_key: str = ""
    repository: Path | None = None
    repository_time: str | None = None
    repository_valid_days: str | None = None
    next_signing_keys: tuple[str, ...] = ()
    release_url: str = ""
    image: str = ""
    authenticode_cert: Path | None = None
    authenticode_key: Path | None = None
    authenticode_password_file: Path | None = None
    attestation_key: Path | None = None
    attestation_password_file: Path | None = None
    signatures_from: Path | None = None
    builder_id: str = "https://ten.invalid/builders/maintainer-machine"
    source_repository: str = "https://ten.invalid/ten.git"

    @property
    def authenticode(self) -> bool:
        return self.authenticode_cert is not None or self.authenticode_key is not None

    @property
    def keys_given(self) -> bool:
        return bool(self.signing_key) or self.authenticode or self.attestation_key is not None

    @property
    def recorded(self) -> dict[str, str]:
        """The options that shape the bytes, by the names that the build
        record and the provenance give them (tenrelease.record's
        RECORDED_OPTIONS)."""
        return {"TEN_RELEASE_URL": self.release_url, "TEN_IMAGE": self.image, "TEN_MAINTAINER": self.maintainer}


@dataclass(frozen=True)
class Secrets:
    """Passphrases, taken out of the environment when the release starts,
    so that only the commands that sign are given them, on a pipe."""

    authenticode: str | None = None
    attestation: str | None = None


@dataclass
class Program:
    """What the build and describe stages found of one target's program."""

    row: Row
    path: Path
    map: Path
    components: list[str] = field(default_factory=list)  # Debian packages, arch-qualified
    objects: dict[str, list[Object]] = field(default_factory=dict)  # each component's
    tools: list[str] = field(default_factory=list)  # the packages that built it
    licences: str = ""  # an SPDX expression
    notices: Path | None = None

    @property
    def target(self) -> str:
        release = self.row.get("release")
        assert release is not None
        return release


@dataclass
class Release:
    """The release being made, and what its stages have recorded so far."""

    root: Path
    version: str
    revision: str
    summary: str
    vendor: str
    epoch: int
    commit: str
    options: Options
    secrets: Secrets
    rows: list[Row]  # the targets of this release, in the table's order
    artefacts: Artefacts
    signing_time: int = 0  # the OpenPGP signatures', where a key is given
    cmake_packages: list[str] = field(default_factory=list)  # a tool of every program
    programs: list[Program] = field(default_factory=list)
    authenticode_signed: set[Path] = field(default_factory=set)
    openpgp_signed: set[Path] = field(default_factory=set)
    layers: list[str] = field(default_factory=list)  # the image's, by platform
    components: dict[str, Mapping[str, str]] = field(default_factory=dict)  # asked once a release

    @property
    def work(self) -> Path:
        return self.root / "build" / "dist"

    @property
    def dist(self) -> Path:
        return self.root / "dist"

    @property
    def url(self) -> str:
        """The address that names the project where a package shows one."""
        return self.options.release_url or PLACEHOLDER_URL

    def program(self, target: str) -> Program:
        for p in self.programs:
            if p.target == target:
                return p
        raise Failure(f"no program of {target} was built")


def facts(root: Path) -> dict[str, str]:
    """cmake/TenFacts.cmake's values: the version, revision, summary and
    vendor that the build and the release share."""
    text = (root / "cmake" / "TenFacts.cmake").read_text()
    found = {m[1]: m[2] if m[2] is not None else m[3]
             for m in re.finditer(r'^set\((TEN_[A-Z]+) (?:"([^"]*)"|([^ )]+))\)', text, re.M)}
    for name in ("TEN_VERSION", "TEN_REVISION", "TEN_SUMMARY", "TEN_VENDOR"):
        if name not in found:
            raise Failure(f"cmake/TenFacts.cmake sets no {name}")
    return found


def configure(template: Path, values: Mapping[str, str]) -> str:
    """A template's text with each @NAME@ replaced; a name it is not given
    stops the release, naming it."""

    def value(m: re.Match[str]) -> str:
        if m[1] not in values:
            raise Failure(f"{template.name}: nothing to put for @{m[1]}@")
        return values[m[1]]

    return re.sub(r"@([A-Za-z_][A-Za-z_0-9]*)@", value, template.read_text())


def entries(top: Path) -> list[Path]:
    """Every file and directory below `top`, without it."""
    found = []
    for parent, dirs, files in os.walk(top):
        found += [Path(parent, n) for n in dirs + files]
    return found


def stamp(release: Release, top: Path) -> None:
    """Gives `top` and everything below it the release's time."""
    for entry in [top, *entries(top)]:
        os.utime(entry, (release.epoch, release.epoch), follow_symlinks=False)


def normalise(release: Release, top: Path, *programs: Path) -> None:
    """...and a mode that no umask decides: 755 for directories and the
    programs, 644 for every other file."""
    for entry in [top, *entries(top)]:
        os.chmod(entry, 0o755 if entry.is_dir() or entry in programs else 0o644)
    stamp(release, top)


class Compression:
    GZIP = ("gzip", "-9", "--no-name")
    ZSTD = ("zstd", "-19", "-T1", "-q", "-c")


def tar(release: Release, out: Path, parent: Path, members: Sequence[str], compress: Sequence[str] = ()) -> None:
    """A tar of the members below `parent`, the same whatever the file
    system's order, the user and the umask; compressed by the command
    `compress` (Compression's: gzip with no name or time, zstd on one
    thread, whose frames do not depend on the machine), or not. Every tar
    of the release is made here."""
    data = run(["tar", "--create", "--format=gnu", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                f"--mtime=@{release.epoch}", "--mode=u=rwX,go=rX", "--file=-", "--", *members],
               cwd=parent, capture=True, what=f"tar of {' '.join(members)} in {parent}")
    if compress:
        data = run(compress, stdin=data, capture=True, what=f"{compress[0]} of {out.name}")
    out.write_bytes(data)


def gzip_file(source: Path, out: Path) -> None:
    out.write_bytes(run([*Compression.GZIP, "--stdout", source], capture=True))


def copy(source: Path, out: Path) -> None:
    """A copy with the source's mode and times, as the packers then even out."""
    out.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy2(source, out)


def utc(release: Release, form: str) -> str:
    """The release's time, in strftime's `form`, in UTC and in English,
    whatever the locale."""
    moment = time.gmtime(release.epoch)
    form = form.replace("%a", ("Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun")[moment.tm_wday])
    form = form.replace("%b", ("Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov",
                               "Dec")[moment.tm_mon - 1])
    return time.strftime(form, moment)


def man_page(release: Release) -> Path:
    """The manual page, with the release's version and date: made once a
    release, at build/dist/man/ten.1."""
    page = release.work / "man" / "ten.1"
    if not page.exists():
        page.parent.mkdir(parents=True, exist_ok=True)
        page.write_text(configure(release.root / "docs" / "ten.1.in",
                                  {"TEN_VERSION": release.version, "TEN_DATE": utc(release, "%Y-%m-%d")}))
    return page


def linkage(program: Path) -> str:
    """How `program` is linked, in words for a package's description."""
    header = run(["readelf", "-h", program], capture=True).decode()
    if re.search(r"Type: +DYN", header):
        return "a static PIE (statically linked, position independent)"
    return "fully statically linked"


def quiet(argv: Sequence[str | os.PathLike[str]], cwd: Path | None = None) -> subprocess.CompletedProcess[bytes]:
    """A tool whose failure the caller judges, with nothing shown."""
    return subprocess.run([os.fspath(a) for a in argv], cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                          check=False)


def rows_of(table: list[Row], names: Sequence[str]) -> list[Row]:
    """The release's targets: every row with a release name, or those of
    `names` among them."""
    rows = [r for r in table if r.get("release") and (not names or r.name in names)]
    if not rows:
        raise Failure(f"no target to release: --targets {','.join(names)} names none that ships "
                      f"(the rows of {tables.TARGETS.name} with a release name)")
    return rows


@dataclass(frozen=True)
class Job:
    """What a format's writer is given: the release, the program, the
    format's value for its target (an architecture, a wheel's tags) and
    the name of the file to write in dist/."""

    release: Release
    program: Program
    arch: str
    name: str

    @property
    def out(self) -> Path:
        return self.release.dist / self.name

    @property
    def scratch(self) -> Path:
        """Where the writer lays out what it packs: its own, made empty."""
        top = self.release.work / "formats" / self.name
        if top.exists():
            shutil.rmtree(top)
        top.mkdir(parents=True)
        return top


def components_of(release: Release, packages: Sequence[str]) -> list[tuple[str, Mapping[str, str]]]:
    """What tenrelease.notices says of each component, asked once a release:
    the notices, the packages' fields and the SBOMs all ask here, so none of
    them can disagree. It is given the package's objects in every program
    described so far."""
    found = []
    for package in packages:
        if package not in release.components:
            objects = list(dict.fromkeys(o for p in release.programs for o in p.objects.get(package, [])))
            scratch = release.work / "objects"
            scratch.mkdir(parents=True, exist_ok=True)
            release.components[package] = notices.component(package, objects, scratch)
        found.append((package, release.components[package]))
    return found
