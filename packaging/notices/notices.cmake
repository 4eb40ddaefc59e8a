# What a statically linked program holds besides ten's own code, read from
# the linker's map of its build, and the notices that those components' own
# licences ask to go with every copy. Each component is the Debian package
# that the linked file came from, found with dpkg -S; its version and source
# come from dpkg-query, what it is and its licence from tenrelease.notices
# (its table, and the package's copyright file), and its notice is that
# copyright file, so nothing here is copied by hand and nothing can fall
# out of step with the build.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

# ten_packages_of(<out> <file>...): the Debian packages that hold these
# files (sorted, once each), as tenrelease.notices finds them, in one dpkg
# query, or fails.
function(ten_packages_of out)
    ten_capture(found python3 -m tenrelease.notices packages-of ${ARGN})
    string(REPLACE "\n" ";" found "${found}")
    set(${out} ${found} PARENT_SCOPE)
endfunction()

# ten_components(<map> <out>): sets `out` to the packages (sorted) whose
# code the linker's map shows in the program (tenrelease.notices reads it),
# and `out`_OBJECTS_<package> to that package's objects (archive|member,
# or object|), which the program's record keeps (OBJECTS:<package>) for the
# package's licence.
function(ten_components map out)
    ten_capture(answer python3 -m tenrelease.notices components "${map}")
    string(JSON n LENGTH "${answer}")
    math(EXPR last "${n} - 1")
    set(all "")
    foreach(i RANGE ${last})
        string(JSON package GET "${answer}" ${i} package)
        string(JSON count LENGTH "${answer}" ${i} objects)
        math(EXPR count "${count} - 1")
        set(objects "")
        foreach(j RANGE ${count})
            string(JSON object GET "${answer}" ${i} objects ${j})
            list(APPEND objects "${object}")
        endforeach()
        list(APPEND all ${package})
        set(${out}_OBJECTS_${package} "${objects}" PARENT_SCOPE)
    endforeach()
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# _ten_memo(<lookup> <key> <prefix> <field>...): sets <prefix>_<field> to
# what the function <lookup>(<key> <prefix>) sets, calling it once a
# release for each key: every package and format asks the same questions.
function(_ten_memo lookup key prefix)
    get_property(known GLOBAL PROPERTY ten_memo_${lookup}_${key} SET)
    if(NOT known)
        cmake_language(CALL ${lookup} ${key} answer)
        foreach(field ${ARGN})
            set_property(GLOBAL PROPERTY ten_memo_${lookup}_${key}_${field} "${answer_${field}}")
        endforeach()
        set_property(GLOBAL PROPERTY ten_memo_${lookup}_${key} TRUE)
    endif()
    foreach(field ${ARGN})
        get_property(value GLOBAL PROPERTY ten_memo_${lookup}_${key}_${field})
        set(${prefix}_${field} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

# ten_component(<package> <prefix>): sets <prefix>_NAME (without the
# architecture), _VERSION, _ARCH (Debian's, or all), _SOURCE (the source
# package), _SOURCE_VERSION, _PURL and _SOURCE_PURL (package URLs of the
# package and its source), as dpkg-query says of the installed package, and
# <prefix>_WHAT, _LICENSE, _KEPT (yes or no), _TERMS (a file, or empty) and
# _COPYRIGHT (its copyright file). The notices, the packages' fields and the
# SBOMs all ask here, so none of them can disagree.
set(ten_component_fields NAME VERSION ARCH SOURCE SOURCE_VERSION PURL SOURCE_PURL WHAT LICENSE KEPT TERMS COPYRIGHT)
macro(ten_component package prefix)
    _ten_memo(_ten_component_lookup ${package} ${prefix} ${ten_component_fields})
endmacro()

# What ten_component answers: tenrelease.notices, given the package's
# objects in every program that the describe stage recorded.
function(_ten_component_lookup package prefix)
    set(objects "")
    ten_intermediates(programs program)
    foreach(program ${programs})
        ten_artefact_extra_of(${program} "OBJECTS:${package}" found)
        list(APPEND objects ${found})
    endforeach()
    file(MAKE_DIRECTORY "${work}/objects")
    execute_process(COMMAND python3 -m tenrelease.notices component --scratch "${work}/objects" ${package} ${objects}
        WORKING_DIRECTORY "${root}" RESULT_VARIABLE status OUTPUT_VARIABLE answer ERROR_VARIABLE err)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "${err}")
    endif()
    foreach(field ${ten_component_fields})
        string(TOLOWER ${field} key)
        string(JSON value GET "${answer}" ${key})
        set(${prefix}_${field} "${value}" PARENT_SCOPE)
    endforeach()
endfunction()

# ten_notices(<packages> <top> <out>): writes the THIRD-PARTY-NOTICES of the
# program of archive `top`, holding those packages' code.
function(ten_notices packages top out)
    set(summary "")
    set(texts "")
    set(rule "==============================================================================")
    foreach(package ${packages})
        ten_component(${package} c)
        string(APPEND summary "- ${c_WHAT}: ${c_LICENSE}\n"
            "  from the Debian package ${package} ${c_VERSION}\n"
            "  (source: ${c_SOURCE} ${c_SOURCE_VERSION})\n")
        if(c_KEPT STREQUAL "yes")
            string(APPEND summary "  Its licence lets you change it and relink ten against the changed\n"
                "  library. ten's complete source is ten-${version}.tar.gz, released beside\n"
                "  this archive; docs/building.md in it says how to build the program\n"
                "  against the C library installed where it is built. The library's\n"
                "  source is that of the Debian source package named above, which\n"
                "  Debian's archive and snapshot.debian.org keep; for three years from\n"
                "  this release, ${TEN_MAINTAINER} also sends a copy of it\n"
                "  to anyone who asks.\n")
        endif()
        file(READ "${c_COPYRIGHT}" text)
        string(APPEND texts "\n${rule}\n${c_WHAT}: ${c_COPYRIGHT}\nof ${package} ${c_VERSION}\n${rule}\n\n${text}")
        if(c_TERMS)
            file(READ "${c_TERMS}" terms)
            string(APPEND texts "\n${rule}\n${c_WHAT}: its licence, ${c_TERMS}\n${rule}\n\n${terms}")
        endif()
    endforeach()
    file(WRITE "${out}" "Third-party notices for ${top}\n\n"
        "ten is statically linked: besides its own code, under the licence in\n"
        "LICENSE, the program holds code of these components, as Debian built them:\n\n"
        "${summary}\n"
        "Each one's copyright and licence notice follows, as its Debian package\n"
        "ships it.\n${texts}")
endfunction()

# ten_libc(<components> <out>): the name of the C library among them, for a
# package's description.
function(ten_libc components out)
    set(libc "")
    foreach(package ${components})
        ten_component(${package} c)
        if(c_WHAT MATCHES "C [Ll]ibrary" AND NOT libc)
            string(REGEX REPLACE ", the C library$" "" libc "${c_WHAT}")
        endif()
    endforeach()
    if(NOT libc)
        message(FATAL_ERROR "no C library among the components: ${components}")
    endif()
    set(${out} "${libc}" PARENT_SCOPE)
endfunction()

# ten_license(<components> <out>): the SPDX expression of what the program
# holds: ten's own MIT and each component's licence.
function(ten_license components out)
    set(licenses MIT)
    foreach(package ${components})
        ten_component(${package} c)
        string(REPLACE " AND " ";" parts "${c_LICENSE}")
        list(APPEND licenses ${parts})
    endforeach()
    list(REMOVE_DUPLICATES licenses)
    list(JOIN licenses " AND " expression)
    set(${out} "${expression}" PARENT_SCOPE)
endfunction()
