"""A binary RPM of one target's program, made with rpmbuild from
packaging/rpm/ten.spec.in, for the distributions that install with dnf or
zypper: what packaging/common/contents.txt says an RPM holds. The package
holds the same program, byte for byte, as the Debian package of that
architecture."""

from __future__ import annotations

import shutil
import tempfile
from pathlib import Path

from tenrelease import signing
from tenrelease.artefacts import Written
from tenrelease.common import ROOT, Failure, run
from tenrelease.contents import Item, contents, place
from tenrelease.context import Job, components_of, configure, linkage, normalise, utc
from tenrelease.notices import expression, libc_of
from tenrelease.record import Kind

TEMPLATE = ROOT / "packaging" / "rpm" / "ten.spec.in"


def write(job: Job) -> Written:
    release, program = job.release, job.program
    # rpm splits the commands it runs at white space, so a build path with
    # a space would break them: rpmbuild works in a directory of its own
    # in /tmp, which no path of the package records.
    top = Path(tempfile.mkdtemp(prefix="ten-rpm.", dir="/tmp"))
    try:
        stage = top / "stage"
        for d in (stage, top / "tmp", top / "home"):
            d.mkdir()
        # Each file staged under its name in the package, then installed
        # there, and listed: documents as %doc, licences as %license.
        items = contents(release, "rpm", program.path, program.notices)
        place([Item(i.role, i.source, i.mode, i.name) for i in items], stage)
        install = "\n".join(f"install -p -D -m {i.mode} {stage}/{i.name} %{{buildroot}}/{i.path}" for i in items)
        marker = {"readme": "%doc ", "changelog": "%doc ", "licence": "%license ", "notices": "%license "}
        files = "\n".join(f"{marker.get(i.role, '')}/{i.path}" for i in items)
        # rpm only lowers times to SOURCE_DATE_EPOCH, so the files carry it already.
        normalise(release, stage, stage / "ten")
        found = [c for _, c in components_of(release, program.components)]
        spec = configure(TEMPLATE, {
            "STAGE": str(stage),
            "VERSION": release.version,
            "TEN_REVISION": release.revision,
            "TEN_SUMMARY": release.summary,
            "LICENSE": expression(found),
            # The project's page, where the release names one (the repository's).
            "URL_TAG": f"URL:            {release.options.release_url}/" if release.options.release_url else "",
            "MAINTAINER": release.options.maintainer,
            "LINKAGE": linkage(program.path),
            "LIBC": libc_of(found),
            "INSTALL": install,
            "FILES": files,
            "DATE": utc(release, "%a %b %d %Y"),
        })
        (top / "ten.spec").write_text(spec)
        # A home of its own, so that no ~/.rpmmacros changes the package.
        run(["env", f"HOME={top}/home", "rpmbuild", "-bb", "--quiet", "--target", job.arch,
             "--define", f"_topdir {top}", "--define", f"_tmppath {top}/tmp", top / "ten.spec"])
        built = top / "RPMS" / job.arch / job.name
        if not built.exists():
            raise Failure(f"rpmbuild made no {built}")
        # Signed, given a key, so that dnf installs it from a repository that
        # checks signatures (gpgcheck=1).
        if release.options.signing_key:
            signing.sign_rpm(release, built, top / "home")
        elif release.options.signatures_from:
            signing.take_rpm_signature(release, built, release.options.signatures_from / job.name)
        shutil.copy2(built, job.out)
        signature = "openpgp" if built in release.openpgp_signed else "-"
    finally:
        shutil.rmtree(top)
    return release.artefacts.add(job.out, Kind.RPM, program.target, signature)
