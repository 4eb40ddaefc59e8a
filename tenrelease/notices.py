"""What each component linked into the program is, and what licence its
code in the program is under.

A component is the Debian package that a linked file came from. The table
below says what each is, for people, and its licence; where the package's
copyright file is machine-readable (DEP-5), the licence is worked out
instead from the stanzas that name the sources of the objects that the
program holds, read with python-debian's parser, strictly.

`component` is what the release asks, once a component
(tenrelease.context.components_of), and `notices` what it writes.
"""

from __future__ import annotations

import dataclasses
import os
import re
import subprocess
import tempfile
from collections.abc import Iterable, Mapping, Sequence
from dataclasses import dataclass
from pathlib import Path
from typing import Optional, cast

from debian import copyright as dep5

from tenrelease import tables
from tenrelease.common import Failure, run
from tenrelease.tables import Row


@dataclass(frozen=True)
class Component:
    """A row of the table: the packages it covers (a regular expression
    matched from the start of the name), a name for people, its licence
    (SPDX), whether that licence asks that its source be kept with the
    program (Debian's Built-Using; the rest go in Static-Built-Using), and
    the full terms to include where its notice only points to them."""

    pattern: str
    what: str
    license: str
    kept: bool
    terms: str = ""


COMPONENTS = (
    Component("^musl-dev$", "musl, the C library", "MIT", False),
    Component("^libc6-dev", "the GNU C Library", "LGPL-2.1-or-later", True, "/usr/share/common-licenses/LGPL-2.1"),
    Component("^libgcc-[0-9]+-dev", "libgcc, GCC's runtime library", "GPL-3.0-or-later WITH GCC-exception-3.1", False),
    Component("^gcc-mingw-w64-", "libgcc, GCC's runtime library", "GPL-3.0-or-later WITH GCC-exception-3.1", False),
    Component("^mingw-w64-[a-z0-9-]+-dev$", "the MinGW-w64 runtime", "ZPL-2.1", False),
    Component("^wasi-libc$", "wasi-libc, the C library of WASI", "BSD-2-Clause AND CC0-1.0 AND MIT", False),
)

# DEP-5's short licence names as SPDX has them; any other becomes a
# LicenseRef- of its package's source, whose text the notices carry (they
# hold the whole copyright file).
SPDX_NAMES = {
    "MIT": "MIT",
    "BSD-2-clause": "BSD-2-Clause",
    "BSD-3-clause": "BSD-3-Clause",
    "ISC": "ISC",
    "ZPL-2.1": "ZPL-2.1",
    "GPL-2+": "GPL-2.0-or-later",
    "LGPL-2.1+": "LGPL-2.1-or-later",
    "CC0-1.0": "CC0-1.0",
}

# The directories of musl's source that hold one architecture's versions.
MUSL_ARCHES = frozenset(
    "aarch64 arm i386 loongarch64 m68k microblaze mips mips64 mipsn32 or1k powerpc"
    " powerpc64 riscv32 riscv64 s390x sh x32 x86_64".split()
)

ANY_OTHER = "(any other)"


@dataclass(frozen=True)
class Stanza:
    """A Files stanza of a DEP-5 copyright file: its patterns and the
    short name of its licence."""

    patterns: tuple[str, ...]
    license: str


@dataclass(frozen=True, order=True)
class Object:
    """What the linker took from a file: a member of an archive, or
    (member "") the whole object file."""

    file: str
    member: str = ""

    @classmethod
    def parse(cls, text: str) -> Object:
        file, bar, member = text.partition("|")
        if not bar or not file:
            raise Failure(f"{text!r} is no object (FILE|MEMBER, or FILE| for an object file)")
        return cls(file, member)


def dpkg_names(path: str) -> list[str]:
    """The names by which dpkg may know the file at `path`, most likely
    first: the path and the file behind it, each also with /usr taken off
    or put on, since with /usr merged a file that a package puts in /bin or
    /lib is found at /usr/bin or /usr/lib too, and dpkg knows it only by
    the name the package gave it."""
    names: list[str] = []
    for name in (os.path.abspath(path), os.path.realpath(path)):
        names.append(name)
        names.append(name[len("/usr") :] if name.startswith("/usr/") else "/usr" + name)
    return list(dict.fromkeys(names))


def parse_owners(listing: str) -> dict[str, str]:
    """`dpkg -S`'s answer: the one package that owns each name (a name that
    several own, or a diversion, says nothing)."""
    owners = {}
    for line in listing.splitlines():
        found = re.fullmatch(r"([^:, ]+(?::[a-z0-9-]+)?): (/.*)", line)
        if found:
            owners[found.group(2)] = found.group(1)
    return owners


def packages_of(paths: Sequence[str]) -> dict[str, str]:
    """The Debian package that holds each file, in one dpkg query, named as
    dpkg-query names it (with its architecture where it is not "all"); a
    file that no package holds stops the release."""
    if not paths:
        raise Failure("no file to find the package of")
    names = list(dict.fromkeys(n for p in paths for n in dpkg_names(p)))
    # dpkg fails for the names that no package has, which are expected here.
    listing = subprocess.run(["dpkg", "-S", *names], stdin=subprocess.DEVNULL, capture_output=True, check=False)
    owners = parse_owners(listing.stdout.decode(errors="replace"))
    owner_of = {}
    for path in paths:
        owner = next((owners[n] for n in dpkg_names(path) if n in owners), None)
        if owner is None:
            raise Failure(f"no Debian package holds {path}")
        owner_of[path] = owner
    packages = sorted(set(owner_of.values()))
    named = run(["dpkg-query", "-W", "-f=${binary:Package}\n", *packages], capture=True).decode().split()
    by_name = dict(zip(packages, named))
    if len(named) != len(packages):
        raise Failure(f"dpkg-query names {named} for {packages}")
    return {path: by_name[owner] for path, owner in owner_of.items()}


# GNU ld's map names an archive's member at the start of a line and a
# loaded object after LOAD; lld's names each as the input of a section,
# after its address, offset (or load address) and size columns, and in an
# ELF map its alignment.
_COLUMNS = r" +[-0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+(?: +[0-9]+)?"
_MAP_LINES = (
    re.compile(r"(/[^ (]+\.a)\(([^)]+)\)"),
    re.compile(r"LOAD (/[^ ]+\.o)$()"),
    re.compile(_COLUMNS + r" +(/[^ (]+\.a)\(([^)]+)\):\("),
    re.compile(_COLUMNS + r" +(/[^ (:]+\.o):\(()"),
)


def map_objects(text: str) -> list[Object]:
    """What a linker's map shows taken into the program: each member of an
    archive and each object file, in the map's order, once."""
    found: list[Object] = []
    for line in text.splitlines():
        for pattern in _MAP_LINES:
            m = pattern.match(line)
            if m:
                found.append(Object(m.group(1), m.group(2)))
                break
    return list(dict.fromkeys(found))


def components(map_text: str, where: str) -> dict[str, list[Object]]:
    """The packages (sorted) whose code the linker's map shows in the
    program, each with its objects."""
    objects = map_objects(map_text)
    if not objects:
        raise Failure(f"{where} shows nothing of a C library linked in")
    files = list(dict.fromkeys(o.file for o in objects))
    owner = packages_of(files)
    by_package: dict[str, list[Object]] = {}
    # A package's objects file by file, each file's in the map's order.
    for file in files:
        by_package.setdefault(owner[file], []).extend(o for o in objects if o.file == file)
    return {p: by_package[p] for p in sorted(by_package)}


@dataclass(frozen=True)
class Package:
    """An installed Debian package, as dpkg-query says of it, with the
    package URLs of it and of its source."""

    name: str
    version: str
    arch: str
    source: str
    source_version: str
    purl: str
    source_purl: str


def package_of(component: Mapping[str, str]) -> Package:
    """The installed package that `component`'s answer names."""
    return Package(**{f.name: component[f.name] for f in dataclasses.fields(Package)})


def purl(name: str, version: str, arch: str, distro: str) -> str:
    """A package URL of a Debian package, the name and version
    percent-encoded as the purl specification asks: of what Debian allows,
    "+" is encoded, and the epoch's ":" is not (as in the deb type's own
    example, attr@1:2.4.47-2%2Bb1)."""
    name = name.replace("+", "%2B")
    version = version.replace("%", "%25").replace("+", "%2B")
    return f"pkg:deb/debian/{name}@{version}?arch={arch}&distro={distro}"


def distro(os_release: str) -> str:
    """The purl's distro, ID-VERSION_ID of os-release(5)."""
    fields = {}
    for line in os_release.splitlines():
        key, eq, value = line.partition("=")
        if eq:
            fields[key] = value[1:-1] if len(value) > 1 and value[0] == value[-1] == '"' else value
    return f"{fields.get('ID', '')}-{fields.get('VERSION_ID', '')}"


def installed(packages: Sequence[str]) -> list[Package]:
    """What dpkg-query says of each installed package."""
    where = distro(Path("/etc/os-release").read_text())
    found = []
    for package in packages:
        said = run(
            ["dpkg-query", "-W", "-f=${Version}\n${source:Package}\n${source:Version}\n${Architecture}", package],
            capture=True,
            what=f"dpkg-query -W {package}",
        ).decode()
        version, source, source_version, arch = said.split("\n")
        name = package.split(":", 1)[0]
        found.append(
            Package(
                name,
                version,
                arch,
                source,
                source_version,
                purl(name, version, arch, where),
                purl(source, source_version, "source", where),
            )
        )
    return found


def component_of(package: str) -> Component:
    """The table's row for a package, or a Failure that says to add one."""
    for row in COMPONENTS:
        if re.match(row.pattern, package):
            return row
    raise Failure(
        f"{package} is linked into ten, but tenrelease/notices.py does not know its licence: add it to COMPONENTS"
    )


def stanzas(text: str, name: str) -> list[Stanza] | None:
    """The Files stanzas of a copyright file, in order; None where the file
    is in another format than DEP-5. One that says it is DEP-5 and is not
    valid DEP-5 is refused."""
    first = text.split("\n", 1)[0]
    if not re.match(r"Format: .*copyright-format/1\.0", first):
        return None
    try:
        parsed = dep5.Copyright(text.splitlines(keepends=True), strict=True)
    except (dep5.Error, ValueError) as e:
        raise Failure(f"{name}: not a valid machine-readable copyright file: {e}") from e
    found = []
    for paragraph in parsed.all_files_paragraphs():
        license = cast(Optional[dep5.License], paragraph.license)
        if license is not None:
            found.append(Stanza(tuple(paragraph.files), license.synopsis))
    return found


def glob_regex(pattern: str) -> re.Pattern[str]:
    """A DEP-5 pattern as a regular expression: * for anything, ? for a
    character, anything else itself."""
    return re.compile("".join(".*" if c == "*" else "." if c == "?" else re.escape(c) for c in pattern))


def _stem(path: str) -> str:
    """A file's name without its directory or any extension."""
    return os.path.basename(path).split(".", 1)[0]


def object_sources(obj: Object, found: Sequence[Stanza], arch: str, named: str = "") -> list[str]:
    """The source paths that an object may have come from: the one that its
    debugging information names, or, with none (musl's), each path of the
    copyright file that names a source of its name, for its architecture
    (`arch`, musl's name for it) or none; and always "(any other)"."""
    if named:
        return [named]
    name = re.sub(r"^lib[0-9]*_lib[a-z0-9]+_a-", "", _stem(obj.member or obj.file))
    sources = []
    for stanza in found:
        for pattern in stanza.patterns:
            if pattern.startswith("debian/") or "/" not in pattern:
                continue
            base = os.path.basename(pattern)
            last = os.path.basename(os.path.dirname(pattern))
            regex = glob_regex(base)
            if not any(regex.fullmatch(name + suffix) for suffix in (".c", ".s", ".S")):
                continue
            # One architecture's directory counts for that architecture
            # alone; a directory glob (include/*) names no file by its name.
            if (last in MUSL_ARCHES or base == "*") and last != arch:
                continue
            sources.append(pattern)
    # A start-up object is built from crt/.
    if not obj.member:
        sources.append(f"crt/{name}.c")
    # And whatever else it may be, which only the stanza for every file names.
    sources.append(ANY_OTHER)
    return sources


def license_of(path: str, found: Sequence[Stanza]) -> str:
    """The licence of a source path: the last stanza that names it decides,
    as DEP-5 says; "" where none does."""
    license = ""
    for stanza in found:
        if any(glob_regex(p).fullmatch(path) for p in stanza.patterns):
            license = stanza.license
    return license


def spdx(name: str, source: str) -> str:
    """A DEP-5 short licence name in SPDX: its own name, or a LicenseRef- of
    the source package."""
    if name in SPDX_NAMES:
        return SPDX_NAMES[name]
    ref = re.sub(r"[^A-Za-z0-9_]", "_", f"{source}-{name}")
    if ref[:1].isdigit():
        ref = "_" + ref
    return "LicenseRef-" + ref.replace("_", "-")


def objects_license(
    found: Sequence[Stanza], objects: Iterable[Object], source: str, arch: str, named: Mapping[Object, str]
) -> str:
    """The SPDX expression of what the objects are under, from the
    copyright file's stanzas; "" where neither debugging information
    (`named`) nor a stanza names the source of any object (wasi-libc's
    name only directories), and the table's licence holds."""
    licenses: list[str] = []
    told = False
    for obj in objects:
        sources = object_sources(obj, found, arch, named.get(obj, ""))
        if named.get(obj) or any(not s.startswith("crt/") and s != ANY_OTHER for s in sources):
            told = True
        for path in sources:
            for part in license_of(path, found).split(" and "):
                if part and spdx(part, source) not in licenses:
                    licenses.append(spdx(part, source))
    return " AND ".join(sorted(licenses)) if told else ""


def parse_dwarf_names(listing: str, into: str, file: str) -> dict[Object, str]:
    """From `objdump --dwarf=info` of a file's objects (extracted into the
    directory `into`, or the file itself), the source path that each
    object's first compile unit names."""
    names: dict[Object, str] = {}
    current = None
    for line in listing.splitlines():
        head = re.match(r"(.*?):[ \t]+file format ", line)
        if head:
            current = head.group(1)
        elif "DW_AT_name" in line and current is not None and line.split():
            path = line.split()[-1]
            path = path[2:] if path.startswith("./") else path
            member = current[len(into) + 1 :] if current.startswith(into + "/") else ""
            names.setdefault(Object(file, member), path)
            current = None
    return names


def dwarf_sources(objects: Sequence[Object], scratch: Path | None = None) -> dict[Object, str]:
    """The source path that each object's debugging information names, for
    those that have it: one ar and one objdump for each archive."""
    names: dict[Object, str] = {}
    with tempfile.TemporaryDirectory(prefix="ten-objects.", dir=scratch) as extracted:
        files = list(dict.fromkeys(o.file for o in objects))
        for n, file in enumerate(files, 1):
            into = os.path.join(extracted, str(n))
            os.mkdir(into)
            members = list(dict.fromkeys(o.member for o in objects if o.file == file and o.member))
            if members:
                run(["ar", "x", os.path.abspath(file), *members], cwd=Path(into), what=f"ar x {file}")
            paths = [os.path.join(into, m) for m in members]
            if any(o.file == file and not o.member for o in objects):
                paths.append(file)
            # objdump cannot read every target's objects (WebAssembly's):
            # those have no names here, and the stanzas decide.
            done = subprocess.run(
                ["objdump", "--dwarf=info", *paths], stdin=subprocess.DEVNULL, capture_output=True, check=False
            )
            names.update(parse_dwarf_names(done.stdout.decode(errors="replace"), into, file))
    return names


def musl_arch(targets: Sequence[Row], deb_arch: str) -> str:
    """musl's name for a Debian architecture, from the musl target of it;
    "" for none."""
    for row in targets:
        if deb_arch and row.get("deb") == deb_arch and row.get("musl"):
            return row.get("musl") or ""
    return ""


def component(package: str, objects: Sequence[Object], scratch: Path | None = None) -> dict[str, str]:
    """What a component is, for the notices, the packages' fields and the
    SBOMs, which all ask here: what dpkg-query says of its package, and
    what it is and its licence."""
    name, _, deb_arch = package.partition(":")
    (installed_as,) = installed([package])
    source = installed_as.source
    row = component_of(name)
    path = Path("/usr/share/doc") / name / "copyright"
    try:
        text = path.read_text(encoding="utf-8")
    except OSError as e:
        raise Failure(f"{package} has no {path}, whose notice ten's program must carry: {e.strerror}") from e
    license = row.license
    found = stanzas(text, str(path))
    if found and objects:
        arch = musl_arch(tables.targets(), deb_arch)
        license = objects_license(found, objects, source, arch, dwarf_sources(objects, scratch)) or license
    return {
        **dataclasses.asdict(installed_as),
        "what": row.what,
        "license": license,
        "kept": "yes" if row.kept else "no",
        "terms": row.terms,
        "copyright": str(path),
    }


RULE = "=" * 78


def notices(components: Sequence[tuple[str, Mapping[str, str]]], top: str, version: str, maintainer: str) -> str:
    """The THIRD-PARTY-NOTICES of the program of archive `top`, holding
    these components' code (each package with what `component` says of
    it): a summary, then each one's copyright file, as its package ships
    it, and the terms of its licence where those are a file apart."""
    summary = ""
    texts = ""
    for package, c in components:
        summary += (f"- {c['what']}: {c['license']}\n"
                    f"  from the Debian package {package} {c['version']}\n"
                    f"  (source: {c['source']} {c['source_version']})\n")
        if c["kept"] == "yes":
            summary += ("  Its licence lets you change it and relink ten against the changed\n"
                        f"  library. ten's complete source is ten-{version}.tar.gz, released beside\n"
                        "  this archive; docs/building.md in it says how to build the program\n"
                        "  against the C library installed where it is built. The library's\n"
                        "  source is that of the Debian source package named above, which\n"
                        "  Debian's archive and snapshot.debian.org keep; for three years from\n"
                        f"  this release, {maintainer} also sends a copy of it\n"
                        "  to anyone who asks.\n")
        text = Path(c["copyright"]).read_text(encoding="utf-8", errors="surrogateescape")
        texts += f"\n{RULE}\n{c['what']}: {c['copyright']}\nof {package} {c['version']}\n{RULE}\n\n{text}"
        if c["terms"]:
            terms = Path(c["terms"]).read_text(encoding="utf-8", errors="surrogateescape")
            texts += f"\n{RULE}\n{c['what']}: its licence, {c['terms']}\n{RULE}\n\n{terms}"
    return (f"Third-party notices for {top}\n\n"
            "ten is statically linked: besides its own code, under the licence in\n"
            "LICENSE, the program holds code of these components, as Debian built them:\n\n"
            f"{summary}\n"
            "Each one's copyright and licence notice follows, as its Debian package\n"
            f"ships it.\n{texts}")


def libc_of(components: Sequence[Mapping[str, str]]) -> str:
    """The name of the C library among the components, for a package's
    description."""
    for c in components:
        if re.search("C [Ll]ibrary", c["what"]):
            return re.sub(", the C library$", "", c["what"])
    raise Failure(f"no C library among the components: {', '.join(c['name'] for c in components)}")


def expression(components: Sequence[Mapping[str, str]]) -> str:
    """The SPDX expression of what the program holds: ten's own MIT and
    each component's licence."""
    licences = ["MIT"]
    for c in components:
        licences += c["license"].split(" AND ")
    return " AND ".join(dict.fromkeys(licences))
