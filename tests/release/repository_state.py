#!/usr/bin/env python3
"""Checks that a repository is whole, as apt, dnf and pacman would find it:
each signed index verifies against the repository's own ten.gpg, and every
file that it names is there with its digest (and for pacman, its
signature). Prints the digest of InRelease, of repomd.xml and of each
pacman database, which tell one state from another, or each fault.

With --versions, prints instead the newest version that each index names:
apt's (amd64), rpm-md's, pacman's (x86_64) and releases/LATEST, as
"apt V rpm V pacman V latest V", once the repository is whole.

usage: repository_state.py [--versions] REPOSITORY   (its directory, which
serves public/; exit 1 on any fault)
"""
import gzip
import hashlib
import os
import re
import subprocess
import sys
import tarfile
import xml.etree.ElementTree as ET

versions_only = sys.argv[1] == "--versions"
repo = os.path.join(sys.argv[-1], "public")
faults = []
newest = {"apt": [], "rpm": [], "pacman": []}


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def verified(signature, data=None):
    command = ["gpgv", "--quiet", "--keyring", os.path.join(repo, "ten.gpg"), signature]
    if data:
        command.append(data)
    return subprocess.run(command, capture_output=True).returncode == 0


def has(path, sha256, where):
    if not os.path.isfile(path):
        faults.append(f"{where} names {path}, which is missing")
    elif digest(path) != sha256:
        faults.append(f"{where} names {path} with another digest")


suite = os.path.join(repo, "deb/dists/stable")
if not verified(os.path.join(suite, "InRelease")):
    faults.append("InRelease does not verify against ten.gpg")
if not verified(os.path.join(suite, "Release.gpg"), os.path.join(suite, "Release")):
    faults.append("Release.gpg does not verify Release against ten.gpg")
release = open(os.path.join(suite, "Release")).read()
if release not in open(os.path.join(suite, "InRelease")).read():
    faults.append("InRelease and Release are of different states")
section = re.search(r"^SHA256:\n((?: .*\n)+)", release, re.M)
for line in (section.group(1).splitlines() if section else []):
    sha256, _size, name = line.split()
    has(os.path.join(suite, name), sha256, "Release")
    if name.endswith("/Packages"):
        for stanza in open(os.path.join(suite, name)).read().split("\n\n"):
            fields = dict(re.findall(r"^([A-Za-z0-9-]+): (.*)$", stanza, re.M))
            if stanza.strip() and not (stanza.lstrip("\n").startswith("Package: ")
                                       and {"Version", "Filename", "SHA256"} <= fields.keys()):
                faults.append(f"{name} has a stanza that apt cannot read: {stanza[:60]!r}")
                continue
            if "Filename" in fields and name == "main/binary-amd64/Packages":
                newest["apt"].append(fields["Version"])
            if "Filename" in fields:
                has(os.path.join(repo, "deb", fields["Filename"]), fields["SHA256"], name)

rpm = os.path.join(repo, "rpm")
repomd = os.path.join(rpm, "repodata/repomd.xml")
if not verified(repomd + ".asc", repomd):
    faults.append("repomd.xml.asc does not verify repomd.xml against ten.gpg")
ns = {"r": "http://linux.duke.edu/metadata/repo", "c": "http://linux.duke.edu/metadata/common"}
for data in ET.parse(repomd).getroot().findall("r:data", ns):
    href = data.find("r:location", ns).get("href")
    has(os.path.join(rpm, href), data.find("r:checksum", ns).text, "repomd.xml")
    if data.get("type") == "primary" and os.path.isfile(os.path.join(rpm, href)):
        primary = ET.fromstring(gzip.open(os.path.join(rpm, href)).read())
        for package in primary.findall("c:package", ns):
            v = package.find("c:version", ns)
            newest["rpm"].append(f"{v.get('ver')}-{v.get('rel')}")
            has(os.path.join(rpm, package.find("c:location", ns).get("href")),
                package.find("c:checksum", ns).text, "primary.xml")

databases = []
arch = os.path.join(repo, "arch")
for name in sorted(os.listdir(arch)) if os.path.isdir(arch) else []:
    tree = os.path.join(arch, name)
    if not os.path.exists(os.path.join(tree, "ten.db")):
        continue  # its first packages, put there before its first database: nothing names them yet
    for db in ("ten.db", "ten.files"):
        if not verified(os.path.join(tree, db + ".sig"), os.path.join(tree, db)):
            faults.append(f"arch/{name}/{db}.sig does not verify {db} against ten.gpg")
    with tarfile.open(os.path.join(tree, "ten.db")) as t:
        for member in t.getmembers():
            if member.name.endswith("/desc"):
                desc = t.extractfile(member).read().decode()
                fields = dict(re.findall(r"^%([A-Z0-9]+)%\n(.*)$", desc, re.M))
                package = os.path.join(tree, fields["FILENAME"])
                if name == "x86_64":
                    newest["pacman"].append(fields["VERSION"])
                has(package, fields["SHA256SUM"], f"arch/{name}/ten.db")
                if not verified(package + ".sig", package):
                    faults.append(f"arch/{name}/{fields['FILENAME']}.sig does not verify it against ten.gpg")
    databases.append(digest(os.path.join(tree, "ten.db")))

if faults:
    print("\n".join(faults))
    sys.exit(1)
if versions_only:
    def key(v):
        return [int(n) for n in re.findall(r"[0-9]+", v)]
    latest = os.path.join(repo, "releases/LATEST")
    print(*(f"{k} {max(v, key=key) if v else '-'}" for k, v in newest.items()),
          "latest", open(latest).read().strip() if os.path.exists(latest) else "-")
else:
    print(digest(os.path.join(suite, "InRelease")), digest(repomd), *databases)
