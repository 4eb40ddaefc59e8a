"""A CycloneDX 1.6 bill of materials of one target's program,
ten-<version>-<target>.cdx.json: the program with its SHA-256 and SHA-512;
each component statically linked into it, from the same lookups as its
notices and its packages' fields (tenrelease.notices), with its Debian
package, version, purl, SPDX licence and the Debian source it came from;
what a Windows program imports from the system; the archive and packages
that carry the program; the dependency graph, complete; the tools;
SOURCE_DATE_EPOCH as its time; and a serial number made from the rest, so
that the same bytes come back.

The layout is by hand, as a person reads it; the release's sbom stage
(tenrelease.stages) gives it what it lists."""

from __future__ import annotations

import datetime
import hashlib
import json
import re
import subprocess
import uuid
from collections.abc import Sequence
from dataclasses import dataclass
from pathlib import Path

from tenrelease.common import json_string as _s
from tenrelease.notices import Package

# The namespace of the serial numbers' name-based UUIDs.
NAMESPACE = uuid.UUID("0c6f4f7e-8d8a-5f37-9c1e-2b7a3d9e6f10")


@dataclass(frozen=True)
class Library:
    """A component linked into the program: its package, what it is, and
    the SPDX expression of its code in the program."""

    package: Package
    what: str
    license: str


@dataclass(frozen=True)
class Hashes:
    sha256: str
    sha512: str

    @classmethod
    def of(cls, data: bytes) -> Hashes:
        return cls(hashlib.sha256(data).hexdigest(), hashlib.sha512(data).hexdigest())


@dataclass(frozen=True)
class Bom:
    """What a bill of materials says."""

    target: str
    version: str
    summary: str
    maintainer: str
    time: int
    program: str
    program_hashes: Hashes
    libraries: Sequence[Library]
    dlls: Sequence[str]
    carriers: Sequence[tuple[str, Hashes]]
    tools: Sequence[Package]


def _licenses(expression: str) -> str:
    """CycloneDX's licences of an SPDX expression: an id alone, or the
    expression (a LicenseRef is no id of SPDX's list, which "id" takes)."""
    if " " in expression or expression.startswith("LicenseRef-"):
        return f"[ {{ \"expression\": {_s(expression)} }} ]"
    return f"[ {{ \"license\": {{ \"id\": {_s(expression)} }} }} ]"


def _hashes(hashes: Hashes, indent: str) -> str:
    return (
        f"[\n{indent}  {{ \"alg\": \"SHA-256\", \"content\": \"{hashes.sha256}\" }},\n"
        f"{indent}  {{ \"alg\": \"SHA-512\", \"content\": \"{hashes.sha512}\" }}\n{indent}]"
    )


def render(bom: Bom) -> str:
    """The bill of materials' text."""
    libraries, refs, system_refs, graph = [], [], [], []
    for lib in bom.libraries:
        p = lib.package
        ancestor = f'{{ "type": "library", "name": {_s(p.source)}, "version": {_s(p.source_version)}, "purl": {_s(p.source_purl)} }}'
        libraries.append(f"""    {{
      "type": "library",
      "bom-ref": {_s(p.purl)},
      "name": {_s(p.name)},
      "version": {_s(p.version)},
      "description": {_s(lib.what)},
      "scope": "required",
      "licenses": {_licenses(lib.license)},
      "purl": {_s(p.purl)},
      "pedigree": {{ "ancestors": [ {ancestor} ] }},
      "properties": [ {{ "name": "ten:linkage", "value": {_s("statically linked into " + bom.program)} }} ]
    }}""")
        refs.append(_s(p.purl))
        graph.append(f"    {{ \"ref\": {_s(p.purl)}, \"dependsOn\": [] }}")
    # What a Windows program imports from the system at run time: named,
    # outside the release, and of unknown make-up.
    for dll in bom.dlls:
        ref = _s(f"system:{dll}")
        description = f"a library of Windows, which {bom.program} imports when it starts: not part of this release"
        libraries.append(f"""    {{
      "type": "library",
      "bom-ref": {ref},
      "name": {_s(dll)},
      "description": {_s(description)},
      "scope": "required",
      "properties": [ {{ "name": "ten:linkage", "value": "imported at run time from the system" }} ]
    }}""")
        refs.append(ref)
        system_refs.append(ref)
        graph.append(f"    {{ \"ref\": {ref} }}")
    graph.insert(0, f"    {{ \"ref\": \"ten\", \"dependsOn\": [ {', '.join(refs)} ] }}")
    # ten's own dependencies are known in full; the system's libraries' are not.
    compositions = '{ "aggregate": "complete", "assemblies": [ "ten" ], "dependencies": [ "ten" ] }'
    if system_refs:
        unknown = ", ".join(system_refs)
        compositions += f',\n    {{ "aggregate": "unknown", "assemblies": [ {unknown} ], "dependencies": [ {unknown} ] }}'
    carriers = []
    for name, hashes in bom.carriers:
        carriers.append(f"""    {{
      "type": "file",
      "bom-ref": {_s(name)},
      "name": {_s(name)},
      "version": {_s(bom.version)},
      "hashes": {_hashes(hashes, "      ")},
      "properties": [ {{ "name": "bsi:component:filename", "value": {_s(name)} }} ]
    }}""")
        graph.append(f"    {{ \"ref\": {_s(name)}, \"dependsOn\": [ \"ten\" ] }}")
    tools = ",\n".join(
        f"      {{ \"type\": \"application\", \"name\": {_s(t.name)}, \"version\": {_s(t.version)}, \"purl\": {_s(t.purl)} }}"
        for t in bom.tools
    )
    components = ",\n".join(libraries + carriers)
    dependencies = ",\n".join(graph)
    timestamp = datetime.datetime.fromtimestamp(bom.time, datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    supplier = _s(bom.maintainer)
    body = f"""  "version": 1,
  "metadata": {{
    "timestamp": "{timestamp}",
    "lifecycles": [ {{ "phase": "build" }} ],
    "tools": {{ "components": [
{tools}
    ] }},
    "authors": [ {{ "name": {supplier} }} ],
    "supplier": {{ "name": {supplier} }},
    "component": {{
      "type": "application",
      "bom-ref": "ten",
      "name": "ten",
      "version": {_s(bom.version)},
      "description": {_s(f"{bom.summary} ({bom.target})")},
      "licenses": [ {{ "license": {{ "id": "MIT" }} }} ],
      "purl": {_s("pkg:generic/ten@" + bom.version)},
      "hashes": {_hashes(bom.program_hashes, "      ")},
      "properties": [ {{ "name": "bsi:component:filename", "value": {_s(bom.program)} }} ]
    }}
  }},
  "components": [
{components}
  ],
  "dependencies": [
{dependencies}
  ],
  "compositions": [
    {compositions}
  ]
}}
"""
    serial = uuid.uuid5(NAMESPACE, hashlib.sha256(body.encode()).hexdigest())
    text = f"""{{
  "$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
  "bomFormat": "CycloneDX",
  "specVersion": "1.6",
  "serialNumber": "urn:uuid:{serial}",
{body}"""
    json.loads(text)  # a fault in the layout stops the release rather than ship
    return text


def imported_dlls(program: Path) -> list[str]:
    """The DLLs that a Windows program imports, as objdump names them; none
    for another program."""
    done = subprocess.run(["objdump", "-p", str(program)], stdin=subprocess.DEVNULL, capture_output=True, check=False)
    return re.findall(r"DLL Name: ([^\n]+)", done.stdout.decode(errors="replace"))
