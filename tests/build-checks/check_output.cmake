# check_output(<program>): runs the program, under EMULATOR when that is set,
# and fails unless it exits 0 having written exactly EXPECTED_HEX. The output
# goes to a file, because an output variable would turn CR LF into LF.
function(check_output program)
    set(out "${WORK_DIR}/stdout")
    file(MAKE_DIRECTORY "${WORK_DIR}")
    file(REMOVE "${out}")
    execute_process(COMMAND ${EMULATOR} "${program}" extra --arguments ""
        OUTPUT_FILE "${out}" ERROR_VARIABLE err RESULT_VARIABLE status)
    file(READ "${out}" got HEX)
    if(NOT got STREQUAL EXPECTED_HEX OR NOT status STREQUAL "0")
        message(FATAL_ERROR "${program}: exit status ${status}, output bytes ${got} "
            "(expected 0 and ${EXPECTED_HEX}); stderr: ${err}")
    endif()
    # An emulator may speak on standard error of its own accord.
    if(NOT EMULATOR AND NOT err STREQUAL "")
        message(FATAL_ERROR "${program}: unexpected standard error: ${err}")
    endif()
endfunction()
