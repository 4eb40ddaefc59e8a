# Installs the build into a fresh prefix, runs the installed program and
# renders the installed manual page, which must format without a warning.
# cmake -DBUILD_DIR=... -DCONFIG=... -DPROGRAM_NAME=... -DMAN_COMMAND=...
#       -DEXPECTED_HEX=... -DWORK_DIR=... [-DEMULATOR=...] -P install.cmake
include("${CMAKE_CURRENT_LIST_DIR}/check_output.cmake")

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    --config "${CONFIG}" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

check_output("${prefix}/bin/${PROGRAM_NAME}")

set(page "${prefix}/share/man/man1/ten.1")
if(NOT EXISTS "${page}")
    message(FATAL_ERROR "no manual page at ${page}")
endif()
if(NOT MAN_COMMAND)
    message(FATAL_ERROR "man(1) is needed to check the manual page (Debian package man-db)")
endif()
execute_process(COMMAND "${CMAKE_COMMAND}" -E env MANWIDTH=80
        "${MAN_COMMAND}" --warnings -E UTF-8 -l "${page}"
    OUTPUT_VARIABLE text ERROR_VARIABLE warnings RESULT_VARIABLE status)
if(NOT status STREQUAL "0" OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "man -l ${page}: status ${status}: ${warnings}")
endif()
foreach(section NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES)
    string(FIND "${text}" "\n${section}\n" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "the manual page has no ${section} section")
    endif()
endforeach()
