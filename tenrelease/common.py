"""What every part of the release tooling shares: the clone it belongs to,
the one kind of error that it reports to a user, and how it runs a tool."""

from __future__ import annotations

import datetime
import hashlib
import os
import re
import subprocess
import sys
from collections.abc import Mapping, Sequence
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent


class Failure(Exception):
    """Stops a command, with a message for its user: what was refused or
    failed, and what to do about it."""


def run(
    argv: Sequence[str | os.PathLike[str]],
    *,
    cwd: Path | None = None,
    stdin: bytes | None = None,
    capture: bool = False,
    what: str | None = None,
    fails_on: str | None = None,
    quiet: bool = True,
    env: Mapping[str, str] | None = None,
) -> bytes:
    """Runs a tool, with standard input closed or `stdin`; returns its
    output when `capture`, else lets it through to ours. A tool that
    fails stops the run, naming it; what it said on standard error is
    passed on, and where a line of it matches the pattern `fails_on` (a
    tool that warns and exits 0), that is a failure too. A quiet tool's
    standard error is shown only where it fails. `env`, where given, is
    the tool's whole environment."""
    command = [os.fspath(a) for a in argv]
    try:
        done = subprocess.run(
            command,
            cwd=cwd,
            input=stdin if stdin is not None else b"",
            stdout=subprocess.PIPE if capture else None,
            stderr=subprocess.PIPE,
            check=False,
            env=env,
        )
    except OSError as e:
        raise Failure(f"{what or command[0]}: cannot run {command[0]}: {e.strerror}") from e
    said = done.stderr.decode(errors="replace").strip()
    if done.returncode != 0 or (fails_on and re.search(fails_on, said, re.M)):
        raise Failure(f"{what or command[0]} failed (status {done.returncode})" + (f": {said}" if said else ""))
    if done.stderr and not quiet:
        sys.stderr.buffer.write(done.stderr)
    return done.stdout if capture else b""


def iso_time(seconds: int) -> str:
    """A time in ISO 8601, for people."""
    return datetime.datetime.fromtimestamp(seconds, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def json_string(text: str) -> str:
    """A JSON string, quoted, for the files that the release lays out by
    hand: escaping what JSON must of a name, a version or an address."""
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def sha256_of(path: Path) -> str:
    """A file's SHA-256, in hex."""
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()
