# Toolchain: cross-compile for Linux on another processor with Debian's
# cross compilers, and run what it builds (the tests) under qemu-user.
#   cmake -DTEN_TARGET_TRIPLE=aarch64-linux-gnu -DCMAKE_TOOLCHAIN_FILE=cmake/linux-cross.cmake
set(TEN_TARGET_TRIPLE "" CACHE STRING "GNU triple of the target, e.g. aarch64-linux-gnu")
if(NOT TEN_TARGET_TRIPLE)
    message(FATAL_ERROR "set TEN_TARGET_TRIPLE, e.g. -DTEN_TARGET_TRIPLE=aarch64-linux-gnu")
endif()
# try_compile's projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEN_TARGET_TRIPLE)

string(REGEX MATCH "^[^-]+" ten_cross_processor "${TEN_TARGET_TRIPLE}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ten_cross_processor})

find_program(TEN_CROSS_CXX ${TEN_TARGET_TRIPLE}-g++)
if(NOT TEN_CROSS_CXX)
    message(FATAL_ERROR "${TEN_TARGET_TRIPLE}-g++ not found: install Debian's "
        "g++-${TEN_TARGET_TRIPLE} package")
endif()
set(CMAKE_CXX_COMPILER "${TEN_CROSS_CXX}")

set(CMAKE_FIND_ROOT_PATH /usr/${TEN_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/TenQemu.cmake")
ten_qemu_emulator(${ten_cross_processor} /usr/${TEN_TARGET_TRIPLE})
