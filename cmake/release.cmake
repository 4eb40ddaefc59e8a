# Builds every release target, stripped, and writes dist/: the source
# tarball, an archive of each target, a Debian package of each Linux
# architecture, and SHA256SUMS over them.
#
#   cmake -P cmake/release.cmake     (from the root of a clean clone)
#   cmake -DTEN_MAINTAINER="Name <address>" -P cmake/release.cmake
#
# The same tree gives the same bytes wherever, whenever and by whomever it
# is built: every time is SOURCE_DATE_EPOCH (the last commit's, or in an
# unpacked source tarball its files' own), archives hold sorted names with
# fixed owners and modes, and the environment's compiler flags are left out.
cmake_minimum_required(VERSION 3.20)

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${root}/build/dist")
set(dist "${root}/dist")
list(APPEND CMAKE_MODULE_PATH "${root}/cmake")
if(NOT TEN_MAINTAINER)
    set(TEN_MAINTAINER "ten authors <ten@example.org>")
endif()

# Each target: its name in the archive's file name, its preset, and its
# Debian and RPM architectures (- for none).
set(targets
    "x86_64-linux-musl      musl          amd64    x86_64"
    "aarch64-linux-musl     aarch64-musl  arm64    aarch64"
    "arm-linux-musleabi     armel-musl    armel    -"
    "arm-linux-musleabihf   armhf-musl    armhf    armv7hl"
    "i686-linux-musl        i686-musl     i386     i686"
    "mips64el-linux-musl    mips64el-musl mips64el -"
    "powerpc64le-linux-musl ppc64el-musl  ppc64el  ppc64le"
    "s390x-linux-musl       s390x-musl    s390x    s390x"
    "riscv64-linux-gnu      riscv64       riscv64  riscv64"
    "x86_64-windows         mingw         -        -")

include(TenRelease)
include("${root}/packaging/notices.cmake")
include("${root}/packaging/archive/archive.cmake")
include("${root}/packaging/deb/deb.cmake")
include("${root}/packaging/rpm/rpm.cmake")

# Builds a target's preset in its own tree, installs it stripped, and sets
# `out` to the program and `out_map` to the linker's map of what it holds.
function(build_target target preset out)
    set(build "${work}/${target}")
    run("${CMAKE_COMMAND}" --preset ${preset} -S "${root}" -B "${build}" --fresh
        -DBUILD_TESTING=OFF -DTEN_LINK_MAP=ON)
    run("${CMAKE_COMMAND}" --build "${build}")
    run("${CMAKE_COMMAND}" --install "${build}" --prefix "${build}/stage" --strip)
    file(GLOB program "${build}/stage/bin/ten*")
    file(GLOB map "${build}/ten*.map")
    list(LENGTH program programs)
    list(LENGTH map maps)
    if(NOT programs EQUAL 1 OR NOT maps EQUAL 1)
        message(FATAL_ERROR "${target}: expected one program in ${build}/stage/bin and one linker "
            "map in ${build}, found: ${program} ${map}")
    endif()
    # Installing stripped leaves the compiler's identification, which no one
    # running the program needs.
    file(STRINGS "${build}/CMakeCache.txt" strip REGEX "^CMAKE_STRIP:")
    string(REGEX REPLACE "^[^=]*=" "" strip "${strip}")
    run("${strip}" --remove-section=.comment "${program}")
    set(${out} "${program}" PARENT_SCOPE)
    set(${out}_map "${map}" PARENT_SCOPE)
endfunction()

# --- what is released, and when ---------------------------------------------
file(READ "${root}/CMakeLists.txt" top_list)
if(NOT top_list MATCHES "project\\(ten[^)]*VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "no version in the project() of CMakeLists.txt")
endif()
set(version ${CMAKE_MATCH_1})

if(EXISTS "${root}/.git")
    capture(files git -c core.quotePath=false ls-files)
    string(REPLACE "\n" ";" files "${files}")
    if(files MATCHES "(^|;)\"")
        message(FATAL_ERROR "git quotes a tracked file's name, which this script cannot follow")
    endif()
    capture(changes git status --porcelain --untracked-files=no)
    if(changes)
        message(WARNING "the tree has uncommitted changes: dist/ will not be the release of its last commit")
    endif()
else()
    # An unpacked source tarball: what it holds, but for what builds make.
    file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
    list(FILTER files EXCLUDE REGEX "^(build|dist)/")
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(EXISTS "${root}/.git")
    capture(epoch git log -1 --format=%ct)
else()
    file(TIMESTAMP "${root}/CMakeLists.txt" epoch "%s" UTC)
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}") # for the linkers, which date Windows programs by it
set(ENV{TZ} UTC)                       # zip records local time
set(ENV{LC_ALL} C)
foreach(variable CFLAGS CXXFLAGS CPPFLAGS LDFLAGS)
    unset(ENV{${variable}})
endforeach()
message(STATUS "ten ${version}, SOURCE_DATE_EPOCH ${epoch}")

file(REMOVE_RECURSE "${work}" "${dist}")
file(MAKE_DIRECTORY "${work}" "${dist}")

# --- the source --------------------------------------------------------------
set(source_top "ten-${version}")
foreach(f ${files})
    get_filename_component(dir "${work}/source/${source_top}/${f}" DIRECTORY)
    file(COPY "${root}/${f}" DESTINATION "${dir}")
endforeach()
stamp("${work}/source/${source_top}") # tar's --mode evens out the umask
tar_gz("${work}/source" "${source_top}" "${dist}/${source_top}.tar.gz")
message(STATUS "dist/${source_top}.tar.gz")

# --- the programs, their archives and packages -------------------------------
foreach(entry ${targets})
    separate_arguments(entry UNIX_COMMAND "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 preset)
    list(GET entry 2 deb_arch)
    list(GET entry 3 rpm_arch)
    build_target(${target} ${preset} program)
    ten_components("${program_map}" components)
    set(notices "${work}/notices/${target}/THIRD-PARTY-NOTICES")
    ten_notices("${components}" "ten-${version}-${target}" "${notices}")
    ten_archive(${target} "${program}" "${notices}")
    if(NOT deb_arch STREQUAL "-")
        ten_deb(${target} "${program}" ${deb_arch} "${components}" "${notices}")
    endif()
    if(NOT rpm_arch STREQUAL "-")
        ten_rpm(${target} "${program}" ${rpm_arch} "${components}" "${notices}")
    endif()
endforeach()

# --- checksums ---------------------------------------------------------------
file(GLOB released RELATIVE "${dist}" "${dist}/*")
set(sums "")
foreach(f ${released})
    file(SHA256 "${dist}/${f}" sum)
    string(APPEND sums "${sum}  ${f}\n")
endforeach()
file(WRITE "${dist}/SHA256SUMS" "${sums}")
message(STATUS "dist/SHA256SUMS")
