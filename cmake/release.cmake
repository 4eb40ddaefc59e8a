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
set(templates "${root}/packaging/deb")
if(NOT TEN_MAINTAINER)
    set(TEN_MAINTAINER "ten authors <ten@example.org>")
endif()

# name in the archive's file name, preset, Debian architecture (- for none)
set(targets
    "x86_64-linux-gnu release -"
    "x86_64-linux-musl musl amd64"
    "aarch64-linux-gnu aarch64 arm64"
    "arm-linux-gnueabihf armhf armhf"
    "i686-linux-gnu i686 i386"
    "riscv64-linux-gnu riscv64 riscv64"
    "s390x-linux-gnu s390x s390x"
    "x86_64-windows mingw -")

# Runs a command in the root, and fails with what it said unless it succeeds.
function(capture var)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${root}" RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status STREQUAL "0")
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command}: ${status}\n${out}\n${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

# The same, for a command whose output is not needed.
function(run)
    capture(ignored ${ARGN})
endfunction()

# Every file and directory below `dir` gets the release's time.
function(stamp dir)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${dir}/*")
    run(touch -h -d "@${epoch}" "${dir}" ${entries})
endfunction()

# ... and a mode that no umask decides: 755 for directories and the programs
# named after `dir`, 644 for every other file.
function(normalise dir)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${dir}/*")
    foreach(entry "${dir}" ${entries})
        if(IS_DIRECTORY "${entry}" OR entry IN_LIST ARGN)
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
        else()
            file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
        endif()
    endforeach()
    stamp("${dir}")
endfunction()

# A .tar.gz of directory `top` below `parent`, the same whatever the file
# system's order, the user and the umask.
function(tar_gz parent top out)
    execute_process(
        COMMAND tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
                --mtime=@${epoch} --mode=u=rwX,go=rX --file=- "${top}"
        COMMAND gzip -9 --no-name
        WORKING_DIRECTORY "${parent}" OUTPUT_FILE "${out}" RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL "0;0")
        message(FATAL_ERROR "tar | gzip of ${top}: ${statuses}")
    endif()
endfunction()

function(gzip_file in out)
    execute_process(COMMAND gzip -9 --no-name --stdout "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "gzip ${in}: ${status}")
    endif()
endfunction()

# --- what is released, and when ---------------------------------------------
file(READ "${root}/CMakeLists.txt" top_list)
if(NOT top_list MATCHES "project\\(ten[^)]*VERSION ([0-9]+\\.[0-9]+\\.[0-9]+)")
    message(FATAL_ERROR "no version in the project() of CMakeLists.txt")
endif()
set(version ${CMAKE_MATCH_1})
set(deb_version ${version}-1)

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
# What every package's templates say alike.
set(MAINTAINER "${TEN_MAINTAINER}")
set(DEB_VERSION ${deb_version})
set(VERSION ${version})
# Debian's changelog dates are RFC 5322's, in English.
set(days Sun Mon Tue Wed Thu Fri Sat)
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
string(TIMESTAMP day "%w" UTC)
string(TIMESTAMP month "%m" UTC)
math(EXPR month "${month} - 1")
list(GET days ${day} day)
list(GET months ${month} month)
string(TIMESTAMP DATE "${day}, %d ${month} %Y %H:%M:%S +0000" UTC) # SOURCE_DATE_EPOCH's
# Every package's compressed manual page and changelogs, the same in each.
gzip_file("${root}/docs/ten.1" "${work}/ten.1.gz")
gzip_file("${root}/CHANGELOG.md" "${work}/changelog.gz")
configure_file("${templates}/changelog.in" "${work}/changelog.Debian" @ONLY)
gzip_file("${work}/changelog.Debian" "${work}/changelog.Debian.gz")

foreach(entry ${targets})
    separate_arguments(entry UNIX_COMMAND "${entry}")
    list(GET entry 0 target)
    list(GET entry 1 preset)
    list(GET entry 2 deb_arch)
    set(build "${work}/${target}")

    run("${CMAKE_COMMAND}" --preset ${preset} -S "${root}" -B "${build}" --fresh -DBUILD_TESTING=OFF)
    run("${CMAKE_COMMAND}" --build "${build}")
    run("${CMAKE_COMMAND}" --install "${build}" --prefix "${build}/stage" --strip)
    file(GLOB program "${build}/stage/bin/ten*")
    get_filename_component(program_name "${program}" NAME)
    # Installing stripped leaves the compiler's identification, which no one
    # running the program needs.
    file(STRINGS "${build}/CMakeCache.txt" strip REGEX "^CMAKE_STRIP:")
    string(REGEX REPLACE "^[^=]*=" "" strip "${strip}")
    run("${strip}" --remove-section=.comment "${program}")

    set(top "ten-${version}-${target}")
    set(archive "${work}/archive/${top}")
    file(MAKE_DIRECTORY "${archive}")
    file(COPY ${program} "${root}/docs/ten.1" "${root}/README.md" "${root}/LICENSE"
        "${root}/CHANGELOG.md" DESTINATION "${archive}")
    normalise("${archive}" "${archive}/${program_name}")
    if(target MATCHES "windows")
        file(GLOB members RELATIVE "${work}/archive" "${archive}/*")
        run("${CMAKE_COMMAND}" -E chdir "${work}/archive"
            zip --quiet -X -9 "${dist}/${top}.zip" ${members})
        message(STATUS "dist/${top}.zip")
    else()
        tar_gz("${work}/archive" "${top}" "${dist}/${top}.tar.gz")
        message(STATUS "dist/${top}.tar.gz")
    endif()

    if(deb_arch STREQUAL "-")
        continue()
    endif()
    # The package's own tree, then its control files.
    set(deb "${work}/deb/${deb_arch}")
    set(doc "${deb}/usr/share/doc/ten")
    file(MAKE_DIRECTORY "${deb}/DEBIAN" "${deb}/usr/bin" "${deb}/usr/share/man/man1" "${doc}"
        "${deb}/usr/share/lintian/overrides")
    file(COPY ${program} DESTINATION "${deb}/usr/bin")
    file(COPY "${work}/ten.1.gz" DESTINATION "${deb}/usr/share/man/man1")
    file(COPY "${work}/changelog.gz" "${work}/changelog.Debian.gz" DESTINATION "${doc}")

    capture(header readelf -h "${program}")
    if(header MATCHES "Type: +DYN")
        set(LINKAGE "a static PIE (statically linked, position independent)")
        set(linkage static-pie)
    else()
        set(LINKAGE "fully statically linked")
        set(linkage static)
    endif()
    if(target MATCHES "musl")
        set(LIBC musl)
        set(LIBC_LICENSE "the C library musl (Expat)")
    else()
        set(LIBC "the GNU C Library")
        set(LIBC_LICENSE "the GNU C Library (LGPL-2.1+)")
    endif()
    set(DEB_ARCH ${deb_arch})
    configure_file("${templates}/copyright.in" "${doc}/copyright" @ONLY)
    file(READ "${templates}/lintian-overrides" overrides)
    file(READ "${templates}/lintian-overrides.${linkage}" more)
    file(WRITE "${deb}/usr/share/lintian/overrides/ten" "${overrides}${more}")

    # Installed-Size counts each file in whole KiB, as dpkg-gencontrol does.
    file(GLOB_RECURSE payload RELATIVE "${deb}" "${deb}/usr/*")
    set(kib 0)
    set(md5sums "")
    foreach(f ${payload})
        file(SIZE "${deb}/${f}" size)
        math(EXPR kib "${kib} + (${size} + 1023) / 1024")
        file(MD5 "${deb}/${f}" md5)
        string(APPEND md5sums "${md5}  ${f}\n")
    endforeach()
    set(INSTALLED_SIZE ${kib})
    configure_file("${templates}/control.in" "${deb}/DEBIAN/control" @ONLY)
    file(WRITE "${deb}/DEBIAN/md5sums" "${md5sums}")
    normalise("${deb}" "${deb}/usr/bin/ten")
    set(package "ten_${deb_version}_${deb_arch}.deb")
    run(dpkg-deb --root-owner-group -Zxz --build "${deb}" "${dist}/${package}")
    message(STATUS "dist/${package}")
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
