# Hardening for ELF targets: each option that the toolchain accepts, unless
# the user's or distribution's own flags already settle it, so that theirs win
# (a second -D_FORTIFY_SOURCE would only draw a warning).
#
# ten_hardening(<target>) adds the options to an interface target and sets
# TEN_HARDENING to what it added, and TEN_FORTIFY to the level it asked for
# (empty when it added none).

include_guard(GLOBAL)
include(CheckCXXCompilerFlag)
include(CheckCXXSourceCompiles)
include(CheckLinkerFlag)

# What the user asked for: the flags of every build type, since any may be built.
function(_ten_user_flags kind out)
    set(flags "${CMAKE_${kind}_FLAGS}")
    foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
        string(APPEND flags " ${CMAKE_${kind}_FLAGS_${config}}")
    endforeach()
    set(${out} "${flags}" PARENT_SCOPE)
endfunction()

# The highest _FORTIFY_SOURCE level the C library really applies, or "".
function(_ten_fortify_level out)
    foreach(level 3 2)
        set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=${level}")
        set(CMAKE_REQUIRED_QUIET ON)
        check_cxx_source_compiles("#include <stdio.h>
#if !defined __USE_FORTIFY_LEVEL || __USE_FORTIFY_LEVEL < ${level}
#error not applied
#endif
int main(void) { return printf(\"%d\", 10) < 0; }" TEN_HAVE_FORTIFY_${level})
        if(TEN_HAVE_FORTIFY_${level})
            set(${out} ${level} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
endfunction()

# Within ten_hardening: adds a compile or link option to `target` and to
# `added`, unless the user's flags (user_compile, user_link) match `settled`
# or the toolchain refuses it.
macro(_ten_harden kind option settled)
    string(MAKE_C_IDENTIFIER "TEN_HAVE_${option}" _ten_have)
    if(NOT user_${kind} MATCHES "${settled}")
        if("${kind}" STREQUAL "compile")
            check_cxx_compiler_flag("${option}" ${_ten_have})
        else()
            check_linker_flag(CXX "${option}" ${_ten_have})
        endif()
        if(${_ten_have})
            cmake_language(CALL target_${kind}_options ${target} INTERFACE "${option}")
            list(APPEND added "${option}")
        endif()
    endif()
endmacro()

function(ten_hardening target)
    set(added "")
    set(fortify "")
    if(NOT CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        message(STATUS "ten: hardening: none added (not an ELF target)")
        set(TEN_HARDENING "" PARENT_SCOPE)
        set(TEN_FORTIFY "" PARENT_SCOPE)
        return()
    endif()
    _ten_user_flags(CXX user_compile)
    _ten_user_flags(EXE_LINKER user_link)

    # Each option, with the pattern of the user's flags that settle it.
    _ten_harden(compile -fstack-protector-strong "-f(no-)?stack-protector")
    _ten_harden(compile -fstack-clash-protection "-f(no-)?stack-clash-protection")
    _ten_harden(compile -fcf-protection "-f(no-)?cf-protection")
    _ten_harden(link "LINKER:-z,relro" "-z[, ]*(no)?relro")
    _ten_harden(link "LINKER:-z,now" "-z[, ]*(now|lazy)")
    _ten_harden(link "LINKER:-z,noexecstack" "-z[, ]*(no)?execstack")

    # glibc applies _FORTIFY_SOURCE only when optimising, and warns otherwise.
    if(NOT user_compile MATCHES "_FORTIFY_SOURCE")
        _ten_fortify_level(fortify)
        if(fortify)
            target_compile_options(${target} INTERFACE
                "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify}>")
            list(APPEND added -D_FORTIFY_SOURCE=${fortify})
        endif()
    endif()

    list(JOIN added " " shown)
    string(REPLACE "LINKER:" "-Wl," shown "${shown}")
    if(NOT added)
        set(shown "none added")
    endif()
    message(STATUS "ten: hardening: ${shown}")
    set(TEN_HARDENING "${added}" PARENT_SCOPE)
    set(TEN_FORTIFY "${fortify}" PARENT_SCOPE)
endfunction()
