#!/usr/bin/env python3
"""Reads a .deb's copyright with python-debian's parser of the copyright
format, strictly, and checks what it says of the program: a Files
paragraph of its own for usr/bin/ten, whose licence names, in the format's
short names, each licence that the program's SBOM gives it and the
libraries in it, and a stand-alone License paragraph for each name that no
Files paragraph gives the text of.

usage: dep5.py COPYRIGHT SBOM   (exit 1 on any fault)
"""
import json
import re
import sys

from debian import copyright

SHORT = {"MIT": "Expat", "GPL-3.0-or-later": "GPL-3+", "LGPL-2.1-or-later": "LGPL-2.1+",
         "LicenseRef-musl-public-domain": "public-domain", "ZPL-2.1": "ZPL-2.1", "BSD-2-Clause": "BSD-2-clause"}

faults = []
with open(sys.argv[1]) as f:
    c = copyright.Copyright(f, strict=True)
program = c.find_files_paragraph("usr/bin/ten")
if program is None or "usr/bin/ten" not in program.files:
    sys.exit(f"{sys.argv[1]}: no Files paragraph of usr/bin/ten")
names = [n.strip() for n in re.split(r"\band\b", program.license.synopsis)]
bom = json.load(open(sys.argv[2]))
expressions = []
for component in [bom["metadata"]["component"]] + [c for c in bom.get("components", []) if c["type"] == "library"]:
    for entry in component.get("licenses", []):
        expressions.append(entry.get("expression") or entry["license"]["id"])
for part in re.split(r"\s+AND\s+", " AND ".join(expressions)):
    part = part.strip("()")
    license, _, exception = part.partition(" WITH ")
    want = SHORT.get(license, license) + (f" with {exception} exception" if exception else "")
    if want not in names:
        faults.append(f"usr/bin/ten's licence ({program.license.synopsis}) does not name {want}, for {part}")
texts = {p.license.synopsis for p in c.all_license_paragraphs()}
texts |= {p.license.synopsis for p in c.all_files_paragraphs() if p.license.text}
for name in names:
    if name not in texts:
        faults.append(f"{name}: no stand-alone License paragraph gives its text")
if faults:
    print("\n".join(f"{sys.argv[1]}: {f}" for f in faults))
    sys.exit(1)
