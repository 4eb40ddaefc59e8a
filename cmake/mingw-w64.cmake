# Toolchain: cross-compile for 64-bit Windows with Debian's MinGW-w64, and
# run what it builds (the tests) under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ten_mingw_prefix x86_64-w64-mingw32)
find_program(TEN_MINGW_CXX ${ten_mingw_prefix}-g++-posix)
if(NOT TEN_MINGW_CXX)
    message(FATAL_ERROR "${ten_mingw_prefix}-g++-posix not found: install Debian's "
        "g++-mingw-w64-x86-64-posix package")
endif()
set(CMAKE_CXX_COMPILER "${TEN_MINGW_CXX}")

set(CMAKE_FIND_ROOT_PATH /usr/${ten_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TEN_WINE wine)
if(TEN_WINE)
    # Quiet, and with its state in the build tree rather than the user's home.
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${CMAKE_COMMAND};-E;env;WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wine;${TEN_WINE}")
elseif(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    message(FATAL_ERROR "wine not found, which runs the tests: install Debian's wine and "
        "wine64 packages, or configure with -DBUILD_TESTING=OFF")
endif()
