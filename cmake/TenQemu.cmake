# For the cross toolchain files: run what a build for Linux on another
# processor makes (the tests) under the qemu-user command that the target's
# row names, with `sysroot` as the root in which it finds a dynamic loader
# and libraries (for -DTEN_STATIC=OFF). Fails, naming the packages, when it
# is missing and the build has tests.
macro(ten_qemu_emulator name sysroot)
    ten_target(${name} ten_qemu)
    find_program(TEN_QEMU ${ten_qemu_RUN})
    if(TEN_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${TEN_QEMU};-L;${sysroot}")
    elseif(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
        ten_target_install_hint(${name} ten_qemu_hint)
        message(FATAL_ERROR "${ten_qemu_RUN} not found, which runs the tests: install it\n"
            "${ten_qemu_hint}\nor configure with -DBUILD_TESTING=OFF")
    endif()
endmacro()
