# The list of what a release writes to dist/. Each stage names each file it
# writes, once, with its kind and its target; the release then writes the
# list, as build/dist/artefacts.tsv, for its checks and for
# scripts/compare, so that no one else builds a file's name again:
#
#   name<TAB>kind<TAB>target<TAB>signature
#
# kind: one of tenrelease.record's Kind, the closed set that every reader
#   of the list and the record holds to (python3 -m tenrelease.record
#   --kinds lists them); another fails where it is written
# target: the release name (cmake/targets.txt's release column) of the
#   target whose program it carries, or -; another fails where it is written
# signature: what vouches for it besides SHA256SUMS: openpgp (the RPM's
#   own), authenticode (the Windows program it holds), the name of its
#   detached signature, or -
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenRun.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenTargets.cmake")
get_filename_component(ten_artefacts_root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)

# The kinds, read once from tenrelease.record.
function(_ten_artefact_kinds out)
    get_property(kinds GLOBAL PROPERTY ten_artefact_kinds)
    if(NOT kinds)
        set(TEN_RUN_DIRECTORY "${ten_artefacts_root}")
        ten_capture(kinds python3 -m tenrelease.record --kinds)
        string(REPLACE "\n" ";" kinds "${kinds}")
        set_property(GLOBAL PROPERTY ten_artefact_kinds "${kinds}")
    endif()
    set(${out} "${kinds}" PARENT_SCOPE)
endfunction()

# ten_artefact(<file in dist/> <kind> <target or -> [<signature>])
function(ten_artefact file kind target)
    get_filename_component(name "${file}" NAME)
    _ten_artefact_kinds(kinds)
    if(NOT kind IN_LIST kinds)
        list(JOIN kinds ", " kinds)
        message(FATAL_ERROR "dist/${name}: no kind \"${kind}\" (the kinds: ${kinds})")
    endif()
    ten_target_where(RELEASE "${target}" row)
    # (A row that releases nothing has an empty release.)
    if(NOT target STREQUAL "-" AND (NOT target OR NOT row))
        message(FATAL_ERROR "dist/${name}: no target is released as \"${target}\" (cmake/targets.txt's release column)")
    endif()
    get_property(names GLOBAL PROPERTY ten_artefacts)
    if(name IN_LIST names)
        message(FATAL_ERROR "dist/${name} is written twice")
    endif()
    set(signature -)
    if(ARGC GREATER 3 AND ARGV3)
        set(signature "${ARGV3}")
    endif()
    set_property(GLOBAL APPEND PROPERTY ten_artefacts "${name}")
    set_property(GLOBAL PROPERTY "ten_artefact_kind:${name}" ${kind})
    set_property(GLOBAL PROPERTY "ten_artefact_target:${name}" ${target})
    set_property(GLOBAL PROPERTY "ten_artefact_signature:${name}" ${signature})
    message(STATUS "dist/${name}")
endfunction()

# ten_intermediate(<name> <kind> <target>): a record of something a stage
# made for a later one that is no file of dist/ (an image's layer, kept in
# buildah's store), listed apart; ten_intermediates(<out> <kind>) names
# those of a kind, in the order they were made. Extras go with them too.
function(ten_intermediate name kind target)
    get_property(names GLOBAL PROPERTY ten_intermediates)
    if(name IN_LIST names)
        message(FATAL_ERROR "the intermediate ${name} is made twice")
    endif()
    set_property(GLOBAL APPEND PROPERTY ten_intermediates "${name}")
    set_property(GLOBAL PROPERTY "ten_artefact_kind:${name}" ${kind})
    set_property(GLOBAL PROPERTY "ten_artefact_target:${name}" ${target})
endfunction()

function(ten_intermediates out kind)
    get_property(names GLOBAL PROPERTY ten_intermediates)
    set(found "")
    foreach(name ${names})
        get_property(k GLOBAL PROPERTY "ten_artefact_kind:${name}")
        if(k STREQUAL kind)
            list(APPEND found "${name}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# ten_artefact_extra(<name> <key> <value>): what a later stage needs to
# know of a listed artefact beyond its file, kept with it, such as an MSI's
# product code; ten_artefact_extra_of(<name> <key> <out>) reads it back, or
# with KIND, TARGET or SIGNATURE as the key, the list's own columns.
function(ten_artefact_extra name key value)
    get_property(names GLOBAL PROPERTY ten_artefacts)
    get_property(intermediates GLOBAL PROPERTY ten_intermediates)
    if(NOT name IN_LIST names AND NOT name IN_LIST intermediates)
        message(FATAL_ERROR "dist/${name} is not listed, so it can hold no ${key}")
    endif()
    set_property(GLOBAL PROPERTY "ten_artefact_extra:${name}:${key}" "${value}")
endfunction()

function(ten_artefact_extra_of name key out)
    if(key MATCHES "^(KIND|TARGET|SIGNATURE)$")
        string(TOLOWER "${key}" column)
        get_property(value GLOBAL PROPERTY "ten_artefact_${column}:${name}")
    else()
        get_property(value GLOBAL PROPERTY "ten_artefact_extra:${name}:${key}")
    endif()
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# ten_signed_as(<file> <kind> <out>): sets `out` to the signature that a
# signing step's intermediate record of <kind> for <file> stands for
# (authenticode-signed: authenticode, openpgp-signed: openpgp); else to -.
function(ten_signed_as file kind out)
    ten_intermediates(signed ${kind})
    if("${file}" IN_LIST signed)
        string(REGEX REPLACE "-signed$" "" signature ${kind})
        set(${out} ${signature} PARENT_SCOPE)
    else()
        set(${out} - PARENT_SCOPE)
    endif()
endfunction()

# ten_artefact_signed(<name> <signature>): a later stage signed it.
function(ten_artefact_signed name signature)
    set_property(GLOBAL PROPERTY "ten_artefact_signature:${name}" ${signature})
endfunction()

# ten_artefacts(<out> [KINDS <kind>...] [TARGET <target>]): the names listed
# so far, in the order they were written, of those kinds and that target.
function(ten_artefacts out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" TARGET KINDS)
    get_property(names GLOBAL PROPERTY ten_artefacts)
    set(found "")
    foreach(name ${names})
        get_property(kind GLOBAL PROPERTY "ten_artefact_kind:${name}")
        get_property(target GLOBAL PROPERTY "ten_artefact_target:${name}")
        if((NOT arg_KINDS OR kind IN_LIST arg_KINDS) AND (NOT arg_TARGET OR target STREQUAL arg_TARGET))
            list(APPEND found "${name}")
        endif()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# ten_artefacts_write(<dist> <file>): fails unless dist/ holds exactly what
# was listed, then writes the list, sorted by name.
function(ten_artefacts_write dist file)
    get_property(names GLOBAL PROPERTY ten_artefacts)
    file(GLOB present RELATIVE "${dist}" "${dist}/*")
    set(unlisted ${present})
    set(missing ${names})
    if(names)
        list(REMOVE_ITEM unlisted ${names})
    endif()
    if(present)
        list(REMOVE_ITEM missing ${present})
    endif()
    if(unlisted OR missing)
        message(FATAL_ERROR "dist/ is not what the stages wrote: unlisted: ${unlisted}; missing: ${missing}")
    endif()
    list(SORT names)
    set(text "")
    foreach(name ${names})
        get_property(kind GLOBAL PROPERTY "ten_artefact_kind:${name}")
        get_property(target GLOBAL PROPERTY "ten_artefact_target:${name}")
        get_property(signature GLOBAL PROPERTY "ten_artefact_signature:${name}")
        string(APPEND text "${name}\t${kind}\t${target}\t${signature}\n")
    endforeach()
    file(WRITE "${file}" "${text}")
endfunction()
