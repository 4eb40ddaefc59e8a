# A Debian package of one target's program, made with dpkg-deb: what
# packaging/common/contents.txt says a .deb holds, and from the templates
# beside this file, its control, copyright, Debian changelog and lintian
# overrides.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")

set(ten_deb_templates "${CMAKE_CURRENT_LIST_DIR}")

# What every package holds alike: the Debian changelog, compressed.
function(_ten_deb_shared out)
    set(shared "${work}/deb-shared")
    if(NOT EXISTS "${shared}")
        file(MAKE_DIRECTORY "${shared}")
        # Debian's changelog dates are RFC 5322's.
        release_day_month(day month)
        string(TIMESTAMP DATE "${day}, %d ${month} %Y %H:%M:%S +0000" UTC)
        set(MAINTAINER "${TEN_MAINTAINER}")
        set(DEB_VERSION ${version}-${TEN_REVISION})
        set(VERSION ${version})
        ten_configure("${ten_deb_templates}/changelog.in" "${shared}/changelog.Debian")
        gzip_file("${shared}/changelog.Debian" "${shared}/changelog.Debian.gz")
    endif()
    set(${out} "${shared}" PARENT_SCOPE)
endfunction()

# A control field naming source packages, as one line, or nothing for none.
function(_ten_deb_field name sources out)
    set(line "")
    if(sources)
        list(REMOVE_DUPLICATES sources)
        list(SORT sources)
        list(JOIN sources ", " value)
        set(line "${name}: ${value}\n")
    endif()
    set(${out} "${line}" PARENT_SCOPE)
endfunction()

# The licence of /usr/bin/ten in the copyright format's own short names
# (Expat for MIT, GPL-3+ for GPL-3.0-or-later, "with X exception"): ten's
# own and each component's, in `program`; and a stand-alone License
# paragraph for each name but Expat, whose text the file gives below, in
# `paragraphs`.
set(ten_dep5_names
    "MIT=Expat" "GPL-3.0-or-later=GPL-3+" "LGPL-2.1-or-later=LGPL-2.1+"
    "LicenseRef-musl-public-domain=public-domain" "ZPL-2.1=ZPL-2.1" "BSD-2-Clause=BSD-2-clause")
function(_ten_dep5_licenses components program paragraphs)
    set(names Expat)
    foreach(package ${components})
        ten_component(${package} c)
        string(REPLACE " AND " ";" parts "${c_LICENSE}")
        foreach(part ${parts})
            set(exception "")
            if(part MATCHES "^(.*) WITH (.*)$")
                set(part "${CMAKE_MATCH_1}")
                set(exception " with ${CMAKE_MATCH_2} exception")
            endif()
            ten_lookup(name "${part}" ${ten_dep5_names})
            # A licence that a package's copyright names in words of its own
            # keeps its LicenseRef- name: the notices hold that copyright.
            if(NOT name AND part MATCHES "^LicenseRef-")
                set(name "${part}")
            endif()
            if(NOT name)
                message(FATAL_ERROR "${package}: no copyright-format short name for the licence ${part}: add it to "
                    "ten_dep5_names in packaging/deb/deb.cmake")
            endif()
            list(APPEND names "${name}${exception}")
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(JOIN names " and " expression)
    set(text "")
    foreach(name ${names})
        if(name STREQUAL "Expat")
            continue()
        elseif(name MATCHES "^GPL-3\\+")
            set(body " On Debian systems, the GNU General Public License version 3 is in\n"
                " /usr/share/common-licenses/GPL-3.")
        elseif(name MATCHES "^LGPL-2\\.1\\+")
            set(body " On Debian systems, the GNU Lesser General Public License version 2.1 is in\n"
                " /usr/share/common-licenses/LGPL-2.1.")
        else()
            set(body " Its text is in /usr/share/doc/ten/THIRD-PARTY-NOTICES.gz, with the notices\n"
                " of the code under it.")
        endif()
        if(name MATCHES " with (.*) exception$")
            list(APPEND body "\n .\n The ${CMAKE_MATCH_1} is in /usr/share/doc/ten/THIRD-PARTY-NOTICES.gz,\n"
                " with the notices of the code it applies to.")
        endif()
        string(CONCAT body ${body})
        string(APPEND text "\nLicense: ${name}\n${body}\n")
    endforeach()
    set(${program} "${expression}" PARENT_SCOPE)
    set(${paragraphs} "${text}" PARENT_SCOPE)
endfunction()

# ten_deb(<target> PROGRAM <file> ARCH <Debian architecture> COMPONENTS <package>...
#   NOTICES <file>):
# writes dist/ten_<version>-<revision>_<arch>.deb, whose copyright and control name
# each component linked into the program (see packaging/notices/notices.cmake).
function(ten_deb target)
    ten_package_arguments(${ARGN})
    set(deb_arch ${arch})
    _ten_deb_shared(shared)
    set(MAINTAINER "${TEN_MAINTAINER}")
    set(DEB_VERSION ${version}-${TEN_REVISION})
    set(DEB_ARCH ${deb_arch})

    # The package's own tree, then its control files.
    set(deb "${work}/deb/${deb_arch}")
    set(doc "${deb}/usr/share/doc/ten")
    file(MAKE_DIRECTORY "${deb}/DEBIAN" "${doc}" "${deb}/usr/share/lintian/overrides")
    ten_contents(deb contents PROGRAM "${program}" NOTICES "${notices}")
    ten_contents_place("${contents}" "${deb}")
    file(COPY "${shared}/changelog.Debian.gz" DESTINATION "${doc}")

    linkage_text("${program}" LINKAGE)
    set(linkage static)
    if(LINKAGE MATCHES "static PIE")
        set(linkage static-pie)
    endif()
    ten_libc("${components}" LIBC)
    # Debian's policy for statically linked packages: Built-Using names the
    # source that a licence asks to be kept, Static-Built-Using the rest.
    set(COMPONENTS "")
    set(kept "")
    set(static "")
    foreach(package ${components})
        ten_component(${package} c)
        string(APPEND COMPONENTS "\n  - ${c_WHAT} (${c_LICENSE}), from ${package} ${c_VERSION}")
        if(c_KEPT STREQUAL "yes")
            list(APPEND kept "${c_SOURCE} (= ${c_SOURCE_VERSION})")
        else()
            list(APPEND static "${c_SOURCE} (= ${c_SOURCE_VERSION})")
        endif()
    endforeach()
    _ten_dep5_licenses("${components}" PROGRAM_LICENSE LICENSE_PARAGRAPHS)
    _ten_deb_field(Built-Using "${kept}" BUILT_USING)
    _ten_deb_field(Static-Built-Using "${static}" static_field)
    string(APPEND BUILT_USING "${static_field}")
    ten_configure("${ten_deb_templates}/copyright.in" "${doc}/copyright")
    file(READ "${ten_deb_templates}/lintian-overrides" overrides)
    file(READ "${ten_deb_templates}/lintian-overrides.${linkage}" more)
    file(WRITE "${deb}/usr/share/lintian/overrides/ten" "${overrides}${more}")

    # Installed-Size counts each file in whole KiB, as dpkg-gencontrol does.
    file(GLOB_RECURSE payload RELATIVE "${deb}" "${deb}/usr/*")
    set(kib 0)
    set(md5sums "")
    foreach(f ${payload})
        file(SIZE "${deb}/${f}" size)
        math(EXPR kib "${kib} + (${size} + 1023) / 1024")
        file(MD5 "${deb}/${f}" md5)
        string(APPEND md5sums "${md5}  ${f}\n")
    endforeach()
    set(INSTALLED_SIZE ${kib})
    # Debian's synopsis starts in lower case.
    string(SUBSTRING "${TEN_SUMMARY}" 0 1 first)
    string(SUBSTRING "${TEN_SUMMARY}" 1 -1 rest)
    string(TOLOWER "${first}" first)
    set(DEB_SUMMARY "${first}${rest}")
    ten_configure("${ten_deb_templates}/control.in" "${deb}/DEBIAN/control")
    file(WRITE "${deb}/DEBIAN/md5sums" "${md5sums}")
    normalise("${deb}" "${deb}/usr/bin/ten")
    set(package "ten_${DEB_VERSION}_${deb_arch}.deb")
    ten_run(dpkg-deb --root-owner-group -Zxz --build "${deb}" "${dist}/${package}")
    ten_artefact("${dist}/${package}" deb ${target})
endfunction()
