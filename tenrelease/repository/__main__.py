"""scripts/repository: adds a release to the signed repository, creating
it if it is missing, or signs it again with new dates."""

from __future__ import annotations

import argparse
import os
import sys
import time
from pathlib import Path

from tenrelease.common import Failure
from tenrelease.repository import rules
from tenrelease.repository.tree import Repository, check_directory
from tenrelease.repository.update import Options, update
from tenrelease.openpgp import check_signing_key

DESCRIPTION = """\
Adds the release in DIST (a release's dist/, made with a signing key) to
the signed apt, rpm-md and pacman repository in DIR, creating it if it is
missing; without --dist, signs the repository again with new dates and
nothing else. DIR/public/ is what to serve (docs/releasing.md, The
repository). Every run checks every release there against its signature
and SHA256SUMS, and makes the pools and the indexes from those; a run that
was stopped is completed by the next."""


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="scripts/repository", description=DESCRIPTION,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--repository", required=True, metavar="DIR", help="the repository's directory")
    p.add_argument("--signing-key", required=True, metavar="KEY",
                   help="the key that signs the indexes, by fingerprint, in gpg's keyring")
    p.add_argument("--dist", metavar="DIST", help="the release to add (else: sign again)")
    p.add_argument("--release-url", metavar="URL",
                   help="where DIR/public/ is served (else the address that the repository names)")
    p.add_argument("--next-signing-key", action="append", default=[], metavar="KEY",
                   help="a key to announce beside the signing key, before it signs (may be given more than once)")
    p.add_argument("--time", metavar="SECONDS",
                   help="the signing time, in seconds since 1970 (else now); Date never goes back")
    p.add_argument("--valid-days", metavar="DAYS", default=str(rules.DEFAULT_VALID_DAYS),
                   help="days from Date to Valid-Until, 1 to 3650, or 0 for none (default: %(default)s)")
    p.add_argument("--replace-future-date", action="store_true",
                   help="take a Date that is ahead of the clock back to now (docs/releasing.md, Dates)")
    p.add_argument("--check", action="store_true",
                   help="only check the options, the directory and the key, writing nothing")
    return p


def main(argv: list[str]) -> int:
    a = parser().parse_args(argv)
    try:
        rules.check_path(a.repository, "--repository")
        options = Options(
            repository=Path(os.path.abspath(a.repository)),
            signing_key=a.signing_key,
            dist=Path(os.path.abspath(a.dist)) if a.dist else None,
            release_url=rules.check_release_url(a.release_url) if a.release_url else None,
            next_keys=tuple(a.next_signing_key),
            time=rules.parse_time(a.time, int(time.time())) if a.time is not None else None,
            valid_days=rules.parse_valid_days(a.valid_days),
            replace_future_date=a.replace_future_date,
        )
        if a.check:
            check_directory(Repository(options.repository), "--repository")
            check_signing_key(options.signing_key, 0, "--signing-key")
            return 0
        print(f"repository: {update(options)}")
    except Failure as e:
        print(f"repository: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        # A write that the system refused half way (a full disk, a file
        # system gone read-only): what is there is completed by the next run.
        print(f"repository: {e.filename or ''}: {e.strerror}; run again once that is mended, and the run completes",
              file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
