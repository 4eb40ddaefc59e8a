# Checks what a Windows program's PE headers and resources promise: the
# machine, ASLR (DYNAMIC_BASE, and HIGH_ENTROPY_VA on 64-bit), DEP
# (NX_COMPAT), TERMINAL_SERVER_AWARE, relocations to randomise by, imports
# from KERNEL32 and msvcrt alone, no time in the header, and the version
# resource and manifest, with the project's version.
# cmake -DOBJDUMP=... -DSTRINGS=... -DPROGRAM=... -DFORMAT=pei-x86-64|pei-i386
#       -DVERSION=... -P pe.cmake
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/TenRun.cmake")

set(faults "")
ten_capture(headers "${OBJDUMP}" -p "${PROGRAM}")
ten_capture(sections "${OBJDUMP}" -h "${PROGRAM}")
if(NOT headers MATCHES "file format ${FORMAT}\n")
    list(APPEND faults "not ${FORMAT}")
endif()
set(flags DYNAMIC_BASE NX_COMPAT TERMINAL_SERVICE_AWARE)
if(FORMAT STREQUAL "pei-x86-64")
    list(APPEND flags HIGH_ENTROPY_VA)
endif()
if(NOT headers MATCHES "\nDllCharacteristics[^\n]*\n((\t+[A-Z_]+\n)*)")
    list(APPEND faults "no DllCharacteristics")
endif()
set(characteristics "${CMAKE_MATCH_1}")
foreach(flag ${flags})
    if(NOT characteristics MATCHES "\t${flag}\n")
        list(APPEND faults "no ${flag}")
    endif()
endforeach()
if(NOT sections MATCHES " \\.reloc ")
    list(APPEND faults "no .reloc section, so the image cannot be moved")
endif()
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
string(TOLOWER "${imports}" imports)
list(SORT imports)
if(NOT imports STREQUAL "dll name: kernel32.dll;dll name: msvcrt.dll")
    list(APPEND faults "imports ${imports}, not KERNEL32 and msvcrt alone")
endif()
if(NOT headers MATCHES "\nTime/Date\t+Thu Jan  1 00:00:00 1970\n")
    list(APPEND faults "a time in the header, which makes each link differ")
endif()

# The resource directory: RT_VERSION (16) and RT_MANIFEST (24), each ID 1.
foreach(type 000010 000018)
    if(NOT headers MATCHES "Entry: ID: 0x${type}, [^\n]*\n[^\n]*Name Table[^\n]*\n[0-9a-f]+ +Entry: ID: 0x000001,")
        list(APPEND faults "no resource of type 0x${type} with ID 1")
    endif()
endforeach()
# The version resource's strings are UTF-16, each key followed by its value.
ten_capture(wide "${STRINGS}" -el -n 3 "${PROGRAM}")
foreach(pair "FileVersion=${VERSION}" "ProductVersion=${VERSION}" "OriginalFilename=ten.exe"
        "ProductName=ten" "LegalCopyright=Copyright [^\n]+" "FileDescription=[^\n]+")
    string(REPLACE "=" "\n" pair "${pair}")
    if(NOT wide MATCHES "(^|\n)${pair}(\n|$)")
        string(REPLACE "\n" " " pair "${pair}")
        list(APPEND faults "no ${pair} in the version resource")
    endif()
endforeach()
ten_capture(narrow "${STRINGS}" -n 8 "${PROGRAM}")
foreach(needed "<assemblyIdentity type=\"win32\" name=\"ten\" version=\"${VERSION}.0\"/>"
        "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"
        ">UTF-8</activeCodePage>" "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>")
    string(FIND "${narrow}" "${needed}" at)
    if(at EQUAL -1)
        list(APPEND faults "no ${needed} in the manifest")
    endif()
endforeach()

if(faults)
    list(JOIN faults "; " faults)
    message(FATAL_ERROR "${PROGRAM}: ${faults}")
endif()
