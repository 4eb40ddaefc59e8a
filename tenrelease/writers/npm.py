"""npm packages, as esbuild ships its program: @ten/<platform> for each
target with an npm platform (cmake/targets.txt), holding its program,
limited to that platform by `os` and `cpu`; and `ten`, which users
install, whose optional dependencies the POSIX ones are, so that an
installer fetches only the one for its machine. `ten` holds bin/ten
(packaging/npm/ten), which sh runs to become the program, and the
WebAssembly build with its runner, for a machine with no package of its
own; it has no install script, so that what an installer gives does not
hang on whether it runs one.

Windows cannot run bin/ten: npm's, pnpm's and yarn's Windows launchers run
a bin with the interpreter of its first line, and only Node's is sure to
be there. So `ten` is not for Windows, and each Windows package is one to
install itself, whose bin is its program, which those launchers start
directly.

Each is a gzipped tar of package/, as npm's are, packed the way the
release packs its archives, so that a rebuild gives the same bytes with no
npm and no registry."""

from __future__ import annotations

import json
import os
import shutil
from pathlib import Path

from tenrelease.artefacts import Written
from tenrelease.common import ROOT, Failure, json_string
from tenrelease.contents import contents, path_of, place
from tenrelease.context import Compression, Job, Release, tar
from tenrelease.notices import expression
from tenrelease.record import Kind

SCOPE = "@ten"
WINDOWS = "win32"
PACKAGING = ROOT / "packaging"
# What `ten` holds besides the table's files: the front end and the
# WebAssembly runner.
MAIN_FILES = (("npm/ten", "bin/ten"), ("wasi/ten-wasi", "bin/ten-wasi"), ("wasi/ten-wasi.cjs", "bin/ten-wasi.cjs"))


def _fields(release: Release, name: str, description: str, licences: str) -> str:
    """The fields that every package has, as JSON members, each line ending ",\\n"."""
    return (f"  \"name\": {json_string(name)},\n  \"version\": {json_string(release.version)},\n"
            f"  \"description\": {json_string(description)},\n  \"license\": {json_string(licences)},\n"
            f"  \"homepage\": {json_string(release.url)},\n")


def _write_json(path: Path, text: str) -> None:
    """A file laid out by hand, unless it is not JSON: a fault in the
    layout stops the release rather than ship."""
    try:
        json.loads(text)
    except ValueError as e:
        raise Failure(f"{path}: not JSON: {e}") from e
    path.write_text(text)


def _pack(release: Release, top: Path, name: str, target: str | None) -> Written:
    """The tarball of top/package, named as npm names a package's: its name
    without the @ and with / as -, then -<version>.tgz."""
    out = release.dist / f"{name.removeprefix('@').replace('/', '-')}-{release.version}.tgz"
    tar(release, out, top, ["package"], Compression.GZIP)
    written = release.artefacts.add(out, Kind.NPM, target)
    written.extra["npm_name"] = name
    return written


def write_platform(job: Job) -> Written:
    """dist/ten-<platform-arch>-<version>.tgz, the package @ten/<platform-arch>."""
    release, program = job.release, job.program
    npm_os, npm_cpu = job.arch.split("-")[:2]
    name = f"{SCOPE}/{job.arch}"
    top = job.scratch
    items = contents(release, "npm", program.path, program.notices)
    place(items, top / "package")
    # On Windows the package is what users install (see above).
    bin_field = (f"  \"bin\": {{\n    \"ten\": {json_string(path_of(items, 'program'))}\n  }},\n"
                 if npm_os == WINDOWS else "")
    _write_json(top / "package" / "package.json", "{\n" + _fields(
        release, name, f"ten's program for {npm_os} on {npm_cpu}: {release.summary}", program.licences) + bin_field
        + f"  \"os\": [\"{npm_os}\"],\n  \"cpu\": [\"{npm_cpu}\"],\n  \"preferUnplugged\": true\n}}\n")
    written = _pack(release, top, name, program.target)
    written.extra["npm_os"] = npm_os
    return written


def write_main(release: Release, module: Written | None, top: Path) -> Written:
    """dist/ten-<version>.tgz, the package `ten`, whose optional
    dependencies are the platform packages listed so far; it carries the
    WebAssembly build where `module` names it, and is then that target's
    artefact."""
    if top.exists():
        shutil.rmtree(top)
    package = top / "package"
    if module is not None:
        assert module.target is not None
        program = release.program(module.target)
        licences = program.licences
        # The module keeps the name that the launcher and runner expect.
        (top / "module").mkdir(parents=True)
        shutil.copy(release.dist / module.name, top / "module" / "ten.wasm")
        items = contents(release, "npm", top / "module" / "ten.wasm", program.notices)
    else:
        licences = expression([])  # ten's own
        items = contents(release, "npm", None, None)
    place(items, package)
    (package / "bin").mkdir(exist_ok=True)
    for source, path in MAIN_FILES:
        shutil.copy(PACKAGING / source, package / path)
    for program_file in ("bin/ten", "bin/ten-wasi"):
        os.chmod(package / program_file, 0o755)
    # Every POSIX platform package, at this version, as an optional dependency.
    dependencies = ",\n".join(f"    {json_string(p.extra['npm_name'])}: \"{release.version}\""
                              for p in release.artefacts.of(Kind.NPM) if p.extra["npm_os"] != WINDOWS)
    _write_json(package / "package.json", "{\n" + _fields(release, "ten", release.summary, licences)
                + "  \"bin\": {\n    \"ten\": \"bin/ten\"\n  },\n"
                f"  \"os\": [\"!{WINDOWS}\"],\n"
                "  \"engines\": {\n    \"node\": \">=18\"\n  },\n"
                f"  \"optionalDependencies\": {{\n{dependencies}\n  }}\n}}\n")
    return _pack(release, top, "ten", module.target if module else None)
