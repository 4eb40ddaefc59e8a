# Writes CMakePresets.json from the table of targets: the host's presets,
# a hidden base for each toolchain file, and a configure, build and test
# preset for each row of cmake/targets.txt. JSON cannot read the table, so
# the file is made from it and committed; CI checks that it is current.
#
#   cmake -P scripts/presets.cmake              (after changing the table)
#   cmake -DCHECK=ON -P scripts/presets.cmake   (fails unless the file is current)
cmake_minimum_required(VERSION 3.20)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/TenTargets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/TenJson.cmake")
get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

# configure_preset(<out> <name> [INHERITS <preset>] [DISPLAY <name>]
#                  [CACHE <NAME=VALUE>...]): one configure preset, added to
# <out>; hidden without a display name, and a root without INHERITS.
function(configure_preset out name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "INHERITS;DISPLAY" CACHE)
    set(inherits "${arg_INHERITS}")
    set(display "${arg_DISPLAY}")
    set(json "    {\n      \"name\": \"${name}\",\n")
    if(NOT display)
        string(APPEND json "      \"hidden\": true,\n")
    endif()
    if(inherits)
        string(APPEND json "      \"inherits\": \"${inherits}\",\n")
    else()
        string(APPEND json "      \"generator\": \"Unix Makefiles\",\n"
            "      \"binaryDir\": \"\${sourceDir}/build/\${presetName}\",\n")
    endif()
    if(display)
        ten_json_string("${display}" display)
        string(APPEND json "      \"displayName\": ${display},\n")
    endif()
    set(variables "")
    foreach(assignment ${arg_CACHE})
        string(REGEX MATCH "^([^=]+)=(.*)$" ignored "${assignment}")
        ten_json_string("${CMAKE_MATCH_2}" value)
        list(APPEND variables "\"${CMAKE_MATCH_1}\": ${value}")
    endforeach()
    list(JOIN variables ", " variables)
    string(APPEND json "      \"cacheVariables\": { ${variables} }\n    }")
    set(${out} "${${out}};${json}" PARENT_SCOPE)
endfunction()

set(configure "")
set(built release clang bench)
configure_preset(configure release DISPLAY "Release build with the host's default compiler"
    CACHE CMAKE_BUILD_TYPE=Release)
configure_preset(configure clang INHERITS release DISPLAY "Clang, with clang-tidy on the program's source"
    CACHE CMAKE_CXX_COMPILER=clang++ TEN_CLANG_TIDY=ON)
configure_preset(configure bench INHERITS release DISPLAY "Release build with the start-up benchmark"
    CACHE TEN_BUILD_BENCHMARKS=ON)
# Every target of the table is built by another toolchain than the host's,
# which cannot link the GoogleTest suite: the host build's suite checks it.
configure_preset(configure foreign INHERITS release CACHE TEN_GTEST_SUITE=OFF)

ten_targets(targets)
set(toolchains "")
foreach(name ${targets})
    ten_target(${name} t)
    if(NOT t_TOOLCHAIN IN_LIST toolchains)
        if(NOT EXISTS "${root}/cmake/toolchains/${t_TOOLCHAIN}.cmake")
            message(FATAL_ERROR "${name}: no toolchain file cmake/toolchains/${t_TOOLCHAIN}.cmake")
        endif()
        list(APPEND toolchains ${t_TOOLCHAIN})
        configure_preset(configure ${t_TOOLCHAIN}-base INHERITS foreign
            CACHE "CMAKE_TOOLCHAIN_FILE=\${sourceDir}/cmake/toolchains/${t_TOOLCHAIN}.cmake")
    endif()
endforeach()
foreach(name ${targets})
    ten_target(${name} t)
    set(triple "")
    if(t_TRIPLE)
        set(triple TEN_TARGET_TRIPLE=${t_TRIPLE})
    endif()
    configure_preset(configure ${name} INHERITS ${t_TOOLCHAIN}-base DISPLAY "${t_DESCRIPTION}" CACHE ${triple})
    list(APPEND built ${name})
endforeach()

set(build "")
set(test "    { \"name\": \"base\", \"hidden\": true, \"output\": { \"outputOnFailure\": true } }")
foreach(name ${built})
    list(APPEND build "    { \"name\": \"${name}\", \"configurePreset\": \"${name}\" }")
    list(APPEND test "    { \"name\": \"${name}\", \"inherits\": \"base\", \"configurePreset\": \"${name}\" }")
endforeach()
list(POP_FRONT configure) # the empty first item
list(JOIN configure ",\n" configure)
list(JOIN build ",\n" build)
list(JOIN test ",\n" test)
set(json "{
  \"version\": 2,
  \"cmakeMinimumRequired\": { \"major\": 3, \"minor\": 20, \"patch\": 0 },
  \"vendor\": { \"ten\": { \"madeBy\": \"cmake -P scripts/presets.cmake, from cmake/targets.txt\" } },
  \"configurePresets\": [
${configure}
  ],
  \"buildPresets\": [
${build}
  ],
  \"testPresets\": [
${test}
  ]
}
")

set(file "${root}/CMakePresets.json")
if(CHECK)
    file(READ "${file}" committed)
    if(NOT committed STREQUAL json)
        message(FATAL_ERROR "CMakePresets.json is not what cmake/targets.txt makes: "
            "run cmake -P scripts/presets.cmake and commit it")
    endif()
    message(STATUS "CMakePresets.json is current")
else()
    ten_json_write("${file}" "${json}")
    message(STATUS "wrote CMakePresets.json")
endif()
