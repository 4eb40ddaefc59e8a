# What a statically linked program holds besides ten's own code, read from
# the linker's map of its build, and the notices that those components' own
# licences ask to go with every copy. Each component is the Debian package
# that the linked file came from, found with dpkg -S; its version and source
# come from dpkg-query and its notice is that package's own copyright file,
# so nothing here is copied by hand and nothing can fall out of step with
# the build.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

# What each component is, by its Debian package (a regular expression):
# a name for people, its licence (SPDX), whether that licence asks that its
# source be kept with the program (Debian's Built-Using; the rest go in
# Static-Built-Using), and the full terms to include where its notice only
# points to them. A package linked in but missing here stops the release.
set(ten_components
    "^musl-dev$|musl, the C library|MIT|no|"
    "^libc6-dev|the GNU C Library|LGPL-2.1-or-later|yes|/usr/share/common-licenses/LGPL-2.1"
    "^libgcc-[0-9]+-dev|libgcc, GCC's runtime library|GPL-3.0-or-later WITH GCC-exception-3.1|no|"
    "^gcc-mingw-w64-|libgcc, GCC's runtime library|GPL-3.0-or-later WITH GCC-exception-3.1|no|"
    "^mingw-w64-[a-z0-9-]+-dev$|the MinGW-w64 runtime|ZPL-2.1|no|"
    "^wasi-libc$|wasi-libc, the C library of WASI|BSD-2-Clause AND CC0-1.0 AND MIT|no|")

# The names by which dpkg may know the file at `path`, most likely first:
# the path and the file behind it, each also with /usr taken off or put on,
# since with /usr merged a file that a package puts in /bin or /lib is found
# at /usr/bin or /usr/lib too, and dpkg knows it only by the name the
# package gave it.
function(_ten_dpkg_names path out)
    get_filename_component(path "${path}" ABSOLUTE)
    file(REAL_PATH "${path}" real)
    set(names "")
    foreach(name "${path}" "${real}")
        list(APPEND names "${name}")
        if(name MATCHES "^/usr(/.*)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        else()
            list(APPEND names "/usr${name}")
        endif()
    endforeach()
    set(${out} ${names} PARENT_SCOPE)
endfunction()

# The Debian packages that hold these files, in one dpkg query, or fails.
function(ten_packages_of out)
    set(names "")
    foreach(path ${ARGN})
        _ten_dpkg_names("${path}" some)
        list(APPEND names ${some})
    endforeach()
    list(REMOVE_DUPLICATES names)
    # dpkg fails for the names that no package has, which are expected here.
    execute_process(COMMAND dpkg -S ${names} OUTPUT_VARIABLE owners ERROR_QUIET)
    string(REPLACE "\n" ";" owners "${owners}")
    foreach(line ${owners})
        if(line MATCHES "^([^:, ]+(:[a-z0-9-]+)?): (/.*)$")
            set(owner_of_${CMAKE_MATCH_3} ${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(packages "")
    foreach(path ${ARGN})
        _ten_dpkg_names("${path}" names)
        set(owner "")
        foreach(name ${names})
            if(DEFINED owner_of_${name})
                set(owner ${owner_of_${name}})
                break()
            endif()
        endforeach()
        if(NOT owner)
            message(FATAL_ERROR "no Debian package holds ${path}")
        endif()
        list(APPEND packages ${owner})
    endforeach()
    list(REMOVE_DUPLICATES packages)
    # Named as dpkg-query names them: with the architecture where it is not "all".
    ten_capture(named dpkg-query -W -f=\${binary:Package}\n ${packages})
    string(REPLACE "\n" ";" named "${named}")
    list(SORT named)
    set(${out} ${named} PARENT_SCOPE)
endfunction()

# ten_components(<map> <out>): sets `out` to the packages (sorted) whose
# code the linker's map shows in the program: each archive from which a
# member was taken, and each start-up object that it loaded; and
# `out`_OBJECTS_<package> to that package's objects (archive|member, or
# object|), which the program's record keeps (OBJECTS:<package>) for the
# package's licence.
function(ten_components map out)
    if(NOT EXISTS "${map}")
        message(FATAL_ERROR "no linker map at ${map}: configure with -DTEN_LINK_MAP=ON")
    endif()
    # GNU ld's map names an archive's member at the start of a line and a
    # loaded object after LOAD; lld's names each as the input of a section,
    # after its address, offset (or load address) and size columns, and in
    # an ELF map its alignment.
    set(columns " +[-0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+( +[0-9]+)?")
    file(STRINGS "${map}" lines REGEX "^(/[^ (]+\\.a\\(|LOAD /[^ ]+\\.o$|${columns} +/)")
    set(files "")
    foreach(line ${lines})
        if(line MATCHES "^(/[^ (]+\\.a)\\(([^)]+)\\)")
            set(file "${CMAKE_MATCH_1}")
            set(object "${CMAKE_MATCH_1}|${CMAKE_MATCH_2}")
        elseif(line MATCHES "^LOAD (/.+)$")
            set(file "${CMAKE_MATCH_1}")
            set(object "${CMAKE_MATCH_1}|")
        elseif(line MATCHES "^${columns} +(/[^ (]+\\.a)\\(([^)]+)\\):\\(")
            set(file "${CMAKE_MATCH_2}")
            set(object "${CMAKE_MATCH_2}|${CMAKE_MATCH_3}")
        elseif(line MATCHES "^${columns} +(/[^ (:]+\\.o):\\(")
            set(file "${CMAKE_MATCH_2}")
            set(object "${CMAKE_MATCH_2}|")
        else()
            continue()
        endif()
        list(APPEND files "${file}")
        string(MAKE_C_IDENTIFIER "${file}" id)
        list(APPEND objects_${id} "${object}")
    endforeach()
    list(REMOVE_DUPLICATES files)
    if(NOT files)
        message(FATAL_ERROR "${map} shows nothing of a C library linked in")
    endif()
    set(all "")
    foreach(file ${files})
        ten_packages_of(package "${file}")
        string(MAKE_C_IDENTIFIER "${file}" id)
        list(REMOVE_DUPLICATES objects_${id})
        list(APPEND objects_of_${package} ${objects_${id}})
        list(APPEND all ${package})
    endforeach()
    list(REMOVE_DUPLICATES all)
    list(SORT all)
    foreach(package ${all})
        set(${out}_OBJECTS_${package} "${objects_of_${package}}" PARENT_SCOPE)
    endforeach()
    set(${out} ${all} PARENT_SCOPE)
endfunction()

# DEP-5's short licence names as SPDX has them; any other becomes a
# LicenseRef- of its package's source, whose text the notices carry (they
# hold the whole copyright file).
set(ten_spdx_names "MIT=MIT" "BSD-2-clause=BSD-2-Clause" "BSD-3-clause=BSD-3-Clause" "ISC=ISC"
    "ZPL-2.1=ZPL-2.1" "GPL-2+=GPL-2.0-or-later" "LGPL-2.1+=LGPL-2.1-or-later" "CC0-1.0=CC0-1.0")
# The directories of musl's source that hold one architecture's versions.
set(ten_musl_arches aarch64 arm i386 loongarch64 m68k microblaze mips mips64 mipsn32 or1k powerpc
    powerpc64 riscv32 riscv64 s390x sh x32 x86_64)

# The stanzas of a machine-readable (DEP-5) copyright file, as
# "pattern|pattern...=licence" items, in order; "" for another format.
function(_ten_dep5_stanzas copyright out)
    file(STRINGS "${copyright}" first LIMIT_COUNT 1)
    if(NOT first MATCHES "^Format: .*copyright-format/1\\.0")
        set(${out} "" PARENT_SCOPE)
        return()
    endif()
    file(STRINGS "${copyright}" lines)
    set(stanzas "")
    set(patterns "")
    set(in_files FALSE)
    foreach(line ${lines})
        if(line MATCHES "^Files: *(.*)$")
            set(patterns "${CMAKE_MATCH_1}")
            set(in_files TRUE)
        elseif(in_files AND line MATCHES "^[ \t]+([^ \t].*)$")
            string(APPEND patterns " ${CMAKE_MATCH_1}")
        elseif(line MATCHES "^License: *(.+)$" AND patterns)
            set(license "${CMAKE_MATCH_1}")
            string(STRIP "${patterns}" patterns)
            string(REGEX REPLACE "[ \t]+" "|" patterns "${patterns}")
            list(APPEND stanzas "${patterns}=${license}")
            set(patterns "")
            set(in_files FALSE)
        elseif(NOT line MATCHES "^[ \t]")
            set(in_files FALSE)
        endif()
    endforeach()
    set(${out} "${stanzas}" PARENT_SCOPE)
endfunction()

# A DEP-5 pattern as a regular expression: * for anything, ? for a character.
function(_ten_glob_regex pattern out)
    string(REGEX REPLACE "([][.+^$(){}|\\])" "\\\\\\1" regex "${pattern}")
    string(REPLACE "*" ".*" regex "${regex}")
    string(REPLACE "?" "." regex "${regex}")
    set(${out} "^${regex}$" PARENT_SCOPE)
endfunction()

# Sets `objects_out` and `sources_out` to the objects (file|member) that
# have debugging information and the source path that its compile unit
# names: one ar and one objdump for each archive.
function(_ten_dwarf_sources objects objects_out sources_out)
    set(into "${work}/objects")
    file(REMOVE_RECURSE "${into}")
    set(files "")
    foreach(object ${objects})
        string(REGEX REPLACE "\\|.*$" "" file "${object}")
        list(APPEND files "${file}")
    endforeach()
    list(REMOVE_DUPLICATES files)
    set(found_objects "")
    set(found_sources "")
    set(n 0)
    foreach(file ${files})
        math(EXPR n "${n} + 1")
        set(dir "${into}/${n}")
        file(MAKE_DIRECTORY "${dir}")
        set(members "")
        set(paths "")
        foreach(object ${objects})
            string(REGEX REPLACE "\\|.*$" "" of "${object}")
            string(REGEX REPLACE "^[^|]*\\|" "" member "${object}")
            if(NOT of STREQUAL file)
                continue()
            elseif(member)
                list(APPEND members "${member}")
                list(APPEND paths "${dir}/${member}")
            else()
                list(APPEND paths "${file}")
            endif()
        endforeach()
        if(members)
            execute_process(COMMAND ar x "${file}" ${members} WORKING_DIRECTORY "${dir}")
        endif()
        # Each file's first name after its head is its compile unit's:
        # "DW_AT_name : (indirect line string, offset: 0): ./path".
        execute_process(COMMAND objdump --dwarf=info ${paths}
            COMMAND awk "/:[ \t]+file format / { f = $0; sub(/:[ \t]+file format .*$/, \"\", f) }
                /DW_AT_name/ && !(f in seen) { seen[f] = 1; print f \"=\" $NF }"
            OUTPUT_VARIABLE names ERROR_QUIET)
        string(REPLACE "\n" ";" names "${names}")
        foreach(line ${names})
            if(NOT line MATCHES "^(.+)=(\\./)?([^=]+)$")
                continue()
            endif()
            set(source "${CMAKE_MATCH_3}")
            string(LENGTH "${dir}/" length)
            string(SUBSTRING "${CMAKE_MATCH_1}" 0 ${length} head)
            if(head STREQUAL "${dir}/")
                string(SUBSTRING "${CMAKE_MATCH_1}" ${length} -1 member)
                list(APPEND found_objects "${file}|${member}")
            else()
                list(APPEND found_objects "${file}|")
            endif()
            list(APPEND found_sources "${source}")
        endforeach()
    endforeach()
    file(REMOVE_RECURSE "${into}")
    set(${objects_out} "${found_objects}" PARENT_SCOPE)
    set(${sources_out} "${found_sources}" PARENT_SCOPE)
endfunction()

# The source paths that an object of a package may have come from: the one
# its debugging information names (`named`, or ""), or, with none (musl's),
# each path of the copyright file that names a source of its name, for its
# architecture (`arch`, musl's name for it) or none; and always "(any other)".
# _ten_object_sources(<object> <out> STANZAS <copyright's> ARCH <arch> [NAMED <path>])
function(_ten_object_sources object out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "STANZAS;ARCH;NAMED" "")
    set(stanzas "${arg_STANZAS}")
    set(arch "${arg_ARCH}")
    set(named "${arg_NAMED}")
    if(named)
        set(${out} "${named}" PARENT_SCOPE)
        return()
    endif()
    string(REPLACE "|" ";" object "${object}")
    list(GET object 0 file)
    list(LENGTH object n)
    set(member "")
    if(n GREATER 1)
        list(GET object 1 member)
    endif()
    get_filename_component(name "${member}" NAME_WE)
    if(NOT member)
        get_filename_component(name "${file}" NAME_WE)
    endif()
    string(REGEX REPLACE "^lib[0-9]*_lib[a-z0-9]+_a-" "" name "${name}")
    set(sources "")
    foreach(stanza ${stanzas})
        string(REGEX REPLACE "=.*" "" patterns "${stanza}")
        string(REPLACE "|" ";" patterns "${patterns}")
        foreach(pattern ${patterns})
            if(pattern MATCHES "^debian/" OR NOT pattern MATCHES "/")
                continue()
            endif()
            get_filename_component(base "${pattern}" NAME)
            get_filename_component(dir "${pattern}" DIRECTORY)
            get_filename_component(last "${dir}" NAME)
            _ten_glob_regex("${base}" base_regex)
            if(NOT "${name}.c" MATCHES "${base_regex}" AND NOT "${name}.s" MATCHES "${base_regex}"
                    AND NOT "${name}.S" MATCHES "${base_regex}")
                continue()
            endif()
            # One architecture's directory counts for that architecture
            # alone; a directory glob (include/*) names no file by its name.
            if(last IN_LIST ten_musl_arches AND NOT last STREQUAL arch)
                continue()
            endif()
            if(base STREQUAL "*" AND NOT last STREQUAL arch)
                continue()
            endif()
            list(APPEND sources "${pattern}")
        endforeach()
    endforeach()
    # A start-up object is built from crt/.
    if(NOT member)
        list(APPEND sources "crt/${name}.c")
    endif()
    # And whatever else it may be, which only the stanza for every file names.
    list(APPEND sources "(any other)")
    set(${out} "${sources}" PARENT_SCOPE)
endfunction()

# Sets `out` to the SPDX expression of what a package's objects in the
# program are under, from its copyright file's per-file stanzas (the last
# that names a file decides, as DEP-5 says); "" where the file has none.
function(_ten_objects_license package source out)
    set(${out} "" PARENT_SCOPE)
    string(REGEX REPLACE ":.*" "" name "${package}")
    _ten_dep5_stanzas("/usr/share/doc/${name}/copyright" stanzas)
    # Its objects in every program that the describe stage recorded.
    set(objects "")
    ten_intermediates(programs program)
    foreach(program ${programs})
        ten_artefact_extra_of(${program} "OBJECTS:${package}" found)
        list(APPEND objects ${found})
    endforeach()
    if(NOT stanzas OR NOT objects)
        return()
    endif()
    set(arch "")
    if(package MATCHES ":(.+)$")
        set(arch "${CMAKE_MATCH_1}")
    endif()
    # musl's name for the architecture, from the musl target of that
    # Debian architecture.
    set(musl_arch "")
    ten_targets(names)
    foreach(name ${names})
        ten_target(${name} t)
        if(arch AND t_DEB STREQUAL arch AND t_MUSL)
            set(musl_arch "${t_MUSL}")
            break()
        endif()
    endforeach()
    set(arch "${musl_arch}")
    set(licenses "")
    set(told FALSE)
    _ten_dwarf_sources("${objects}" named_objects named_sources)
    foreach(object ${objects})
        list(FIND named_objects "${object}" at)
        set(named "")
        if(NOT at EQUAL -1)
            list(GET named_sources ${at} named)
        endif()
        _ten_object_sources("${object}" sources STANZAS "${stanzas}" ARCH "${arch}" NAMED "${named}")
        set(guessed ${sources})
        list(FILTER guessed EXCLUDE REGEX "^(crt/|\\(any other\\)$)")
        if(named OR guessed)
            set(told TRUE)
        endif()
        foreach(path IN LISTS sources)
            set(license "")
            foreach(stanza ${stanzas})
                string(REGEX REPLACE "=.*" "" patterns "${stanza}")
                string(REGEX REPLACE "^[^=]*=" "" stanza_license "${stanza}")
                string(REPLACE "|" ";" patterns "${patterns}")
                foreach(pattern ${patterns})
                    _ten_glob_regex("${pattern}" regex)
                    if("${path}" MATCHES "${regex}")
                        set(license "${stanza_license}")
                    endif()
                endforeach()
            endforeach()
            string(REPLACE " and " ";" parts "${license}")
            foreach(part ${parts})
                ten_lookup(spdx "${part}" ${ten_spdx_names})
                if(NOT spdx)
                    string(MAKE_C_IDENTIFIER "${source}-${part}" ref)
                    string(REPLACE "_" "-" ref "${ref}")
                    set(spdx "LicenseRef-${ref}")
                endif()
                list(APPEND licenses "${spdx}")
            endforeach()
        endforeach()
    endforeach()
    # Where neither debugging information nor a stanza names the source of
    # any object, the file's stanzas say nothing of them (wasi-libc's name
    # only directories): the table's licence holds.
    if(NOT told)
        return()
    endif()
    list(REMOVE_DUPLICATES licenses)
    list(SORT licenses)
    list(JOIN licenses " AND " expression)
    set(${out} "${expression}" PARENT_SCOPE)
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

# A package URL of a Debian package: pkg:deb/debian/NAME@VERSION?arch=...&distro=...,
# the name and version percent-encoded as the purl specification asks: of
# what Debian allows, "+" is encoded, and the epoch's ":" is not (as in the
# deb type's own example, attr@1:2.4.47-2%2Bb1).
# _ten_purl(<name> <out> VERSION <version> ARCH <arch>)
function(_ten_purl name out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "VERSION;ARCH" "")
    set(version "${arg_VERSION}")
    set(arch "${arg_ARCH}")
    string(REPLACE "+" "%2B" name "${name}")
    string(REPLACE "%" "%25" version "${version}")
    string(REPLACE "+" "%2B" version "${version}")
    get_property(distro GLOBAL PROPERTY ten_distro)
    if(NOT distro)
        file(STRINGS /etc/os-release id REGEX "^ID=")
        file(STRINGS /etc/os-release version_id REGEX "^VERSION_ID=")
        string(REGEX REPLACE "^ID=\"?([^\"]*)\"?$" "\\1" id "${id}")
        string(REGEX REPLACE "^VERSION_ID=\"?([^\"]*)\"?$" "\\1" version_id "${version_id}")
        set(distro "${id}-${version_id}")
        set_property(GLOBAL PROPERTY ten_distro "${distro}")
    endif()
    set(${out} "pkg:deb/debian/${name}@${version}?arch=${arch}&distro=${distro}" PARENT_SCOPE)
endfunction()

# ten_package(<package> <prefix>): sets <prefix>_NAME (without the
# architecture), _VERSION, _ARCH (Debian's, or all), _SOURCE (the source
# package), _SOURCE_VERSION, and _PURL and _SOURCE_PURL (package URLs of the
# package and its source), as dpkg-query says of an installed package.
set(ten_package_fields NAME VERSION ARCH SOURCE SOURCE_VERSION PURL SOURCE_PURL)
macro(ten_package package prefix)
    _ten_memo(_ten_package_lookup ${package} ${prefix} ${ten_package_fields})
endmacro()

function(_ten_package_lookup package prefix)
    string(REGEX REPLACE ":.*" "" name "${package}")
    ten_capture(fields dpkg-query -W "-f=\${Version}|\${source:Package}|\${source:Version}|\${Architecture}" ${package})
    string(REPLACE "|" ";" fields "${fields}")
    list(GET fields 0 version)
    list(GET fields 1 source)
    list(GET fields 2 source_version)
    list(GET fields 3 arch)
    _ten_purl("${name}" purl VERSION "${version}" ARCH "${arch}")
    _ten_purl("${source}" source_purl VERSION "${source_version}" ARCH source)
    set(${prefix}_NAME "${name}" PARENT_SCOPE)
    set(${prefix}_VERSION "${version}" PARENT_SCOPE)
    set(${prefix}_ARCH "${arch}" PARENT_SCOPE)
    set(${prefix}_SOURCE "${source}" PARENT_SCOPE)
    set(${prefix}_SOURCE_VERSION "${source_version}" PARENT_SCOPE)
    set(${prefix}_PURL "${purl}" PARENT_SCOPE)
    set(${prefix}_SOURCE_PURL "${source_purl}" PARENT_SCOPE)
endfunction()

# ten_component(<package> <prefix>): what ten_package sets, and
# <prefix>_WHAT, _LICENSE, _KEPT (yes or no), _TERMS (a file, or empty) and
# _COPYRIGHT (its copyright file). The notices, the packages' fields and the
# SBOMs all ask here, so none of them can disagree.
set(ten_component_fields ${ten_package_fields} WHAT LICENSE KEPT TERMS COPYRIGHT)
macro(ten_component package prefix)
    _ten_memo(_ten_component_lookup ${package} ${prefix} ${ten_component_fields})
endmacro()

# What ten_component answers, from the table above and dpkg.
function(_ten_component_lookup package prefix)
    ten_package(${package} p)
    set(found "")
    foreach(row ${ten_components})
        string(REPLACE "|" ";" row "${row}")
        list(GET row 0 pattern)
        if(p_NAME MATCHES "${pattern}")
            set(found "${row}")
            break()
        endif()
    endforeach()
    if(NOT found)
        message(FATAL_ERROR "${package} is linked into ten, but packaging/notices/notices.cmake does not "
            "know its licence: add it to ten_components")
    endif()
    list(GET found 1 what)
    list(GET found 2 license)
    # What the objects in the program are under, where the copyright file
    # says it file by file.
    _ten_objects_license(${package} "${p_SOURCE}" objects_license)
    if(objects_license)
        set(license "${objects_license}")
    endif()
    list(GET found 3 kept)
    list(LENGTH found n)
    set(terms "")
    if(n GREATER 4)
        list(GET found 4 terms)
    endif()
    set(copyright "/usr/share/doc/${p_NAME}/copyright")
    if(NOT EXISTS "${copyright}")
        message(FATAL_ERROR "${package} has no ${copyright}, whose notice ten's program must carry")
    endif()
    foreach(field ${ten_package_fields})
        set(${prefix}_${field} "${p_${field}}" PARENT_SCOPE)
    endforeach()
    set(${prefix}_WHAT "${what}" PARENT_SCOPE)
    set(${prefix}_LICENSE "${license}" PARENT_SCOPE)
    set(${prefix}_KEPT ${kept} PARENT_SCOPE)
    set(${prefix}_TERMS "${terms}" PARENT_SCOPE)
    set(${prefix}_COPYRIGHT "${copyright}" PARENT_SCOPE)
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
