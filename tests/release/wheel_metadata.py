"""Checks wheels as PyPI's upload check does, with packaging's own parsers:
the name, the platform tags (PyPI takes manylinux and musllinux tags only
for a fixed set of machines), and METADATA validated at its own version,
with its licence expression canonical and its licence files in the wheel.
Needs packaging 24.2 or later (packaging.licenses); Debian 12's is older.

usage: wheel_metadata.py WHEEL...
Prints one line per fault and exits 1 if there is any.
"""
import email.parser
import re
import sys
import zipfile

from packaging.licenses import canonicalize_license_expression
from packaging.metadata import ExceptionGroup, Metadata
from packaging.utils import parse_wheel_filename

# warehouse's _valid_platform_tag: the machines of its manylinux and
# musllinux tags.
PYPI_MACHINES = {"x86_64", "i686", "aarch64", "armv7l", "ppc64", "ppc64le", "s390x", "riscv64"}
LINUX_TAG = re.compile(r"(?:manylinux_\d+_\d+|manylinux2014|musllinux_\d+_\d+)_(.+)")
WINDOWS_TAGS = {"win_amd64", "win32", "win_arm64"}

faults = []
for path in sys.argv[1:]:
    name = path.rsplit("/", 1)[-1]

    def fault(what):
        faults.append(f"{name}: {what}")

    try:
        project, version, _, tags = parse_wheel_filename(name)
    except ValueError as e:
        fault(f"not a wheel's name: {e}")
        continue
    for tag in tags:
        linux = LINUX_TAG.fullmatch(tag.platform)
        if linux and linux.group(1) not in PYPI_MACHINES:
            fault(f"PyPI takes no platform tag {tag.platform}")
        elif not linux and tag.platform not in WINDOWS_TAGS:
            fault(f"PyPI takes no platform tag {tag.platform}")
    with zipfile.ZipFile(path) as z:
        info = f"{project}-{version}.dist-info"
        text = z.read(f"{info}/METADATA").decode()
        wheel = email.parser.Parser().parsestr(z.read(f"{info}/WHEEL").decode())
        names = set(z.namelist())
    if sorted(wheel.get_all("Tag", [])) != sorted(str(t) for t in tags):
        fault("WHEEL's tags are not the name's")
    try:
        metadata = Metadata.from_email(text, validate=True)
    except ExceptionGroup as e:
        fault("METADATA: " + "; ".join(str(x) for x in e.exceptions))
        continue
    if str(metadata.metadata_version) != "2.4":
        fault(f"Metadata-Version {metadata.metadata_version}, not 2.4")
    if (metadata.name, str(metadata.version)) != (project, str(version)):
        fault("METADATA's name and version are not the wheel's")
    if not metadata.license_expression:
        fault("no License-Expression")
    elif canonicalize_license_expression(metadata.license_expression) != metadata.license_expression:
        fault(f"License-Expression {metadata.license_expression!r} is not canonical")
    for licence in metadata.license_files or fault("no License-File") or []:
        if f"{info}/licenses/{licence}" not in names:
            fault(f"License-File {licence} is not in {info}/licenses/")

print("\n".join(faults) or f"wheels: {len(sys.argv) - 1} as PyPI's upload check reads them: ok")
sys.exit(1 if faults else 0)
