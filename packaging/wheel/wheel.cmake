# A Python wheel of one target's program, for pip, pipx and uv: tagged
# py3-none-<platform>, it holds no Python, only the program, which the
# installer puts on the PATH as it is (packaging/wheel/wheel.py).
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")

set(ten_wheel_writer "${CMAKE_CURRENT_LIST_DIR}/wheel.py")
# The machines of manylinux2014's tag, which pip before 20.3 knows instead
# of manylinux_2_17's.
set(ten_wheel_manylinux2014 x86_64 i686 aarch64 armv7l ppc64 ppc64le s390x)
# The glibc of each machine's manylinux tag where it is not 2.17, the oldest
# that PyPI and pip take: riscv64's glibc began at 2.27, and 2.31 is what
# other static riscv64 programs (uv's) are tagged for.
set(ten_wheel_glibc_riscv64 2_31)

# ten_wheel_tags(<python machine> <windows?> <out>): the platform tags, as a
# wheel's name joins them. A Linux program here is static and needs no C
# library of the system's, so it runs on glibc and on musl alike: each tag
# is the oldest that PyPI and pip take for its machine.
function(ten_wheel_tags machine windows out)
    if(windows)
        set(tags ${machine})
    else()
        set(glibc 2_17)
        if(DEFINED ten_wheel_glibc_${machine})
            set(glibc ${ten_wheel_glibc_${machine}})
        endif()
        set(tags manylinux_${glibc}_${machine})
        if(machine IN_LIST ten_wheel_manylinux2014)
            list(APPEND tags manylinux2014_${machine})
        endif()
        list(APPEND tags musllinux_1_1_${machine})
    endif()
    list(JOIN tags "." joined)
    set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# ten_wheel(<target> PROGRAM <file> ARCH <python machine> LICENCES <expression>
#   NOTICES <file> OUT <var>):
# writes dist/ten-<version>-py3-none-<tags>.whl, and sets <out> to its name.
function(ten_wheel target)
    ten_package_arguments(${ARGN})
    set(machine ${arch})
    set(windows FALSE)
    set(system "POSIX :: Linux")
    ten_release_target(${target} t)
    if(t_OS STREQUAL "windows")
        set(windows TRUE)
        set(system "Microsoft :: Windows")
    endif()
    ten_wheel_tags(${machine} ${windows} tags)
    set(dir "${work}/wheel/${target}")
    file(REMOVE_RECURSE "${dir}")
    file(MAKE_DIRECTORY "${dir}")
    release_info_url(url)
    string(REGEX REPLACE "[\r\n]" " " summary "${TEN_SUMMARY}")
    file(WRITE "${dir}/fields" "Name: ten\nVersion: ${version}\nSummary: ${summary}\nHome-page: ${url}\n"
        "Author: ${TEN_VENDOR}\nLicense-Expression: ${licences}\nClassifier: Environment :: Console\n"
        "Classifier: Operating System :: ${system}\n")
    set(wheel "ten-${version}-py3-none-${tags}.whl")
    # What packaging/common/contents.txt says a wheel holds.
    ten_contents(wheel contents PROGRAM "${program}" NOTICES "${notices}")
    set(files "")
    foreach(item ${contents})
        ten_contents_item("${item}")
        list(APPEND files "${item_mode}:${item_path}:${item_source}")
    endforeach()
    ten_run(python3 "${ten_wheel_writer}" "${dist}/${wheel}" "${root}/README.md"
        "${epoch}" "${tags}" "${dir}/fields" ${files})
    ten_artefact("${dist}/${wheel}" wheel ${target})
    set(${out} "${wheel}" PARENT_SCOPE)
endfunction()
