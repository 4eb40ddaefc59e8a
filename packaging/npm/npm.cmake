# npm packages, as esbuild ships its program: @ten/<platform> for each
# target with an npm platform (cmake/targets.txt), holding its program,
# limited to that platform by `os` and `cpu`; and `ten`, which users
# install, whose optional dependencies they all are, so that an installer
# fetches only the one for its machine. `ten` holds the Node launcher
# (ten.js, as bin/ten), the step after installing that puts the program in
# its place (install.js), and the WebAssembly build with its runner, for a
# machine with no package of its own.
#
# Each is a gzipped tar of package/, as npm's are, packed the way the
# release packs its archives (packaging/common/helpers.cmake's ten_tar), so
# that a rebuild gives the same bytes with no npm and no registry.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")
include(TenJson)

set(ten_npm_scope "@ten")
set(ten_npm_files "${CMAKE_CURRENT_LIST_DIR}")

# _ten_npm_fields(<out> NAME <name> DESCRIPTION <text> LICENCES <expression>):
# the fields that every package has, as JSON members, each line ending ",\n".
function(_ten_npm_fields out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;DESCRIPTION;LICENCES" "")
    set(name "${arg_NAME}")
    set(description "${arg_DESCRIPTION}")
    set(licences "${arg_LICENCES}")
    release_info_url(url)
    foreach(v name description licences url)
        ten_json_string("${${v}}" ${v}_json)
    endforeach()
    ten_json_string("${version}" version_json)
    set(${out} "  \"name\": ${name_json},\n  \"version\": ${version_json},\n"
        "  \"description\": ${description_json},\n  \"license\": ${licences_json},\n"
        "  \"homepage\": ${url_json},\n" PARENT_SCOPE)
endfunction()

# The tarball of <dir>/package, as npm names a package's: its name without
# the @ and with / as -, then -<version>.tgz; listed as kind npm, and its
# name set in `out`.
# _ten_npm_pack(<dir> <out> NAME <package name> TARGET <target or ->)
function(_ten_npm_pack dir out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "NAME;TARGET" "")
    set(name "${arg_NAME}")
    set(target "${arg_TARGET}")
    string(REGEX REPLACE "^@" "" file "${name}")
    string(REPLACE "/" "-" file "${file}")
    set(file "${dist}/${file}-${version}.tgz")
    tar_gz("${dir}" package "${file}")
    ten_artefact("${file}" npm ${target})
    get_filename_component(listed "${file}" NAME)
    ten_artefact_extra("${listed}" NPM_NAME "${name}")
    set(${out} "${listed}" PARENT_SCOPE)
endfunction()

# ten_npm_platform(<target> PROGRAM <file> NOTICES <file> ARCH <platform-arch>
#   LICENCES <expression> OUT <var>): dist/ten-<platform-arch>-<version>.tgz,
# the package @ten/<platform-arch>; sets <out> to its name.
function(ten_npm_platform target)
    ten_package_arguments(${ARGN})
    string(REPLACE "-" ";" parts "${arch}")
    list(GET parts 0 npm_os)
    list(GET parts 1 npm_cpu)
    set(name "${ten_npm_scope}/${arch}")
    set(dir "${work}/npm/${arch}")
    file(REMOVE_RECURSE "${dir}")
    ten_contents(npm contents PROGRAM "${program}" NOTICES "${notices}")
    ten_contents_place("${contents}" "${dir}/package")
    _ten_npm_fields(fields NAME "${name}" DESCRIPTION "ten's program for ${npm_os} on ${npm_cpu}: ${TEN_SUMMARY}"
        LICENCES "${licences}")
    ten_json_write("${dir}/package/package.json" "{\n" ${fields}
        "  \"os\": [\"${npm_os}\"],\n  \"cpu\": [\"${npm_cpu}\"],\n  \"preferUnplugged\": true\n}\n")
    _ten_npm_pack("${dir}" packed NAME "${name}" TARGET ${target})
    set(${out} "${packed}" PARENT_SCOPE)
endfunction()

# ten_npm_main(<out> [MODULE <the WASI module's record>] [NOTICES <its notices>]):
# dist/ten-<version>.tgz, the package `ten`, whose optional dependencies
# are the platform packages listed so far; it carries the WebAssembly build
# where MODULE names it, and is then that target's artefact.
function(ten_npm_main out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "MODULE;NOTICES" "")
    set(dir "${work}/npm/ten")
    file(REMOVE_RECURSE "${dir}")
    set(package "${dir}/package")
    set(target -)
    ten_license("" licences) # ten's own
    if(arg_MODULE)
        ten_artefact_extra_of("${arg_MODULE}" TARGET target)
        ten_artefact_extra_of("${arg_MODULE}" LICENCES licences)
        # The module keeps the name that the launcher and runner expect.
        file(MAKE_DIRECTORY "${dir}/module")
        file(COPY_FILE "${dist}/${arg_MODULE}" "${dir}/module/ten.wasm")
        ten_contents(npm contents PROGRAM "${dir}/module/ten.wasm" NOTICES "${arg_NOTICES}")
    else()
        ten_contents(npm contents PROGRAM "" NOTICES "")
        list(FILTER contents EXCLUDE REGEX "^(program|notices)\\|")
    endif()
    ten_contents_place("${contents}" "${package}")
    file(MAKE_DIRECTORY "${package}/bin")
    foreach(pair "npm/ten.js=bin/ten" "npm/install.js=install.js" "wasi/ten-wasi=bin/ten-wasi"
            "wasi/ten-wasi.cjs=bin/ten-wasi.cjs")
        string(REGEX REPLACE "=.*" "" from "${pair}")
        string(REGEX REPLACE ".*=" "" to "${pair}")
        file(COPY_FILE "${ten_npm_files}/../${from}" "${package}/${to}")
    endforeach()
    file(CHMOD "${package}/bin/ten" "${package}/bin/ten-wasi" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
        GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    # Every platform package, at this version, as an optional dependency.
    ten_artefacts(platforms KINDS npm)
    set(dependencies "")
    foreach(p ${platforms})
        ten_artefact_extra_of("${p}" NPM_NAME name)
        ten_json_string("${name}" name_json)
        list(APPEND dependencies "    ${name_json}: \"${version}\"")
    endforeach()
    list(JOIN dependencies ",\n" dependencies)
    _ten_npm_fields(fields NAME ten DESCRIPTION "${TEN_SUMMARY}" LICENCES "${licences}")
    ten_json_write("${package}/package.json" "{\n" ${fields}
        "  \"bin\": {\n    \"ten\": \"bin/ten\"\n  },\n"
        "  \"scripts\": {\n    \"postinstall\": \"node install.js\"\n  },\n"
        "  \"engines\": {\n    \"node\": \">=18\"\n  },\n"
        "  \"optionalDependencies\": {\n${dependencies}\n  }\n}\n")
    _ten_npm_pack("${dir}" packed NAME ten TARGET ${target})
    set(${out} "${packed}" PARENT_SCOPE)
endfunction()
