# Toolchain: cross-compile for Windows with Debian's MinGW-w64, and run what
# it builds (the tests) under wine: any mingw-w64 row of cmake/targets.txt,
# by its triple.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake [-DTEN_TARGET_TRIPLE=x86_64-w64-mingw32]
set(TEN_TARGET_TRIPLE x86_64-w64-mingw32 CACHE STRING "MinGW-w64 triple of the target (cmake/targets.txt)")
# try_compile's projects read this file again and need the triple too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TEN_TARGET_TRIPLE)

include("${CMAKE_CURRENT_LIST_DIR}/../TenTargets.cmake")
ten_toolchain_target(mingw-w64 ten_mingw)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${ten_mingw_PROCESSOR})

find_program(TEN_MINGW_CXX ${ten_mingw_TOOLS}-g++-posix)
if(NOT TEN_MINGW_CXX)
    ten_target_install_hint(${ten_mingw_NAME} ten_mingw_hint)
    message(FATAL_ERROR "${ten_mingw_TOOLS}-g++-posix not found: install it\n${ten_mingw_hint}")
endif()
set(CMAKE_CXX_COMPILER "${TEN_MINGW_CXX}")
# The resource compiler of the same prefix, for the version resource.
find_program(CMAKE_RC_COMPILER ${ten_mingw_TOOLS}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${ten_mingw_TOOLS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TEN_WINE ${ten_mingw_RUN})
if(TEN_WINE)
    # Quiet, and with its state in the build tree rather than the user's
    # home; with a runtime directory of its own, without which some wine
    # versions write a complaint on standard error.
    set(ten_wine_runtime "${CMAKE_BINARY_DIR}/wine-runtime")
    file(MAKE_DIRECTORY "${ten_wine_runtime}")
    file(CHMOD "${ten_wine_runtime}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(CMAKE_CROSSCOMPILING_EMULATOR
        "${CMAKE_COMMAND};-E;env;WINEDEBUG=-all;WINEPREFIX=${CMAKE_BINARY_DIR}/wine;XDG_RUNTIME_DIR=${ten_wine_runtime};${TEN_WINE}")
elseif(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    ten_target_install_hint(${ten_mingw_NAME} ten_mingw_hint)
    message(FATAL_ERROR "${ten_mingw_RUN} not found, which runs the tests: install it\n"
        "${ten_mingw_hint}\nor configure with -DBUILD_TESTING=OFF")
endif()
