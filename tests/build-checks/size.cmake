# Checks that the program, stripped as a release strips it, stays under a
# size limit: the musl builds' promise of a small program.
# cmake -DSTRIP=... -DPROGRAM=... -DLIMIT=<bytes> -DWORK_DIR=... -P size.cmake
file(MAKE_DIRECTORY "${WORK_DIR}")
set(copy "${WORK_DIR}/ten.stripped")
execute_process(COMMAND "${STRIP}" --strip-all --remove-section=.comment -o "${copy}" "${PROGRAM}"
    RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status STREQUAL "0")
    message(FATAL_ERROR "${STRIP} ${PROGRAM}: ${status} ${err}")
endif()
file(SIZE "${copy}" size)
if(NOT size LESS LIMIT)
    message(FATAL_ERROR "${PROGRAM} is ${size} bytes stripped, not under ${LIMIT}")
endif()
message(STATUS "${PROGRAM}: ${size} bytes stripped")
