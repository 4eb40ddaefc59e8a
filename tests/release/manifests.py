"""Checks a release's winget and scoop manifests as their schemas would, since
no validator runs here: the required fields and their patterns, the hashes
against the artefacts, the program's path inside each zip, and the MSIs'
ProductCode and UpgradeCode against their Property tables.

usage: manifests.py DIST BASE_URL    (prints each fault; exit 1 if any)
"""

import hashlib
import json
import re
import subprocess
import sys
import zipfile

import yaml

dist, base = sys.argv[1], sys.argv[2]
faults = []


def fault(text):
    faults.append(text)


def sha256(name):
    with open(f"{dist}/{name}", "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def load_yaml(name):
    with open(f"{dist}/{name}", encoding="utf-8") as f:
        return yaml.safe_load(f)


# winget's schema 1.10.0, the parts that these manifests use.
GUID = r"\{[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}\}"
PATTERNS = {
    "PackageIdentifier": r"[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?\"<>|\x01-\x1f]{1,32}){1,7}",
    "PackageVersion": r"[^\\/:*?\"<>|\x01-\x1f]{1,128}",
    "ManifestVersion": r"(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])"
    r"(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}",
    "PackageLocale": r"[a-zA-Z]{2,8}(-[a-zA-Z0-9]{1,8})*",
    "DefaultLocale": r"[a-zA-Z]{2,8}(-[a-zA-Z0-9]{1,8})*",
    "InstallerUrl": r"[Hh][Tt][Tt][Pp][Ss]?://.+",
    "PackageUrl": r"[Hh][Tt][Tt][Pp][Ss]?://.+",
    "InstallerSha256": r"[A-Fa-f0-9]{64}",
    "ProductCode": r".{1,255}",
    "UpgradeCode": GUID,
    "MinimumOSVersion": r"(0|[1-9][0-9]{0,4})(\.(0|[1-9][0-9]{0,4})){0,3}",
    "PortableCommandAlias": r"[^\\/:*?\"<>|\x01-\x1f]{1,40}",
}
LENGTHS = {"Publisher": (2, 256), "PackageName": (2, 256), "License": (3, 512),
           "ShortDescription": (3, 256), "Moniker": (1, 40), "RelativeFilePath": (1, 512)}
ENUMS = {"Architecture": {"x86", "x64", "arm", "arm64", "neutral"},
         "InstallerType": {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn",
                           "pwa", "portable", "font"},
         "NestedInstallerType": {"msix", "msi", "appx", "exe", "inno", "nullsoft", "wix", "burn",
                                 "portable", "font"},
         "Scope": {"user", "machine"}}


def check_fields(where, mapping):
    for key, value in mapping.items():
        if isinstance(value, list):
            for i, item in enumerate(value):
                if isinstance(item, dict):
                    check_fields(f"{where} {key}[{i}]", item)
            continue
        if isinstance(value, dict):
            check_fields(f"{where} {key}", value)
            continue
        text = str(value)
        if key in PATTERNS and not re.fullmatch(PATTERNS[key], text):
            fault(f"{where}: {key} {text!r} does not match its pattern")
        if key in LENGTHS and not LENGTHS[key][0] <= len(text) <= LENGTHS[key][1]:
            fault(f"{where}: {key} {text!r} is not of its length")
        if key in ENUMS and text not in ENUMS[key]:
            fault(f"{where}: {key} {text!r} is not one of {sorted(ENUMS[key])}")


def require(where, mapping, keys):
    for key in keys:
        if key not in mapping or mapping[key] in (None, ""):
            fault(f"{where}: no {key}")


def msi_property(msi, name):
    table = subprocess.run(["msiinfo", "export", f"{dist}/{msi}", "Property"], check=True,
                           capture_output=True, text=True).stdout
    for line in table.replace("\r", "").splitlines():
        key, _, value = line.partition("\t")
        if key == name:
            return value
    return None


def artefact(url):
    if not url.startswith(base + "/"):
        fault(f"{url}: not below {base}")
        return None
    return url[len(base) + 1:]


winget_id = "ten.ten"
version_manifest = load_yaml(f"{winget_id}.yaml")
locale = load_yaml(f"{winget_id}.locale.en-US.yaml")
installer = load_yaml(f"{winget_id}.installer.yaml")
common = ["PackageIdentifier", "PackageVersion", "ManifestType", "ManifestVersion"]
for name, manifest, kind, keys in (
        ("version", version_manifest, "version", ["DefaultLocale"]),
        ("defaultLocale", locale, "defaultLocale",
         ["PackageLocale", "Publisher", "PackageName", "PackageUrl", "License", "ShortDescription"]),
        ("installer", installer, "installer", ["Installers"])):
    require(name, manifest, common + keys)
    check_fields(name, manifest)
    if manifest.get("ManifestType") != kind:
        fault(f"{name}: ManifestType {manifest.get('ManifestType')!r}, not {kind}")
    for key in ("PackageIdentifier", "PackageVersion", "ManifestVersion"):
        if manifest.get(key) != version_manifest.get(key):
            fault(f"{name}: {key} differs from the version manifest's")
# The project's page is the repository's index.html, at the base of the releases.
if locale.get("PackageUrl") != base.rsplit("/releases/", 1)[0] + "/":
    fault(f"defaultLocale: PackageUrl {locale.get('PackageUrl')!r} is not the repository's page")
if locale.get("PackageLocale") != version_manifest.get("DefaultLocale"):
    fault("defaultLocale: PackageLocale is not the version manifest's DefaultLocale")

for i, entry in enumerate(installer.get("Installers") or []):
    where = f"installer Installers[{i}]"
    require(where, entry, ["Architecture", "InstallerType", "InstallerUrl", "InstallerSha256"])
    name = artefact(entry.get("InstallerUrl", ""))
    if not name:
        continue
    if str(entry.get("InstallerSha256", "")).lower() != sha256(name):
        fault(f"{where}: InstallerSha256 is not {name}'s")
    if entry.get("InstallerType") == "zip":
        require(where, entry, ["NestedInstallerType", "NestedInstallerFiles"])
        with zipfile.ZipFile(f"{dist}/{name}") as z:
            members = set(z.namelist())
        for nested in entry.get("NestedInstallerFiles") or []:
            path = str(nested.get("RelativeFilePath", "")).replace("\\", "/")
            if path not in members:
                fault(f"{where}: {name} holds no {path}")
            if entry.get("NestedInstallerType") == "portable" and not nested.get("PortableCommandAlias"):
                fault(f"{where}: a portable program without PortableCommandAlias")
    elif entry.get("InstallerType") == "wix":
        require(where, entry, ["ProductCode", "AppsAndFeaturesEntries"])
        product, upgrade = msi_property(name, "ProductCode"), msi_property(name, "UpgradeCode")
        if entry.get("ProductCode") != product:
            fault(f"{where}: ProductCode {entry.get('ProductCode')}, but {name} has {product}")
        for apps in entry.get("AppsAndFeaturesEntries") or []:
            if apps.get("ProductCode") != product or apps.get("UpgradeCode") != upgrade:
                fault(f"{where}: AppsAndFeaturesEntries's codes are not {name}'s ({product}, {upgrade})")
            if apps.get("DisplayVersion") != version_manifest.get("PackageVersion"):
                fault(f"{where}: AppsAndFeaturesEntries's DisplayVersion is not the package's")

with open(f"{dist}/ten.json", encoding="utf-8") as f:
    scoop = json.load(f)
require("scoop", scoop, ["version", "description", "license", "architecture", "bin", "checkver",
                         "autoupdate"])
if scoop.get("version") != version_manifest.get("PackageVersion"):
    fault("scoop: version is not winget's PackageVersion")
for key in ("64bit", "32bit"):
    arch = (scoop.get("architecture") or {}).get(key) or {}
    require(f"scoop {key}", arch, ["url", "hash", "extract_dir"])
    name = artefact(arch.get("url", ""))
    if not name:
        continue
    if not re.fullmatch(r"[a-f0-9]{64}", str(arch.get("hash", ""))) or arch["hash"] != sha256(name):
        fault(f"scoop {key}: hash is not {name}'s")
    with zipfile.ZipFile(f"{dist}/{name}") as z:
        if f"{arch.get('extract_dir')}/{scoop.get('bin')}" not in z.namelist():
            fault(f"scoop {key}: {name} holds no {arch.get('extract_dir')}/{scoop.get('bin')}")
    auto = ((scoop.get("autoupdate") or {}).get("architecture") or {}).get(key) or {}
    if "$version" not in str(auto.get("url", "")) or "$version" not in str(auto.get("extract_dir", "")):
        fault(f"scoop {key}: autoupdate's url and extract_dir do not follow $version")
checkver = scoop.get("checkver") or {}
# checkver reads releases/LATEST, two directories up from the files.
if checkver.get("url") != base.rsplit("/", 1)[0] + "/LATEST":
    fault("scoop: checkver does not read the repository's releases/LATEST")
found = re.search(checkver.get("regex", "^$"), f"{scoop.get('version')}\n")
if not found or found.group(1) != scoop.get("version"):
    fault("scoop: checkver's regex does not find the version in releases/LATEST")
if not str((scoop.get("autoupdate") or {}).get("hash", {}).get("url", "")).endswith("/SHA256SUMS"):
    fault("scoop: autoupdate does not take its hashes from SHA256SUMS")

for text in faults:
    print(f"manifests: {text}")
sys.exit(1 if faults else 0)
