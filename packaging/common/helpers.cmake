# Helpers for scripts/release.cmake and the packaging scripts it includes.
# They read `root` (the source tree), `work` (scratch) and `epoch`
# (SOURCE_DATE_EPOCH), which release.cmake sets.
include_guard(GLOBAL)

# ten_run and ten_capture, run in the root.
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenRun.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenJson.cmake")
set(TEN_RUN_DIRECTORY "${root}")

# Every file and directory below `dir` gets the release's time.
function(stamp dir)
    file(GLOB_RECURSE entries LIST_DIRECTORIES true "${dir}/*")
    ten_run(touch -h -d "@${epoch}" "${dir}" ${entries})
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

# ten_tar(<out> <parent> gzip|zstd|none <member>...): a tar of the members
# below `parent`, the same whatever the file system's order, the user and
# the umask; compressed with gzip, with no name or time, or with zstd, on
# one thread (whose frames do not depend on the machine), if asked. Every
# tar of the release is made here.
function(ten_tar out parent compression)
    set(create tar --create --format=gnu --sort=name --owner=0 --group=0 --numeric-owner
        --mtime=@${epoch} --mode=u=rwX,go=rX --file=- ${ARGN})
    set(expected 0)
    set(compress "")
    if(compression STREQUAL "gzip")
        set(compress COMMAND gzip -9 --no-name)
        set(expected "0;0")
    elseif(compression STREQUAL "zstd")
        set(compress COMMAND zstd -19 -T1 -q -c)
        set(expected "0;0")
    elseif(NOT compression STREQUAL "none")
        message(FATAL_ERROR "ten_tar: no compression ${compression} (gzip, zstd or none)")
    endif()
    execute_process(COMMAND ${create} ${compress}
        WORKING_DIRECTORY "${parent}" OUTPUT_FILE "${out}" RESULTS_VARIABLE statuses)
    if(NOT statuses STREQUAL expected)
        message(FATAL_ERROR "tar of ${ARGN} in ${parent}: ${statuses}")
    endif()
endfunction()

# A .tar.gz of directory `top` below `parent`.
function(tar_gz parent top out)
    ten_tar("${out}" "${parent}" gzip "${top}")
endfunction()

# ten_lookup(<out> <key> <pair>...): the value of the "key=value" pair
# whose key is <key>, "" where none is.
function(ten_lookup out key)
    set(${out} "" PARENT_SCOPE)
    foreach(pair ${ARGN})
        if(pair MATCHES "^([^=]+)=(.*)$" AND CMAKE_MATCH_1 STREQUAL key)
            set(${out} "${CMAKE_MATCH_2}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

# ten_package_arguments(<argument>...): in a format's writer or a stage,
# which takes its target or preset and then keyword arguments, reads those
# that they take (PROGRAM, NOTICES, ARCH: the format's name for the architecture,
# LICENCES, COMMIT, OUT, and the lists COMPONENTS and TOOLS) into
# variables of those names in lower case.
macro(ten_package_arguments)
    cmake_parse_arguments(_ten_package "" "PROGRAM;NOTICES;ARCH;LICENCES;COMMIT;OUT" "COMPONENTS;TOOLS" ${ARGN})
    foreach(_ten_key PROGRAM NOTICES ARCH LICENCES COMMIT OUT COMPONENTS TOOLS)
        string(TOLOWER ${_ten_key} _ten_name)
        set(${_ten_name} "${_ten_package_${_ten_key}}")
    endforeach()
endmacro()

# ten_configure(<template> <out>): configure_file(@ONLY), written in place.
# configure_file writes <out>.tmp beside <out> and unlinks it, and on a FUSE
# file system (disorderfs, under reprotest) a file unlinked just after it
# was read lingers as .fuse_hidden*, which a tree that is then listed and
# packed would take in.
function(ten_configure template out)
    file(READ "${template}" text)
    string(CONFIGURE "${text}" text @ONLY)
    file(WRITE "${out}" "${text}")
endfunction()

function(gzip_file in out)
    execute_process(COMMAND gzip -9 --no-name --stdout "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "gzip ${in}: ${status}")
    endif()
endfunction()

# Sets `out` to the manual page, with the release's version and date, and
# `out`_gz to it compressed, as every package installs it; made once a
# release.
function(release_man_page out)
    set(page "${work}/man/ten.1")
    if(NOT EXISTS "${page}.gz")
        set(TEN_VERSION ${version})
        string(TIMESTAMP TEN_DATE "%Y-%m-%d" UTC) # SOURCE_DATE_EPOCH's
        ten_configure("${root}/docs/ten.1.in" "${page}")
        gzip_file("${page}" "${page}.gz")
    endif()
    set(${out} "${page}.gz" PARENT_SCOPE)
    set(${out}_plain "${page}" PARENT_SCOPE)
endfunction()

# Sets `out` to the address that names the project where a package or a
# signature shows one: where the release is published, else a placeholder.
function(release_info_url out)
    if(TEN_RELEASE_URL)
        set(${out} "${TEN_RELEASE_URL}" PARENT_SCOPE)
    else()
        set(${out} "https://ten.invalid/" PARENT_SCOPE)
    endif()
endfunction()

# How `program` is linked, in words for a package's description.
function(linkage_text program out)
    ten_capture(header readelf -h "${program}")
    if(header MATCHES "Type: +DYN")
        set(${out} "a static PIE (statically linked, position independent)" PARENT_SCOPE)
    else()
        set(${out} "fully statically linked" PARENT_SCOPE)
    endif()
endfunction()

# The release's day and month, abbreviated in English as changelogs want
# them, whatever the locale.
function(release_day_month day month)
    set(days Sun Mon Tue Wed Thu Fri Sat)
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    string(TIMESTAMP d "%w" UTC) # SOURCE_DATE_EPOCH's
    string(TIMESTAMP m "%m" UTC)
    math(EXPR m "${m} - 1")
    list(GET days ${d} d)
    list(GET months ${m} m)
    set(${day} ${d} PARENT_SCOPE)
    set(${month} ${m} PARENT_SCOPE)
endfunction()

# Fails unless TEN_RELEASE_URL, where given, is a plain http(s) address
# without a final /: a host, a port, and path segments of letters, digits,
# . _ ~ - and %XX. It is written into XML, JSON, YAML, apt's and dnf's
# files and an Authenticode signature, and nothing else can mean the same
# in all of them.
function(ten_check_release_url)
    if(NOT DEFINED TEN_RELEASE_URL OR TEN_RELEASE_URL STREQUAL "")
        return()
    endif()
    set(segment "([A-Za-z0-9._~-]|%[0-9A-Fa-f][0-9A-Fa-f])+")
    if(NOT TEN_RELEASE_URL MATCHES "^https?://[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?(:[0-9]+)?(/${segment})*$")
        message(FATAL_ERROR "TEN_RELEASE_URL=${TEN_RELEASE_URL} is not a plain http(s) address without a "
            "final /: only a host, a port and path segments of letters, digits, . _ ~ - and %XX")
    endif()
endfunction()

# Fails unless TEN_MAINTAINER is one line, "Name <address>", as Debian's
# and rpm's fields take it.
function(ten_check_maintainer)
    string(REGEX MATCH "[\n\r\t\\\\]" control "${TEN_MAINTAINER}")
    if(control OR NOT TEN_MAINTAINER MATCHES "^[^<>]*[^<> ] <[^<> ]+@[^<> ]+>$")
        message(FATAL_ERROR "TEN_MAINTAINER=${TEN_MAINTAINER} is not one line of the form \"Name <address>\"")
    endif()
endfunction()

# `text` with XML's five special characters escaped, for an attribute.
function(ten_xml_escape text out)
    string(REPLACE "&" "&amp;" text "${text}")
    string(REPLACE "<" "&lt;" text "${text}")
    string(REPLACE ">" "&gt;" text "${text}")
    string(REPLACE "\"" "&quot;" text "${text}")
    string(REPLACE "'" "&apos;" text "${text}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# `text` as a YAML single-quoted scalar.
# ten_python_environment(): puts the release's facts and the options that
# shape the bytes in the environment of the tenrelease commands that take
# them there: a maintainer's name may hold a ";", which a CMake list would
# split on its way to a command's arguments.
function(ten_python_environment)
    foreach(name TEN_MAINTAINER TEN_VENDOR TEN_SUMMARY TEN_RELEASE_URL TEN_IMAGE)
        if(DEFINED ${name})
            set(ENV{${name}} "${${name}}")
        else()
            set(ENV{${name}} "")
        endif()
    endforeach()
endfunction()
