# Reads cmake/targets.txt, the table of targets (its head says what each
# column holds), for the toolchain files, the presets and the tests.
#
# ten_targets(<out>): the targets' names, in the table's order.
# ten_target(<name> <prefix>): sets <prefix>_<COLUMN> for each column that
#   the table's header row names (TOOLCHAIN, TRIPLE, ..., DESCRIPTION, in
#   capitals), "-" read as empty, and PACKAGES as a list; and
#   <prefix>_PROCESSOR, the triple's first part (CMAKE_SYSTEM_PROCESSOR).
# ten_target_where(<column> <value> <out>): the first target whose column
#   holds that value, or empty.
include_guard(GLOBAL)

set(ten_target_table "${CMAKE_CURRENT_LIST_DIR}/targets.txt")

# Every row, once: its words as properties, since functions cannot share
# variables otherwise. The first line that is not a comment names the
# columns; the last one takes the rest of the row.
function(_ten_target_read)
    get_property(read GLOBAL PROPERTY ten_targets SET)
    if(read)
        return()
    endif()
    file(STRINGS "${ten_target_table}" lines REGEX "^[^# ]")
    list(POP_FRONT lines header)
    string(TOUPPER "${header}" header)
    string(REGEX MATCHALL "[^ ]+" columns "${header}")
    list(POP_BACK columns last)
    if(NOT columns MATCHES "^NAME;")
        message(FATAL_ERROR "${ten_target_table}: its first row is not a header that names its columns")
    endif()
    list(REMOVE_AT columns 0) # the name
    # A row: its name, a word for each column, and the rest (CMake's
    # expressions have no counted repeats).
    list(LENGTH columns count)
    string(REPEAT " +[^ ]+" ${count} words_pattern)
    set(names "")
    foreach(line ${lines})
        if(NOT line MATCHES "^([^ ]+)(${words_pattern}) +(.+)$")
            math(EXPR all "${count} + 2")
            message(FATAL_ERROR "${ten_target_table}: a row without its ${all} columns: ${line}")
        endif()
        set(name "${CMAKE_MATCH_1}")
        set(rest "${CMAKE_MATCH_3}")
        string(REGEX MATCHALL "[^ ]+" words "${CMAKE_MATCH_2}")
        if(name IN_LIST names)
            message(FATAL_ERROR "${ten_target_table}: ${name} twice")
        endif()
        list(APPEND names "${name}")
        foreach(column ${columns})
            list(POP_FRONT words value)
            if(value STREQUAL "-")
                set(value "")
            endif()
            if(column STREQUAL "PACKAGES")
                string(REPLACE "," ";" value "${value}")
            endif()
            set_property(GLOBAL PROPERTY ten_target_${name}_${column} "${value}")
        endforeach()
        set_property(GLOBAL PROPERTY ten_target_${name}_${last} "${rest}")
        get_property(triple GLOBAL PROPERTY ten_target_${name}_TRIPLE)
        string(REGEX REPLACE "-.*" "" processor "${triple}")
        set_property(GLOBAL PROPERTY ten_target_${name}_PROCESSOR "${processor}")
    endforeach()
    set_property(GLOBAL PROPERTY ten_targets "${names}")
    set_property(GLOBAL PROPERTY ten_target_columns ${columns} ${last} PROCESSOR)
endfunction()

function(ten_targets out)
    _ten_target_read()
    get_property(names GLOBAL PROPERTY ten_targets)
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

function(ten_target name prefix)
    _ten_target_read()
    get_property(names GLOBAL PROPERTY ten_targets)
    if(NOT name IN_LIST names)
        message(FATAL_ERROR "no target ${name} in ${ten_target_table}")
    endif()
    get_property(columns GLOBAL PROPERTY ten_target_columns)
    foreach(column ${columns})
        get_property(value GLOBAL PROPERTY ten_target_${name}_${column})
        set(${prefix}_${column} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

function(ten_target_where column value out)
    _ten_target_read()
    get_property(names GLOBAL PROPERTY ten_targets)
    foreach(name ${names})
        get_property(v GLOBAL PROPERTY ten_target_${name}_${column})
        if(v STREQUAL value)
            set(${out} "${name}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# ten_target_install_hint(<name> <out>): the commands that install what the
# target's build needs, for a configure that finds it missing.
function(ten_target_install_hint name out)
    ten_target(${name} t)
    set(hint "")
    set(architectures "")
    foreach(package ${t_PACKAGES})
        if(package MATCHES ":(.+)$")
            list(APPEND architectures ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES architectures)
    foreach(arch ${architectures})
        string(APPEND hint "  dpkg --add-architecture ${arch} && apt-get update\n")
    endforeach()
    list(JOIN t_PACKAGES " " packages)
    string(APPEND hint "  apt-get install ${packages}")
    if(packages MATCHES "[|]")
        string(APPEND hint "\n  (of each a|b, the first that this Debian has)")
    endif()
    set(${out} "${hint}" PARENT_SCOPE)
endfunction()

# ten_toolchain_target(<toolchain> <prefix>): in a toolchain file, the row
# that TEN_TARGET_TRIPLE names, which must be of that toolchain, as
# ten_target sets it, and <prefix>_NAME.
macro(ten_toolchain_target toolchain prefix)
    ten_target_where(TRIPLE "${TEN_TARGET_TRIPLE}" ${prefix}_NAME)
    if(NOT ${prefix}_NAME)
        message(FATAL_ERROR "TEN_TARGET_TRIPLE=${TEN_TARGET_TRIPLE} is no target's triple in "
            "cmake/targets.txt: add its row (CONTRIBUTING.md, \"Add a target\")")
    endif()
    ten_target(${${prefix}_NAME} ${prefix})
    if(NOT ${prefix}_TOOLCHAIN STREQUAL "${toolchain}")
        message(FATAL_ERROR "TEN_TARGET_TRIPLE=${TEN_TARGET_TRIPLE} is a target of "
            "cmake/${${prefix}_TOOLCHAIN}.cmake, not of cmake/${toolchain}.cmake")
    endif()
endmacro()
