"""Writes a wheel that installs one program as a script, the way ruff and
cmake ship theirs: pip, pipx and uv put ten-<version>.data/scripts/<program>
on the PATH as it is, with no launcher between the user and the program.

usage: wheel.py OUT README EPOCH TAGS FIELDS MODE:PATH:FILE...
  TAGS: the platform tags, separated by dots; FIELDS: a file of the
  metadata's header lines (Name and Version first); each MODE:PATH:FILE a
  file that the wheel holds, in octal MODE at PATH: scripts/<name> in the
  .data directory (what the installer puts on the PATH), licenses/<name>
  in the .dist-info directory (a licence file)
The zip's entries are in a fixed order with SOURCE_DATE_EPOCH's time in
UTC, so the same inputs give the same bytes anywhere.
"""
import base64
import hashlib
import sys
import time
import zipfile

out, readme, epoch, tags, fields, *files = sys.argv[1:]
files = [f.split(":", 2) for f in files]
with open(fields, encoding="utf-8") as f:
    header = f.read()
name = header.split("\n")[0].removeprefix("Name: ")
version = header.split("\n")[1].removeprefix("Version: ")
stamp = time.gmtime(max(int(epoch), 315532800))[:6]  # zip's times start in 1980
data, info = f"{name}-{version}.data", f"{name}-{version}.dist-info"

with open(readme, encoding="utf-8") as f:
    description = f.read()
# 2.4: the first version with License-Expression and License-File.
metadata = "Metadata-Version: 2.4\n" + header
metadata += "".join(f"License-File: {path.removeprefix('licenses/')}\n"
                    for _, path, _ in files if path.startswith("licenses/"))
metadata += "Description-Content-Type: text/markdown\n\n" + description
wheel = "Wheel-Version: 1.0\nGenerator: ten's release (packaging/wheel/wheel.py)\nRoot-Is-Purelib: false\n"
wheel += "".join(f"Tag: py3-none-{tag}\n" for tag in tags.split("."))


def read(path):
    with open(path, "rb") as f:
        return f.read()


members = [(f"{data if path.startswith('scripts/') else info}/{path}", read(source), int(mode, 8))
           for mode, path, source in files]
members += [(f"{info}/METADATA", metadata.encode(), 0o644), (f"{info}/WHEEL", wheel.encode(), 0o644)]
record = ""
for path, content, _ in members:
    digest = base64.urlsafe_b64encode(hashlib.sha256(content).digest()).rstrip(b"=").decode()
    record += f"{path},sha256={digest},{len(content)}\n"
members.append((f"{info}/RECORD", (record + f"{info}/RECORD,,\n").encode(), 0o644))

with zipfile.ZipFile(out, "w") as z:
    for path, content, mode in members:
        entry = zipfile.ZipInfo(path, stamp)
        entry.external_attr = (0o100000 | mode) << 16
        entry.create_system = 3  # Unix, whose modes the attributes hold
        entry.compress_type = zipfile.ZIP_DEFLATED
        z.writestr(entry, content, compresslevel=9)
