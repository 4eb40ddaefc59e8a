# Toolchain: build against musl, a small C library, with Debian's musl-gcc
# wrappers: the host's (musl-tools), or, when TEN_TARGET_TRIPLE names a musl
# triple, another architecture's (musl-dev:ARCH), run under qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/musl.cmake [-DTEN_TARGET_TRIPLE=aarch64-linux-musl]
# A wrapper is a C driver, but it compiles C++ sources as C++ and links no
# C++ library, which suits a program that uses only the C library.
set(TEN_TARGET_TRIPLE "" CACHE STRING "musl triple of the target (cmake/targets.txt), e.g. aarch64-linux-musl; empty for the host")
# try_compile's projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEN_TARGET_TRIPLE)

include("${CMAKE_CURRENT_LIST_DIR}/../TenTargets.cmake")

if(NOT TEN_TARGET_TRIPLE)
    ten_target(musl ten_musl)
    set(ten_musl_NAME musl)
    find_program(TEN_MUSL_GCC musl-gcc)
    if(NOT TEN_MUSL_GCC)
        ten_target_install_hint(musl ten_musl_hint)
        message(FATAL_ERROR "musl-gcc not found: install it\n${ten_musl_hint}")
    endif()
else()
    ten_toolchain_target(musl ten_musl)
    # The wrapper runs the GNU cross compiler of the row's tools.
    find_program(TEN_MUSL_GCC ${TEN_TARGET_TRIPLE}-gcc)
    find_program(TEN_MUSL_GNU_CXX ${ten_musl_TOOLS}-g++)
    if(NOT TEN_MUSL_GCC OR NOT TEN_MUSL_GNU_CXX)
        ten_target_install_hint(${ten_musl_NAME} ten_musl_hint)
        message(FATAL_ERROR "${TEN_TARGET_TRIPLE}-gcc or ${ten_musl_TOOLS}-g++ not found: install "
            "musl for ${ten_musl_DEB} and the compiler it runs:\n${ten_musl_hint}")
    endif()
    set(CMAKE_SYSTEM_NAME Linux)
    set(CMAKE_SYSTEM_PROCESSOR ${ten_musl_PROCESSOR})
    # CMake looks for binutils by the wrapper's prefix, which has none.
    find_program(CMAKE_STRIP ${ten_musl_TOOLS}-strip)
    # A static program needs no root; qemu-user takes the cross glibc's.
    include("${CMAKE_CURRENT_LIST_DIR}/../TenQemu.cmake")
    ten_qemu_emulator(${ten_musl_NAME} /usr/${ten_musl_TOOLS})
endif()
set(CMAKE_CXX_COMPILER "${TEN_MUSL_GCC}")
# No C++ runtime is linked, so nothing may call into its unwinder, which
# ARM's unwind tables name (__aeabi_unwind_cpp_pr0).
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions -fno-asynchronous-unwind-tables -fno-unwind-tables")

# The wrappers' specs turn -static-pie into a link against musl's dynamic
# loader, so a static PIE is linked by hand: musl's rcrt1.o, which relocates
# the program itself, with GCC's PIE crtbeginS.o and crtendS.o, musl's libc.a
# and libgcc. musl's objects sit beside the specs file that the wrapper names.
file(STRINGS "${TEN_MUSL_GCC}" ten_musl_specs REGEX "-specs")
if(ten_musl_specs MATCHES "-specs[ =]\"?([^\" ]+)")
    get_filename_component(ten_musl_lib "${CMAKE_MATCH_1}" DIRECTORY)
endif()
set(TEN_MUSL_LIB "${ten_musl_lib}" CACHE INTERNAL "musl's libc.a and start-up objects")
if(EXISTS "${ten_musl_lib}/rcrt1.o")
    foreach(object crtbeginS.o crtendS.o)
        execute_process(COMMAND "${TEN_MUSL_GCC}" -print-file-name=${object}
            OUTPUT_VARIABLE ten_musl_${object} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    execute_process(COMMAND "${TEN_MUSL_GCC}" -print-libgcc-file-name
        OUTPUT_VARIABLE ten_musl_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Read by the linkage probe: the options go before the objects, the rest
    # after. libc and libgcc need each other (ARM's division by zero raises a
    # signal), so they are searched as a group.
    set(TEN_STATIC_PIE_LINK_OPTIONS
        -nostdlib "LINKER:-static,-pie,--no-dynamic-linker,-z,text"
        "${ten_musl_lib}/rcrt1.o" "${ten_musl_lib}/crti.o" "${ten_musl_crtbeginS.o}")
    set(TEN_STATIC_PIE_LINK_LIBRARIES
        -Wl,--start-group "${ten_musl_lib}/libc.a" "${ten_musl_libgcc}" -Wl,--end-group
        "${ten_musl_crtendS.o}" "${ten_musl_lib}/crtn.o")
    # A row's layout is a linker script of lld's: GCC runs lld for it, with
    # .dynamic read-only as the script places it.
    if(ten_musl_LAYOUT)
        find_program(TEN_LLD ld.lld)
        if(NOT TEN_LLD)
            ten_target_install_hint(${ten_musl_NAME} ten_musl_hint)
            message(FATAL_ERROR "ld.lld not found, which lays out ${ten_musl_NAME}'s program: install it\n${ten_musl_hint}")
        endif()
        get_filename_component(TEN_STATIC_PIE_LINK_DEPENDS
            "${CMAKE_CURRENT_LIST_DIR}/../layout/${ten_musl_LAYOUT}.ld" ABSOLUTE)
        list(PREPEND TEN_STATIC_PIE_LINK_OPTIONS -fuse-ld=lld
            "LINKER:-z,rodynamic,-T,${TEN_STATIC_PIE_LINK_DEPENDS}")
    endif()
endif()
