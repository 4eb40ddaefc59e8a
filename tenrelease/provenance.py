"""The build provenance's statement: an in-toto Statement v1 with an SLSA
provenance v1 predicate whose subjects are every artefact of the release,
and whose resolved dependencies are the commit, the source tarball and the
Debian package of every tool and library that shaped the bytes, with the
SHA-256 of its .deb where apt's lists give one. It gives no time of the
build, so the same commit and toolchain give the same bytes; the release
signs it as a DSSE envelope (tenrelease.attestation)."""

from __future__ import annotations

import json
import re
import subprocess
from collections.abc import Mapping, Sequence
from dataclasses import dataclass

from tenrelease.common import json_string
from tenrelease.notices import Package, installed
from tenrelease.record import RECORDED_OPTIONS

# What the buildType names: ten's release, on the clone of the commit, as
# docs/build-type.md says.
COMMAND = "scripts/release"


@dataclass(frozen=True)
class Dependency:
    """A Debian package that shaped the bytes, and its .deb's SHA-256 where
    apt's lists know it ("" where not: one installed from a file)."""

    package: Package
    deb_sha256: str = ""


def parse_deb_digests(listing: str) -> dict[str, str]:
    """`apt-cache show`'s stanzas: each "name:arch=version" and its .deb's
    SHA-256."""
    digests = {}
    for stanza in re.split(r"\n\s*\n", listing):
        fields = dict(re.findall(r"^([A-Za-z0-9-]+): ?(.*)$", stanza, re.M))
        if all(k in fields for k in ("Package", "Architecture", "Version", "SHA256")):
            digests[f"{fields['Package']}:{fields['Architecture']}={fields['Version']}"] = fields["SHA256"]
    return digests


def dependencies_of(packages: Sequence[str]) -> list[Dependency]:
    """The packages, each with the SHA-256 of its .deb as apt's lists give
    it: one look-up for them all."""
    found = installed(packages)
    wanted = [f"{p.name}={p.version}" if p.arch == "all" else f"{p.name}:{p.arch}={p.version}" for p in found]
    # apt-cache fails for a version that no list holds, which is expected.
    listing = subprocess.run(["apt-cache", "show", "--no-all-versions", *wanted], stdin=subprocess.DEVNULL,
                             capture_output=True, check=False).stdout.decode(errors="replace")
    digests = parse_deb_digests(listing)
    return [Dependency(p, digests.get(f"{p.name}:{p.arch}={p.version}", "")) for p in found]


def statement(
    subjects: Sequence[tuple[str, str]],
    version: str,
    epoch: int,
    commit: str,
    source: tuple[str, str],
    dependencies: Sequence[Dependency],
    options: Mapping[str, str],
    builder_id: str,
    repository: str,
) -> str:
    """The statement's text, one subject and one dependency a line: the
    subjects (name, SHA-256), sorted by name; the source tarball (name,
    SHA-256); the release's options that shape the bytes; the builder's id;
    and the source repository's address, whose page at the commit the
    buildType names."""
    subject = ",\n".join(
        f'{{"name":{json_string(n)},"digest":{{"sha256":"{d}"}}}}' for n, d in sorted(subjects)
    )
    given = ",".join(f'"{o}":{json_string(options[o])}' for o in RECORDED_OPTIONS if options.get(o))
    resolved = [
        f'{{"uri":{json_string(f"git+{repository}@{commit}")},"digest":{{"gitCommit":"{commit}"}}}}',
        f'{{"name":{json_string(source[0])},"digest":{{"sha256":"{source[1]}"}}}}',
    ]
    for dep in dependencies:
        digest = f',"digest":{{"sha256":"{dep.deb_sha256}"}}' if dep.deb_sha256 else ""
        resolved.append(f'{{"uri":{json_string(dep.package.purl)},"name":{json_string(dep.package.name)}{digest}}}')
    page = re.sub(r"\.git$", "", repository)
    text = (
        '{"_type":"https://in-toto.io/Statement/v1",\n"subject":[\n' + subject + "\n],\n"
        '"predicateType":"https://slsa.dev/provenance/v1",\n"predicate":{"buildDefinition":{'
        f'"buildType":{json_string(f"{page}/blob/{commit}/docs/build-type.md#v1")},\n"externalParameters":{{'
        f'"command":{json_string(COMMAND)},"commit":"{commit}","version":{json_string(version)},'
        f'"options":{{{given}}}}},\n"internalParameters":{{"SOURCE_DATE_EPOCH":"{epoch}"}},\n'
        '"resolvedDependencies":[\n' + ",\n".join(resolved) + "\n]},\n"
        f'"runDetails":{{"builder":{{"id":{json_string(builder_id)}}}}}}}}}\n'
    )
    json.loads(text)  # a fault in the layout stops the release rather than ship
    return text
