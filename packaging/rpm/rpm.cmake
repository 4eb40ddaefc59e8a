# A binary RPM of one target's program, made with rpmbuild from the spec
# template beside this file, for the distributions that install with dnf
# or zypper: what packaging/common/contents.txt says an RPM holds. The
# package holds the same program, byte for byte, as the Debian package of
# that architecture.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../signing/signing.cmake")

set(ten_rpm_templates "${CMAKE_CURRENT_LIST_DIR}")

# ten_rpm(<target> PROGRAM <file> ARCH <RPM architecture> COMPONENTS <package>...
#   NOTICES <file>):
# writes dist/ten-<version>-<revision>.<arch>.rpm.
function(ten_rpm target)
    ten_package_arguments(${ARGN})
    set(rpm_arch ${arch})
    # rpm splits the commands it runs at white space, so a build path with
    # a space would break them: rpmbuild works in a directory of its own
    # in /tmp, which no path of the package records.
    ten_capture(top mktemp -d /tmp/ten-rpm.XXXXXX)
    set(STAGE "${top}/stage")
    file(MAKE_DIRECTORY "${STAGE}" "${top}/tmp" "${top}/home")
    # Each file staged under its name in the package, then installed there,
    # and listed: documents as %doc, licences as %license.
    ten_contents(rpm contents PROGRAM "${program}" NOTICES "${notices}")
    set(staged "")
    set(INSTALL "")
    set(FILES "")
    foreach(item ${contents})
        ten_contents_item("${item}")
        get_filename_component(name "${item_path}" NAME)
        list(APPEND staged "${item_role}|${item_source}|${item_mode}|${name}")
        string(APPEND INSTALL "install -p -D -m ${item_mode} @STAGE@/${name} %{buildroot}/${item_path}\n")
        set(marker "")
        if(item_role MATCHES "^(readme|changelog)$")
            set(marker "%doc ")
        elseif(item_role MATCHES "^(licence|notices)$")
            set(marker "%license ")
        endif()
        string(APPEND FILES "${marker}/${item_path}\n")
    endforeach()
    ten_contents_place("${staged}" "${STAGE}")
    string(REPLACE "@STAGE@" "${STAGE}" INSTALL "${INSTALL}")
    string(STRIP "${INSTALL}" INSTALL)
    string(STRIP "${FILES}" FILES)
    # rpm only lowers times to SOURCE_DATE_EPOCH, so the files carry it already.
    normalise("${STAGE}" "${STAGE}/ten")

    set(VERSION ${version})
    set(MAINTAINER "${TEN_MAINTAINER}")
    release_day_month(day month)
    string(TIMESTAMP DATE "${day} ${month} %d %Y" UTC)
    linkage_text("${program}" LINKAGE)
    ten_libc("${components}" LIBC)
    ten_license("${components}" LICENSE)
    # The project's page, where the release names one (the repository's).
    set(URL_TAG "")
    if(TEN_RELEASE_URL)
        set(URL_TAG "URL:            ${TEN_RELEASE_URL}/")
    endif()
    ten_configure("${ten_rpm_templates}/ten.spec.in" "${top}/ten.spec")

    # A home of its own, so that no ~/.rpmmacros changes the package.
    ten_run("${CMAKE_COMMAND}" -E env "HOME=${top}/home"
        rpmbuild -bb --quiet --target ${rpm_arch}
            --define "_topdir ${top}" --define "_tmppath ${top}/tmp" "${top}/ten.spec")
    set(package "ten-${version}-${TEN_REVISION}.${rpm_arch}.rpm")
    if(NOT EXISTS "${top}/RPMS/${rpm_arch}/${package}")
        message(FATAL_ERROR "rpmbuild made no ${top}/RPMS/${rpm_arch}/${package}")
    endif()
    # Signed, given a key, so that dnf installs it from a repository that
    # checks signatures (gpgcheck=1).
    if(TEN_SIGNING_KEY)
        ten_rpm_sign("${top}/RPMS/${rpm_arch}/${package}" "${top}/home")
    elseif(TEN_SIGNATURES_FROM)
        ten_rpm_take_signature("${top}/RPMS/${rpm_arch}/${package}" "${TEN_SIGNATURES_FROM}/${package}")
    endif()
    file(COPY "${top}/RPMS/${rpm_arch}/${package}" DESTINATION "${dist}")
    file(REMOVE_RECURSE "${top}")
    ten_signed_as("${top}/RPMS/${rpm_arch}/${package}" openpgp-signed signature)
    ten_artefact("${dist}/${package}" rpm ${target} ${signature})
endfunction()
