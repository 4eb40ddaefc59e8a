# Whether start-up makes the program's RELRO range read-only, where the
# program runs under qemu-user and cannot be traced: qemu's own -strace
# shows the mprotect that does it, which must cover the range's whole pages
# (as pages of PAGE bytes, the target's, fall) and succeed.
# cmake -DREADELF=... -DEMULATOR=qemu-ARCH;... -DPROGRAM=... -DPAGE=<bytes> -P relro_emulated.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenRun.cmake")
if(NOT PAGE MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "no -DPAGE=<bytes>: the page size of the program's target (cmake/targets.txt)")
endif()
set(page ${PAGE})

ten_capture(segments "${READELF}" -W -l "${PROGRAM}")
if(NOT segments MATCHES "\n *GNU_RELRO +0x[0-9a-f]+ +(0x[0-9a-f]+) +0x[0-9a-f]+ +0x[0-9a-f]+ +(0x[0-9a-f]+)")
    message(FATAL_ERROR "${PROGRAM}: no GNU_RELRO segment")
endif()
math(EXPR start "${CMAKE_MATCH_1} / ${page} * ${page}")
math(EXPR end "(${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}) / ${page} * ${page}")
math(EXPR length "${end} - ${start}")
if(length EQUAL 0)
    message(FATAL_ERROR "${PROGRAM}: its RELRO range covers no whole page, so nothing can protect it")
endif()

list(GET EMULATOR 0 qemu)
list(SUBLIST EMULATOR 1 -1 qemu_args)
execute_process(COMMAND "${qemu}" ${qemu_args} -strace "${PROGRAM}" RESULT_VARIABLE status
    OUTPUT_VARIABLE out ERROR_VARIABLE trace)
if(NOT status STREQUAL "0" OR NOT out STREQUAL "10\n")
    message(FATAL_ERROR "${PROGRAM} under ${qemu} -strace: status ${status}, output '${out}'")
endif()
string(REGEX MATCHALL "mprotect\\(0x[0-9a-f]+,[0-9]+,PROT_READ\\) = 0" calls "${trace}")
foreach(call ${calls})
    if(call MATCHES "^mprotect\\((0x[0-9a-f]+),([0-9]+),")
        math(EXPR offset "${CMAKE_MATCH_1} % ${page}")
        if(CMAKE_MATCH_2 EQUAL length AND offset EQUAL 0)
            message(STATUS "${PROGRAM}: start-up made its ${length} bytes of RELRO pages read-only")
            return()
        endif()
    endif()
endforeach()
message(FATAL_ERROR "${PROGRAM}: start-up made no ${length} bytes of RELRO pages read-only "
    "(its read-only mprotect calls: ${calls})")
