"""scripts/release: makes the release of the clone's commit in dist/."""

from __future__ import annotations

import argparse
import fcntl
import os
import re
import shutil
import subprocess
import sys
import time
from collections.abc import Sequence
from pathlib import Path

from tenrelease import attestation, openpgp, stages, tables, tools
from tenrelease.artefacts import Artefacts
from tenrelease.common import ROOT, Failure, iso_time, run
from tenrelease.context import Options, Release, Secrets, facts, rows_of
from tenrelease.repository import rules
from tenrelease.toolchain import PATH

DESCRIPTION = """\
Builds every release target, stripped, and writes dist/: the source
tarball, each target's archive with the notices of what its program holds,
its packages (.deb, RPM, pacman, wheel, npm, MSI, WebAssembly) as
cmake/targets.txt gives it, the container image, the SBOMs, the build
record (ten-<version>.buildinfo), SHA256SUMS, and given keys, OpenPGP and
Authenticode signatures and signed provenance; then, given --repository,
adds the release to the signed repository. Run it at the root of a clean
clone; docs/releasing.md says more.

The bytes depend on the commit and the toolchain alone: every time is
SOURCE_DATE_EPOCH (the last commit's, or the one that the source tarball
records), archives hold sorted names with fixed owners and modes, and every
variable of the environment that the tools would read is cleared."""

EPILOG = """\
environment:
  SOURCE_DATE_EPOCH           the release's time (default: the commit's)
  TEN_AUTHENTICODE_PASSWORD   the Authenticode key's passphrase
  TEN_ATTESTATION_PASSWORD    the attestation key's passphrase
  GNUPGHOME                   gpg's keyring, which holds the signing key

Both passphrases leave the environment at once, so that no tool that the
release starts inherits them; only the signing commands are given them, on
a pipe."""

# What the tools would read to change what they make: compilers, their
# flags and search paths; CMake's places to look for tools and its defaults;
# the archivers' and packers' own options; buildah's settings; another git
# repository; other Python modules than the release's own.
CLEARED = """
CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS REALGCC GCC_EXEC_PREFIX COMPILER_PATH LIBRARY_PATH CPATH C_INCLUDE_PATH
CPLUS_INCLUDE_PATH DEPENDENCIES_OUTPUT SUNPRO_DEPENDENCIES GCC_COMPARE_DEBUG LD_RUN_PATH
CMAKE_PROGRAM_PATH CMAKE_PREFIX_PATH CMAKE_LIBRARY_PATH CMAKE_INCLUDE_PATH CMAKE_FRAMEWORK_PATH CMAKE_APPBUNDLE_PATH
CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR CMAKE_GENERATOR_PLATFORM CMAKE_GENERATOR_TOOLSET CMAKE_GENERATOR_INSTANCE
CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES CMAKE_CXX_COMPILER_LAUNCHER CMAKE_CXX_LINKER_LAUNCHER
CMAKE_EXPORT_COMPILE_COMMANDS CMAKE_INSTALL_MODE CMAKE_INSTALL_PREFIX DESTDIR
GZIP TAR_OPTIONS ZIPOPT ZIP XZ_OPT XZ_DEFAULTS BZIP2 BZIP DPKG_DEB_COMPRESSOR_TYPE DPKG_DEB_COMPRESSOR_LEVEL
RPM_CONFIGDIR
BUILDAH_FORMAT BUILDAH_ISOLATION BUILDAH_LAYERS STORAGE_DRIVER STORAGE_OPTS CONTAINERS_CONF CONTAINERS_STORAGE_CONF
CONTAINERS_REGISTRIES_CONF REGISTRY_AUTH_FILE
GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_COMMON_DIR
PYTHONPATH PYTHONHOME PYTHONUSERBASE
""".split()
MAINTAINER = re.compile(r"[^<>]*[^<> ] <[^<> ]+@[^<> ]+>")


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="scripts/release", description=DESCRIPTION, epilog=EPILOG,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--targets", metavar="NAME,...",
                   help="only these rows of cmake/targets.txt: a partial release, not one to publish")
    p.add_argument("--maintainer", metavar='"NAME <ADDRESS>"', default=Options.maintainer,
                   help="who the packages name (default: %(default)s)")
    p.add_argument("--release-url", metavar="URL", default="",
                   help="where the files will be: the packages' home page, winget's and scoop's manifests")
    p.add_argument("--image", metavar="REGISTRY/NAME", default="", help="the image's name (default: ten.invalid/ten)")
    keys = p.add_argument_group("signing")
    keys.add_argument("--signing-key", metavar="KEY", default="",
                      help="the OpenPGP key, by fingerprint, that signs the RPMs, SHA256SUMS and the source")
    keys.add_argument("--authenticode-cert", metavar="PEM", type=Path, help="the code-signing certificate chain")
    keys.add_argument("--authenticode-key", metavar="PEM", type=Path, help="its private key")
    keys.add_argument("--authenticode-password-file", metavar="FILE", type=Path, help="the key's passphrase")
    keys.add_argument("--attestation-key", metavar="PEM", type=Path,
                      help="the Ed25519 private key that signs the provenance")
    keys.add_argument("--attestation-password-file", metavar="FILE", type=Path, help="the key's passphrase")
    keys.add_argument("--builder-id", metavar="URI", default=Options.builder_id,
                      help="the provenance's builder (default: %(default)s)")
    keys.add_argument("--source-repository", metavar="URL", default=Options.source_repository,
                      help="the provenance's source (default: %(default)s)")
    keys.add_argument("--signatures-from", metavar="DIR", type=Path,
                      help="a published release: a rebuild without keys, which takes its signatures of what it "
                      "rebuilt the same, for scripts/compare to check")
    repo = p.add_argument_group("publishing", "scripts/repository's options, passed on")
    repo.add_argument("--repository", metavar="DIR", type=Path,
                      help="adds the release to the signed apt, RPM and pacman repository there (needs --signing-key)")
    repo.add_argument("--repository-time", metavar="SECONDS", help="its --time")
    repo.add_argument("--repository-valid-days", metavar="DAYS", help="its --valid-days")
    repo.add_argument("--next-signing-key", metavar="KEY", action="append", default=[],
                      help="its --next-signing-key (may be given more than once)")
    return p


def options_of(a: argparse.Namespace, root: Path) -> Options:
    """The options, each checked, or a Failure naming the one at fault."""

    def absolute(path: Path | None) -> Path | None:
        return None if path is None else Path(os.path.abspath(root / path))

    if "\n" in a.maintainer or "\r" in a.maintainer or "\t" in a.maintainer or "\\" in a.maintainer \
            or not MAINTAINER.fullmatch(a.maintainer):
        raise Failure(f'--maintainer {a.maintainer!r} is not one line of the form "Name <address>"')
    if a.release_url:
        rules.check_release_url(a.release_url)
    if (a.authenticode_cert is None) != (a.authenticode_key is None) or any(
            f is not None and not f.is_file() for f in (a.authenticode_cert, a.authenticode_key)):
        raise Failure("Authenticode signing needs both --authenticode-cert and --authenticode-key, as files")
    if a.repository is not None and not a.signing_key:
        raise Failure("a repository is signed: give --signing-key with --repository")
    if a.repository is not None:
        rules.check_path(str(a.repository), "--repository")
    if a.repository_time is not None:
        rules.parse_time(a.repository_time, int(time.time()), "--repository-time")
    if a.repository_valid_days is not None:
        rules.parse_valid_days(a.repository_valid_days, "--repository-valid-days")
    targets = tuple(t for t in (a.targets or "").split(",") if t)
    options = Options(
        targets=targets, maintainer=a.maintainer, signing_key=a.signing_key, repository=absolute(a.repository),
        repository_time=a.repository_time, repository_valid_days=a.repository_valid_days,
        next_signing_keys=tuple(a.next_signing_key), release_url=a.release_url, image=a.image,
        authenticode_cert=absolute(a.authenticode_cert), authenticode_key=absolute(a.authenticode_key),
        authenticode_password_file=absolute(a.authenticode_password_file),
        attestation_key=absolute(a.attestation_key),
        attestation_password_file=absolute(a.attestation_password_file),
        signatures_from=absolute(a.signatures_from), builder_id=a.builder_id,
        source_repository=a.source_repository)
    if options.signatures_from is not None:
        if not (options.signatures_from / "SHA256SUMS").is_file():
            raise Failure(f"--signatures-from {a.signatures_from}: no published release (SHA256SUMS) there")
        if options.keys_given:
            raise Failure("--signatures-from is for a rebuild without keys: give no key with it")
    return options


def clean_environment() -> Secrets:
    """An environment that changes nothing; the passphrases taken out of it."""
    secrets = Secrets(os.environ.pop("TEN_AUTHENTICODE_PASSWORD", None),
                      os.environ.pop("TEN_ATTESTATION_PASSWORD", None))
    for name in CLEARED:
        os.environ.pop(name, None)
    os.environ.update(PATH=PATH, TZ="UTC", LC_ALL="C")  # zip records local time
    # dpkg-deb compresses in one thread, as xz's output may depend on their number.
    os.environ["DPKG_DEB_THREADS_MAX"] = "1"
    return secrets


def source_files(root: Path, keys_given: bool) -> tuple[list[str], str, str]:
    """What the source tarball holds, the commit and its time. A source
    tarball records the commit and date of its release in files of its own,
    so that it makes the same release as the clone it came from."""
    if (root / ".git").exists():
        listed = run(["git", "-c", "core.quotePath=false", "ls-files", "-z"], cwd=root, capture=True)
        files = [f for f in listed.decode().split("\0") if f]
        commit = run(["git", "rev-parse", "HEAD"], cwd=root, capture=True).decode().strip()
        epoch = run(["git", "log", "-1", "--format=%ct"], cwd=root, capture=True).decode().strip()
        changes = run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=root, capture=True).decode()
        if changes.strip():
            # A signature says "what the commit gives": never of other bytes.
            if keys_given:
                raise Failure("the tree has uncommitted changes, and a signed release is of a commit: "
                              f"commit or stash them first\n{changes}")
            print("warning: the tree has uncommitted changes: dist/ is not the release of its last commit, "
                  "and its build record and source tarball say so", file=sys.stderr)
            commit += "-modified"  # named so that nothing takes it for a commit
        return files, commit, epoch
    # An unpacked source tarball: what it holds, but for what builds make
    # (and Python's bytecode, which running the tests there may leave).
    files = sorted(str(p.relative_to(root)) for p in root.rglob("*") if not p.is_dir())
    files = [f for f in files if not f.startswith(("build/", "dist/")) and "__pycache__" not in f.split("/")
             and f not in (stages.COMMIT_FILE, stages.EPOCH_FILE)]

    def first_line(name: str) -> str:
        path = root / name
        return path.read_text().split("\n")[0] if path.exists() else ""

    return files, first_line(stages.COMMIT_FILE), first_line(stages.EPOCH_FILE)


def unbuildable(rows: Sequence[tables.Row]) -> list[str]:
    """Each target whose toolchain is not here, with the table's packages
    that it lacks, but those that only run the tests (qemu-user, wine)."""
    faults = []
    for row in rows:
        lacking = []
        for package in (row.get("packages") or "").split(","):
            if not package or package.startswith(("qemu-", "wine")):
                continue
            states = [subprocess.run(["dpkg-query", "-W", "-f=${Status}", p], capture_output=True, text=True,
                                     check=False).stdout for p in package.split("|")]
            if "install ok installed" not in states:
                lacking.append(package)
        if lacking:
            faults.append(f"{row.name} (needs {', '.join(lacking)})")
    return faults


def main(argv: Sequence[str]) -> int:
    a = parser().parse_args(argv)
    root = ROOT
    try:
        secrets = clean_environment()
        options = options_of(a, root)
        table = tables.targets()
        for name in options.targets:
            if not any(r.name == name for r in table):
                raise Failure(f"--targets: no row {name} in cmake/targets.txt")
        rows = rows_of(table, options.targets)
        # Every probe of the tools of the stages that will run, so that a
        # tool that does not work here stops the release now, by name.
        tools.probe(tools.of_stages(tools.table(), [s.name for s in stages.STAGES if s.runs(options)]))

        known = facts(root)
        version = known["TEN_VERSION"]
        if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version):
            raise Failure(f"cmake/TenFacts.cmake gives no version of the form 1.2.3: {version}")
        # A release says what it changed: CHANGELOG.md has its section. One to
        # publish, signed, stops without it.
        if not re.search(rf"^## \[{re.escape(version)}\]", (root / "CHANGELOG.md").read_text(), re.M):
            said = (f"CHANGELOG.md has no section for {version} (## [{version}] - <date>): "
                    "the checklist in docs/releasing.md says how to add it")
            if options.keys_given:
                raise Failure(said)
            print(f"warning: {said}", file=sys.stderr)

        files, commit, commit_epoch = source_files(root, options.keys_given)
        epoch = os.environ.get("SOURCE_DATE_EPOCH") or commit_epoch
        if not epoch:
            raise Failure(f"no date for the release: not a git clone, no {stages.EPOCH_FILE}, "
                          "and SOURCE_DATE_EPOCH is not set")
        if not epoch.isdigit():
            raise Failure(f"SOURCE_DATE_EPOCH is not a number of seconds: {epoch}")
        os.environ["SOURCE_DATE_EPOCH"] = epoch  # for the linkers, which date Windows programs by it
        print(f"-- ten {version}, SOURCE_DATE_EPOCH {epoch}", flush=True)

        release = Release(root, version, known["TEN_REVISION"], known["TEN_SUMMARY"], known["TEN_VENDOR"],
                          int(epoch), commit, options, secrets, rows,
                          Artefacts(root / "dist", {r.get("release") or "" for r in rows}))
        # --- what must hold before anything is built or removed ---
        if options.signing_key:
            key = openpgp.check_signing_key(options.signing_key, release.epoch, "--signing-key")
            release.signing_time = key.time
            if key.created > release.epoch:
                print(f"-- the signing key was made at {iso_time(key.created)}, after the commit "
                      f"({iso_time(release.epoch)}): the RPMs and the repository are signed at "
                      f"{iso_time(key.created)}", flush=True)
        attestation.check_key(release)
        if options.repository is not None:
            if subprocess.run([*stages.repository_command(release), "--check"], check=False).returncode != 0:
                raise Failure(f"--repository {a.repository} cannot take the release, as scripts/repository says")
        faults = unbuildable(rows)
        if faults:
            raise Failure("this host cannot build every target of the release:\n  " + "\n  ".join(faults) + "\n"
                          "Install those packages (.ci/run's install step does), or make a partial release of the "
                          "others with --targets, which is not one to publish: releases are made on Debian 12, "
                          "which has every target's packages (docs/releasing.md).")

        # One release at a time in a clone: a second would remove what the
        # first is building. The lock goes with the process, however it ends.
        (root / "build").mkdir(exist_ok=True)
        lock = open(root / "build" / "release.lock", "w")
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError as e:
            raise Failure(f"another release is running in this clone (build/release.lock): {e.strerror}") from e
        for d in (release.work, release.dist):
            if d.exists():
                shutil.rmtree(d)
            d.mkdir(parents=True)
        stages.run_all(release, files)
    except Failure as e:
        print(f"release: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
