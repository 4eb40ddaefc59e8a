# Checks the hardening that the program's ELF headers promise: a RELRO
# segment, a stack that is not executable, binding at start wherever there is
# a dynamic section to bind (a fully static program has none), position
# independence where it is a static PIE, the fortified printf where
# fortification was asked for, and code on pages of its own where a linker
# script lays the program out (SEPARATE_CODE).
# cmake -DREADELF=... -DPROGRAM=... -DLINKAGE=... [-DFORTIFY=level] [-DSEPARATE_CODE=ON] -P hardening.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenRun.cmake")
function(readelf out option)
    ten_capture(text "${READELF}" -W ${option} "${PROGRAM}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(faults "")

readelf(segments -l)
if(NOT segments MATCHES "\n *GNU_RELRO ")
    list(APPEND faults "no GNU_RELRO segment")
endif()
# GNU ld writes its alignment as 0x10, lld as 0.
if(NOT segments MATCHES "\n *GNU_STACK [^\n]* (RWE?) +(0x[0-9a-f]+|0)\n")
    list(APPEND faults "no GNU_STACK segment, so the stack may be executable")
elseif(CMAKE_MATCH_1 STREQUAL "RWE")
    list(APPEND faults "the stack is executable")
endif()

# Separate code: no page of an executable segment holds another segment.
# Loaded segments come in address order, so only neighbours can share one.
if(SEPARATE_CODE)
    string(REGEX MATCHALL "\n *LOAD [^\n]+" loads "${segments}")
    set(previous_end "")
    foreach(load ${loads})
        if(NOT load MATCHES "LOAD +0x[0-9a-f]+ +(0x[0-9a-f]+) +0x[0-9a-f]+ +0x[0-9a-f]+ +(0x[0-9a-f]+) +([RWE ]+) +(0x[0-9a-f]+)$")
            list(APPEND faults "a LOAD segment that readelf's columns do not fit: ${load}")
            continue()
        endif()
        math(EXPR first "${CMAKE_MATCH_1} & ~(${CMAKE_MATCH_4} - 1)")
        math(EXPR end "(${CMAKE_MATCH_1} + ${CMAKE_MATCH_2} + ${CMAKE_MATCH_4} - 1) & ~(${CMAKE_MATCH_4} - 1)")
        set(code FALSE)
        if(CMAKE_MATCH_3 MATCHES "E")
            set(code TRUE)
        endif()
        if(previous_end AND first LESS previous_end AND (code OR previous_code))
            list(APPEND faults "code shares a page with another segment")
        endif()
        set(previous_end ${end})
        set(previous_code ${code})
    endforeach()
endif()

readelf(dynamic -d)
if(dynamic MATCHES "There is no dynamic section")
    if(NOT LINKAGE STREQUAL "static")
        list(APPEND faults "no dynamic section, in a ${LINKAGE} program")
    endif()
elseif(NOT dynamic MATCHES "\\(FLAGS\\)[^\n]*BIND_NOW" AND NOT dynamic MATCHES "\\(FLAGS_1\\)[^\n]* NOW")
    list(APPEND faults "no BIND_NOW: symbols bind lazily, after RELRO could protect them")
endif()

if(LINKAGE STREQUAL "static-pie")
    readelf(header -h)
    if(NOT header MATCHES "Type: +DYN ")
        list(APPEND faults "a static PIE whose ELF type is not DYN")
    endif()
endif()

if(FORTIFY)
    readelf(symbols -s)
    if(NOT symbols MATCHES " __printf_chk")
        list(APPEND faults "_FORTIFY_SOURCE=${FORTIFY} was asked for, but printf is not the checked one")
    endif()
endif()

if(faults)
    list(JOIN faults "; " faults)
    message(FATAL_ERROR "${PROGRAM}: ${faults}")
endif()
