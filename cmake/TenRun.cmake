# ten_capture(<var> <command>...) and ten_run(<command>...): run a command,
# and fail with what it said unless it succeeds; ten_capture keeps its
# output, less the final newline, in <var>. For the build's -P checks.
include_guard(GLOBAL)

function(ten_capture var)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE status
        OUTPUT_VARIABLE out ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status STREQUAL "0")
        list(JOIN ARGN " " command)
        message(FATAL_ERROR "${command}: ${status}\n${out}\n${err}")
    endif()
    set(${var} "${out}" PARENT_SCOPE)
endfunction()

function(ten_run)
    ten_capture(ignored ${ARGN})
endfunction()
