# Checks that the program is linked as configure chose: `file` says how.
# cmake -DFILE_COMMAND=... -DPROGRAM=... -DLINKAGE=... -DEXPECTED=... -P linkage.cmake
execute_process(COMMAND "${FILE_COMMAND}" -b "${PROGRAM}" OUTPUT_VARIABLE what)
string(FIND "${what}" "${EXPECTED}" at)
if(at EQUAL -1)
    message(FATAL_ERROR "${PROGRAM} should be ${LINKAGE} (\"${EXPECTED}\"), but is: ${what}")
endif()
