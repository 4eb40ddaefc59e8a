# check_man_page(<page>): fails unless the manual page (compressed or not)
# renders with man(1), MAN_COMMAND or the one on PATH, with no warning and
# with each section that ten(1) must have.
#   cmake -DPAGE=... [-DMAN_COMMAND=...] -P man_page.cmake
function(check_man_page page)
    if(NOT EXISTS "${page}")
        message(FATAL_ERROR "no manual page at ${page}")
    endif()
    if(MAN_COMMAND)
        set(man "${MAN_COMMAND}")
    else()
        unset(man) # a variable that is set, even empty, stops find_program from looking
        find_program(man man NO_CACHE)
    endif()
    if(NOT man)
        message(FATAL_ERROR "man(1) is needed to check the manual page (Debian package man-db)")
    endif()
    execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80 "${man}" --warnings -E UTF-8 -l "${page}"
        OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
    if(NOT status STREQUAL "0" OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "man -l ${page}: status ${status}: ${warnings}")
    endif()
    foreach(section NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES)
        string(FIND "${text}" "\n${section}\n" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "${page} has no ${section} section")
        endif()
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED PAGE)
    check_man_page("${PAGE}")
endif()
