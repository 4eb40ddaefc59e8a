"""A Python wheel of one target's program, for pip, pipx and uv: tagged
py3-none-<platform>, it holds no Python, only the program, which the
installer puts on the PATH as it is (packaging/wheel/wheel.py lays it out)."""

from __future__ import annotations

import re

from tenrelease.artefacts import Written
from tenrelease.common import ROOT, run
from tenrelease.contents import contents
from tenrelease.context import Job
from tenrelease.record import Kind

WRITER = ROOT / "packaging" / "wheel" / "wheel.py"


def write(job: Job) -> Written:
    """dist/ten-<version>-py3-none-<tags>.whl; the tags are the format's
    value for the target."""
    release, program = job.release, job.program
    system = "Microsoft :: Windows" if program.row.get("os") == "windows" else "POSIX :: Linux"
    fields = job.scratch / "fields"
    summary = re.sub(r"[\r\n]", " ", release.summary)
    fields.write_text(f"Name: ten\nVersion: {release.version}\nSummary: {summary}\nHome-page: {release.url}\n"
                      f"Author: {release.vendor}\nLicense-Expression: {program.licences}\n"
                      f"Classifier: Environment :: Console\nClassifier: Operating System :: {system}\n")
    files = [f"{i.mode}:{i.path}:{i.source}" for i in contents(release, "wheel", program.path, program.notices)]
    run(["python3", WRITER, job.out, release.root / "README.md", str(release.epoch), job.arch, fields, *files])
    return release.artefacts.add(job.out, Kind.WHEEL, program.target)
