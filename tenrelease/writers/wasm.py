"""The WebAssembly module itself, ten-<version>-<target>.wasm, for any WASI
runtime (wasmtime, wasmer, Node's node:wasi through packaging/wasi/ten-wasi):
one file, as runtimes take it, beside the archive that carries it with its
notices."""

from __future__ import annotations

import os
import shutil

from tenrelease.artefacts import Written
from tenrelease.context import Job
from tenrelease.record import Kind


def write(job: Job) -> Written:
    shutil.copyfile(job.program.path, job.out)
    # A download, not an installed program: the mode is the release's, not the build's.
    os.chmod(job.out, 0o644)
    return job.release.artefacts.add(job.out, Kind.WASM, job.program.target)
