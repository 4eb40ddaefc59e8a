# A CycloneDX 1.6 bill of materials of one target's program,
# dist/ten-<version>-<target>.cdx.json: the program with its SHA-256 and
# SHA-512; each component statically linked into it, from the same lookups
# as its notices and its packages' fields (packaging/notices/notices.cmake), with
# its Debian package, version, purl, SPDX licence and the Debian source it
# came from; the archive and packages that carry the program; the
# dependency graph, complete; the tools; SOURCE_DATE_EPOCH as its time; and
# a serial number made from the rest, so that the same bytes come back.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../notices/notices.cmake")

# The namespace of the serial numbers' name-based UUIDs.
set(ten_sbom_namespace 0c6f4f7e-8d8a-5f37-9c1e-2b7a3d9e6f10)


# CycloneDX's licences of an SPDX expression: an id alone, or the expression.
function(_ten_json_licenses expression out)
    # A LicenseRef is no id of SPDX's list, which CycloneDX's "id" takes.
    if(expression MATCHES " " OR expression MATCHES "^LicenseRef-")
        set(${out} "[ { \"expression\": \"${expression}\" } ]" PARENT_SCOPE)
    else()
        set(${out} "[ { \"license\": { \"id\": \"${expression}\" } } ]" PARENT_SCOPE)
    endif()
endfunction()

function(_ten_json_hashes file indent out)
    file(SHA256 "${file}" sha256)
    file(SHA512 "${file}" sha512)
    string(CONCAT text "[\n${indent}  { \"alg\": \"SHA-256\", \"content\": \"${sha256}\" },\n"
        "${indent}  { \"alg\": \"SHA-512\", \"content\": \"${sha512}\" }\n${indent}]")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A tool that made the release, by its Debian package.
function(_ten_json_tool package out)
    ten_package(${package} p)
    set(${out} "      { \"type\": \"application\", \"name\": \"${p_NAME}\", \"version\": \"${p_VERSION}\", \"purl\": \"${p_PURL}\" }"
        PARENT_SCOPE)
endfunction()

# ten_sbom(<target> PROGRAM <program> COMPONENTS <package>...
#          TOOLS <package>... CARRIERS <file>...): TOOLS are the Debian
# packages of the compiler and of CMake; CARRIERS, the files that hold the
# program.
function(ten_sbom target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" PROGRAM "COMPONENTS;TOOLS;CARRIERS")
    set(program "${arg_PROGRAM}")
    set(components ${arg_COMPONENTS})
    set(tools ${arg_TOOLS})
    get_filename_component(program_name "${program}" NAME)
    set(libraries "")
    set(refs "")
    set(graph "")
    foreach(package ${components})
        ten_component(${package} c)
        ten_json_string("${c_WHAT}" what)
        _ten_json_licenses("${c_LICENSE}" licenses)
        list(APPEND libraries "    {
      \"type\": \"library\",
      \"bom-ref\": \"${c_PURL}\",
      \"name\": \"${c_NAME}\",
      \"version\": \"${c_VERSION}\",
      \"description\": ${what},
      \"scope\": \"required\",
      \"licenses\": ${licenses},
      \"purl\": \"${c_PURL}\",
      \"pedigree\": { \"ancestors\": [ { \"type\": \"library\", \"name\": \"${c_SOURCE}\", \"version\": \"${c_SOURCE_VERSION}\", \"purl\": \"${c_SOURCE_PURL}\" } ] },
      \"properties\": [ { \"name\": \"ten:linkage\", \"value\": \"statically linked into ${program_name}\" } ]
    }")
        list(APPEND refs "\"${c_PURL}\"")
        list(APPEND graph "    { \"ref\": \"${c_PURL}\", \"dependsOn\": [] }")
    endforeach()
    # What a Windows program imports from the system at run time: named,
    # outside the release, and of unknown make-up.
    execute_process(COMMAND objdump -p "${program}" OUTPUT_VARIABLE headers ERROR_QUIET)
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
    set(system_refs "")
    foreach(dll ${dlls})
        string(REGEX REPLACE "^DLL Name: " "" dll "${dll}")
        list(APPEND libraries "    {
      \"type\": \"library\",
      \"bom-ref\": \"system:${dll}\",
      \"name\": \"${dll}\",
      \"description\": \"a library of Windows, which ${program_name} imports when it starts: not part of this release\",
      \"scope\": \"required\",
      \"properties\": [ { \"name\": \"ten:linkage\", \"value\": \"imported at run time from the system\" } ]
    }")
        list(APPEND refs "\"system:${dll}\"")
        list(APPEND system_refs "\"system:${dll}\"")
        list(APPEND graph "    { \"ref\": \"system:${dll}\" }")
    endforeach()
    list(JOIN refs ", " program_needs)
    set(graph "    { \"ref\": \"ten\", \"dependsOn\": [ ${program_needs} ] };${graph}")
    # ten's own dependencies are known in full; the system's libraries' are not.
    set(compositions "{ \"aggregate\": \"complete\", \"assemblies\": [ \"ten\" ], \"dependencies\": [ \"ten\" ] }")
    if(system_refs)
        list(JOIN system_refs ", " system_refs)
        string(APPEND compositions ",\n    { \"aggregate\": \"unknown\", \"assemblies\": [ ${system_refs} ], \"dependencies\": [ ${system_refs} ] }")
    endif()

    set(carriers "")
    foreach(file ${arg_CARRIERS})
        get_filename_component(name "${file}" NAME)
        _ten_json_hashes("${file}" "      " hashes)
        list(APPEND carriers "    {
      \"type\": \"file\",
      \"bom-ref\": \"${name}\",
      \"name\": \"${name}\",
      \"version\": \"${version}\",
      \"hashes\": ${hashes},
      \"properties\": [ { \"name\": \"bsi:component:filename\", \"value\": \"${name}\" } ]
    }")
        list(APPEND graph "    { \"ref\": \"${name}\", \"dependsOn\": [ \"ten\" ] }")
    endforeach()

    set(tool_entries "")
    foreach(package ${tools})
        _ten_json_tool(${package} entry)
        list(APPEND tool_entries "${entry}")
    endforeach()
    list(JOIN tool_entries ",\n" tool_entries)
    list(JOIN libraries ",\n" libraries)
    list(JOIN carriers ",\n" carriers)
    list(JOIN graph ",\n" graph)
    set(all_components "${libraries}")
    if(carriers)
        string(APPEND all_components ",\n${carriers}")
    endif()

    string(TIMESTAMP timestamp "%Y-%m-%dT%H:%M:%SZ" UTC)
    ten_json_string("${TEN_MAINTAINER}" supplier)
    _ten_json_hashes("${program}" "      " program_hashes)
    set(body "  \"version\": 1,
  \"metadata\": {
    \"timestamp\": \"${timestamp}\",
    \"lifecycles\": [ { \"phase\": \"build\" } ],
    \"tools\": { \"components\": [
${tool_entries}
    ] },
    \"authors\": [ { \"name\": ${supplier} } ],
    \"supplier\": { \"name\": ${supplier} },
    \"component\": {
      \"type\": \"application\",
      \"bom-ref\": \"ten\",
      \"name\": \"ten\",
      \"version\": \"${version}\",
      \"description\": \"${TEN_SUMMARY} (${target})\",
      \"licenses\": [ { \"license\": { \"id\": \"MIT\" } } ],
      \"purl\": \"pkg:generic/ten@${version}\",
      \"hashes\": ${program_hashes},
      \"properties\": [ { \"name\": \"bsi:component:filename\", \"value\": \"${program_name}\" } ]
    }
  },
  \"components\": [
${all_components}
  ],
  \"dependencies\": [
${graph}
  ],
  \"compositions\": [
    ${compositions}
  ]
}
")
    string(SHA256 digest "${body}")
    string(UUID serial NAMESPACE ${ten_sbom_namespace} NAME "${digest}" TYPE SHA1)
    set(out "ten-${version}-${target}.cdx.json")
    ten_json_write("${dist}/${out}" "{
  \"\$schema\": \"http://cyclonedx.org/schema/bom-1.6.schema.json\",
  \"bomFormat\": \"CycloneDX\",
  \"specVersion\": \"1.6\",
  \"serialNumber\": \"urn:uuid:${serial}\",
${body}")
    ten_artefact("${dist}/${out}" sbom ${target})
endfunction()
