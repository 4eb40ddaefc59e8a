# The release's build record, ten-<version>.buildinfo: what the bytes were
# made from (the commit, the source tarball, SOURCE_DATE_EPOCH) and the exact
# Debian package of every tool and library that shaped them, so that a
# rebuilder can install the same and compare. It is a deb-buildinfo(5)
# file, with every field that format requires (the artefacts' checksums
# among them, the binary package ten, and the Debian architectures of its
# .debs), so that the tools that read .buildinfo files read it, and a few
# of its own besides (Git-Commit, Release-Options, Source-Tarball,
# Source-Date-Epoch, Artefacts).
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
# packages. Its Artefacts field is Debian's Checksums-Sha256 with the list's
# kind and target after each name: what publishing reads to know a file.
function(ten_buildinfo out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "COMMIT;SOURCE_TARBALL" "ARTEFACTS;PACKAGES")
    set(commit "${arg_COMMIT}")
    set(source_tarball "${arg_SOURCE_TARBALL}")
    set(packages ${arg_PACKAGES})
    set(artefacts "")
    set(md5 "")
    set(sha1 "")
    set(sha256 "")
    set(architectures "")
    set(names ${arg_ARTEFACTS})
    list(SORT names)
    foreach(name ${names})
        file(SHA256 "${dist}/${name}" sum)
        file(SIZE "${dist}/${name}" size)
        ten_artefact_extra_of("${name}" KIND kind)
        ten_artefact_extra_of("${name}" TARGET target)
        string(APPEND artefacts "\n ${sum} ${size} ${name} ${kind} ${target}")
        file(MD5 "${dist}/${name}" md5_sum)
        file(SHA1 "${dist}/${name}" sha1_sum)
        string(APPEND md5 "\n ${md5_sum} ${size} ${name}")
        string(APPEND sha1 "\n ${sha1_sum} ${size} ${name}")
        string(APPEND sha256 "\n ${sum} ${size} ${name}")
        if(kind STREQUAL "deb" AND name MATCHES "_([a-z0-9]+)\\.deb$")
            list(APPEND architectures ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(SORT architectures)
    list(JOIN architectures " " architectures)
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    ten_capture(depends dpkg-query -W "-f=\${binary:Package} (= \${Version})\n" ${packages})
    string(REPLACE "\n" ";" depends "${depends}")
    list(SORT depends)
    list(JOIN depends ",\n " depends)
    set(depends "\n ${depends}")
    ten_capture(build_arch dpkg --print-architecture)
    file(SHA256 "${source_tarball}" source_sum)
    get_filename_component(source_name "${source_tarball}" NAME)
    set(commit_line "")
    if(commit)
        set(commit_line "Git-Commit: ${commit}\n")
    endif()
    # The options that shape the bytes, for a rebuild to give the same.
    set(options "")
    foreach(option TEN_RELEASE_URL TEN_IMAGE TEN_MAINTAINER)
        if(DEFINED ${option} AND NOT "${${option}}" STREQUAL "")
            string(APPEND options " -D${option}=\"${${option}}\"")
        endif()
    endforeach()
    if(options)
        string(APPEND commit_line "Release-Options:${options}\n")
    endif()
    # What the release sets of the environment that its tools read; it
    # clears the rest (scripts/release.cmake).
    set(environment "")
    foreach(variable DPKG_DEB_THREADS_MAX LC_ALL PATH SOURCE_DATE_EPOCH TZ)
        string(APPEND environment "\n ${variable}=\"$ENV{${variable}}\"")
    endforeach()
    file(WRITE "${out}" "Format: 1.0\nSource: ten\nBinary: ten\nArchitecture: source ${architectures}\n"
        "Version: ${version}\nChecksums-Md5:${md5}\nChecksums-Sha1:${sha1}\nChecksums-Sha256:${sha256}\n"
        "${commit_line}Source-Tarball: ${source_name}\nSource-Tarball-SHA256: ${source_sum}\n"
        "Source-Date-Epoch: ${epoch}\nBuild-Architecture: ${build_arch}\nArtefacts:${artefacts}\n"
        "Installed-Build-Depends:${depends}\nEnvironment:${environment}\n")
endfunction()
