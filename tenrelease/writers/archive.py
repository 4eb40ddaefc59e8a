"""A release archive of one target: what packaging/common/contents.txt says
an archive holds (the program, its manual page, README, LICENSE, the
notices of the code linked into the program, and CHANGELOG) under
ten-<version>-<target>/, as a .zip for Windows and a .tar.gz for the rest."""

from __future__ import annotations

from pathlib import Path

from tenrelease.artefacts import Written
from tenrelease.common import run
from tenrelease.contents import contents, place
from tenrelease.context import Compression, Job, normalise, tar
from tenrelease.record import Kind


def lay_out(job: Job) -> tuple[Path, str]:
    """The archive's directory, ten-<version>-<target>, laid out in the
    job's scratch: the scratch, and the directory's name."""
    top = f"ten-{job.release.version}-{job.program.target}"
    scratch = job.scratch
    items = contents(job.release, "archive", job.program.path, job.program.notices)
    place(items, scratch / top)
    normalise(job.release, scratch / top, scratch / top / job.program.path.name)
    return scratch, top


def write_tar_gz(job: Job) -> Written:
    scratch, top = lay_out(job)
    tar(job.release, job.out, scratch, [top], Compression.GZIP)
    return job.release.artefacts.add(job.out, Kind.ARCHIVE, job.program.target)


def write_zip(job: Job) -> Written:
    scratch, top = lay_out(job)
    members = sorted(f"{top}/{p.name}" for p in (scratch / top).iterdir())
    run(["zip", "--quiet", "-X", "-9", job.out, *members], cwd=scratch)
    return job.release.artefacts.add(job.out, Kind.ARCHIVE, job.program.target)
