# A Windows program under wine, as the black-box suite runs ten on Linux:
# the exact bytes "10" CR LF under the argument, environment and input cases
# that apply, and the write-error path, where a reader or device cannot take
# the line: status 1 and one line on standard error. The reason is the
# Windows C runtime's own text, so only its form is checked.
# cmake -DWINE=... -DWINEPREFIX=... -DPROGRAM=... -DWORK_DIR=... -P windows.cmake
#
# wine runs straight from the shell, not through `cmake -E env`, which would
# open the descriptors that a case closes before wine could see them closed.
set(ENV{WINEPREFIX} "${WINEPREFIX}")
set(ENV{WINEDEBUG} -all)
# A runtime directory of its own: without one, some wine versions complain
# on standard error, which a case reads.
file(MAKE_DIRECTORY "${WORK_DIR}/runtime")
file(CHMOD "${WORK_DIR}/runtime" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} "${WORK_DIR}/runtime")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(WRITE "${WORK_DIR}/input" "5\n")

# Each case: its name, whether it succeeds, and the shell that runs the
# program ("$@") with its descriptors set up (lines apart by \n, since ; would
# split the list); it leaves out, err and status.
set(cases
    "NoArguments|ok|\"$@\" >out 2>err"
    "Arguments|ok|\"$@\" --help -n -- '' '%s%n%d' 'two words' >out 2>err"
    "ManyArguments|ok|set -- \"$@\" $(seq 2000)\n\"$@\" >out 2>err"
    "Environment|ok|env TEN=11 POSIXLY_CORRECT=1 LANG=de_DE.UTF-8 \"$@\" >out 2>err"
    "InputClosed|ok|\"$@\" <&- >out 2>err"
    "InputFile|ok|\"$@\" <input >out 2>err"
    "InputPipeWithData|ok|echo data | \"$@\" >out 2>err"
    "DeviceFull|error|\"$@\" >/dev/full 2>err"
    "OutputClosed|error|\"$@\" >&- 2>err"
    "NoReader|error|{ sleep 1\n\"$@\" 2>err\necho $? >status\n} | :\nexit $(cat status)")

set(faults "")
foreach(case ${cases})
    string(REGEX MATCH "^([^|]+)[|]([^|]+)[|](.*)$" case "${case}")
    set(name "${CMAKE_MATCH_1}")
    set(expected "${CMAKE_MATCH_2}")
    set(script "${CMAKE_MATCH_3}")
    file(REMOVE "${WORK_DIR}/out" "${WORK_DIR}/err" "${WORK_DIR}/status")
    execute_process(COMMAND sh -c "${script}" sh "${WINE}" "${PROGRAM}"
        WORKING_DIRECTORY "${WORK_DIR}" RESULT_VARIABLE status)
    set(out "")
    if(EXISTS "${WORK_DIR}/out")
        file(READ "${WORK_DIR}/out" out HEX)
    endif()
    file(READ "${WORK_DIR}/err" err)
    if(expected STREQUAL "ok")
        if(NOT status STREQUAL "0" OR NOT out STREQUAL "31300d0a")
            list(APPEND faults "${name}: status ${status}, output ${out} (expected 0 and 31300d0a)")
        endif()
    elseif(NOT status STREQUAL "1" OR NOT err MATCHES "^ten: write error: [^\r\n]+\r?\n$")
        list(APPEND faults "${name}: status ${status}, standard error \"${err}\" "
            "(expected 1 and one line \"ten: write error: <reason>\")")
    endif()
endforeach()
if(faults)
    list(JOIN faults "\n" faults)
    message(FATAL_ERROR "${PROGRAM} under wine:\n${faults}")
endif()
