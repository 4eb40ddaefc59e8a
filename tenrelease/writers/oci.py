"""A multi-architecture container image, dist/ten-<version>-oci.tar: an OCI
image layout whose index names one image for each Linux program of the
release, each made FROM scratch with buildah and holding that program as
/ten, its entrypoint, run as the unprivileged user 65534 (nobody), and
its LICENSE and THIRD-PARTY-NOTICES in /licenses, where images without a
distribution keep them (for glibc's program, the LGPL and how to relink).
Each carries the OCI annotations and labels of its version, revision,
creation time and licences, a history that says what made its layer, and
the index the full reference name <image>:<version> (ten.invalid/ten
unless given).

buildah keeps its store in the release's scratch (vfs, which needs no
kernel support), dates every image and file at SOURCE_DATE_EPOCH and
leaves out its own identity, so that the layout is the same bytes each
time; packaging/oci/tidy.py then drops the empty annotations that buildah
writes and gives index.json its mediaType; the tar of it is made as every
other archive of the release."""

from __future__ import annotations

import shutil

from tenrelease.artefacts import Written
from tenrelease.common import ROOT, run
from tenrelease.contents import contents, path_of
from tenrelease.context import Job, Release, normalise, tar, utc
from tenrelease.record import Kind

TIDY = ROOT / "packaging" / "oci" / "tidy.py"


def _buildah(release: Release) -> list[str]:
    oci = release.work / "oci"
    return ["buildah", "--root", str(oci / "storage"), "--runroot", str(oci / "run"), "--storage-driver", "vfs"]


def add_image(job: Job) -> None:
    """Adds the image of one program, for platform architecture[/variant],
    to the index."""
    release, program = job.release, job.program
    buildah = _buildah(release)
    arch, _, variant = job.arch.partition("/")
    variants = ["--variant", variant] if variant else []
    meta = [
        "org.opencontainers.image.title=ten",
        f"org.opencontainers.image.description={release.summary}",
        f"org.opencontainers.image.version={release.version}",
        f"org.opencontainers.image.revision={release.commit}",
        f"org.opencontainers.image.created={utc(release, '%Y-%m-%dT%H:%M:%SZ')}",
        f"org.opencontainers.image.licenses={program.licences}",
    ]
    options = [o for item in meta for o in ("--label", item, "--annotation", item)]
    container = run([*buildah, "from", "--quiet", "--os", "linux", "--arch", arch, *variants, "scratch"],
                    capture=True).decode().strip()
    # What packaging/common/contents.txt says the image holds.
    items = contents(release, "oci", program.path, program.notices)
    for item in items:
        run([*buildah, "copy", "--quiet", "--chmod", item.mode, container, item.source, f"/{item.path}"])
    run([*buildah, "config", "--os", "linux", "--arch", arch, *variants,
         "--entrypoint", f'["/{path_of(items, "program")}"]', "--user", "65534:65534",
         "--created-by", f"ten's release (tenrelease/writers/oci.py): /ten, the program of "
         f"ten-{release.version}-{program.target}, and its /licenses", *options, container])
    run([*buildah, "commit", "--quiet", "--timestamp", str(release.epoch), "--identity-label=false", "--format", "oci",
         "--manifest", "ten-index", container])
    run([*buildah, "rm", container], capture=True)
    release.layers.append(job.arch)
    print(f"-- the {job.arch} image: {program.target}", flush=True)


def write_index(release: Release) -> Written:
    """dist/ten-<version>-oci.tar, from the images added."""
    buildah = _buildah(release)
    image = release.options.image or "ten.invalid/ten"
    layout = release.work / "oci" / "layout"
    if layout.exists():
        shutil.rmtree(layout)
    run([*buildah, "manifest", "push", "--quiet", "--all", "--format", "oci", "ten-index",
         f"oci:{layout}:{image}:{release.version}"])
    run(["python3", TIDY, layout])
    normalise(release, layout)
    out = release.dist / f"ten-{release.version}-oci.tar"
    tar(release, out, layout, ["oci-layout", "index.json", "blobs"])
    written = release.artefacts.add(out, Kind.IMAGE, None)
    print(f"-- the image: {image}:{release.version}", flush=True)
    return written
