"""A Windows Installer package of one Windows target, made with msitools'
wixl from packaging/msi/ten.wxs.in: installed per machine into Program
Files\\ten, with that directory on the system PATH, an Apps & Features
entry, and a major upgrade from any older version.

The bytes depend on the commit and the toolchain alone: every GUID is a
name-based UUID of the project's own namespace, the package code one of
the version, the architecture and the files; the files carry the release's
time; and wixl and msibuild run at a frozen SOURCE_DATE_EPOCH, from which
they take the summary's Created and Last Saved."""

from __future__ import annotations

import shutil
import uuid
from xml.sax.saxutils import escape

from tenrelease import authenticode
from tenrelease.artefacts import Written
from tenrelease.common import ROOT, sha256_of, run
from tenrelease.contents import contents, place
from tenrelease.context import Job, configure, normalise, utc
from tenrelease.record import Kind

TEMPLATES = ROOT / "packaging" / "msi"
# The namespace of ten's name-based UUIDs. Never change it: the upgrade code
# made from it is what lets a newer MSI replace an older one.
NAMESPACE = uuid.UUID("5b0e5c9a-2f4e-5b8a-9d51-7e0c3f8a1d20")
# XML's five special characters, escaped for an attribute.
QUOTES = {'"': "&quot;", "'": "&apos;"}


def code(name: str) -> str:
    return str(uuid.uuid5(NAMESPACE, name)).upper()


def write(job: Job) -> Written:
    """dist/ten-<version>-<processor>.msi, where processor is x86_64 or
    i686; the manifests stage reads the processor, its product and upgrade
    codes and its licence from its record's extras."""
    release, program, processor = job.release, job.program, job.arch
    if processor == "x86_64":
        arch, program_files, win64, template = "x64", "ProgramFiles64Folder", "yes", "x64;1033"
    else:
        arch, program_files, win64, template = "x86", "ProgramFilesFolder", "no", "Intel;1033"
    top = job.scratch
    stage = top / "stage"
    stage.mkdir()
    # What packaging/common/contents.txt says an MSI installs: the program as
    # one component, the rest as another, each keyed by its first file.
    items = contents(release, "msi", program.path, program.notices)
    place(items, stage)
    normalise(release, stage, stage / "ten.exe")
    xml: dict[bool, list[str]] = {True: [], False: []}
    for item in items:
        files = xml[item.role == "program"]
        key = "" if files else ' KeyPath="yes"'
        files.append(f'            <File Id="{item.path.replace("-", "_")}" Name="{item.path}" '
                     f'Source="stage/{item.path}"{key}/>')
    sums = "".join(f" {i.path}={sha256_of(stage / i.path)}" for i in items)
    upgrade = code(f"upgrade {processor}")
    product = code(f"product {release.version} {processor}")
    (top / "ten.wxs").write_text(configure(TEMPLATES / "ten.wxs.in", {
        "VERSION": release.version, "DESCRIPTION": release.summary, "VENDOR": escape(release.vendor, QUOTES),
        "URL": escape(release.url, QUOTES), "UPGRADE_CODE": upgrade, "PRODUCT_CODE": product,
        "PROGRAM_GUID": code(f"component Program {processor}"),
        "DOCUMENTS_GUID": code(f"component Documents {processor}"),
        "ARCH": arch, "PROGRAM_FILES": program_files, "WIN64": win64, "STAGE": "stage",
        "PROGRAM_FILES_XML": "\n".join(xml[True]), "DOCUMENT_FILES_XML": "\n".join(xml[False]),
    }))
    package = code(f"package {release.version} {processor}{sums}")
    # Frozen at the release's time, in UTC: the summary records local time.
    at = ["env", "TZ=UTC", "faketime", "-f", utc(release, "%Y-%m-%d %H:%M:%S")]
    msi = top / job.name
    run([*at, "wixl", "--arch", arch, "--output", msi, "ten.wxs"], cwd=top)  # files by relative paths
    # The PATH entry: set on install (=), removed on uninstall (-), for the
    # system (*); put first ([INSTALLDIR];[~]), since appending left a stray
    # separator behind on uninstall. Then the package code that wixl does
    # not take from the source.
    run([*at, "msibuild", msi, "-i", TEMPLATES / "Environment.idt",
         "-q", "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)",
         "-q", "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)",
         "-s", f"ten {release.version}", release.vendor, template, f"{{{package}}}"], cwd=top)
    published = release.options.signatures_from / job.name if release.options.signatures_from else None
    authenticode.sign(release, msi, published)
    shutil.copy2(msi, job.out)
    written = release.artefacts.add(job.out, Kind.MSI, program.target,
                                    "authenticode" if msi in release.authenticode_signed else "-")
    written.extra.update(processor=processor, product_code=product, upgrade_code=upgrade, license=program.licences)
    return written
