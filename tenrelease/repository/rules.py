"""The repository's rules, as pure functions: its inputs, its dates, what
it keeps of old indexes, versions, and the paths it takes."""

from __future__ import annotations

import email.utils
import os
import re
from collections.abc import Iterable, Mapping
from dataclasses import dataclass

from tenrelease.common import Failure, iso_time

# A time ahead of the clock by more than this is a clock that is wrong.
FUTURE_SLACK = 60
# Indexes that a newer generation replaced stay this long, and at least
# the two generations before the newest stay, for clients in the middle of
# an update.
KEEP_SECONDS = 86400
KEEP_GENERATIONS = 2
DEFAULT_VALID_DAYS = 90
# The longest path inside the repository that it writes (a by-hash name of
# SHA-512 below .staging/), and the system's limit on a whole path.
DEEPEST = len("/.staging/dists/stable/main/binary-mips64el/by-hash/SHA512/") + 128 + 16
PATH_MAX = 4096


def parse_time(value: str, now: int, option: str = "--time") -> int:
    """A signing time given by the user: whole seconds since 1970, as
    `date +%s` gives, and no later than a minute from now, since Date only
    goes forwards and a time in the future would stay."""
    latest = now + FUTURE_SLACK
    if not re.fullmatch(r"[1-9][0-9]{0,10}", value) or int(value) > latest:
        raise Failure(f"{option}={value} is not a time in whole seconds since 1970 (as date +%s gives), "
                      f"no later than a minute from now ({latest}, {iso_time(latest)}): Date only goes forwards, "
                      "so a time in the future would stay")
    return int(value)


def parse_valid_days(value: str, option: str = "--valid-days") -> int:
    """Days from Date to Valid-Until: 1 to 3650, or 0 for none."""
    if not re.fullmatch(r"0|[1-9][0-9]{0,3}", value) or int(value) > 3650:
        raise Failure(f"{option}={value} is not a number of days from 1 to 3650, or 0 for no Valid-Until")
    return int(value)


URL_SEGMENT = r"(?:[A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})+"
URL = re.compile(rf"https?://[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?(?::[0-9]+)?(?:/{URL_SEGMENT})*")


def check_release_url(url: str, option: str = "--release-url") -> str:
    """A plain http(s) address without a final /: it goes into apt's and
    dnf's files and an HTML page, and nothing else means the same in all."""
    if not URL.fullmatch(url):
        raise Failure(f"{option}={url} is not a plain http(s) address without a final /: only a host, a port "
                      "and path segments of letters, digits, . _ ~ - and %XX")
    return url


def check_path(path: str, option: str) -> None:
    """A repository path is taken as it is, whatever it holds; it must
    leave room below it for the longest path the repository writes."""
    if len(os.fsencode(path)) + DEEPEST >= PATH_MAX:
        raise Failure(f"{option}: the path is {len(os.fsencode(path))} bytes long, and the repository writes paths "
                      f"up to {DEEPEST} bytes longer below it, past the system's limit of {PATH_MAX}: "
                      "name a shorter one")


@dataclass(frozen=True)
class DateInputs:
    """What the repository's Date is made from, in seconds."""

    now: int
    time: int | None  # the time given, else the clock's
    previous: int | None  # the Date that the repository holds, where its signature is good
    release: int  # the SOURCE_DATE_EPOCH of the release added, else 0
    key: int  # when the signing key was made: gpg cannot sign before
    replace_future: bool = False  # whether a previous Date ahead of the clock is to be replaced


def signing_date(d: DateInputs) -> int:
    """Release's Date and the time of every signature: the latest of the
    time given (else now), the Date there, the release's and the key's. It
    never goes backwards, so the same inputs give the same bytes; nor is
    it ever ahead of the clock, where apt would refuse the repository as
    "not valid yet" until the clock caught up. A Date there that is ahead
    is refused unless it is to be replaced, which is the one way back."""
    limit = d.now + FUTURE_SLACK
    previous = d.previous
    if previous is not None and previous > limit:
        if not d.replace_future:
            raise Failure(f"the repository's Date is {iso_time(previous)} ({previous}), ahead of this machine's clock, "
                          f"{iso_time(d.now)} ({d.now}): a machine whose clock was wrong signed it, and apt refuses it "
                          "as not valid yet. Check the clock, then sign again with --replace-future-date, which "
                          "takes the Date back to now (docs/releasing.md, Dates).")
        previous = None
    candidates = {"the time given" if d.time is not None else "the clock": d.time if d.time is not None else d.now,
                  "the release's SOURCE_DATE_EPOCH": d.release, "the signing key's creation": d.key}
    if previous is not None:
        candidates["the Date there"] = previous
    why, date = max(candidates.items(), key=lambda item: item[1])
    if date > limit:
        raise Failure(f"the repository would be signed at {iso_time(date)} ({date}), {why}, ahead of this machine's "
                      f"clock, {iso_time(d.now)} ({d.now}): apt would refuse it as not valid yet. Check the clock.")
    return date


def release_date(seconds: int) -> str:
    """A time as Release writes it."""
    return email.utils.formatdate(seconds, usegmt=True).replace("GMT", "UTC")


def parse_release_date(text: str) -> int | None:
    """Release's Date, in seconds, or None where it is not one."""
    try:
        return int(email.utils.parsedate_to_datetime(text.replace("UTC", "GMT")).timestamp())
    except (TypeError, ValueError, IndexError):
        return None


def retained(old: Mapping[str, int], date: int, keep_seconds: int = KEEP_SECONDS,
             keep_generations: int = KEEP_GENERATIONS) -> set[str]:
    """Of the old indexes (each name with the time of its generation, that
    is, when it was current), those that a client in the middle of an
    update may still fetch: every one of the `keep_generations` newest
    generations, and of any replaced less than `keep_seconds` before
    `date`. A generation was replaced when the next one came."""
    generations = sorted(set(old.values()), reverse=True)
    keep: set[int] = set()
    replaced = date
    for index, generation in enumerate(generations):
        if index < keep_generations or date - replaced <= keep_seconds:
            keep.add(generation)
        replaced = generation
    return {name for name, generation in old.items() if generation in keep}


VERSION = re.compile(r"([0-9]+)\.([0-9]+)\.([0-9]+)")
PACKAGE_VERSION = re.compile(r"([0-9]+)\.([0-9]+)\.([0-9]+)-([0-9]+)")


def version_key(version: str) -> tuple[int, ...]:
    match = VERSION.fullmatch(version) or PACKAGE_VERSION.fullmatch(version)
    if not match:
        raise ValueError(f"not a version: {version}")
    return tuple(int(n) for n in match.groups())


def newest(versions: Iterable[str]) -> str | None:
    """The highest of versions 1.2.3 (or 1.2.3-4), by their numbers."""
    found = list(versions)
    return max(found, key=version_key) if found else None
