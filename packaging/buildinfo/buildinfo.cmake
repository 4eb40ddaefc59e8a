# The release's build record, ten-<version>.buildinfo: what the bytes were
# made from (the commit, the source tarball, SOURCE_DATE_EPOCH) and the exact
# Debian package of every tool and library that shaped them, so that a
# rebuilder can install the same and compare. tenrelease.record writes it,
# a deb-buildinfo(5) file (its head says what it holds); here the release
# finds the packages of the tools that it names.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../notices/notices.cmake")

# `file` itself where it is a path, else the program of that name on PATH.
function(_ten_buildinfo_path file out)
    if(NOT IS_ABSOLUTE "${file}")
        unset(path) # a caller's `path` would stop find_program from looking
        find_program(path "${file}" NO_CACHE)
        if(NOT path)
            message(FATAL_ERROR "${file}, which the release runs, is not on PATH")
        endif()
        set(file "${path}")
    endif()
    set(${out} "${file}" PARENT_SCOPE)
endfunction()

# ten_tool_packages(<out> <file>...): the packages that hold these files
# (absolute paths, or programs found on PATH).
function(ten_tool_packages out)
    set(files "")
    foreach(f ${ARGN})
        _ten_buildinfo_path("${f}" f)
        # A compiler's or linker's name is often a link that one package
        # owns to a file of another: both shape the bytes.
        file(REAL_PATH "${f}" real)
        list(APPEND files "${f}" "${real}")
    endforeach()
    ten_packages_of(found ${files})
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# ten_library_packages(<out> <program>...): the packages that these
# programs' shared libraries come from, such as the compression libraries of
# dpkg-deb and rpmbuild.
function(ten_library_packages out)
    set(libraries "")
    foreach(program ${ARGN})
        _ten_buildinfo_path("${program}" path)
        # What the program links, not what the environment preloads (faketime).
        ten_capture(linked "${CMAKE_COMMAND}" -E env --unset=LD_PRELOAD ldd "${path}")
        string(REGEX MATCHALL "=> (/[^ ]+)" found "${linked}")
        list(TRANSFORM found REPLACE "^=> " "")
        list(APPEND libraries ${found})
    endforeach()
    list(REMOVE_DUPLICATES libraries)
    ten_tool_packages(found ${libraries})
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# ten_build_tools(<build> <out>): the programs that made one target's
# program: its compiler, the compiler proper, the assembler and linker that
# the compiler runs, and strip.
function(ten_build_tools build out)
    # A toolchain file's compiler is recorded where CMake keeps what it found
    # of the compiler, not in the cache.
    file(GLOB found "${build}/CMakeFiles/*/CMakeCXXCompiler.cmake")
    file(STRINGS "${found}" compiler REGEX "^set\\(CMAKE_CXX_COMPILER ")
    file(STRINGS "${build}/CMakeCache.txt" strip REGEX "^CMAKE_STRIP:")
    if(NOT compiler MATCHES "\"(.+)\"" OR NOT strip)
        message(FATAL_ERROR "${build}: no compiler or strip found in its configuration")
    endif()
    set(compiler "${CMAKE_MATCH_1}")
    string(REGEX REPLACE "^[^=]*=" "" strip "${strip}")
    set(tools "${compiler}" "${strip}")
    file(STRINGS "${found}" id REGEX "^set\\(CMAKE_CXX_COMPILER_ID ")
    file(READ "${build}/CMakeFiles/ten.dir/link.txt" link)
    if(id MATCHES "\"Clang\"")
        # clang compiles in its own process, and its driver picks the
        # linker: the one that the link would run, as -### shows it.
        separate_arguments(link UNIX_COMMAND "${link}")
        execute_process(COMMAND ${link} "-###" WORKING_DIRECTORY "${build}" RESULT_VARIABLE status
            OUTPUT_QUIET ERROR_VARIABLE said)
        string(REGEX MATCH "\n \"(/[^\"]+)\"[^\n]*\n?$" last "${said}")
        if(NOT status STREQUAL "0" OR NOT last)
            message(FATAL_ERROR "${build}: cannot tell which linker ${compiler} runs:\n${said}")
        endif()
        list(APPEND tools "${CMAKE_MATCH_1}")
    else()
        # GCC runs the linker that -fuse-ld names, ld.<name>.
        set(ld ld)
        if(link MATCHES "-fuse-ld=([^ ]+)")
            set(ld "ld.${CMAKE_MATCH_1}")
        endif()
        foreach(part cc1plus collect2 as ${ld})
            ten_capture(path "${compiler}" -print-prog-name=${part})
            list(APPEND tools "${path}")
        endforeach()
    endif()
    set(${out} "${tools}" PARENT_SCOPE)
endfunction()

# ten_buildinfo(<out> COMMIT <commit> SOURCE_TARBALL <file>
#               ARTEFACTS <name in dist/>... PACKAGES <package>...):
# writes the record of these artefacts, as the list has them, and of these
# packages: tenrelease.record writes it, as it reads it.
function(ten_buildinfo out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMMIT;SOURCE_TARBALL" "ARTEFACTS;PACKAGES")
    set(options "")
    foreach(name ${arg_ARTEFACTS})
        ten_artefact_extra_of("${name}" KIND kind)
        ten_artefact_extra_of("${name}" TARGET target)
        list(APPEND options --artefact "${name}" ${kind} ${target})
    endforeach()
    foreach(package ${arg_PACKAGES})
        list(APPEND options --package ${package})
    endforeach()
    if(arg_COMMIT)
        list(APPEND options --commit ${arg_COMMIT})
    endif()
    ten_python_environment()
    ten_run(python3 -m tenrelease.record write --out "${out}" --dist "${dist}" --version ${version} --epoch ${epoch}
        --source-tarball "${arg_SOURCE_TARBALL}" ${options})
endfunction()
