# Toolchain: WebAssembly for WASI (preview 1), with clang, lld and Debian's
# wasi-libc, run (the tests) under the project's own Node runner,
# packaging/wasi/ten-wasi, which the row's `run` names.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/wasi.cmake
set(TEN_TARGET_TRIPLE wasm32-wasi CACHE STRING "WASI triple of the target (cmake/targets.txt)")
# try_compile's projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEN_TARGET_TRIPLE)

include("${CMAKE_CURRENT_LIST_DIR}/../TenTargets.cmake")
ten_toolchain_target(wasi ten_wasi)

list(APPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}/..") # Platform/WASI.cmake
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR ${ten_wasi_PROCESSOR})

# The clang whose compiler-rt for wasm32 Debian packages beside it: of the
# versions that the row's packages name (clang-19|clang-16, each Debian's),
# the first that is here, with its llvm-strip, since binutils' strip, which
# CMake would find otherwise, cannot read a module.
set(ten_wasi_versions "")
foreach(package ${ten_wasi_PACKAGES})
    string(REGEX MATCHALL "(^|[|])clang-[0-9]+" found "${package}")
    foreach(name ${found})
        string(REGEX REPLACE "^[|]?clang-" "" version "${name}")
        list(APPEND ten_wasi_versions ${version})
    endforeach()
endforeach()
foreach(version ${ten_wasi_versions})
    find_program(TEN_WASI_CXX_${version} clang++-${version})
    find_program(TEN_WASI_STRIP_${version} llvm-strip-${version})
    if(TEN_WASI_CXX_${version} AND TEN_WASI_STRIP_${version})
        set(TEN_WASI_CXX "${TEN_WASI_CXX_${version}}")
        set(TEN_WASI_STRIP "${TEN_WASI_STRIP_${version}}")
        break()
    endif()
endforeach()
if(NOT TEN_WASI_CXX OR NOT EXISTS /usr/lib/wasm32-wasi/libc.a)
    list(JOIN ten_wasi_versions " or " ten_wasi_named)
    ten_target_install_hint(${ten_wasi_NAME} ten_wasi_hint)
    message(FATAL_ERROR "no clang++ and llvm-strip of version ${ten_wasi_named}, or no wasi-libc: install them\n"
        "${ten_wasi_hint}")
endif()
set(CMAKE_STRIP "${TEN_WASI_STRIP}" CACHE FILEPATH "strip, for modules" FORCE)
set(CMAKE_CXX_COMPILER "${TEN_WASI_CXX}")
set(CMAKE_CXX_COMPILER_TARGET ${TEN_TARGET_TRIPLE})
set(CMAKE_SYSROOT /usr)
# No C++ library for wasm32 is packaged, and the program needs none; nor
# can WebAssembly unwind.
set(CMAKE_CXX_FLAGS_INIT "-fno-exceptions")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib++")

set(CMAKE_FIND_ROOT_PATH /usr/lib/wasm32-wasi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The runner is a file of this repository; it needs Node.
get_filename_component(ten_wasi_runner "${CMAKE_CURRENT_LIST_DIR}/../../${ten_wasi_RUN}" ABSOLUTE)
find_program(TEN_NODE node)
if(TEN_NODE)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${ten_wasi_runner}")
elseif(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    ten_target_install_hint(${ten_wasi_NAME} ten_wasi_hint)
    message(FATAL_ERROR "node not found, which runs the tests: install it\n${ten_wasi_hint}\n"
        "or configure with -DBUILD_TESTING=OFF")
endif()
