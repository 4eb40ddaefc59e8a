"""The manifests that Windows package managers install ten from, where the
release is told where it will be published (each file at
<site>/releases/<version>/<name>, as the repository lays them out):
winget's three (version, defaultLocale, installer: each zip as a portable
program in a zip, each MSI as a wix installer with its product and upgrade
codes) and scoop's one, with checkver from the repository's
releases/LATEST and autoupdate from SHA256SUMS. Each names the artefacts'
SHA-256; the release's manifests stage (tenrelease.stages) writes them."""

from __future__ import annotations

import json
from collections.abc import Sequence
from dataclasses import dataclass

from tenrelease.common import json_string as _json

WINGET_ID = "ten.ten"
WINGET_MANIFEST_VERSION = "1.10.0"


@dataclass(frozen=True)
class Windows:
    """One Windows target's files: its MSI, with the codes and licence that
    the package stage kept with it, and its zip, each with its SHA-256."""

    processor: str  # x86_64 or i686
    msi: str
    msi_sha256: str
    zip: str
    zip_sha256: str
    product_code: str
    upgrade_code: str
    license: str


@dataclass(frozen=True)
class Release:
    site: str
    version: str
    vendor: str
    summary: str
    windows: Sequence[Windows]


def _yaml(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


def render(release: Release) -> dict[str, str]:
    """Each manifest's file name and text."""
    version, site = release.version, release.site
    base = f"{site}/releases/{version}"
    # scoop's autoupdate takes the next version's files from the same place.
    next_base = f"{site}/releases/$version"
    installers, scoop_arch, scoop_auto = "", [], []
    for w in release.windows:
        top = w.zip.removesuffix(".zip")
        next_top = top.replace(version, "$version")
        winget_arch, scoop_key = ("x64", "64bit") if w.processor == "x86_64" else ("x86", "32bit")
        installers += (
            f"- Architecture: {winget_arch}\n"
            "  InstallerType: zip\n"
            "  NestedInstallerType: portable\n"
            "  NestedInstallerFiles:\n"
            f"  - RelativeFilePath: {top}\\ten.exe\n"
            "    PortableCommandAlias: ten\n"
            f"  InstallerUrl: {_yaml(f'{base}/{w.zip}')}\n"
            f"  InstallerSha256: {w.zip_sha256.upper()}\n"
            f"- Architecture: {winget_arch}\n"
            "  InstallerType: wix\n"
            "  Scope: machine\n"
            f"  InstallerUrl: {_yaml(f'{base}/{w.msi}')}\n"
            f"  InstallerSha256: {w.msi_sha256.upper()}\n"
            f"  ProductCode: '{{{w.product_code}}}'\n"
            "  AppsAndFeaturesEntries:\n"
            "  - DisplayName: ten\n"
            f"    Publisher: {release.vendor}\n"
            f"    DisplayVersion: {version}\n"
            f"    ProductCode: '{{{w.product_code}}}'\n"
            f"    UpgradeCode: '{{{w.upgrade_code}}}'\n"
        )
        scoop_arch.append(
            f'        "{scoop_key}": {{\n'
            f'            "url": {_json(f"{base}/{w.zip}")},\n'
            f'            "hash": "{w.zip_sha256}",\n'
            f'            "extract_dir": "{top}"\n'
            "        }"
        )
        scoop_auto.append(
            f'            "{scoop_key}": {{\n'
            f'                "url": {_json(f"{next_base}/{next_top}.zip")},\n'
            f'                "extract_dir": "{next_top}"\n'
            "            }"
        )
    # A release of no Windows target gets manifests that name no file, as
    # it always has.
    license = release.windows[-1].license if release.windows else ""
    head = (
        "# Made by ten's release for winget: the winget-pkgs repository takes it\n"
        f"# as manifests/t/ten/ten/{version}/.\n"
        f"PackageIdentifier: {WINGET_ID}\nPackageVersion: {version}\n"
    )
    tail = f"ManifestVersion: {WINGET_MANIFEST_VERSION}\n"
    scoop_arch_text = ",\n".join(scoop_arch)
    scoop_auto_text = ",\n".join(scoop_auto)
    scoop = (
        "{\n"
        f'    "version": "{version}",\n'
        f'    "description": {_json(release.summary)},\n'
        f'    "homepage": {_json(site + "/")},\n'
        f'    "license": {_json(license)},\n'
        f'    "architecture": {{\n{scoop_arch_text}\n    }},\n'
        '    "bin": "ten.exe",\n'
        '    "checkver": {\n'
        f'        "url": {_json(site + "/releases/LATEST")},\n'
        '        "regex": "^([\\\\d.]+)"\n'
        "    },\n"
        '    "autoupdate": {\n'
        f'        "architecture": {{\n{scoop_auto_text}\n        }},\n'
        '        "hash": {\n'
        f'            "url": {_json(next_base + "/SHA256SUMS")}\n'
        "        }\n"
        "    }\n"
        "}\n"
    )
    json.loads(scoop)  # a fault in the layout stops the release rather than ship
    return {
        f"{WINGET_ID}.yaml": head + "DefaultLocale: en-US\nManifestType: version\n" + tail,
        f"{WINGET_ID}.locale.en-US.yaml": head
        + f"PackageLocale: en-US\nPublisher: {release.vendor}\nPackageName: ten\nPackageUrl: {site}/\n"
        + f"License: {license}\n"
        + f"ShortDescription: {release.summary}\n"
        + "Moniker: ten\nManifestType: defaultLocale\n"
        + tail,
        f"{WINGET_ID}.installer.yaml": head
        + f"MinimumOSVersion: 10.0.0.0\nInstallers:\n{installers}"
        + "ManifestType: installer\n"
        + tail,
        "ten.json": scoop,
    }
