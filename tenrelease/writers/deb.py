"""A Debian package of one target's program, made with dpkg-deb: what
packaging/common/contents.txt says a .deb holds, and from the templates in
packaging/deb/, its control, copyright, Debian changelog and lintian
overrides."""

from __future__ import annotations

import hashlib
import re
from collections.abc import Mapping, Sequence

from tenrelease.artefacts import Written
from tenrelease.common import ROOT, Failure, run
from tenrelease.contents import contents, place
from tenrelease.context import Job, Release, components_of, configure, gzip_file, linkage, normalise, utc
from tenrelease.notices import libc_of
from tenrelease.record import Kind

TEMPLATES = ROOT / "packaging" / "deb"

# The copyright format's own short names of SPDX's.
DEP5_NAMES = {
    "MIT": "Expat",
    "GPL-3.0-or-later": "GPL-3+",
    "LGPL-2.1-or-later": "LGPL-2.1+",
    "LicenseRef-musl-public-domain": "public-domain",
    "ZPL-2.1": "ZPL-2.1",
    "BSD-2-Clause": "BSD-2-clause",
}


def dep5_licences(components: Sequence[tuple[str, Mapping[str, str]]]) -> tuple[str, str]:
    """The licence of /usr/bin/ten in the copyright format's short names
    (Expat for MIT, GPL-3+ for GPL-3.0-or-later, "with X exception"):
    ten's own and each component's; and a stand-alone License paragraph
    for each name but Expat, whose text the file gives below."""
    names = ["Expat"]
    for package, c in components:
        for part in c["license"].split(" AND "):
            exception = ""
            if m := re.fullmatch(r"(.*) WITH (.*)", part):
                part, exception = m[1], f" with {m[2]} exception"
            # A licence that a package's copyright names in words of its own
            # keeps its LicenseRef- name: the notices hold that copyright.
            name = DEP5_NAMES.get(part) or (part if part.startswith("LicenseRef-") else None)
            if name is None:
                raise Failure(f"{package}: no copyright-format short name for the licence {part}: add it to "
                              "DEP5_NAMES in tenrelease/writers/deb.py")
            names.append(name + exception)
    names = list(dict.fromkeys(names))
    text = ""
    for name in names:
        if name == "Expat":
            continue
        if name.startswith("GPL-3+"):
            body = (" On Debian systems, the GNU General Public License version 3 is in\n"
                    " /usr/share/common-licenses/GPL-3.")
        elif name.startswith("LGPL-2.1+"):
            body = (" On Debian systems, the GNU Lesser General Public License version 2.1 is in\n"
                    " /usr/share/common-licenses/LGPL-2.1.")
        else:
            body = (" Its text is in /usr/share/doc/ten/THIRD-PARTY-NOTICES.gz, with the notices\n"
                    " of the code under it.")
        if m := re.search(r" with (.*) exception$", name):
            body += (f"\n .\n The {m[1]} is in /usr/share/doc/ten/THIRD-PARTY-NOTICES.gz,\n"
                     " with the notices of the code it applies to.")
        text += f"\nLicense: {name}\n{body}\n"
    return " and ".join(names), text


def _field(name: str, sources: Sequence[str]) -> str:
    """A control field naming source packages, as one line, or nothing."""
    return f"{name}: {', '.join(sorted(set(sources)))}\n" if sources else ""


def _changelog(release: Release) -> bytes:
    """The Debian changelog, compressed: the same in every package."""
    shared = release.work / "deb-shared"
    if not (shared / "changelog.Debian.gz").exists():
        shared.mkdir(parents=True, exist_ok=True)
        (shared / "changelog.Debian").write_text(configure(TEMPLATES / "changelog.in", {
            "DATE": utc(release, "%a, %d %b %Y %H:%M:%S +0000"),  # RFC 5322's
            "MAINTAINER": release.options.maintainer,
            "DEB_VERSION": f"{release.version}-{release.revision}",
            "VERSION": release.version,
        }))
        gzip_file(shared / "changelog.Debian", shared / "changelog.Debian.gz")
    return (shared / "changelog.Debian.gz").read_bytes()


def write(job: Job) -> Written:
    release, program = job.release, job.program
    found = components_of(release, program.components)
    deb = job.scratch / "root"
    doc = deb / "usr" / "share" / "doc" / "ten"
    for d in (deb / "DEBIAN", doc, deb / "usr" / "share" / "lintian" / "overrides"):
        d.mkdir(parents=True, exist_ok=True)
    place(contents(release, "deb", program.path, program.notices), deb)
    (doc / "changelog.Debian.gz").write_bytes(_changelog(release))

    words = linkage(program.path)
    kept: list[str] = []
    static: list[str] = []
    listed = ""
    for package, c in found:
        listed += f"\n  - {c['what']} ({c['license']}), from {package} {c['version']}"
        # Debian's policy for statically linked packages: Built-Using names
        # the source that a licence asks to be kept, Static-Built-Using the rest.
        (kept if c["kept"] == "yes" else static).append(f"{c['source']} (= {c['source_version']})")
    program_licence, paragraphs = dep5_licences(found)
    values = {
        "MAINTAINER": release.options.maintainer,
        "DEB_VERSION": f"{release.version}-{release.revision}",
        "DEB_ARCH": job.arch,
        "TEN_VENDOR": release.vendor,
        "COMPONENTS": listed,
        "PROGRAM_LICENSE": program_licence,
        "LICENSE_PARAGRAPHS": paragraphs,
        "LINKAGE": words,
        "LIBC": libc_of([c for _, c in found]),
        "BUILT_USING": _field("Built-Using", kept) + _field("Static-Built-Using", static),
    }
    (doc / "copyright").write_text(configure(TEMPLATES / "copyright.in", values))
    more = "static-pie" if "static PIE" in words else "static"
    (deb / "usr" / "share" / "lintian" / "overrides" / "ten").write_text(
        (TEMPLATES / "lintian-overrides").read_text() + (TEMPLATES / f"lintian-overrides.{more}").read_text())

    # Installed-Size counts each file in whole KiB, as dpkg-gencontrol does.
    payload = sorted(str(p.relative_to(deb)) for p in (deb / "usr").rglob("*") if not p.is_dir())
    kib = sum(((deb / f).stat().st_size + 1023) // 1024 for f in payload)
    md5sums = "".join(f"{hashlib.md5((deb / f).read_bytes()).hexdigest()}  {f}\n" for f in payload)
    summary = release.summary[:1].lower() + release.summary[1:]  # Debian's synopsis starts in lower case
    (deb / "DEBIAN" / "control").write_text(configure(TEMPLATES / "control.in", {
        **values, "INSTALLED_SIZE": str(kib), "DEB_SUMMARY": summary}))
    (deb / "DEBIAN" / "md5sums").write_text(md5sums)
    normalise(release, deb, deb / "usr" / "bin" / "ten")
    run(["dpkg-deb", "--root-owner-group", "-Zxz", "--build", deb, job.out])
    return release.artefacts.add(job.out, Kind.DEB, program.target)
