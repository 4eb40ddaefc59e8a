# A CycloneDX 1.6 bill of materials of one target's program,
# dist/ten-<version>-<target>.cdx.json, which tenrelease.sbom writes (its
# head says what it holds), from the same lookups as the program's notices
# and its packages' fields.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../notices/notices.cmake")

# ten_sbom(<target> PROGRAM <program> COMPONENTS <package>...
#          TOOLS <package>... CARRIERS <file>...): TOOLS are the Debian
# packages of the compiler and of CMake; CARRIERS, the files that hold the
# program. tenrelease.sbom writes it, given each component's licence as
# ten_component finds it.
function(ten_sbom target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" PROGRAM "COMPONENTS;TOOLS;CARRIERS")
    set(options "")
    foreach(package ${arg_COMPONENTS})
        ten_component(${package} c)
        list(APPEND options --component "${package}=${c_LICENSE}")
    endforeach()
    foreach(package ${arg_TOOLS})
        list(APPEND options --tool ${package})
    endforeach()
    foreach(file ${arg_CARRIERS})
        list(APPEND options --carrier "${file}")
    endforeach()
    set(out "ten-${version}-${target}.cdx.json")
    ten_python_environment()
    ten_run(python3 -m tenrelease.sbom --out "${dist}/${out}" --target ${target} --version ${version}
        --time ${epoch} --program "${arg_PROGRAM}" ${options})
    ten_artefact("${dist}/${out}" sbom ${target})
endfunction()
