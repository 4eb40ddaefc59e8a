# Adds a release to the signed repository in TEN_REPOSITORY, creating it
# if it is missing, and signing its indexes again with TEN_SIGNING_KEY:
#
#   deb/         apt: pool/main/t/ten/*.deb and dists/stable (suite stable,
#                component main, every Debian architecture), with InRelease,
#                Release and Release.gpg
#   rpm/         rpm-md, one repository for every architecture, with
#                repodata/repomd.xml.asc
#   arch/<arch>/ pacman's, one for each Arch architecture: every package
#                with its signature (.sig), and the database of the newest,
#                ten.db and ten.files, each with its .sig; real files, not
#                repo-add's links, which many static hosts cannot serve
#   releases/<version>/   every file of the release, which winget's and
#                scoop's manifests name; releases/LATEST, the newest version
#   ten.gpg, ten.asc        every key that has signed what the repository holds,
#                and TEN_NEXT_SIGNING_KEY, the one that will
#   ten.sources, ten.repo   what a user adds: apt's (deb822) and dnf's or zypper's
#   index.html   what the manifests name as the project's page
#
# What is published stays: a file already there is never replaced, and a
# version already there with other bytes is refused, naming the files,
# with nothing changed. The directory is the repository's own: it must be
# missing, empty, or marked by .ten-repository as one this script made.
# Runs take turns (a lock on .ten-repository.lock), and an update is
# atomic: the new indexes are made beside the old ones, then swapped in
# (exchange.py), so that a reader, or a run killed at any moment, sees the
# old signed repository or the new one.
#
# Release's Date, and the time of every signature, is the later of
# TEN_REPOSITORY_TIME (seconds; the current time when not given), the
# Date already there, the release's SOURCE_DATE_EPOCH and the signing
# key's creation: it never goes backwards, and the same key, releases and
# times give the same bytes. Valid-Until is TEN_REPOSITORY_VALID_DAYS (90;
# 0 for none) after it: a repository must be signed again before then.
#
# From scripts/release.cmake (ten_repository), or alone, to add a release
# made before, or, without -DDIST, to sign the repository again with new
# dates and nothing else:
#   cmake -DTEN_REPOSITORY=<dir> -DTEN_SIGNING_KEY=<key> [-DDIST=<its dist/>]
#         [-DTEN_RELEASE_URL=<base>] -P packaging/repository/repository.cmake
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    cmake_minimum_required(VERSION 3.20)
endif()
include_guard(GLOBAL)
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/../.." ABSOLUTE)
    list(APPEND CMAKE_MODULE_PATH "${root}/cmake")
endif()
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include(TenTargets)
include(TenTools)
include("${CMAKE_CURRENT_LIST_DIR}/../signing/signing.cmake")

set(ten_repository_templates "${CMAKE_CURRENT_LIST_DIR}")
set(ten_repository_marker .ten-repository)
set(ten_repository_placeholder "https://REPLACE-WITH-WHERE-THE-REPOSITORY-IS")
if(NOT DEFINED TEN_REPOSITORY_VALID_DAYS)
    set(TEN_REPOSITORY_VALID_DAYS 90)
endif()

# A field of a release's build record.
function(_ten_dist_field dist field out)
    file(GLOB record "${dist}/ten-*.buildinfo")
    list(LENGTH record records)
    if(NOT records EQUAL 1)
        message(FATAL_ERROR "${dist}: not a release: no build record (ten-<version>.buildinfo)")
    endif()
    file(STRINGS "${record}" line REGEX "^${field}: ")
    string(REGEX REPLACE "^${field}: " "" value "${line}")
    set(${out} "${value}" PARENT_SCOPE)
endfunction()

# ten_repository_check(<repository> [<directory it must not be in>...]):
# fails, changing nothing, unless the repository can be written: a
# directory that is missing, empty or marked as a ten repository, outside
# what the release removes, and a key and address to sign and name it.
function(ten_repository_check repository)
    if(NOT TEN_SIGNING_KEY)
        message(FATAL_ERROR "a repository is signed: give -DTEN_SIGNING_KEY=<key> with -DTEN_REPOSITORY")
    endif()
    ten_check_release_url()
    if(NOT TEN_REPOSITORY_VALID_DAYS MATCHES "^[0-9]+$")
        message(FATAL_ERROR "TEN_REPOSITORY_VALID_DAYS=${TEN_REPOSITORY_VALID_DAYS} is not a number of days")
    endif()
    if(DEFINED TEN_REPOSITORY_TIME AND NOT TEN_REPOSITORY_TIME MATCHES "^[0-9]+$")
        message(FATAL_ERROR "TEN_REPOSITORY_TIME=${TEN_REPOSITORY_TIME} is not a number of seconds")
    endif()
    get_filename_component(real "${repository}" REALPATH)
    foreach(forbidden ${ARGN})
        get_filename_component(forbidden "${forbidden}" REALPATH)
        string(LENGTH "${forbidden}/" length)
        string(SUBSTRING "${real}/" 0 ${length} head)
        if(head STREQUAL "${forbidden}/")
            message(FATAL_ERROR "TEN_REPOSITORY=${repository} is inside ${forbidden}, which the release "
                "removes and makes again: keep the repository elsewhere")
        endif()
    endforeach()
    if(EXISTS "${repository}" AND NOT IS_DIRECTORY "${repository}")
        message(FATAL_ERROR "TEN_REPOSITORY=${repository} is not a directory")
    endif()
    file(GLOB entries LIST_DIRECTORIES true "${repository}/*")
    if(entries AND NOT EXISTS "${repository}/${ten_repository_marker}")
        message(FATAL_ERROR "TEN_REPOSITORY=${repository} holds files, and no ${ten_repository_marker} says "
            "that this release made it: refusing to write there. Name a new or empty directory, or a "
            "repository that the release made.")
    endif()
endfunction()

# The files of a release that the repository takes, each checked against
# SHA256SUMS, which must be signed by one of the keys in `keyring`, as must
# each RPM, so that only a signed release enters a signed repository.
function(_ten_repository_verify dist keyring rpmdb out)
    if(NOT EXISTS "${dist}/SHA256SUMS" OR NOT EXISTS "${dist}/SHA256SUMS.asc")
        message(FATAL_ERROR "${dist} is not a signed release (no SHA256SUMS and SHA256SUMS.asc): "
            "a signed repository takes only releases made with -DTEN_SIGNING_KEY")
    endif()
    execute_process(COMMAND gpgv --quiet --keyring "${keyring}" "${dist}/SHA256SUMS.asc" "${dist}/SHA256SUMS"
        RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "${dist}/SHA256SUMS.asc is not a good signature by the signing key or a key "
            "that the repository holds:\n${err}")
    endif()
    file(STRINGS "${dist}/SHA256SUMS" lines)
    set(listed "")
    foreach(line ${lines})
        if(NOT line MATCHES "^([0-9a-f]+)  ([^/]+)$")
            message(FATAL_ERROR "${dist}/SHA256SUMS: not a line of sha256sum's: ${line}")
        endif()
        set(name "${CMAKE_MATCH_2}")
        set(sum ${CMAKE_MATCH_1})
        if(NOT EXISTS "${dist}/${name}")
            message(FATAL_ERROR "${dist}: ${name}, which SHA256SUMS lists, is missing")
        endif()
        file(SHA256 "${dist}/${name}" actual)
        if(NOT actual STREQUAL sum)
            message(FATAL_ERROR "${dist}/${name} is not the file that SHA256SUMS lists")
        endif()
        list(APPEND listed "${name}")
    endforeach()
    file(GLOB names RELATIVE "${dist}" "${dist}/*")
    foreach(name ${names})
        if(NOT name IN_LIST listed AND NOT name MATCHES "\\.asc$" AND NOT name STREQUAL "SHA256SUMS")
            message(FATAL_ERROR "${dist}/${name} is not in SHA256SUMS")
        endif()
        if(name MATCHES "\\.rpm$")
            execute_process(COMMAND rpmkeys --dbpath "${rpmdb}" --checksig "${dist}/${name}"
                OUTPUT_VARIABLE checked OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
            if(NOT checked MATCHES ": digests signatures OK$")
                message(FATAL_ERROR "${dist}/${name} is not signed by the signing key or a key that the "
                    "repository holds (${checked}): dnf would refuse it")
            endif()
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The keys that the repository names: those it has, and the signing key,
# in a keyring of its own below `stage`; also an rpm database that holds
# them, to check RPMs against.
function(_ten_repository_keys repository stage)
    set(home "${stage}/gnupg")
    file(MAKE_DIRECTORY "${home}")
    file(CHMOD "${home}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(gpg gpg --homedir "${home}" --batch --quiet --no-autostart)
    if(EXISTS "${repository}/ten.gpg")
        ten_run(${gpg} --import "${repository}/ten.gpg")
    endif()
    # A key announced before it signs (TEN_NEXT_SIGNING_KEY), so that users
    # have it when it does.
    foreach(key "${TEN_SIGNING_KEY}" ${TEN_NEXT_SIGNING_KEY})
        ten_run(gpg --batch --yes --output "${stage}/signing-key.gpg" --export "${key}")
        file(SIZE "${stage}/signing-key.gpg" size)
        if(size EQUAL 0)
            message(FATAL_ERROR "gpg has no public key ${key} to publish")
        endif()
        ten_run(${gpg} --import "${stage}/signing-key.gpg")
    endforeach()
    ten_run(${gpg} --yes --output "${stage}/ten.gpg" --export)
    ten_run(${gpg} --yes --armor --output "${stage}/ten.asc" --export)
    # rpm takes one key from each armoured file.
    ten_capture(listing ${gpg} --with-colons --list-keys)
    string(REGEX MATCHALL "\npub:[^\n]*\nfpr:::::::::[0-9A-F]+" primaries "\n${listing}")
    foreach(primary ${primaries})
        string(REGEX REPLACE ".*fpr:::::::::" "" fingerprint "${primary}")
        ten_run(${gpg} --yes --armor --output "${stage}/key-${fingerprint}.asc" --export "${fingerprint}")
        ten_run(rpmkeys --dbpath "${stage}/rpmdb" --import "${stage}/key-${fingerprint}.asc")
    endforeach()
endfunction()

# Sets `out` to what differs between a file to add and the one at its
# place ("" when it is the same or new).
function(_ten_repository_conflict source destination out)
    set(${out} "" PARENT_SCOPE)
    if(EXISTS "${destination}")
        file(SHA256 "${source}" a)
        file(SHA256 "${destination}" b)
        if(NOT a STREQUAL b)
            set(${out} "${destination}" PARENT_SCOPE)
        endif()
    endif()
endfunction()

# A time as Release writes it.
function(_ten_release_date seconds out)
    ten_capture(text date -u -d "@${seconds}" "+%a, %d %b %Y %H:%M:%S UTC")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Puts the directory `new` where `old` is, in one step.
function(_ten_exchange new old)
    if(EXISTS "${old}")
        ten_run(python3 "${ten_repository_templates}/exchange.py" "${new}" "${old}")
    else()
        file(RENAME "${new}" "${old}")
    endif()
endfunction()

# What adding the release in `dist` to `repository` would do, worked out
# without changing either; fails, naming the files, if the repository holds
# any of it with other bytes. Sets, in the caller: version, release_epoch,
# names (the release's files), release_dir, new_release (whether
# releases/<version>/ is to be made) and additions (pairs of a file and
# where it goes), with the keys checked in `scratch`.
function(_ten_repository_plan dist repository scratch)
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}")
    _ten_repository_keys("${repository}" "${scratch}")
    set(additions "")
    set(new_release FALSE)
    set(version "")
    set(release_epoch 0)
    set(release_dir "")
    set(names "")
    if(dist)
        _ten_repository_verify("${dist}" "${scratch}/ten.gpg" "${scratch}/rpmdb" names)
        _ten_dist_field("${dist}" Version version)
        _ten_dist_field("${dist}" Source-Date-Epoch release_epoch)
        if(NOT version MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" OR NOT release_epoch MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${dist}: its build record has no Version or Source-Date-Epoch")
        endif()
        set(release_dir "${repository}/releases/${version}")
        set(conflicts "")
        if(EXISTS "${release_dir}")
            file(GLOB published RELATIVE "${release_dir}" "${release_dir}/*")
            foreach(name ${published})
                if(NOT name IN_LIST names)
                    list(APPEND conflicts "${release_dir}/${name}")
                endif()
            endforeach()
        else()
            set(new_release TRUE)
        endif()
        foreach(name ${names})
            _ten_repository_conflict("${dist}/${name}" "${release_dir}/${name}" conflict)
            list(APPEND conflicts ${conflict})
            set(destination "")
            if(name MATCHES "\\.deb$")
                set(destination "${repository}/deb/pool/main/t/ten/${name}")
            elseif(name MATCHES "\\.rpm$")
                set(destination "${repository}/rpm/${name}")
            elseif(name MATCHES "^ten-[^/]+-([a-z0-9_]+)\\.pkg\\.tar\\.zst$")
                set(destination "${repository}/arch/${CMAKE_MATCH_1}/${name}")
            endif()
            if(destination)
                _ten_repository_conflict("${dist}/${name}" "${destination}" conflict)
                list(APPEND conflicts ${conflict})
                if(NOT EXISTS "${destination}")
                    list(APPEND additions "${dist}/${name}" "${destination}")
                endif()
            endif()
        endforeach()
        if(conflicts)
            list(REMOVE_DUPLICATES conflicts)
            list(JOIN conflicts "\n  " conflicts)
            message(FATAL_ERROR "${repository} already holds ten ${version} with other bytes, which "
                "users may have installed: refusing to replace what is published. The repository is "
                "unchanged. These differ from ${dist}:\n  ${conflicts}\nA changed release is a new "
                "version.")
        endif()
    elseif(NOT EXISTS "${repository}/deb/dists/stable/Release")
        message(FATAL_ERROR "${repository}: no repository to sign again: add a release to it first")
    endif()
    foreach(v additions new_release version release_epoch release_dir names)
        set(${v} "${${v}}" PARENT_SCOPE)
    endforeach()
endfunction()

# _ten_repository_pacman(<repository> <stage> <scratch> <date> <gpg>...):
# for each architecture in arch/, the tree to put in its place, in
# <stage>/arch/<arch>: links to its packages and their signatures, and the
# database of the newest package, signed by the gpg command given. Sets
# pacman_architectures in the caller.
function(_ten_repository_pacman repository stage scratch date)
    set(gpg ${ARGN})
    set(epoch ${date}) # the databases' time, for ten_tar
    file(GLOB architectures LIST_DIRECTORIES true RELATIVE "${repository}/arch" "${repository}/arch/*")
    set(done "")
    foreach(arch ${architectures})
        set(live "${repository}/arch/${arch}")
        set(new "${stage}/arch/${arch}")
        set(newest "")
        file(GLOB packages RELATIVE "${live}" "${live}/ten-*-${arch}.pkg.tar.zst")
        foreach(package ${packages})
            if(package MATCHES "^ten-([0-9]+\\.[0-9]+\\.[0-9]+)-([0-9]+)-${arch}\\.pkg\\.tar\\.zst$")
                set(v "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
                if(NOT newest OR v VERSION_GREATER newest_version)
                    set(newest "${package}")
                    set(newest_version "${v}")
                endif()
            endif()
        endforeach()
        if(NOT newest)
            continue()
        endif()
        # The packages stay where they are, linked into the new tree; the
        # databases are made anew.
        file(MAKE_DIRECTORY "${new}")
        file(GLOB files RELATIVE "${live}" "${live}/*")
        foreach(f ${files})
            if(NOT f MATCHES "^ten\\.(db|files)(\\.sig)?$")
                file(CREATE_LINK "${live}/${f}" "${new}/${f}" COPY_ON_ERROR)
            endif()
        endforeach()
        # repo-add writes the time of the day into its databases, so they
        # are made again as the release makes its tars.
        set(db "${scratch}/pacman/${arch}")
        file(REMOVE_RECURSE "${db}")
        file(MAKE_DIRECTORY "${db}")
        ten_run(repo-add --quiet "${db}/ten.db.tar.gz" "${new}/${newest}")
        foreach(kind db files)
            file(MAKE_DIRECTORY "${db}/${kind}")
            ten_run(tar -xzf "${db}/ten.${kind}.tar.gz" -C "${db}/${kind}")
            file(GLOB entries RELATIVE "${db}/${kind}" "${db}/${kind}/*")
            ten_tar("${new}/ten.${kind}" "${db}/${kind}" gzip ${entries})
            ten_run(${gpg} --detach-sign --no-armor --output "${new}/ten.${kind}.sig" "${new}/ten.${kind}")
        endforeach()
        list(APPEND done ${arch})
    endforeach()
    set(pacman_architectures "${done}" PARENT_SCOPE)
endfunction()

# Returns from ten_repository when the release is there whole already.
macro(_ten_repository_unchanged)
    if(dist AND NOT additions AND NOT new_release)
        message(STATUS "${repository} holds this release already: nothing changed")
        file(REMOVE_RECURSE "${scratch}")
        return()
    endif()
endmacro()

# ten_repository(<dist> <repository> <scratch>): adds the release in
# `dist` ("" to sign again with new dates and add nothing), with a
# directory of its own, `scratch`, outside the repository.
function(ten_repository dist repository scratch)
    # Refusals come before anything in the repository is touched.
    ten_repository_check("${repository}" ${ten_repository_forbidden})
    _ten_repository_plan("${dist}" "${repository}" "${scratch}")
    _ten_repository_unchanged()

    file(MAKE_DIRECTORY "${repository}")
    set(marker "${repository}/${ten_repository_marker}")
    if(NOT EXISTS "${marker}")
        file(WRITE "${marker}" "A package repository of ten's, made and kept by its release "
            "(packaging/repository/repository.cmake).\n")
    endif()
    set(lock "${repository}/${ten_repository_marker}.lock")
    file(LOCK "${lock}" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE locked)
    if(NOT locked STREQUAL "0")
        message(STATUS "${repository}: waiting for another run to finish with it")
        file(LOCK "${lock}" GUARD PROCESS RESULT_VARIABLE locked)
        if(NOT locked STREQUAL "0")
            message(FATAL_ERROR "${repository}: cannot lock ${lock}: ${locked}")
        endif()
        # It may have added what this run would.
        _ten_repository_plan("${dist}" "${repository}" "${scratch}")
        _ten_repository_unchanged()
    endif()
    # What a run killed before it swapped left; it published nothing.
    set(stage "${repository}/.staging")
    file(REMOVE_RECURSE "${stage}")
    file(MAKE_DIRECTORY "${stage}/new")
    foreach(file ten.gpg ten.asc)
        file(RENAME "${scratch}/${file}" "${stage}/${file}")
    endforeach()
    set(pool "${repository}/deb/pool/main/t/ten")

    # --- the time: never before what is there, the release or the key ---
    if(DEFINED TEN_REPOSITORY_TIME)
        set(date ${TEN_REPOSITORY_TIME})
    else()
        ten_capture(date date +%s)
    endif()
    if(release_epoch GREATER date)
        set(date ${release_epoch})
    endif()
    if(EXISTS "${repository}/deb/dists/stable/Release")
        file(STRINGS "${repository}/deb/dists/stable/Release" line REGEX "^Date: " LIMIT_COUNT 1)
        string(REGEX REPLACE "^Date: " "" line "${line}")
        ten_capture(previous date -u -d "${line}" +%s)
        if(previous GREATER date)
            set(date ${previous})
        endif()
    endif()
    ten_signing_time(key_time)
    if(key_time GREATER date)
        set(date ${key_time})
    endif()
    ten_gpg_at(${date} gpg)

    # --- the packages and the release's files, each put in place whole ---
    # Nothing indexes them yet, so a reader of the old indexes is not
    # affected.
    set(index 0)
    while(additions)
        list(POP_FRONT additions source destination)
        math(EXPR index "${index} + 1")
        get_filename_component(dir "${destination}" DIRECTORY)
        file(MAKE_DIRECTORY "${dir}" "${stage}/new/${index}")
        file(COPY "${source}" DESTINATION "${stage}/new/${index}")
        get_filename_component(name "${source}" NAME)
        if(name MATCHES "\\.rpm$")
            # primary.xml records each RPM's time; a release's RPMs carry its own.
            ten_run(touch -d "@${release_epoch}" "${stage}/new/${index}/${name}")
        elseif(name MATCHES "\\.pkg\\.tar\\.zst$")
            # pacman checks a package against its signature, which goes
            # first: a package is never there without it.
            ten_run(${gpg} --detach-sign --no-armor --output "${stage}/new/${index}/${name}.sig"
                "${stage}/new/${index}/${name}")
            file(RENAME "${stage}/new/${index}/${name}.sig" "${destination}.sig")
        endif()
        file(RENAME "${stage}/new/${index}/${name}" "${destination}")
    endwhile()
    if(dist AND new_release)
        file(MAKE_DIRECTORY "${repository}/releases" "${stage}/release")
        foreach(name ${names})
            file(COPY "${dist}/${name}" DESTINATION "${stage}/release")
        endforeach()
        file(RENAME "${stage}/release" "${release_dir}")
    endif()

    # --- apt: a new dists/ beside the old ---
    set(deb "${repository}/deb")
    set(suite "${stage}/dists/stable")
    file(MAKE_DIRECTORY "${pool}")
    ten_targets(target_names)
    set(architectures "")
    foreach(name ${target_names})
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
    # Release names every index with its digests. It is written outside the
    # suite, whose Release its patterns would take in.
    _ten_release_date(${date} release_date)
    list(JOIN architectures " " arch_list)
    execute_process(COMMAND apt-ftparchive
            -o "APT::FTPArchive::Release::Origin=ten" -o "APT::FTPArchive::Release::Label=ten"
            -o "APT::FTPArchive::Release::Suite=stable" -o "APT::FTPArchive::Release::Codename=stable"
            -o "APT::FTPArchive::Release::Architectures=${arch_list}"
            -o "APT::FTPArchive::Release::Components=main"
            -o "APT::FTPArchive::Release::Description=ten, which writes the line 10"
            -o "APT::FTPArchive::Release::Date=${release_date}"
            release dists/stable
        WORKING_DIRECTORY "${stage}" OUTPUT_FILE "${stage}/Release" RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "apt-ftparchive release: ${status}")
    endif()
    # apt-ftparchive counts Valid-Until from the clock, not from Date.
    if(TEN_REPOSITORY_VALID_DAYS GREATER 0)
        math(EXPR until "${date} + ${TEN_REPOSITORY_VALID_DAYS} * 86400")
        _ten_release_date(${until} valid_until)
        file(READ "${stage}/Release" release)
        string(REPLACE "\nDate: ${release_date}\n" "\nDate: ${release_date}\nValid-Until: ${valid_until}\n"
            release "${release}")
        if(NOT release MATCHES "\nValid-Until: ")
            message(FATAL_ERROR "apt-ftparchive wrote no Date: ${release_date} line to put Valid-Until after")
        endif()
        file(WRITE "${stage}/Release" "${release}")
    endif()
    file(RENAME "${stage}/Release" "${suite}/Release")
    ten_run(${gpg} --clearsign --output "${suite}/InRelease" "${suite}/Release")
    ten_run(${gpg} --armor --detach-sign --output "${suite}/Release.gpg" "${suite}/Release")

    # --- rpm-md: a new repodata/ beside the old ---
    file(MAKE_DIRECTORY "${repository}/rpm" "${stage}/rpm")
    ten_run(createrepo_c --quiet --revision ${date} --set-timestamp-to-revision --general-compress-type gz
        --outputdir "${stage}/rpm" "${repository}/rpm")
    ten_run(${gpg} --armor --detach-sign --output "${stage}/rpm/repodata/repomd.xml.asc"
        "${stage}/rpm/repodata/repomd.xml")

    # --- pacman: a new arch/<arch>/ beside each old ---
    _ten_repository_pacman("${repository}" "${stage}" "${scratch}" ${date} ${gpg})

    # --- what a user adds: the addresses given, else those already there ---
    set(base "${TEN_RELEASE_URL}")
    if(NOT base AND EXISTS "${repository}/ten.repo")
        file(STRINGS "${repository}/ten.repo" line REGEX "^baseurl=" LIMIT_COUNT 1)
        string(REGEX REPLACE "^baseurl=(.*)/rpm$" "\\1" base "${line}")
    endif()
    if(NOT base)
        set(base "${ten_repository_placeholder}")
    endif()
    set(BASE "${base}")
    foreach(file ten.sources ten.repo index.html)
        configure_file("${ten_repository_templates}/${file}.in" "${stage}/${file}" @ONLY)
    endforeach()
    file(GLOB versions RELATIVE "${repository}/releases" "${repository}/releases/*")
    set(latest "")
    foreach(v ${versions})
        if(v MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$" AND (NOT latest OR v VERSION_GREATER latest))
            set(latest ${v})
        endif()
    endforeach()
    if(latest)
        file(WRITE "${stage}/LATEST" "${latest}\n")
    endif()

    # --- the swap: the keys first, since they only grow; then each index whole ---
    foreach(file ten.gpg ten.asc)
        file(RENAME "${stage}/${file}" "${repository}/${file}")
    endforeach()
    _ten_exchange("${stage}/dists" "${deb}/dists")
    _ten_exchange("${stage}/rpm/repodata" "${repository}/rpm/repodata")
    foreach(arch ${pacman_architectures})
        _ten_exchange("${stage}/arch/${arch}" "${repository}/arch/${arch}")
    endforeach()
    foreach(file ten.sources ten.repo index.html)
        file(RENAME "${stage}/${file}" "${repository}/${file}")
    endforeach()
    if(latest)
        file(RENAME "${stage}/LATEST" "${repository}/releases/LATEST")
    endif()
    file(REMOVE_RECURSE "${stage}" "${scratch}")
    file(LOCK "${lock}" RELEASE)
    ten_iso_time(${date} when)
    if(dist)
        message(STATUS "${repository}: ten ${version} added; signed at ${when}")
    else()
        message(STATUS "${repository}: signed again at ${when}")
    endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    if(NOT TEN_REPOSITORY)
        message(FATAL_ERROR "usage: cmake -DTEN_REPOSITORY=<dir> -DTEN_SIGNING_KEY=<key> [-DDIST=<dist>] "
            "[-DTEN_RELEASE_URL=<base>] -P packaging/repository/repository.cmake")
    endif()
    get_filename_component(TEN_REPOSITORY "${TEN_REPOSITORY}" ABSOLUTE)
    set(ENV{TZ} UTC)
    set(ENV{LC_ALL} C)
    ten_tools_probe(publish)
    set(ten_repository_forbidden "${root}/dist" "${root}/build")
    ten_repository_check("${TEN_REPOSITORY}" ${ten_repository_forbidden})
    # The key signs no earlier than the release's time, or, signing again,
    # than its own creation.
    set(epoch 0)
    if(DIST)
        get_filename_component(DIST "${DIST}" ABSOLUTE)
        _ten_dist_field("${DIST}" Source-Date-Epoch epoch)
        if(NOT epoch MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${DIST}: its build record has no Source-Date-Epoch")
        endif()
    endif()
    ten_signing_key_check()
    file(MAKE_DIRECTORY "${root}/build")
    ten_capture(scratch mktemp -d "${root}/build/repository.XXXXXX")
    ten_repository("${DIST}" "${TEN_REPOSITORY}" "${scratch}")
endif()
