# Adds a release's packages to the signed apt and RPM repository in
# TEN_REPOSITORY, creating it if it is missing, keeping every version
# already there, and signing everything again with TEN_SIGNING_KEY:
#
#   deb/         apt: pool/main/t/ten/*.deb and dists/stable (suite stable,
#                component main, every Debian architecture), with InRelease
#                and Release.gpg
#   rpm/         rpm-md, one repository for every architecture, with
#                repodata/repomd.xml.asc
#   ten.gpg, ten.asc        the public key, binary and armoured
#   ten.sources, ten.repo   what a user adds: apt's (deb822) and dnf's or zypper's
#
# The tools keep no state of their own: each index is made again from what
# the repository holds. Every time is SOURCE_DATE_EPOCH, the newest
# release's, so that the same key and the same releases added in the same
# order give the same bytes, and Release's Date grows with each release, as
# apt needs to take a newer repository for newer.
#
# From cmake/release.cmake (ten_repository), or alone, for a release made
# before:
#   cmake -DTEN_REPOSITORY=<dir> -DTEN_SIGNING_KEY=<key> -DDIST=<its dist/>
#         [-DTEN_RELEASE_URL=<base>] -P packaging/repository/repository.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.20)
endif()
include_guard(GLOBAL)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
    list(APPEND CMAKE_MODULE_PATH "${root}/cmake")
endif()
include(TenRelease)
include(TenTargets)
include("${CMAKE_CURRENT_LIST_DIR}/../signing.cmake")

set(ten_repository_templates "${CMAKE_CURRENT_LIST_DIR}")

# The newest SOURCE_DATE_EPOCH of the release in `dist`, from its record.
function(_ten_dist_epoch dist out)
    file(GLOB record "${dist}/ten-*.buildinfo")
    file(STRINGS "${record}" line REGEX "^Source-Date-Epoch: ")
    string(REGEX REPLACE "^Source-Date-Epoch: " "" value "${line}")
    if(NOT value MATCHES "^[0-9]+$")
        message(FATAL_ERROR "${dist}: no build record with a Source-Date-Epoch")
    endif()
    set(${out} ${value} PARENT_SCOPE)
endfunction()

# ten_repository(<dist> <repository>)
function(ten_repository dist repository)
    if(NOT TEN_SIGNING_KEY)
        message(FATAL_ERROR "a repository is signed: give -DTEN_SIGNING_KEY=<key> with -DTEN_REPOSITORY")
    endif()
    if(NOT epoch)
        _ten_dist_epoch("${dist}" epoch)
    endif()
    ten_signing_key_check()
    ten_gpg_at_epoch(gpg)
    set(base "https://REPLACE-WITH-WHERE-THE-REPOSITORY-IS")
    if(TEN_RELEASE_URL)
        set(base "${TEN_RELEASE_URL}")
    endif()
    file(MAKE_DIRECTORY "${repository}/deb/pool/main/t/ten" "${repository}/rpm")
    file(GLOB debs "${dist}/*.deb")
    file(GLOB rpms "${dist}/*.rpm")
    file(COPY ${debs} DESTINATION "${repository}/deb/pool/main/t/ten")
    file(COPY ${rpms} DESTINATION "${repository}/rpm")
    # primary.xml records each RPM's time; a release's RPMs carry its own.
    foreach(rpm ${rpms})
        get_filename_component(name "${rpm}" NAME)
        run(touch -d "@${epoch}" "${repository}/rpm/${name}")
    endforeach()

    # --- apt ---
    set(deb "${repository}/deb")
    set(suite "${deb}/dists/stable")
    file(REMOVE_RECURSE "${suite}")
    ten_targets(names)
    set(architectures "")
    foreach(name ${names})
        ten_target(${name} t)
        if(t_RELEASE AND t_DEB)
            list(APPEND architectures ${t_DEB})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES architectures)
    list(SORT architectures)
    foreach(arch ${architectures})
        set(dir "${suite}/main/binary-${arch}")
        file(MAKE_DIRECTORY "${dir}")
        execute_process(COMMAND apt-ftparchive --arch ${arch} packages pool/main
            WORKING_DIRECTORY "${deb}" OUTPUT_VARIABLE packages RESULT_VARIABLE status)
        if(NOT status STREQUAL "0")
            message(FATAL_ERROR "apt-ftparchive packages for ${arch}: ${status}")
        endif()
        # In the order of their files' names, not of the directory's listing.
        string(STRIP "${packages}" packages)
        string(REPLACE ";" "\\;" packages "${packages}")
        string(REGEX REPLACE "\n\n+" ";" stanzas "${packages}")
        list(SORT stanzas)
        list(JOIN stanzas "\n\n" packages)
        if(packages)
            string(APPEND packages "\n")
        endif()
        file(WRITE "${dir}/Packages" "${packages}")
        gzip_file("${dir}/Packages" "${dir}/Packages.gz")
    endforeach()
    # Release names every index with its digests; apt-ftparchive reads no
    # SOURCE_DATE_EPOCH, so its Date is given. It is written outside the
    # suite, whose Release its patterns would take in.
    release_day_month(day month)
    string(TIMESTAMP date "${day}, %d ${month} %Y %H:%M:%S UTC" UTC)
    list(JOIN architectures " " arch_list)
    execute_process(COMMAND apt-ftparchive
            -o "APT::FTPArchive::Release::Origin=ten" -o "APT::FTPArchive::Release::Label=ten"
            -o "APT::FTPArchive::Release::Suite=stable" -o "APT::FTPArchive::Release::Codename=stable"
            -o "APT::FTPArchive::Release::Architectures=${arch_list}"
            -o "APT::FTPArchive::Release::Components=main"
            -o "APT::FTPArchive::Release::Description=ten, which writes the line 10"
            -o "APT::FTPArchive::Release::Date=${date}"
            release dists/stable
        WORKING_DIRECTORY "${deb}" OUTPUT_FILE "${repository}/Release.new" RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "apt-ftparchive release: ${status}")
    endif()
    file(RENAME "${repository}/Release.new" "${suite}/Release")
    run(${gpg} --clearsign --output "${suite}/InRelease" "${suite}/Release")
    run(${gpg} --armor --detach-sign --output "${suite}/Release.gpg" "${suite}/Release")

    # --- rpm-md ---
    run(createrepo_c --quiet --revision ${epoch} --set-timestamp-to-revision --general-compress-type gz
        "${repository}/rpm")
    run(${gpg} --armor --detach-sign --output "${repository}/rpm/repodata/repomd.xml.asc"
        "${repository}/rpm/repodata/repomd.xml")

    # --- the key, and what a user adds ---
    run(gpg --batch --yes --output "${repository}/ten.gpg" --export "${TEN_SIGNING_KEY}")
    run(gpg --batch --yes --armor --output "${repository}/ten.asc" --export "${TEN_SIGNING_KEY}")
    set(BASE "${base}")
    configure_file("${ten_repository_templates}/ten.sources.in" "${repository}/ten.sources" @ONLY)
    configure_file("${ten_repository_templates}/ten.repo.in" "${repository}/ten.repo" @ONLY)
    stamp("${repository}")
    message(STATUS "${repository}: the apt and RPM repository, with this release's packages")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT DIST OR NOT TEN_REPOSITORY)
        message(FATAL_ERROR "usage: cmake -DTEN_REPOSITORY=<dir> -DTEN_SIGNING_KEY=<key> -DDIST=<dist> "
            "[-DTEN_RELEASE_URL=<base>] -P packaging/repository/repository.cmake")
    endif()
    get_filename_component(DIST "${DIST}" ABSOLUTE)
    get_filename_component(TEN_REPOSITORY "${TEN_REPOSITORY}" ABSOLUTE)
    _ten_dist_epoch("${DIST}" epoch)
    set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
    set(ENV{TZ} UTC)
    set(ENV{LC_ALL} C)
    ten_repository("${DIST}" "${TEN_REPOSITORY}")
endif()
