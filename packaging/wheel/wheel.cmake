# A Python wheel of one target's program, for pip, pipx and uv: tagged
# py3-none-<platform>, it holds no Python, only the program, which the
# installer puts on the PATH as it is (packaging/wheel/wheel.py).
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")

set(ten_wheel_writer "${CMAKE_CURRENT_LIST_DIR}/wheel.py")

# ten_wheel(<target> PROGRAM <file> ARCH <python machine> LICENCES <expression>
#   NOTICES <file> OUT <var>):
# writes dist/ten-<version>-py3-none-<tags>.whl, and sets <out> to its name.
function(ten_wheel target)
    ten_package_arguments(${ARGN})
    set(system "POSIX :: Linux")
    ten_release_target(${target} t)
    if(t_OS STREQUAL "windows")
        set(system "Microsoft :: Windows")
    endif()
    # The platform tags, as tenrelease.formats gives them for the wheel's
    # name, which the release check holds the list and the README to.
    ten_capture(tags python3 -m tenrelease.formats arch wheel ${target})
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
