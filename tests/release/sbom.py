"""Holds each SBOM to the release it describes: the program's hashes are the
archive's program's; the files that carry it are those of dist/, with their
hashes; and its components, licences and sources are those that the
program's THIRD-PARTY-NOTICES, the .deb's Built-Using and Static-Built-Using
and the RPM's License name, so that none of them can disagree with it.

usage: TEN_WINDOWS_RELEASES='RELEASE...' TEN_WASI_RELEASES='RELEASE...' sbom.py DIST SBOM...
  TEN_WINDOWS_RELEASES, TEN_WASI_RELEASES: the release targets that are
  Windows programs and WebAssembly modules, as the table of targets says
  (prints each fault; exit 1 if any)
"""

import hashlib
import io
import json
import os
import re
import subprocess
import tempfile
import sys
import tarfile
import zipfile

dist, sboms = sys.argv[1], sys.argv[2:]
faults = []


def open_tar(data):
    """A tar of any compression, or None: Python's own reader, or zstd's
    (which Python's lacks) and then Python's."""
    if data[:4] == b"\x28\xb5\x2f\xfd":
        done = subprocess.run(["zstd", "-dcq"], input=data, capture_output=True)
        if done.returncode != 0:
            return None
        data = done.stdout
    try:
        return tarfile.open(fileobj=io.BytesIO(data))
    except tarfile.TarError:
        return None


TAR_NAME = re.compile(r".*\.(tar|tar\.[a-z0-9]+|tgz)$")


def tar_holds(t, program):
    """Whether the tar holds the program as a file, or holds a tar, by its
    name (an .ipk's data.tar.gz), that does."""
    for m in t.getmembers():
        if m.isfile():
            data = t.extractfile(m).read()
            if data == program:
                return True
            if TAR_NAME.fullmatch(m.name) and (inner := open_tar(data)) is not None:
                with inner:
                    if tar_holds(inner, program):
                        return True
    return False


def digest(data, alg):
    return hashlib.new(alg, data).hexdigest()


def hashes_of(component):
    return {h["alg"]: h["content"] for h in component.get("hashes", [])}


def licence_of(component):
    (entry,) = component["licenses"]
    return entry.get("expression") or entry["license"]["id"]


def field(deb, name):
    out = subprocess.run(["dpkg-deb", "--field", deb, name], capture_output=True, text=True, check=True)
    return out.stdout.strip()


def split_sources(text):
    return {s.strip() for s in text.split(",") if s.strip()}


for path in sboms:
    name = os.path.basename(path)
    m = re.fullmatch(r"ten-([0-9.]+)-(.+)\.cdx\.json", name)
    if not m:
        faults.append(f"{name}: not named for an archive")
        continue
    version, target = m.groups()
    with open(path, encoding="utf-8") as f:
        bom = json.load(f)
    where = name

    # The archive, its program and its notices.
    top = f"ten-{version}-{target}"
    windows = target in os.environ["TEN_WINDOWS_RELEASES"].split()
    wasi = target in os.environ["TEN_WASI_RELEASES"].split()
    archive = f"{top}.zip" if windows else f"{top}.tar.gz"
    program_name = "ten.exe" if windows else "ten.wasm" if wasi else "ten"
    with open(f"{dist}/{archive}", "rb") as f:
        blob = f.read()
    if windows:
        with zipfile.ZipFile(io.BytesIO(blob)) as z:
            program, notices = z.read(f"{top}/{program_name}"), z.read(f"{top}/THIRD-PARTY-NOTICES")
    else:
        with open_tar(blob) as t:
            program = t.extractfile(f"{top}/{program_name}").read()
            notices = t.extractfile(f"{top}/THIRD-PARTY-NOTICES").read()
    notices = notices.decode("utf-8")

    main = bom["metadata"]["component"]
    if hashes_of(main) != {"SHA-256": digest(program, "sha256"), "SHA-512": digest(program, "sha512")}:
        faults.append(f"{where}: the program's hashes are not those of {archive}'s {program_name}")
    if main.get("version") != version:
        faults.append(f"{where}: version {main.get('version')}, not {version}")

    # The files that carry it: exactly the archive and the packages of this target in dist/.
    files = {c["name"]: c for c in bom["components"] if c["type"] == "file"}
    carriers = {archive}
    unpack = {"deb": "dpkg-deb --fsys-tarfile '{}' | tar -xOf - ./usr/bin/ten",
              "rpm": "rpm2cpio '{}' | cpio --quiet -i --to-stdout ./usr/bin/ten"}
    for f in sorted(os.listdir(dist)):
        kind = f.rsplit(".", 1)[-1]
        with open(f"{dist}/{f}", "rb") as g:
            data = g.read()
        if f != archive and (t := open_tar(data)) is not None:
            # A tar of any compression, that holds the program as a file.
            with t:
                if tar_holds(t, program):
                    carriers.add(f)
        elif kind == "whl":
            with zipfile.ZipFile(f"{dist}/{f}") as z:
                if [z.read(n) for n in z.namelist() if "/scripts/" in n] == [program]:
                    carriers.add(f)
        elif kind in unpack and not windows:
            inside = subprocess.run(["sh", "-c", unpack[kind].format(f"{dist}/{f}")], capture_output=True).stdout
            if inside == program:
                carriers.add(f)
        elif kind == "msi" and windows and f == f"ten-{version}-{target.split('-')[0]}.msi":
            carriers.add(f)
        elif kind == "wasm":
            # The program itself, as one file.
            with open(f"{dist}/{f}", "rb") as g:
                if g.read() == program:
                    carriers.add(f)
    if set(files) != carriers:
        faults.append(f"{where}: names the files {sorted(files)}, but {sorted(carriers)} carry the program")
    for f, c in files.items():
        if f in carriers:
            with open(f"{dist}/{f}", "rb") as g:
                data = g.read()
            if hashes_of(c) != {"SHA-256": digest(data, "sha256"), "SHA-512": digest(data, "sha512")}:
                faults.append(f"{where}: the hashes of {f} are not its own")

    # The components, as the notices name them: "- WHAT: LICENSE" then
    # "  from the Debian package PACKAGE VERSION".
    noticed = set(re.findall(r"^- (.+): (.+)\n  from the Debian package ([^ ]+) ([^ \n]+)$", notices, re.M))
    # What the program holds, from Debian; and what it imports from the
    # system when it starts, which must be its import table, whole.
    libraries = [c for c in bom["components"] if c["type"] == "library" and "pedigree" in c]
    imported = sorted(c["name"] for c in bom["components"] if c["type"] == "library" and "pedigree" not in c)
    with tempfile.NamedTemporaryFile() as f:
        f.write(program)
        f.flush()
        headers = subprocess.run(["objdump", "-p", f.name], capture_output=True, text=True).stdout
    if imported != sorted(re.findall(r"DLL Name: (\S+)", headers)):
        faults.append(f"{where}: it names {imported} as imported, not the program's import table")
    unknown = [set(c.get("assemblies", [])) for c in bom.get("compositions", []) if c.get("aggregate") == "unknown"]
    if imported and {f"system:{d}" for d in imported} not in unknown:
        faults.append(f"{where}: no composition says that the imported libraries' make-up is unknown")
    described = set()
    for c in libraries:
        package = c["name"]
        named = [p for (_, _, p, _) in noticed if p.split(":")[0] == package]
        described.add((c["description"], licence_of(c), named[0] if named else package, c["version"]))
    if described != noticed:
        faults.append(f"{where}: its components {sorted(described)} are not the notices' {sorted(noticed)}")

    sources = {f"{a['name']} (= {a['version']})" for c in libraries for a in c["pedigree"]["ancestors"]}
    licences = {"MIT"} | {part for c in libraries for part in licence_of(c).split(" AND ")}
    for f in carriers:
        if f.endswith(".deb"):
            used = split_sources(field(f"{dist}/{f}", "Built-Using")) | split_sources(field(f"{dist}/{f}", "Static-Built-Using"))
            if used != sources:
                faults.append(f"{where}: {f} is built using {sorted(used)}, not its sources {sorted(sources)}")
        if f.endswith(".rpm"):
            tag = subprocess.run(["rpm", "-qp", "--qf", "%{LICENSE}", f"{dist}/{f}"], capture_output=True,
                                 text=True, check=True).stdout
            if set(tag.split(" AND ")) != licences:
                faults.append(f"{where}: {f}'s License is {tag}, not of {sorted(licences)}")
        if f.endswith(".pkg.tar.zst"):
            info = subprocess.run(["bsdtar", "-xOf", f"{dist}/{f}", ".PKGINFO"], capture_output=True, text=True,
                                  check=True).stdout
            named = set(re.findall(r"^license = (.+)$", info, re.M))
            if named != licences:
                faults.append(f"{where}: {f}'s licences are {sorted(named)}, not {sorted(licences)}")
        if f.endswith(".whl"):
            with zipfile.ZipFile(f"{dist}/{f}") as z:
                meta = z.read(next(n for n in z.namelist() if n.endswith(".dist-info/METADATA"))).decode()
                notices_held = [z.read(n) for n in z.namelist() if n.endswith(".dist-info/licenses/THIRD-PARTY-NOTICES")]
            tag = re.search(r"^License-Expression: (.*)$", meta, re.M)
            if not tag or set(tag.group(1).split(" AND ")) != licences:
                faults.append(f"{where}: {f}'s License-Expression is {tag and tag.group(1)}, not of {sorted(licences)}")
            if notices_held != [notices.encode("utf-8")]:
                faults.append(f"{where}: {f} does not hold the archive's THIRD-PARTY-NOTICES as a licence file")

for text in faults:
    print(f"sbom: {text}")
sys.exit(1 if faults else 0)
