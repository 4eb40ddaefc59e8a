"""The list of what a release writes to dist/. Each stage adds each file it
writes, once, with its kind and its target; the release then writes the
list, as build/dist/artefacts.tsv, for its checks and for scripts/compare,
so that no one else builds a file's name again:

    name<TAB>kind<TAB>target<TAB>signature

kind: one of tenrelease.record's Kind, a closed set
target: the release name (cmake/targets.txt's release column) of the
  target whose program it carries, or -; another fails where it is added
signature: what vouches for it besides SHA256SUMS: openpgp (the RPM's
  own), authenticode (the Windows program it holds), the name of its
  detached signature, or -
"""

from __future__ import annotations

from collections.abc import Collection, Iterator
from dataclasses import dataclass, field
from pathlib import Path

from tenrelease.common import Failure
from tenrelease.record import Kind


@dataclass
class Written:
    """A file of dist/, and what later stages need of it beyond its bytes
    (an MSI's codes, the build record's packages)."""

    name: str
    kind: Kind
    target: str | None
    signature: str = "-"
    extra: dict[str, str] = field(default_factory=dict)


class Artefacts:
    """What the stages wrote to `dist`, in the order they wrote it; the
    targets it may name are `released`."""

    def __init__(self, dist: Path, released: Collection[str]) -> None:
        self.dist = dist
        self.released = frozenset(released)
        self._written: list[Written] = []

    def add(self, path: Path, kind: Kind, target: str | None, signature: str = "-") -> Written:
        name = path.name
        if path.parent != self.dist:
            raise Failure(f"{path} is not in dist/")
        if not isinstance(kind, Kind):
            raise Failure(f"dist/{name}: no kind {kind!r} (the kinds: {', '.join(k.value for k in Kind)})")
        if target is not None and target not in self.released:
            raise Failure(f'dist/{name}: no target is released as "{target}" (cmake/targets.txt\'s release column)')
        if any(w.name == name for w in self._written):
            raise Failure(f"dist/{name} is written twice")
        if not path.is_file():
            raise Failure(f"dist/{name} is listed, but was not written")
        written = Written(name, kind, target, signature)
        self._written.append(written)
        print(f"-- dist/{name}", flush=True)
        return written

    def __iter__(self) -> Iterator[Written]:
        return iter(list(self._written))

    def names(self) -> list[str]:
        return [w.name for w in self._written]

    def get(self, name: str) -> Written:
        for w in self._written:
            if w.name == name:
                return w
        raise Failure(f"dist/{name} is not listed")

    def of(self, *kinds: Kind, target: str | None = None) -> list[Written]:
        """Those of these kinds (any, given none) and this target (any)."""
        return [w for w in self._written
                if (not kinds or w.kind in kinds) and (target is None or w.target == target)]

    def render(self) -> str:
        return "".join(f"{w.name}\t{w.kind.value}\t{w.target or '-'}\t{w.signature}\n"
                       for w in sorted(self._written, key=lambda w: w.name))

    def write(self, out: Path) -> None:
        """Fails unless dist/ holds exactly what was listed, then writes the
        list, sorted by name."""
        present = {p.name for p in self.dist.iterdir()}
        listed = set(self.names())
        if present != listed:
            raise Failure(f"dist/ is not what the stages wrote: unlisted: {' '.join(sorted(present - listed))}; "
                          f"missing: {' '.join(sorted(listed - present))}")
        out.write_text(self.render())
