#!/usr/bin/env python3
"""Holds a release's SLSA provenance to the in-toto Statement v1 and SLSA
provenance v1 shapes, and to the release itself: its subjects are exactly
the files of SHA256SUMS but the provenance's own, with their digests; its
parameters are the build record's; its dependencies name the source at its
commit and the toolchain by the purls that the SBOMs use. The bundle holds
the same envelope.

usage: provenance.py DIST   (prints each fault; exit 1 if any)
"""
import base64
import glob
import hashlib
import json
import os
import re
import subprocess
import sys
import urllib.parse

dist = sys.argv[1]
faults = []
record_path = glob.glob(os.path.join(dist, "ten-*.buildinfo"))[0]
record = open(record_path).read()
version = re.search(r"^Version: (.+)$", record, re.M).group(1)
own = {f"ten-{version}.intoto.jsonl", f"ten-{version}.sigstore.json"}

lines = open(os.path.join(dist, f"ten-{version}.intoto.jsonl")).read().splitlines()
if len(lines) != 1:
    faults.append(f"the .intoto.jsonl holds {len(lines)} envelopes, not one")
envelope = json.loads(lines[0])
if envelope.get("payloadType") != "application/vnd.in-toto+json" or len(envelope.get("signatures", [])) != 1:
    faults.append("the envelope is not one signed in-toto DSSE envelope")
statement = json.loads(base64.b64decode(envelope["payload"]))
bundle = json.load(open(os.path.join(dist, f"ten-{version}.sigstore.json")))
if bundle.get("mediaType") != "application/vnd.dev.sigstore.bundle.v0.3+json" \
        or bundle.get("dsseEnvelope", {}).get("payload") != envelope["payload"] \
        or bundle["dsseEnvelope"].get("signatures") != envelope["signatures"] \
        or bundle.get("verificationMaterial", {}).get("publicKey", {}).get("hint") != envelope["signatures"][0]["keyid"]:
    faults.append("the bundle does not hold the envelope, or its key's hint")

if statement.get("_type") != "https://in-toto.io/Statement/v1":
    faults.append("_type is not in-toto's Statement v1")
if statement.get("predicateType") != "https://slsa.dev/provenance/v1":
    faults.append("predicateType is not SLSA provenance v1")
sums = {}
for line in open(os.path.join(dist, "SHA256SUMS")):
    digest, name = line.rstrip("\n").split("  ", 1)
    sums[name] = digest
subjects = {}
for s in statement.get("subject", []):
    if set(s) != {"name", "digest"} or not re.fullmatch(r"[0-9a-f]{64}", s["digest"].get("sha256", "")):
        faults.append(f"subject {s} is not a name with a sha256 digest")
        continue
    subjects[s["name"]] = s["digest"]["sha256"]
if set(subjects) != set(sums) - own:
    faults.append(f"the subjects are not SHA256SUMS's files but the provenance's: {sorted(set(subjects) ^ (set(sums) - own))}")
for name, digest in subjects.items():
    path = os.path.join(dist, name)
    if not os.path.isfile(path) or hashlib.sha256(open(path, "rb").read()).hexdigest() != digest:
        faults.append(f"subject {name}: not the file's digest")

predicate = statement.get("predicate", {})
build = predicate.get("buildDefinition", {})
# The build type is the address of a page of this repository, at the
# release's own commit, that says what it means.
external = build.get("externalParameters", {})
commit = re.search(r"^Git-Commit: (.+)$", record, re.M).group(1)
page = re.fullmatch(r"https://\S+/blob/([0-9a-f]{40})/(docs/[\w.-]+\.md)#v1", build.get("buildType", ""))
if not page or page.group(1) != commit or not os.path.isfile(page.group(2)):
    faults.append(f"buildType {build.get('buildType')!r} is not the address of a page of this repository at {commit}")
if external.get("commit") != commit or external.get("version") != version:
    faults.append("externalParameters do not name the record's commit and version")
options = {"TEN_" + name.upper().replace("-", "_"): value for name, value in
           re.findall(r'--([a-z-]+)="([^"]*)"', (re.search(r"^Release-Options:(.*)$", record, re.M) or [None, ""])[1])}
if external.get("options") != options:
    faults.append(f"externalParameters' options {external.get('options')} are not the record's {options}")
dependencies = build.get("resolvedDependencies", [])
if not any(d.get("uri", "").startswith("git+") and d["uri"].endswith("@" + commit)
           and d.get("digest") == {"gitCommit": commit} for d in dependencies):
    faults.append("resolvedDependencies do not name the source at its commit")
tarball = f"ten-{version}.tar.gz"
if not any(d.get("name") == tarball and d.get("digest", {}).get("sha256") == sums.get(tarball) for d in dependencies):
    faults.append("resolvedDependencies do not name the source tarball with its digest")
purls = {d["uri"] for d in dependencies if d.get("uri", "").startswith("pkg:deb/")}
# Each package's .deb by the SHA-256 that apt's lists give, asked here on
# their own: every one that apt knows must have it.
debs = {}
for d in dependencies:
    m = re.fullmatch(r"pkg:deb/debian/([^@]+)@([^?]+)\?arch=([^&]+)&.*", d.get("uri", ""))
    if m:
        name, version, arch = (urllib.parse.unquote(x) for x in m.groups())
        debs[f"{name}:{arch}={version}" if arch != "all" else f"{name}={version}"] = d
shown = subprocess.run(["apt-cache", "show", "--no-all-versions", *debs], capture_output=True, text=True).stdout
known = 0
for stanza in shown.split("\n\n"):
    field = dict(re.findall(r"^([\w-]+): (.*)$", stanza, re.M))
    if "SHA256" not in field:
        continue
    key = f"{field['Package']}:{field['Architecture']}={field['Version']}"
    d = debs.get(key) or debs.get(f"{field['Package']}={field['Version']}")
    if d is None:
        continue
    known += 1
    if d.get("digest", {}).get("sha256") != field["SHA256"]:
        faults.append(f"resolvedDependency {d['uri']} has not the SHA-256 that apt gives its .deb")
print(f"provenance: {known} of {len(debs)} packages' digests as apt gives them")
for sbom in glob.glob(os.path.join(dist, "*.cdx.json")):
    for tool in json.load(open(sbom))["metadata"]["tools"]["components"]:
        if tool["purl"] not in purls:
            faults.append(f"{os.path.basename(sbom)}'s tool {tool['purl']} is not a resolved dependency")
run = predicate.get("runDetails", {})
epoch = re.search(r"^Source-Date-Epoch: (\d+)$", record, re.M).group(1)
if not run.get("builder", {}).get("id"):
    faults.append("runDetails names no builder")
if build.get("internalParameters", {}).get("SOURCE_DATE_EPOCH") != epoch:
    faults.append("internalParameters do not give SOURCE_DATE_EPOCH")
# The times of a build, which a reproducible one does not record: none
# rather than SOURCE_DATE_EPOCH given as when the build ran.
for when in ("startedOn", "finishedOn"):
    if when in run.get("metadata", {}):
        faults.append(f"runDetails gives {when}, which is not when the build ran")

for text in faults:
    print(f"provenance: {text}")
sys.exit(1 if faults else 0)
