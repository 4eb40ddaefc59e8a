# Installs the build into a fresh prefix, runs the installed program and
# renders the installed manual page, which must format without a warning
# and name the version.
# cmake -DBUILD_DIR=... -DCONFIG=... -DPROGRAM_NAME=... -DMAN_COMMAND=...
#       -DEXPECTED_HEX=... -DWORK_DIR=... -DVERSION=... [-DEMULATOR=...] -P install.cmake
include("${CMAKE_CURRENT_LIST_DIR}/check_output.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/man_page.cmake")

set(prefix "${WORK_DIR}/prefix")
file(REMOVE_RECURSE "${prefix}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}"
    --config "${CONFIG}" OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()

check_output("${prefix}/bin/${PROGRAM_NAME}")

check_man_page("${prefix}/share/man/man1/ten.1")
