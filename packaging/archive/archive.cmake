# A release archive of one target: what packaging/common/contents.txt says
# an archive holds (the program, its manual page, README, LICENSE, the
# notices of the code linked into the program, and CHANGELOG) under
# ten-<version>-<target>/, as a .zip for Windows and a .tar.gz for the rest.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")

# ten_archive(<target> PROGRAM <file> NOTICES <file> OUT <var>): writes
# dist/ten-<version>-<target>.{tar.gz,zip}, and sets <out> to its path.
function(ten_archive target)
    ten_package_arguments(${ARGN})
    get_filename_component(program_name "${program}" NAME)
    set(top "ten-${version}-${target}")
    set(archive "${work}/archive/${top}")
    file(MAKE_DIRECTORY "${archive}")
    ten_contents(archive contents PROGRAM "${program}" NOTICES "${notices}")
    ten_contents_place("${contents}" "${archive}")
    normalise("${archive}" "${archive}/${program_name}")
    ten_release_target(${target} t)
    if(t_OS STREQUAL "windows")
        file(GLOB members RELATIVE "${work}/archive" "${archive}/*")
        ten_run("${CMAKE_COMMAND}" -E chdir "${work}/archive"
            zip --quiet -X -9 "${dist}/${top}.zip" ${members})
        ten_artefact("${dist}/${top}.zip" archive ${target})
        set(${out} "${dist}/${top}.zip" PARENT_SCOPE)
    else()
        tar_gz("${work}/archive" "${top}" "${dist}/${top}.tar.gz")
        ten_artefact("${dist}/${top}.tar.gz" archive ${target})
        set(${out} "${dist}/${top}.tar.gz" PARENT_SCOPE)
    endif()
endfunction()
