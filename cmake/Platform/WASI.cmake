# The WebAssembly System Interface as a CMake platform, which CMake 3.25
# does not know: a program is one .wasm module, linked whole, with no
# shared libraries. cmake/toolchains/wasi.cmake puts this directory on the
# module path.
set(WASI 1)
set(CMAKE_EXECUTABLE_SUFFIX .wasm)
set(CMAKE_STATIC_LIBRARY_PREFIX lib)
set(CMAKE_STATIC_LIBRARY_SUFFIX .a)
set(CMAKE_FIND_LIBRARY_PREFIXES lib)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_CXX_OUTPUT_EXTENSION .o)
