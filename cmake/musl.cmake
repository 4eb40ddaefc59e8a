# Toolchain: build against musl, a small C library, with Debian's musl-gcc.
# musl-gcc is a C driver, but it compiles C++ sources as C++ and links no
# C++ library, which suits a program that uses only the C library.
find_program(TEN_MUSL_GCC musl-gcc)
if(NOT TEN_MUSL_GCC)
    message(FATAL_ERROR "musl-gcc not found: install Debian's musl-tools package (apt-get install musl-tools)")
endif()
set(CMAKE_CXX_COMPILER "${TEN_MUSL_GCC}")

# musl-gcc's specs turn -static-pie into a link against musl's dynamic
# loader, so a static PIE is linked by hand: musl's rcrt1.o, which relocates
# the program itself, with GCC's PIE crtbeginS.o and crtendS.o, musl's libc.a
# and libgcc. musl's objects sit beside the specs file that musl-gcc names.
file(STRINGS "${TEN_MUSL_GCC}" ten_musl_specs REGEX "-specs")
if(ten_musl_specs MATCHES "-specs[ =]\"?([^\" ]+)")
    get_filename_component(ten_musl_lib "${CMAKE_MATCH_1}" DIRECTORY)
endif()
if(EXISTS "${ten_musl_lib}/rcrt1.o")
    foreach(object crtbeginS.o crtendS.o)
        execute_process(COMMAND "${TEN_MUSL_GCC}" -print-file-name=${object}
            OUTPUT_VARIABLE ten_musl_${object} OUTPUT_STRIP_TRAILING_WHITESPACE)
    endforeach()
    execute_process(COMMAND "${TEN_MUSL_GCC}" -print-libgcc-file-name
        OUTPUT_VARIABLE ten_musl_libgcc OUTPUT_STRIP_TRAILING_WHITESPACE)
    # Read by the linkage probe: the options go before the objects, the rest after.
    set(TEN_STATIC_PIE_LINK_OPTIONS
        -nostdlib "LINKER:-static,-pie,--no-dynamic-linker,-z,text"
        "${ten_musl_lib}/rcrt1.o" "${ten_musl_lib}/crti.o" "${ten_musl_crtbeginS.o}")
    set(TEN_STATIC_PIE_LINK_LIBRARIES
        "${ten_musl_lib}/libc.a" "${ten_musl_libgcc}" "${ten_musl_crtendS.o}" "${ten_musl_lib}/crtn.o")
endif()
