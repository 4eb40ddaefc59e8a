# Toolchain: build against musl, a small C library, with Debian's musl-gcc.
# musl-gcc is a C driver, but it compiles C++ sources as C++ and links no
# C++ library, which suits a program that uses only the C library.
find_program(TEN_MUSL_GCC musl-gcc)
if(NOT TEN_MUSL_GCC)
    message(FATAL_ERROR "musl-gcc not found: install Debian's musl-tools package (apt-get install musl-tools)")
endif()
set(CMAKE_CXX_COMPILER "${TEN_MUSL_GCC}")
