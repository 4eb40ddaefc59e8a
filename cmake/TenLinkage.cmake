# Decide how ten links its runtime, by trying each way at configure time.
#
# A static runtime spares the dynamic loader's work at every start: static
# PIE where the toolchain can (it keeps address-space randomisation), else
# fully static, else dynamic. A toolchain may accept a flag and still link
# something else (musl-gcc takes -static-pie and links against its dynamic
# loader), so each candidate is linked and then checked with `file`. A
# toolchain file that knows how to link a static PIE by hand sets
# TEN_STATIC_PIE_LINK_OPTIONS (before the objects) and
# TEN_STATIC_PIE_LINK_LIBRARIES (after them), used in place of -static-pie,
# and TEN_STATIC_PIE_LINK_DEPENDS, a file that they read (a linker script).
#
# ten_linkage(<target>) adds the chosen options to an interface target and
# sets TEN_LINKAGE to static-pie, static or dynamic.

include_guard(GLOBAL)
include(CheckLinkerFlag)

find_program(TEN_FILE_COMMAND file DOC "file(1), which tells how an executable is linked")
mark_as_advanced(TEN_FILE_COMMAND)

# What `file` says of an ELF executable linked each way.
set(TEN_LINKAGE_FILE_static-pie "static-pie linked")
set(TEN_LINKAGE_FILE_static "statically linked")
set(TEN_LINKAGE_FILE_dynamic "dynamically linked")

# What links the program `kind`-wise: options before the objects, libraries after.
function(_ten_link_items kind options libraries)
    if(kind STREQUAL "static-pie" AND DEFINED TEN_STATIC_PIE_LINK_OPTIONS)
        set(${options} ${TEN_STATIC_PIE_LINK_OPTIONS} PARENT_SCOPE)
        set(${libraries} ${TEN_STATIC_PIE_LINK_LIBRARIES} PARENT_SCOPE)
    else()
        set(${options} -${kind} PARENT_SCOPE)
        set(${libraries} "" PARENT_SCOPE)
    endif()
endfunction()

function(_ten_try_link kind out)
    # The answer depends only on the toolchain, which a build tree keeps.
    if(DEFINED CACHE{TEN_LINKS_${kind}})
        set(${out} ${TEN_LINKS_${kind}} PARENT_SCOPE)
        return()
    endif()
    _ten_try_link_uncached(${kind} ok)
    set(TEN_LINKS_${kind} ${ok} CACHE INTERNAL "whether -${kind} links as asked")
    set(${out} ${ok} PARENT_SCOPE)
endfunction()

function(_ten_try_link_uncached kind out)
    set(probe_dir "${CMAKE_BINARY_DIR}/CMakeFiles/ten-linkage-${kind}")
    set(src "${probe_dir}/probe.cpp")
    file(WRITE "${src}" "#include <stdio.h>\nint main(void) { return printf(\"%d\\n\", 10) < 0; }\n")
    set(compile_flags "")
    _ten_link_items(${kind} options libraries)
    if(kind STREQUAL "static-pie")
        set(compile_flags "-fPIE")
    endif()
    try_compile(linked "${probe_dir}/bin" SOURCES "${src}"
        COMPILE_DEFINITIONS ${compile_flags}
        LINK_OPTIONS ${options}
        LINK_LIBRARIES ${libraries}
        COPY_FILE "${probe_dir}/probe${CMAKE_EXECUTABLE_SUFFIX}"
        OUTPUT_VARIABLE log)
    if(NOT linked)
        set(${out} FALSE PARENT_SCOPE)
        return()
    endif()
    # Only ELF files say how they were linked; a PE's C runtime is a system DLL either way.
    if(WIN32 OR APPLE OR NOT TEN_FILE_COMMAND)
        set(${out} TRUE PARENT_SCOPE)
        return()
    endif()
    execute_process(COMMAND "${TEN_FILE_COMMAND}" -b "${probe_dir}/probe${CMAKE_EXECUTABLE_SUFFIX}"
        OUTPUT_VARIABLE what ERROR_QUIET)
    string(FIND "${what}" "${TEN_LINKAGE_FILE_${kind}}" at)
    if(at EQUAL -1)
        string(STRIP "${what}" what)
        message(STATUS "ten: -${kind} links, but the result is not ${kind}: ${what}")
        set(${out} FALSE PARENT_SCOPE)
    else()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

function(ten_linkage target)
    set(kind dynamic)
    if(WASI)
        # A module is linked whole: there is nothing to load at run time.
        set(kind static)
    elseif(TEN_STATIC)
        if(MSVC)
            set(kind static)
            set_property(TARGET ${target} PROPERTY
                INTERFACE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
        else()
            foreach(candidate static-pie static)
                if(candidate STREQUAL "static-pie" AND (WIN32 OR APPLE))
                    continue()
                endif()
                _ten_try_link(${candidate} ok)
                if(ok)
                    set(kind ${candidate})
                    break()
                endif()
            endforeach()
        endif()
    endif()

    if(kind STREQUAL "static-pie")
        set_property(TARGET ${target} PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)
    endif()
    if(kind MATCHES "^static" AND NOT MSVC AND NOT WASI)
        _ten_link_items(${kind} options libraries)
        target_link_options(${target} INTERFACE ${options})
        target_link_libraries(${target} INTERFACE ${libraries})
        if(kind STREQUAL "static-pie" AND DEFINED TEN_STATIC_PIE_LINK_DEPENDS)
            set_property(TARGET ${target} APPEND PROPERTY INTERFACE_LINK_DEPENDS "${TEN_STATIC_PIE_LINK_DEPENDS}")
        endif()
    elseif(kind STREQUAL "dynamic" AND NOT MSVC AND NOT APPLE)
        # The C++ driver names libstdc++ and libm, which ten never calls:
        # load only what is used.
        check_linker_flag(CXX "LINKER:--as-needed" TEN_HAVE_AS_NEEDED)
        if(TEN_HAVE_AS_NEEDED)
            target_link_options(${target} INTERFACE "LINKER:--as-needed")
        endif()
    endif()

    if(TEN_STATIC AND kind STREQUAL "dynamic")
        message(STATUS "ten: runtime linkage: dynamic (no static runtime links here)")
    else()
        message(STATUS "ten: runtime linkage: ${kind}")
    endif()
    set(TEN_LINKAGE ${kind} PARENT_SCOPE)
endfunction()
