"""The release's stages, in the order it runs them: its table of contents.
Each is a function of the release and the records that earlier stages
left (a target's Program, the artefacts with their extras), and adds what
it writes to dist/ to the release's artefacts. Four run only given an
option (`Stage.given`): sign_program, provenance, sign and publish.

    source       the source tarball, with the commit and its date
    for each target, in the table's order:
      build        built in its own tree, installed stripped
      sign_program its Windows program signed with Authenticode
      describe     what the program holds, from the linker's map: its
                   components, their licences and notices
      package      each format that tenrelease.formats gives the target,
                   and the image's layer
    npm          the npm package that users install
    sbom         each program's SBOM, whose carriers are its artefacts
    image        the multi-architecture image
    manifests    winget's and scoop's
    buildinfo    the build record
    provenance   signed SLSA provenance
    checksums    SHA256SUMS
    sign         its OpenPGP signature, and the source tarball's
    publish      the release added to the signed repository
"""

from __future__ import annotations

import os
import re
import shutil
import subprocess
from collections.abc import Callable, Sequence
from dataclasses import dataclass
from pathlib import Path

from tenrelease import attestation, authenticode, formats, manifests, notices, sbom, signing, tools
from tenrelease.common import Failure, run, sha256_of
from tenrelease.context import Compression, Job, Options, Program, Release, components_of, stamp, tar
from tenrelease.record import Kind, Made, render_build_record
from tenrelease.tables import Row
from tenrelease.toolchain import build_tools, library_packages, on_path, tool_packages
from tenrelease.writers import npm, oci

# Where a source tarball records its commit and SOURCE_DATE_EPOCH.
COMMIT_FILE = ".source-commit"
EPOCH_FILE = ".source-date-epoch"


@dataclass(frozen=True)
class Stage:
    """A stage by the name that cmake/tools.txt gives its tools, and the
    option without which it does not run."""

    name: str
    given: Callable[[Options], bool] | None = None

    def runs(self, options: Options) -> bool:
        return self.given is None or self.given(options)


STAGES = (
    Stage("source"),
    Stage("build"),
    Stage("sign_program", lambda o: o.authenticode or o.signatures_from is not None),
    Stage("describe"),
    Stage("package"),
    Stage("npm"),
    Stage("sbom"),
    Stage("image"),
    Stage("manifests"),
    Stage("buildinfo"),
    Stage("provenance", lambda o: o.attestation_key is not None),
    Stage("checksums"),
    Stage("sign", lambda o: bool(o.signing_key)),
    Stage("publish", lambda o: o.repository is not None),
)


def stage(name: str) -> Stage:
    (found,) = [s for s in STAGES if s.name == name]
    return found


def progress(text: str) -> None:
    print(f"== {text}", flush=True)


def source(release: Release, files: Sequence[str]) -> Path:
    """The source tarball of `files` (relative to the root), with the
    commit and SOURCE_DATE_EPOCH in files of its own, so that it makes the
    same release as the clone it came from."""
    progress("source")
    top = f"ten-{release.version}"
    tree = release.work / "source" / top
    for f in files:
        (tree / f).parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(release.root / f, tree / f, follow_symlinks=False)
    if release.commit:
        (tree / COMMIT_FILE).write_text(release.commit + "\n")
    (tree / EPOCH_FILE).write_text(f"{release.epoch}\n")
    stamp(release, tree)  # tar's --mode evens out the umask
    out = release.dist / f"{top}.tar.gz"
    tar(release, out, tree.parent, [top], Compression.GZIP)
    release.artefacts.add(out, Kind.SOURCE, None)
    return out


def build(release: Release, row: Row) -> Program:
    """Builds the target in its own tree and installs it stripped: the
    program, and the linker's map of what it holds."""
    target = row.get("release")
    progress(f"build {row.name}")
    tree = release.work / str(target)
    run(["cmake", "--preset", row.name, "-S", release.root, "-B", tree, "--fresh", "-DBUILD_TESTING=OFF",
         "-DTEN_LINK_MAP=ON"], cwd=release.root, capture=True)
    run(["cmake", "--build", tree], cwd=release.root, capture=True)
    run(["cmake", "--install", tree, "--prefix", tree / "stage", "--strip"], cwd=release.root, capture=True)
    programs = sorted((tree / "stage" / "bin").glob("ten*"))
    maps = sorted(tree.glob("ten*.map"))
    if len(programs) != 1 or len(maps) != 1:
        raise Failure(f"{row.name}: expected one program in {tree}/stage/bin and one linker map in {tree}, "
                      f"found: {' '.join(map(str, programs + maps))}")
    # Installing stripped leaves the compiler's identification, which no one
    # running the program needs.
    strip = re.search(r"^CMAKE_STRIP:[^=]*=(.*)$", (tree / "CMakeCache.txt").read_text(), re.M)
    if not strip:
        raise Failure(f"{tree}: no CMAKE_STRIP in its cache")
    run([strip[1], "--remove-section=.comment", programs[0]])
    program = Program(row, programs[0], maps[0])
    release.programs.append(program)
    return program


def sign_program(release: Release, program: Program) -> None:
    """A Windows program signed with Authenticode, given a certificate, or
    in a rebuild given the published program's signature, before it is
    archived or packed."""
    if program.row.get("os") != "windows" or not stage("sign_program").runs(release.options):
        return
    progress(f"sign_program {program.row.name}")
    published = None
    top = f"ten-{release.version}-{program.target}"
    given = release.options.signatures_from
    if given and (given / f"{top}.zip").exists():
        into = release.work / "published" / program.target
        if into.exists():
            shutil.rmtree(into)
        into.mkdir(parents=True)
        run(["unzip", "-q", given / f"{top}.zip", f"{top}/{program.path.name}", "-d", into])
        published = into / top / program.path.name
    authenticode.sign(release, program.path, published)


def describe(release: Release, program: Program) -> None:
    """What the program holds, from the linker's map: its components (Debian
    packages), their licences (an SPDX expression), its notices
    (THIRD-PARTY-NOTICES) and the packages of the tools that built it."""
    progress(f"describe {program.row.name}")
    try:
        text = program.map.read_text(errors="replace")
    except OSError as e:
        raise Failure(f"no linker map at {program.map}: configure with -DTEN_LINK_MAP=ON") from e
    found = notices.components(text, str(program.map))
    program.components = list(found)
    program.objects = {p: list(objects) for p, objects in found.items()}
    program.tools = tool_packages(build_tools(release.work / program.target))
    described = components_of(release, program.components)
    program.licences = notices.expression([c for _, c in described])
    program.notices = release.work / "notices" / program.target / "THIRD-PARTY-NOTICES"
    program.notices.parent.mkdir(parents=True, exist_ok=True)
    program.notices.write_text(
        notices.notices(described, f"ten-{release.version}-{program.target}", release.version,
                        release.options.maintainer), encoding="utf-8", errors="surrogateescape")


def package(release: Release, program: Program) -> None:
    """Each format that tenrelease.formats gives the target, by its writer,
    and the image's layer where the target has an image platform."""
    progress(f"package {program.row.name}")
    windows = program.row.get("os") == "windows"
    for fmt, arch in formats.formats_of(program.row):
        if fmt.writer is None:
            continue  # a later stage's, which needs every target's
        name = fmt.name.format(version=release.version, revision=release.revision, arch=arch)
        written = fmt.writer(Job(release, program, arch, name))
        # The zip's, the wheel's and the npm package's signature is their program's.
        if windows and written.kind in (Kind.ARCHIVE, Kind.WHEEL, Kind.NPM) \
                and program.path in release.authenticode_signed:
            written.signature = "authenticode"
    platform = program.row.get("oci")
    if platform:
        oci.add_image(Job(release, program, platform, ""))


def npm_main(release: Release) -> None:
    """The npm package `ten`, whose optional dependencies are the platform
    packages that the package stage made, with the WebAssembly module
    where the release has one."""
    progress("npm")
    modules = release.artefacts.of(Kind.WASM)
    npm.write_main(release, modules[0] if modules else None, release.work / "npm" / "ten")


def sbom_of(release: Release, program: Program) -> None:
    """The SBOM of the program, whose carriers are every artefact of its
    target; its tools, the packages that built it and CMake's."""
    progress(f"sbom {program.row.name}")
    libraries = [sbom.Library(notices.package_of(c), c["what"], c["license"])
                 for _, c in components_of(release, program.components)]
    carriers = [release.dist / w.name for w in release.artefacts.of(target=program.target)]
    bom = sbom.Bom(
        target=program.target,
        version=release.version,
        summary=release.summary,
        maintainer=release.options.maintainer,
        time=release.epoch,
        program=program.path.name,
        program_hashes=sbom.Hashes.of(program.path.read_bytes()),
        libraries=libraries,
        dlls=sbom.imported_dlls(program.path),
        carriers=[(c.name, sbom.Hashes.of(c.read_bytes())) for c in carriers],
        tools=notices.installed(sorted(set(program.tools + release.cmake_packages))),
    )
    out = release.dist / f"ten-{release.version}-{program.target}.cdx.json"
    out.write_text(sbom.render(bom))
    release.artefacts.add(out, Kind.SBOM, program.target)


def image(release: Release) -> None:
    """The multi-architecture image of the layers that the package stage
    made, if it made any."""
    if release.layers:
        progress("image")
        oci.write_index(release)


def manifests_of(release: Release) -> None:
    """winget's and scoop's, given --release-url: each MSI, with the codes
    and licence that the package stage kept with it, and its target's zip."""
    if not release.options.release_url:
        print("-- no winget or scoop manifests: no --release-url given", flush=True)
        return
    progress("manifests")
    windows = []
    for msi in release.artefacts.of(Kind.MSI):
        (zip_file,) = release.artefacts.of(Kind.ARCHIVE, target=msi.target)
        windows.append(manifests.Windows(
            msi.extra["processor"], msi.name, sha256_of(release.dist / msi.name), zip_file.name,
            sha256_of(release.dist / zip_file.name), msi.extra["product_code"], msi.extra["upgrade_code"],
            msi.extra["license"]))
    for name, text in manifests.render(manifests.Release(release.options.release_url, release.version,
                                                         release.vendor, release.summary, windows)).items():
        (release.dist / name).write_text(text)
        release.artefacts.add(release.dist / name, Kind.SCOOP if name == "ten.json" else Kind.WINGET, None)


def buildinfo(release: Release, source_tarball: Path) -> list[str]:
    """The build record: the packages that built and make up the programs,
    as the describe stage found them, and those that cmake/tools.txt says
    shape the bytes, of the stages that ran: the packers, the libraries that
    compress for them and rpm's macros, which set much of what an RPM holds.
    Returns its packages, for the provenance."""
    progress("buildinfo")
    packages: list[str] = []
    for p in release.programs:
        packages += p.tools + p.components
    ran = [s.name for s in STAGES if s.given is None]
    if release.options.authenticode or release.authenticode_signed:
        ran.append("sign_program")
    commands, linked = [], []
    for t in tools.of_stages(tools.table(), ran):
        if t.record is tools.Record.NONE:
            continue
        if not t.command:
            # A row without a command is its package.
            packages += run(["dpkg-query", "-W", "-f=${binary:Package}", t.packages[0]], capture=True).decode().split()
            continue
        commands.append(t.command)
        if t.record is tools.Record.LINKED:
            linked.append(t.command)
    packages += tool_packages(commands) + library_packages(linked)
    packages = sorted(set(packages))
    name = f"ten-{release.version}.buildinfo"
    made = [Made.of(release.dist / w.name, w.kind, w.target) for w in release.artefacts]
    depends = run(["dpkg-query", "-W", "-f=${binary:Package} (= ${Version})\n", *packages], capture=True)
    build_arch = run(["dpkg", "--print-architecture"], capture=True).decode().strip()
    text = render_build_record(release.version, release.epoch, release.commit or None,
                               Made.of(source_tarball, Kind.SOURCE, None), build_arch, made,
                               depends.decode().splitlines(), release.options.recorded, os.environ)
    (release.dist / name).write_text(text)
    release.artefacts.add(release.dist / name, Kind.BUILDINFO, None)
    return packages


def provenance(release: Release, source_tarball: Path, packages: Sequence[str]) -> None:
    """The SLSA statement of every artefact so far, signed, given an
    attestation key; in a rebuild, the published one where it is of the
    same statement."""
    if release.options.attestation_key is not None or release.options.signatures_from is not None:
        progress("provenance")
        attestation.write(release, source_tarball, packages)


def checksums(release: Release) -> Path:
    """SHA256SUMS, of every artefact so far."""
    progress("checksums")
    out = release.dist / "SHA256SUMS"
    out.write_text("".join(f"{sha256_of(release.dist / n)}  {n}\n" for n in sorted(release.artefacts.names())))
    release.artefacts.add(out, Kind.CHECKSUMS, None)
    return out


def sign(release: Release, files: Sequence[Path]) -> None:
    """The detached OpenPGP signatures of `files`, given a signing key; not
    in SHA256SUMS, which they vouch for."""
    if not release.options.signing_key:
        print("-- not signed: no --signing-key given", flush=True)
        return
    progress("sign")
    for f in files:
        asc = signing.detach(release, f)
        release.artefacts.add(asc, Kind.SIGNATURE, None)
        release.artefacts.get(f.name).signature = asc.name


def repository_command(release: Release) -> list[str]:
    """scripts/repository, with the release's options for it."""
    options = release.options
    assert options.repository is not None
    command = [str(release.root / "scripts" / "repository"), "--repository", str(options.repository),
               "--signing-key", options.signing_key]
    if options.release_url:
        command += ["--release-url", options.release_url]
    if options.repository_time is not None:
        command += ["--time", options.repository_time]
    if options.repository_valid_days is not None:
        command += ["--valid-days", options.repository_valid_days]
    for key in options.next_signing_keys:
        command += ["--next-signing-key", key]
    return command


def publish(release: Release) -> None:
    """Adds the release to the signed repository, given one."""
    if release.options.repository is None:
        return
    progress("publish")
    if subprocess.run([*repository_command(release), "--dist", str(release.dist)], check=False).returncode != 0:
        raise Failure(f"scripts/repository could not add the release to {release.options.repository}")


def run_all(release: Release, files: Sequence[str]) -> None:
    """Every stage, in order."""
    release.cmake_packages = tool_packages([on_path("cmake")])  # a tool of every SBOM
    tarball = source(release, files)
    for row in release.rows:
        program = build(release, row)
        sign_program(release, program)
        describe(release, program)
        package(release, program)
    npm_main(release)
    for program in release.programs:
        sbom_of(release, program)
    image(release)
    manifests_of(release)
    packages = buildinfo(release, tarball)
    provenance(release, tarball, packages)
    sums = checksums(release)
    sign(release, [sums, tarball])
    release.artefacts.write(release.work / "artefacts.tsv")
    print("-- build/dist/artefacts.tsv: what dist/ holds", flush=True)
    publish(release)
