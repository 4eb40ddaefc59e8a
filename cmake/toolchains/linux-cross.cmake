# Toolchain: cross-compile for Linux on another processor with Debian's
# cross compilers, and run what it builds (the tests) under qemu-user:
# any glibc row of cmake/targets.txt, by its triple.
#   cmake -DTEN_TARGET_TRIPLE=aarch64-linux-gnu -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/linux-cross.cmake
set(TEN_TARGET_TRIPLE "" CACHE STRING "GNU triple of the target (cmake/targets.txt), e.g. aarch64-linux-gnu")
if(NOT TEN_TARGET_TRIPLE)
    message(FATAL_ERROR "set TEN_TARGET_TRIPLE, e.g. -DTEN_TARGET_TRIPLE=aarch64-linux-gnu")
endif()
# try_compile's projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEN_TARGET_TRIPLE)

include("${CMAKE_CURRENT_LIST_DIR}/../TenTargets.cmake")
ten_toolchain_target(linux-cross ten_cross)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${ten_cross_PROCESSOR})

find_program(TEN_CROSS_CXX ${ten_cross_TOOLS}-g++)
if(NOT TEN_CROSS_CXX)
    ten_target_install_hint(${ten_cross_NAME} ten_cross_hint)
    message(FATAL_ERROR "${ten_cross_TOOLS}-g++ not found: install it\n${ten_cross_hint}")
endif()
set(CMAKE_CXX_COMPILER "${TEN_CROSS_CXX}")

set(CMAKE_FIND_ROOT_PATH /usr/${ten_cross_TOOLS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

include("${CMAKE_CURRENT_LIST_DIR}/../TenQemu.cmake")
ten_qemu_emulator(${ten_cross_NAME} /usr/${ten_cross_TOOLS})
