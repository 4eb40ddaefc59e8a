# Reads cmake/tools.txt, the table of tools (its head says what each column
# holds), for the release.
#
# ten_stages_always: the release's stages that run whatever its options.
# ten_tools(<out> <stage>...): the rows that those stages run, as numbers.
# ten_tool(<row> <prefix>): sets <prefix>_<COLUMN> for each column (COMMAND
#   PACKAGES STEPS STAGES RECORD PROBE), "-" read as empty, and PACKAGES,
#   STEPS and STAGES as lists.
# ten_tools_probe(<stage>...): runs the probe of every tool of those stages,
#   and stops naming each that fails, with its packages.
include_guard(GLOBAL)

set(ten_tool_table "${CMAKE_CURRENT_LIST_DIR}/tools.txt")
# The columns that the readers ask for, by the names of the header row.
set(ten_tool_columns COMMAND PACKAGES STEPS STAGES RECORD PROBE)
set(ten_stages_always source build describe package sbom image manifests buildinfo checksums)

# Every row, once, as properties, since functions cannot share variables
# otherwise.
function(_ten_tool_read)
    get_property(read GLOBAL PROPERTY ten_tool_rows SET)
    if(read)
        return()
    endif()
    file(STRINGS "${ten_tool_table}" lines REGEX "^[^# ]")
    # The header row names the columns; the last takes the rest of a line.
    # (Read by index: a list's operations would lose a probe's escaped ;.)
    list(GET lines 0 header)
    string(TOUPPER "${header}" header)
    string(REGEX MATCHALL "[^ ]+" header "${header}")
    foreach(column ${ten_tool_columns})
        if(NOT column IN_LIST header)
            string(TOLOWER "${column}" column)
            message(FATAL_ERROR "${ten_tool_table}: its header row has no column ${column}")
        endif()
    endforeach()
    list(LENGTH header count)
    math(EXPR count "${count} - 1") # the last column's index
    math(EXPR words "${count} - 1")
    string(REPEAT " +[^ ]+" ${words} columns)
    set(rows "")
    set(row 0)
    list(LENGTH lines n)
    math(EXPR n "${n} - 1")
    foreach(i RANGE 1 ${n})
        list(GET lines ${i} line)
        if(NOT line MATCHES "^([^ ]+${columns}) +(.+)$")
            message(FATAL_ERROR "${ten_tool_table}: a row without its columns: ${line}")
        endif()
        set(last "${CMAKE_MATCH_2}")
        string(REGEX MATCHALL "[^ ]+" words "${CMAKE_MATCH_1}")
        foreach(c RANGE ${count})
            list(GET header ${c} column)
            if(c EQUAL count)
                set(value "${last}") # kept whole, ; and all
            else()
                list(GET words ${c} value)
            endif()
            if(value STREQUAL "-")
                set(value "")
            endif()
            if(column MATCHES "^(PACKAGES|STEPS|STAGES)$")
                string(REPLACE "," ";" value "${value}")
            endif()
            set_property(GLOBAL PROPERTY ten_tool_${row}_${column} "${value}")
        endforeach()
        list(APPEND rows ${row})
        math(EXPR row "${row} + 1")
    endforeach()
    set_property(GLOBAL PROPERTY ten_tool_rows "${rows}")
endfunction()

function(ten_tool row prefix)
    _ten_tool_read()
    foreach(column ${ten_tool_columns})
        get_property(value GLOBAL PROPERTY ten_tool_${row}_${column})
        set(${prefix}_${column} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

function(ten_tools out)
    _ten_tool_read()
    get_property(rows GLOBAL PROPERTY ten_tool_rows)
    set(found "")
    foreach(row ${rows})
        ten_tool(${row} t)
        foreach(stage ${ARGN})
            if(stage IN_LIST t_STAGES)
                list(APPEND found ${row})
                break()
            endif()
        endforeach()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

function(ten_tools_probe)
    ten_tools(rows ${ARGN})
    set(faults "")
    foreach(row ${rows})
        ten_tool(${row} t)
        # What the probe says is read, never left on the terminal or
        # written anywhere.
        execute_process(COMMAND sh -c "${t_PROBE}" RESULT_VARIABLE status OUTPUT_VARIABLE said ERROR_VARIABLE said
            INPUT_FILE /dev/null)
        if(NOT status STREQUAL "0")
            list(JOIN t_PACKAGES ", " packages)
            string(STRIP "${said}" said)
            string(REGEX REPLACE "\n.*" "" said "${said}") # its first line says enough
            list(APPEND faults "${t_COMMAND} (Debian: ${packages}): `${t_PROBE}` failed: ${said}")
        endif()
    endforeach()
    if(faults)
        list(JOIN faults "\n  " faults)
        message(FATAL_ERROR "the release needs tools that do not work here:\n  ${faults}\n"
            "Install those packages (.ci/run's install step does: cmake/tools.txt lists what each step needs).")
    endif()
endfunction()
