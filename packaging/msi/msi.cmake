# A Windows Installer package of one Windows target, made with msitools'
# wixl from ten.wxs.in beside this file: installed per machine into
# Program Files\ten, with that directory on the system PATH, an Apps &
# Features entry, and a major upgrade from any older version.
#
# The bytes depend on the commit and the toolchain alone: every GUID is a
# name-based UUID of the project's own namespace, the package code one of
# the version, the architecture and the files; the files carry the release's
# time; and wixl and msibuild run at a frozen SOURCE_DATE_EPOCH, from which
# they take the summary's Created and Last Saved.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../authenticode/authenticode.cmake")

set(ten_msi_templates "${CMAKE_CURRENT_LIST_DIR}")
# The namespace of ten's name-based UUIDs. Never change it: the upgrade code
# made from it is what lets a newer MSI replace an older one.
set(ten_msi_namespace 5b0e5c9a-2f4e-5b8a-9d51-7e0c3f8a1d20)

function(_ten_uuid name out)
    string(UUID uuid NAMESPACE ${ten_msi_namespace} NAME "${name}" TYPE SHA1 UPPER)
    set(${out} "${uuid}" PARENT_SCOPE)
endfunction()

# ten_msi(<target> PROGRAM <file> NOTICES <file> ARCH <processor> OUT <var>): writes
# dist/ten-<version>-<processor>.msi, where processor is x86_64 or i686, and
# sets <out> to its name, <out>_PRODUCT_CODE and <out>_UPGRADE_CODE.
function(ten_msi target)
    ten_package_arguments(${ARGN})
    set(processor ${arch})
    if(processor STREQUAL "x86_64")
        set(ARCH x64)
        set(PROGRAM_FILES ProgramFiles64Folder)
        set(WIN64 yes)
        set(template "x64;1033")
    else()
        set(ARCH x86)
        set(PROGRAM_FILES ProgramFilesFolder)
        set(WIN64 no)
        set(template "Intel;1033")
    endif()
    set(top "${work}/msi/${processor}")
    set(STAGE "${top}/stage")
    file(MAKE_DIRECTORY "${STAGE}")
    # What packaging/common/contents.txt says an MSI installs: the program as
    # one component, the rest as another, each keyed by its first file.
    ten_contents(msi contents PROGRAM "${program}" NOTICES "${notices}")
    ten_contents_place("${contents}" "${STAGE}")
    normalise("${STAGE}" "${STAGE}/ten.exe")
    set(PROGRAM_FILES_XML "")
    set(DOCUMENT_FILES_XML "")
    set(files "")
    foreach(item ${contents})
        ten_contents_item("${item}")
        set(name "${item_path}")
        list(APPEND files "${name}")
        string(REPLACE "-" "_" id "${name}")
        if(item_role STREQUAL "program")
            set(list PROGRAM_FILES_XML)
        else()
            set(list DOCUMENT_FILES_XML)
        endif()
        set(key "")
        if("${${list}}" STREQUAL "")
            set(key " KeyPath=\"yes\"")
        else()
            string(APPEND ${list} "\n")
        endif()
        string(APPEND ${list} "            <File Id=\"${id}\" Name=\"${name}\" Source=\"stage/${name}\"${key}/>")
    endforeach()

    set(VERSION ${version})
    set(DESCRIPTION "${TEN_SUMMARY}")
    ten_xml_escape("${TEN_VENDOR}" VENDOR)
    release_info_url(url)
    ten_xml_escape("${url}" URL)
    _ten_uuid("upgrade ${processor}" UPGRADE_CODE)
    _ten_uuid("product ${version} ${processor}" PRODUCT_CODE)
    _ten_uuid("component Program ${processor}" PROGRAM_GUID)
    _ten_uuid("component Documents ${processor}" DOCUMENTS_GUID)
    set(contents "")
    foreach(f ${files})
        file(SHA256 "${STAGE}/${f}" sum)
        string(APPEND contents " ${f}=${sum}")
    endforeach()
    _ten_uuid("package ${version} ${processor}${contents}" package_code)
    set(STAGE stage)
    ten_configure("${ten_msi_templates}/ten.wxs.in" "${top}/ten.wxs")

    # Frozen at the release's time, in UTC: the summary records local time.
    string(TIMESTAMP frozen "%Y-%m-%d %H:%M:%S" UTC)
    # wixl takes its files by paths relative to where it runs.
    set(at "${CMAKE_COMMAND}" -E chdir "${top}" "${CMAKE_COMMAND}" -E env TZ=UTC faketime -f "${frozen}")
    set(name "ten-${version}-${processor}.msi")
    set(msi "${top}/${name}")
    file(REMOVE "${msi}")
    ten_run(${at} wixl --arch ${ARCH} --output "${msi}" ten.wxs)
    # The PATH entry: set on install (=), removed on uninstall (-), for the
    # system (*); put first ([INSTALLDIR];[~]), since appending left a stray
    # separator behind on uninstall. Then the package code that wixl does
    # not take from the source.
    # (Not through ten_run(), whose list would split the template at its ";".)
    execute_process(COMMAND ${at} msibuild "${msi}" -i "${ten_msi_templates}/Environment.idt"
            -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('RemoveEnvironmentStrings', 3300)"
            -q "INSERT INTO InstallExecuteSequence (Action, Sequence) VALUES ('WriteEnvironmentStrings', 5200)"
            -s "ten ${version}" "${TEN_VENDOR}" "${template}" "{${package_code}}"
        RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "msibuild ${msi}: ${status} ${err}")
    endif()
    ten_authenticode("${msi}" "${TEN_SIGNATURES_FROM}/${name}")
    file(COPY "${msi}" DESTINATION "${dist}")
    ten_signed_as("${msi}" authenticode-signed signature)
    ten_artefact("${dist}/${name}" msi ${target} ${signature})
    set(${out} "${name}" PARENT_SCOPE)
    set(${out}_PRODUCT_CODE "${PRODUCT_CODE}" PARENT_SCOPE)
    set(${out}_UPGRADE_CODE "${UPGRADE_CODE}" PARENT_SCOPE)
endfunction()
