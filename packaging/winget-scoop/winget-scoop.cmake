# The manifests that Windows package managers install ten from, where the
# release is told where it will be published (-DTEN_RELEASE_URL=<base>,
# each file at <base>/releases/<version>/<name>, as the repository lays
# them out): winget's three (version, defaultLocale, installer: each zip
# as a portable program in a zip, each MSI as a wix installer with its
# product and upgrade codes) and scoop's one, with checkver from the
# repository's releases/LATEST and autoupdate from SHA256SUMS. Each names
# the artefacts' SHA-256.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

set(ten_winget_id ten.ten)
set(ten_winget_manifest_version 1.10.0)

# ten_manifests(): writes them to dist/, if TEN_RELEASE_URL is set, from the
# artefact list: each MSI, with the product and upgrade codes and the
# licence that the package stage kept with it, and its target's zip.
function(ten_manifests)
    if(NOT TEN_RELEASE_URL)
        message(STATUS "no winget or scoop manifests: no -DTEN_RELEASE_URL=<base> given")
        return()
    endif()
    ten_check_release_url()
    set(site "${TEN_RELEASE_URL}")
    set(base "${site}/releases/${version}")
    # scoop's autoupdate takes the next version's files from the same place.
    set(next_base "${site}/releases/$version")
    ten_artefacts(msis KINDS msi)
    set(installers "")
    set(scoop_arch "")
    set(scoop_auto "")
    foreach(msi ${msis})
        ten_artefact_extra_of(${msi} PRODUCT_CODE product)
        ten_artefact_extra_of(${msi} UPGRADE_CODE upgrade)
        ten_artefact_extra_of(${msi} LICENSE license)
        ten_artefact_extra_of(${msi} TARGET target)
        ten_artefacts(zip KINDS archive TARGET ${target})
        ten_release_target(${target} t)
        set(processor ${t_PROCESSOR})
        file(SHA256 "${dist}/${zip}" zip_sum)
        file(SHA256 "${dist}/${msi}" msi_sum)
        string(TOUPPER "${zip_sum}" zip_sum_upper)
        string(TOUPPER "${msi_sum}" msi_sum_upper)
        string(REGEX REPLACE "\\.zip$" "" top "${zip}")
        string(REPLACE "${version}" "$version" next_top "${top}")
        ten_yaml_quote("${base}/${zip}" zip_url)
        ten_yaml_quote("${base}/${msi}" msi_url)
        ten_json_string("${base}/${zip}" zip_json)
        ten_json_string("${next_base}/${next_top}.zip" next_zip_json)
        if(processor STREQUAL "x86_64")
            set(winget_arch x64)
            set(scoop_key 64bit)
        else()
            set(winget_arch x86)
            set(scoop_key 32bit)
        endif()
        string(APPEND installers
            "- Architecture: ${winget_arch}\n"
            "  InstallerType: zip\n"
            "  NestedInstallerType: portable\n"
            "  NestedInstallerFiles:\n"
            "  - RelativeFilePath: ${top}\\ten.exe\n"
            "    PortableCommandAlias: ten\n"
            "  InstallerUrl: ${zip_url}\n"
            "  InstallerSha256: ${zip_sum_upper}\n"
            "- Architecture: ${winget_arch}\n"
            "  InstallerType: wix\n"
            "  Scope: machine\n"
            "  InstallerUrl: ${msi_url}\n"
            "  InstallerSha256: ${msi_sum_upper}\n"
            "  ProductCode: '{${product}}'\n"
            "  AppsAndFeaturesEntries:\n"
            "  - DisplayName: ten\n"
            "    Publisher: ${TEN_VENDOR}\n"
            "    DisplayVersion: ${version}\n"
            "    ProductCode: '{${product}}'\n"
            "    UpgradeCode: '{${upgrade}}'\n")
        if(scoop_arch)
            string(APPEND scoop_arch ",\n")
            string(APPEND scoop_auto ",\n")
        endif()
        string(APPEND scoop_arch
            "        \"${scoop_key}\": {\n"
            "            \"url\": ${zip_json},\n"
            "            \"hash\": \"${zip_sum}\",\n"
            "            \"extract_dir\": \"${top}\"\n"
            "        }")
        string(APPEND scoop_auto
            "            \"${scoop_key}\": {\n"
            "                \"url\": ${next_zip_json},\n"
            "                \"extract_dir\": \"${next_top}\"\n"
            "            }")
    endforeach()

    set(head "# Made by ten's release for winget: the winget-pkgs repository takes it\n"
        "# as manifests/t/ten/ten/${version}/.\n"
        "PackageIdentifier: ${ten_winget_id}\nPackageVersion: ${version}\n")
    set(tail "ManifestVersion: ${ten_winget_manifest_version}\n")
    file(WRITE "${dist}/${ten_winget_id}.yaml" ${head}
        "DefaultLocale: en-US\nManifestType: version\n" ${tail})
    file(WRITE "${dist}/${ten_winget_id}.locale.en-US.yaml" ${head}
        "PackageLocale: en-US\nPublisher: ${TEN_VENDOR}\nPackageName: ten\nPackageUrl: ${site}/\n"
        "License: ${license}\n"
        "ShortDescription: ${TEN_SUMMARY}\n"
        "Moniker: ten\nManifestType: defaultLocale\n" ${tail})
    file(WRITE "${dist}/${ten_winget_id}.installer.yaml" ${head}
        "MinimumOSVersion: 10.0.0.0\nInstallers:\n${installers}"
        "ManifestType: installer\n" ${tail})
    ten_json_string("${site}/" homepage_json)
    ten_json_string("${site}/releases/LATEST" checkver_json)
    ten_json_string("${next_base}/SHA256SUMS" next_sums_json)
    ten_json_write("${dist}/ten.json" "{\n"
        "    \"version\": \"${version}\",\n"
        "    \"description\": \"${TEN_SUMMARY}\",\n"
        "    \"homepage\": ${homepage_json},\n"
        "    \"license\": \"${license}\",\n"
        "    \"architecture\": {\n${scoop_arch}\n    },\n"
        "    \"bin\": \"ten.exe\",\n"
        "    \"checkver\": {\n"
        "        \"url\": ${checkver_json},\n"
        "        \"regex\": \"^([\\\\d.]+)\"\n"
        "    },\n"
        "    \"autoupdate\": {\n"
        "        \"architecture\": {\n${scoop_auto}\n        },\n"
        "        \"hash\": {\n"
        "            \"url\": ${next_sums_json}\n"
        "        }\n"
        "    }\n"
        "}\n")
    foreach(name ${ten_winget_id}.yaml ${ten_winget_id}.locale.en-US.yaml ${ten_winget_id}.installer.yaml)
        ten_artefact("${dist}/${name}" winget -)
    endforeach()
    ten_artefact("${dist}/ten.json" scoop -)
endfunction()
