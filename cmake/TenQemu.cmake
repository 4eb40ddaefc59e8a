# For the cross toolchain files: run what a build for Linux on `processor`
# makes (the tests) under qemu-user, with `sysroot` as the root in which it
# finds a dynamic loader and libraries (for -DTEN_STATIC=OFF). Fails, naming
# the package, when qemu-user is missing and the build has tests.
macro(ten_qemu_emulator processor sysroot)
    # qemu-user's names for some processors differ from the triples'.
    set(ten_qemu_arch ${processor})
    if(ten_qemu_arch MATCHES "^i[3-6]86$")
        set(ten_qemu_arch i386)
    elseif(ten_qemu_arch STREQUAL "powerpc64le")
        set(ten_qemu_arch ppc64le)
    endif()
    find_program(TEN_QEMU qemu-${ten_qemu_arch})
    if(TEN_QEMU)
        set(CMAKE_CROSSCOMPILING_EMULATOR "${TEN_QEMU};-L;${sysroot}")
    elseif(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
        message(FATAL_ERROR "qemu-${ten_qemu_arch} not found, which runs the tests: install "
            "Debian's qemu-user package, or configure with -DBUILD_TESTING=OFF")
    endif()
endmacro()
