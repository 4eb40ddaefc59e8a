# What a Windows program of ten carries beyond its code: a version resource
# and an application manifest made from project(), the PE flags that the
# linker does not set by default, and bytes that depend on the commit alone.
#
# ten_windows(<target>): adds them to an executable target.
include_guard(GLOBAL)
include(CheckLinkerFlag)

function(ten_windows target)
    enable_language(RC)
    file(STRINGS "${PROJECT_SOURCE_DIR}/LICENSE" TEN_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
    set(TEN_MANIFEST "${CMAKE_CURRENT_BINARY_DIR}/ten.manifest")
    set(dir "${PROJECT_SOURCE_DIR}/src/windows")
    configure_file("${dir}/ten.manifest.in" "${TEN_MANIFEST}" @ONLY)
    configure_file("${dir}/ten.rc.in" "${CMAKE_CURRENT_BINARY_DIR}/ten.rc" @ONLY)
    target_sources(${target} PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/ten.rc")
    set_property(SOURCE "${CMAKE_CURRENT_BINARY_DIR}/ten.rc" APPEND PROPERTY OBJECT_DEPENDS "${TEN_MANIFEST}")

    # ASLR (DYNAMIC_BASE, HIGH_ENTROPY_VA on 64-bit) and DEP (NX_COMPAT)
    # are the linker's defaults; a console program is also safe to run
    # unchanged on a terminal server. No time in the header: the link is the
    # same each time. Section names of eight characters at most, as Windows'
    # own linker writes them: a longer one (.eh_frame) leaves a string table
    # behind the image, whose odd length an Authenticode signature pads, so
    # that removing the signature would no longer give back the same bytes.
    foreach(option --tsaware --no-insert-timestamp --disable-long-section-names)
        string(MAKE_C_IDENTIFIER "TEN_HAVE_${option}" have)
        check_linker_flag(CXX "LINKER:${option}" ${have})
        if(NOT ${have})
            message(FATAL_ERROR "the linker does not take ${option}, which a Windows program of ten needs")
        endif()
        target_link_options(${target} PRIVATE "LINKER:${option}")
    endforeach()

    # Stripping rewrites the header's time, with SOURCE_DATE_EPOCH's or else
    # the clock's: give it the link's, unless a release gives its own.
    install(CODE "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} 0)\nendif()")
endfunction()
