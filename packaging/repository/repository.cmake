# Adds a release to the signed repository in TEN_REPOSITORY, creating it
# if it is missing, and signing its indexes again with TEN_SIGNING_KEY:
#
#   deb/         apt: pool/main/t/ten/*.deb and dists/stable (suite stable,
#                component main, every Debian architecture), with InRelease,
#                Release and Release.gpg, and each index also by its digest
#                (by-hash/), the previous generations' among them
#   rpm/         rpm-md, one repository for every architecture, with
#                repodata/repomd.xml.asc, beside the previous generations'
#                metadata files
#   arch/<arch>/ pacman's, one for each Arch architecture: every package
#                with its signature (.sig), and the database of the newest,
#                ten.db and ten.files, each with its .sig; real files, not
#                repo-add's links, which many static hosts cannot serve
#   releases/<version>/   every file of the release, which winget's and
#                scoop's manifests name, and each pacman package's .sig;
#                releases/LATEST, the newest version
#   ten.gpg, ten.asc        every key that has signed what the repository holds,
#                and TEN_NEXT_SIGNING_KEY, the one that will
#   ten.sources, ten.repo   what a user adds: apt's (deb822) and dnf's or zypper's
#   index.html   what the manifests name as the project's page
#
# The indexes are a function of what the repository holds: the packages in
# its pools, releases/ and the keys. Every run makes them all anew from
# that, in .staging/ inside the repository (so that every rename stays on
# its file system), and swaps each tree in whole; the last thing it writes
# is .ten-repository.state, the list of files that the indexes were made
# from. A run finds nothing to do only when that list is what the tree
# holds, so a run killed or failed at any step is completed by the next,
# and what a killed run left in .staging/ is thrown away.
#
# What is published stays: a file already there is never replaced, and a
# version already there with other bytes is refused, naming the files,
# with nothing changed. The directory is the repository's own: it must be
# missing, empty, or marked by .ten-repository as one this script made, and
# hold only directories and regular files that this user can write. Runs
# take turns (a lock on .ten-repository.lock).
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
# Indexes that a newer generation replaced stay this long, and at least the
# two generations before the newest stay, for clients in the middle of an
# update.
set(ten_repository_keep_seconds 86400)
set(ten_repository_keep_generations 2)
# What a web server running as another user must read, whatever the umask.
set(ten_repository_dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
set(ten_repository_file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(ten_repository_version_regex "^[0-9]+\\.[0-9]+\\.[0-9]+$")
# The kinds of the release's files that have a repository of their own,
# each as <kind>=<its directory in the pools>, where <pacman> is the Arch
# architecture of the file's target (cmake/targets.txt). Every file of a
# release goes to releases/<version>/ besides.
set(ten_repository_pools "deb=deb/pool/main/t/ten" "rpm=rpm" "pacman=arch/<pacman>")

# A field of a release's build record, which names itself and every file
# it was made after: the one .buildinfo of dist/.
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

# The release's records, from its build record's Artefacts field (a line
# of digest, size, name, kind and target for each file made before it),
# each checked against the file in `dist`: sets, in the caller, kind_<name>
# and target_<name> for each, and `out` to their names.
function(_ten_dist_records dist out)
    file(GLOB record "${dist}/ten-*.buildinfo")
    file(STRINGS "${record}" lines)
    set(names "")
    set(in FALSE)
    foreach(line ${lines})
        if(line STREQUAL "Artefacts:")
            set(in TRUE)
        elseif(in AND line MATCHES "^ ([0-9a-f]+) [0-9]+ ([^ /]+) ([a-z-]+) ([^ ]+)$")
            set(name "${CMAKE_MATCH_2}")
            set(sum "${CMAKE_MATCH_1}")
            set(kind_${name} "${CMAKE_MATCH_3}" PARENT_SCOPE)
            set(target_${name} "${CMAKE_MATCH_4}" PARENT_SCOPE)
            set(actual "")
            if(EXISTS "${dist}/${name}")
                file(SHA256 "${dist}/${name}" actual)
            endif()
            if(NOT actual STREQUAL sum)
                message(FATAL_ERROR "${record} lists ${name}, which ${dist} lacks or holds with other bytes")
            endif()
            list(APPEND names "${name}")
        elseif(in AND line MATCHES "^ ")
            message(FATAL_ERROR "${record}: not an artefact's line: ${line}")
        else()
            set(in FALSE)
        endif()
    endforeach()
    if(NOT names)
        message(FATAL_ERROR "${record} lists no artefacts: a release made before its records were kept")
    endif()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# ten_repository_check(<repository> [<directory it must not be in>...]):
# fails, changing nothing, unless the repository can be written: a
# directory that is missing, empty or marked as a ten repository, outside
# what the release removes, and a key and address to sign and name it,
# with times and days that apt can use.
function(ten_repository_check repository)
    if(NOT TEN_SIGNING_KEY)
        message(FATAL_ERROR "a repository is signed: give -DTEN_SIGNING_KEY=<key> with -DTEN_REPOSITORY")
    endif()
    ten_check_release_url()
    if(NOT TEN_REPOSITORY_VALID_DAYS MATCHES "^(0|[1-9][0-9]?[0-9]?[0-9]?)$"
            OR TEN_REPOSITORY_VALID_DAYS GREATER 3650)
        message(FATAL_ERROR "TEN_REPOSITORY_VALID_DAYS=${TEN_REPOSITORY_VALID_DAYS} is not a number of days from "
            "1 to 3650, or 0 for no Valid-Until")
    endif()
    if(DEFINED TEN_REPOSITORY_TIME)
        ten_capture(now date +%s)
        math(EXPR latest "${now} + 86400")
        # Ten digits at most, so that the numbers below stay in range.
        if(NOT TEN_REPOSITORY_TIME MATCHES "^[1-9][0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?[0-9]?$"
                OR TEN_REPOSITORY_TIME GREATER latest)
            ten_iso_time(${latest} when)
            message(FATAL_ERROR "TEN_REPOSITORY_TIME=${TEN_REPOSITORY_TIME} is not a time in whole seconds since "
                "1970 (as date +%s gives), no later than a day from now (${latest}, ${when}): Date only goes "
                "forwards, so a time in the future would stay")
        endif()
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

# Fails unless the signing time is no earlier than the signing key.
function(_ten_repository_time_check)
    if(NOT DEFINED TEN_REPOSITORY_TIME)
        return()
    endif()
    ten_signing_key_created(created)
    if(created GREATER TEN_REPOSITORY_TIME)
        ten_iso_time(${created} when)
        message(FATAL_ERROR "TEN_REPOSITORY_TIME=${TEN_REPOSITORY_TIME} is before the signing key was made "
            "(${created}, ${when}): give a time since then, in whole seconds")
    endif()
endfunction()

# Fails, naming what it finds, unless the tree below the repository holds
# only directories and regular files that this user can write: a link
# would be followed out of it, a FIFO would hang apt-ftparchive, and a
# file of another user's would stop the run half way. Where a directory
# belongs, a file is refused too. What a killed run left in .staging/ is
# not looked at: it is thrown away.
function(_ten_repository_tree repository)
    if(NOT IS_DIRECTORY "${repository}")
        return()
    endif()
    execute_process(COMMAND find "${repository}" -path "${repository}/.staging" -prune
            -o -type l -printf "a symbolic link: %p\\n"
            -o ! -type f ! -type d -printf "neither a regular file nor a directory: %p\\n"
            -o ! -writable -printf "not writable by this user: %p\\n"
        RESULT_VARIABLE status OUTPUT_VARIABLE found ERROR_VARIABLE err)
    if(NOT status STREQUAL "0" OR found)
        message(FATAL_ERROR "${repository} holds what the release does not make, and the repository is "
            "unchanged; remove or repair it, then run again:\n${found}${err}")
    endif()
    foreach(dir deb deb/pool deb/pool/main deb/pool/main/t deb/pool/main/t/ten deb/dists deb/dists/stable rpm
            rpm/repodata arch releases)
        if(EXISTS "${repository}/${dir}" AND NOT IS_DIRECTORY "${repository}/${dir}")
            message(FATAL_ERROR "${repository}/${dir} is not a directory: the repository is unchanged; "
                "remove it, then run again")
        endif()
    endforeach()
    file(GLOB entries RELATIVE "${repository}/releases" "${repository}/releases/*" "${repository}/arch/*")
    foreach(entry ${entries})
        if(entry STREQUAL "LATEST")
            continue()
        endif()
        foreach(parent releases arch)
            if(EXISTS "${repository}/${parent}/${entry}" AND NOT IS_DIRECTORY "${repository}/${parent}/${entry}")
                message(FATAL_ERROR "${repository}/${parent}/${entry} is not a directory: the repository is "
                    "unchanged; remove it, then run again")
            endif()
        endforeach()
    endforeach()
endfunction()

# Sets `out` to the files of releases/<version>/ that its SHA256SUMS lists
# and that are missing or have other bytes ("" when it is whole).
function(_ten_release_missing dir out)
    set(missing "")
    if(NOT EXISTS "${dir}/SHA256SUMS")
        set(missing SHA256SUMS)
    else()
        file(STRINGS "${dir}/SHA256SUMS" lines)
        foreach(line ${lines})
            if(NOT line MATCHES "^([0-9a-f]+)  ([^/]+)$")
                list(APPEND missing SHA256SUMS)
                break()
            endif()
            set(name "${CMAKE_MATCH_2}")
            set(sum ${CMAKE_MATCH_1})
            if(NOT EXISTS "${dir}/${name}")
                list(APPEND missing "${name}")
            else()
                file(SHA256 "${dir}/${name}" actual)
                if(NOT actual STREQUAL sum)
                    list(APPEND missing "${name}")
                endif()
            endif()
        endforeach()
    endif()
    set(${out} "${missing}" PARENT_SCOPE)
endfunction()

# The files of a release that the repository takes, each checked against
# SHA256SUMS, which must be signed by one of the keys in <scratch>/ten.gpg,
# as must each RPM (<scratch>/rpmdb), so that only a signed release enters
# a signed repository. Sets `out` to their names, and, in the caller,
# kind_<name> and target_<name> of those that the build record lists.
function(_ten_repository_verify dist scratch out)
    set(keyring "${scratch}/ten.gpg")
    set(rpmdb "${scratch}/rpmdb")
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
    _ten_release_missing("${dist}" missing)
    if(missing)
        list(JOIN missing ", " missing)
        message(FATAL_ERROR "${dist}: ${missing}, which SHA256SUMS lists, is missing or not the file it lists")
    endif()
    file(STRINGS "${dist}/SHA256SUMS" lines)
    set(listed "")
    foreach(line ${lines})
        string(REGEX REPLACE "^[0-9a-f]+  " "" name "${line}")
        list(APPEND listed "${name}")
    endforeach()
    file(GLOB names RELATIVE "${dist}" "${dist}/*")
    foreach(name ${names})
        if(NOT name IN_LIST listed AND NOT name MATCHES "\\.asc$" AND NOT name STREQUAL "SHA256SUMS")
            message(FATAL_ERROR "${dist}/${name} is not in SHA256SUMS")
        endif()
    endforeach()
    _ten_dist_records("${dist}" records)
    foreach(name ${records})
        set(kind_${name} "${kind_${name}}" PARENT_SCOPE)
        set(target_${name} "${target_${name}}" PARENT_SCOPE)
        if(kind_${name} STREQUAL "rpm")
            execute_process(COMMAND rpmkeys --dbpath "${rpmdb}" --checksig "${dist}/${name}"
                OUTPUT_VARIABLE checked OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_VARIABLE err)
            if(NOT checked MATCHES ": digests signatures OK$")
                message(FATAL_ERROR "${dist}/${name} is not signed by the signing key or a key that the "
                    "repository holds (${checked}): dnf would refuse it\n${err}")
            endif()
        endif()
    endforeach()
    set(${out} "${names}" PARENT_SCOPE)
endfunction()

# The fingerprints of the primary keys in a gpg --with-colons listing.
function(_ten_fingerprints listing out)
    string(REGEX MATCHALL "\npub:[^\n]*\nfpr:::::::::[0-9A-F]+" primaries "\n${listing}")
    set(fingerprints "")
    foreach(primary ${primaries})
        string(REGEX REPLACE ".*fpr:::::::::" "" fingerprint "${primary}")
        list(APPEND fingerprints ${fingerprint})
    endforeach()
    set(${out} "${fingerprints}" PARENT_SCOPE)
endfunction()

# Fails unless each TEN_NEXT_SIGNING_KEY is a public key that users' tools
# take, valid now, and new to the repository (whose keys are listed in
# `held`): announcing the signing key, or one announced before, announces
# nothing.
function(_ten_repository_next_keys held)
    if(NOT TEN_NEXT_SIGNING_KEY)
        return()
    endif()
    ten_capture(now date +%s)
    execute_process(COMMAND gpg --batch --with-colons --list-keys -- "${TEN_SIGNING_KEY}"
        OUTPUT_VARIABLE listing ERROR_QUIET)
    _ten_fingerprints("${listing}" signing)
    foreach(key ${TEN_NEXT_SIGNING_KEY})
        execute_process(COMMAND gpg --batch --with-colons --list-keys -- "${key}"
            RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_QUIET)
        _ten_fingerprints("${listing}" fingerprint)
        list(LENGTH fingerprint count)
        if(NOT status STREQUAL "0" OR NOT count EQUAL 1)
            message(FATAL_ERROR "TEN_NEXT_SIGNING_KEY=${key}: not one public key in gpg's keyring "
                "(GNUPGHOME=$ENV{GNUPGHOME}); give the fingerprint of the key to announce")
        endif()
        if(fingerprint IN_LIST signing)
            message(FATAL_ERROR "TEN_NEXT_SIGNING_KEY=${key} is the signing key: the next key is the one "
                "that will sign after it")
        endif()
        if(fingerprint IN_LIST held)
            message(FATAL_ERROR "TEN_NEXT_SIGNING_KEY=${key}: the repository's ten.gpg holds it already, so "
                "users have it; announce a key once, and then sign with it")
        endif()
        string(REPLACE "\n" ";" lines "${listing}")
        foreach(line ${lines})
            ten_key_fault("${line}" ${now} next)
            if(next_type AND next_fault)
                message(FATAL_ERROR "TEN_NEXT_SIGNING_KEY=${key}: the key ${next_id} is ${next_fault}; users "
                    "could not take what it signs")
            endif()
        endforeach()
    endforeach()
endfunction()

# The keys that the repository names: those it has, the signing key and
# any TEN_NEXT_SIGNING_KEY, in a keyring of its own below `scratch`, with
# ten.gpg and ten.asc made from it; also an rpm database that holds them,
# to check RPMs against.
function(_ten_repository_keys repository scratch)
    set(home "${scratch}/gnupg")
    file(MAKE_DIRECTORY "${home}")
    file(CHMOD "${home}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
    set(gpg gpg --homedir "${home}" --batch --quiet --no-autostart)
    if(EXISTS "${repository}/ten.gpg")
        ten_run(${gpg} --import "${repository}/ten.gpg")
    endif()
    ten_capture(listing ${gpg} --with-colons --list-keys)
    _ten_fingerprints("${listing}" held)
    _ten_repository_next_keys("${held}")
    # A key announced before it signs (TEN_NEXT_SIGNING_KEY), so that users
    # have it when it does.
    foreach(key "${TEN_SIGNING_KEY}" ${TEN_NEXT_SIGNING_KEY})
        ten_run(gpg --batch --yes --output "${scratch}/signing-key.gpg" --export -- "${key}")
        file(SIZE "${scratch}/signing-key.gpg" size)
        if(size EQUAL 0)
            message(FATAL_ERROR "gpg has no public key ${key} to publish")
        endif()
        ten_run(${gpg} --import "${scratch}/signing-key.gpg")
    endforeach()
    ten_run(${gpg} --yes --output "${scratch}/ten.gpg" --export)
    ten_run(${gpg} --yes --armor --output "${scratch}/ten.asc" --export)
    # rpm takes one key from each armoured file.
    ten_capture(listing ${gpg} --with-colons --list-keys)
    _ten_fingerprints("${listing}" fingerprints)
    foreach(fingerprint ${fingerprints})
        ten_run(${gpg} --yes --armor --output "${scratch}/key-${fingerprint}.asc" --export "${fingerprint}")
        ten_run(rpmkeys --dbpath "${scratch}/rpmdb" --import "${scratch}/key-${fingerprint}.asc")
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

# The directory of the pools, in the repository, that a file of this kind
# and target goes to ("" for none), from ten_repository_pools.
function(_ten_pool_dir kind target out)
    set(dir "")
    foreach(pool ${ten_repository_pools})
        if(pool MATCHES "^${kind}=(.*)$")
            set(dir "${CMAKE_MATCH_1}")
            if(dir MATCHES "<pacman>")
                ten_release_target(${target} t)
                string(REPLACE "<pacman>" "${t_PACMAN}" dir "${dir}")
            endif()
        endif()
    endforeach()
    set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# The list of files that the indexes follow from, with their digests: the
# pools, releases/ and the keys.
function(_ten_repository_contents repository out)
    file(GLOB_RECURSE files RELATIVE "${repository}" "${repository}/deb/pool/*" "${repository}/rpm/*.rpm"
        "${repository}/arch/*.pkg.tar.zst" "${repository}/arch/*.pkg.tar.zst.sig" "${repository}/releases/*")
    list(SORT files)
    set(text "")
    foreach(f ${files})
        if(NOT f STREQUAL "releases/LATEST")
            file(SHA256 "${repository}/${f}" sum)
            string(APPEND text "${sum}  ${f}\n")
        endif()
    endforeach()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A time as Release writes it.
function(_ten_release_date seconds out)
    ten_capture(text date -u -d "@${seconds}" "+%a, %d %b %Y %H:%M:%S UTC")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# Makes a directory and its missing parents, each 0755.
function(_ten_repository_mkdir dir)
    set(missing "")
    while(NOT IS_DIRECTORY "${dir}")
        list(PREPEND missing "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    foreach(d ${missing})
        file(MAKE_DIRECTORY "${d}")
        file(CHMOD "${d}" PERMISSIONS ${ten_repository_dir_mode})
    endforeach()
endfunction()

# Puts the tree `new` where `old` is, in one step where the file system can
# (exchange.py).
function(_ten_exchange new old)
    file(CHMOD_RECURSE "${new}" FILE_PERMISSIONS ${ten_repository_file_mode}
        DIRECTORY_PERMISSIONS ${ten_repository_dir_mode})
    if(EXISTS "${old}")
        ten_run(python3 "${ten_repository_templates}/exchange.py" "${new}" "${old}")
    else()
        file(RENAME "${new}" "${old}")
    endif()
endfunction()

# Puts the file `new` where `old` is, 0644.
function(_ten_repository_place new old)
    file(CHMOD "${new}" PERMISSIONS ${ten_repository_file_mode})
    file(RENAME "${new}" "${old}")
endfunction()

# _ten_repository_retain(<live> <new> <date> <current>...): what a client
# in the middle of an update may still fetch. Copies into directory `new`
# each file of `live` that it lacks, then keeps of those only the
# generations (files of one time) that the newest two replaced, and any
# that were replaced less than ten_repository_keep_seconds before `date`.
# The files named `current` are the new generation's, which the caller
# gives that time.
function(_ten_repository_retain live new date)
    set(current ${ARGN})
    file(GLOB old RELATIVE "${live}" "${live}/*")
    set(times "")
    foreach(name ${old})
        if(NOT EXISTS "${new}/${name}" AND NOT IS_DIRECTORY "${live}/${name}")
            file(COPY "${live}/${name}" DESTINATION "${new}")
        endif()
    endforeach()
    file(GLOB kept RELATIVE "${new}" "${new}/*")
    set(olds "")
    foreach(name ${kept})
        if(NOT name IN_LIST current AND NOT IS_DIRECTORY "${new}/${name}")
            file(TIMESTAMP "${new}/${name}" time "%s" UTC)
            list(APPEND olds "${name}")
            list(APPEND times ${time})
        endif()
    endforeach()
    if(NOT olds)
        return()
    endif()
    set(generations ${times})
    list(REMOVE_DUPLICATES generations)
    list(SORT generations COMPARE NATURAL ORDER DESCENDING)
    # A generation was replaced when the next one came: the newest old one now.
    set(keep "")
    set(replaced ${date})
    set(index 0)
    foreach(generation ${generations})
        math(EXPR age "${date} - ${replaced}")
        if(index LESS ten_repository_keep_generations OR NOT age GREATER ten_repository_keep_seconds)
            list(APPEND keep ${generation})
        endif()
        set(replaced ${generation})
        math(EXPR index "${index} + 1")
    endforeach()
    foreach(name time IN ZIP_LISTS olds times)
        if(NOT time IN_LIST keep)
            file(REMOVE "${new}/${name}")
        endif()
    endforeach()
endfunction()

# What adding the release in `dist` to `repository` would do, worked out
# without changing either; fails, naming the files, if the repository holds
# any of it with other bytes. Sets, in the caller: version, release_epoch,
# names (the release's files), release_dir, release_missing (what
# releases/<version>/ lacks of them) and additions (pairs of a file and
# where it goes), with the keys checked in `scratch`.
function(_ten_repository_plan dist repository scratch)
    file(REMOVE_RECURSE "${scratch}")
    file(MAKE_DIRECTORY "${scratch}")
    _ten_repository_tree("${repository}")
    _ten_repository_keys("${repository}" "${scratch}")
    set(additions "")
    set(version "")
    set(release_epoch 0)
    set(release_dir "")
    set(release_missing "")
    set(names "")
    if(dist)
        _ten_repository_verify("${dist}" "${scratch}" names)
        _ten_dist_field("${dist}" Version version)
        _ten_dist_field("${dist}" Source-Date-Epoch release_epoch)
        if(NOT version MATCHES "${ten_repository_version_regex}" OR NOT release_epoch MATCHES "^[0-9]+$")
            message(FATAL_ERROR "${dist}: its build record has no Version or Source-Date-Epoch")
        endif()
        set(release_dir "${repository}/releases/${version}")
        set(conflicts "")
        set(release_missing ${names})
        if(EXISTS "${release_dir}")
            file(GLOB published RELATIVE "${release_dir}" "${release_dir}/*")
            foreach(name ${published})
                if(name IN_LIST names)
                    list(REMOVE_ITEM release_missing "${name}")
                else()
                    # The repository's own signature of one of its pacman packages.
                    string(REGEX REPLACE "\\.sig$" "" package "${name}")
                    if(package STREQUAL name OR NOT kind_${package} STREQUAL "pacman")
                        list(APPEND conflicts "${release_dir}/${name}")
                    endif()
                endif()
            endforeach()
        endif()
        foreach(name ${names})
            _ten_repository_conflict("${dist}/${name}" "${release_dir}/${name}" conflict)
            list(APPEND conflicts ${conflict})
            set(destination "")
            if(NOT "${kind_${name}}" STREQUAL "")
                _ten_pool_dir("${kind_${name}}" "${target_${name}}" dir)
                if(dir)
                    set(destination "${repository}/${dir}/${name}")
                endif()
            endif()
            set(destination_${name} "${destination}" PARENT_SCOPE)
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
    elseif(NOT EXISTS "${repository}/${ten_repository_marker}")
        message(FATAL_ERROR "${repository}: no repository to sign again: add a release to it first")
    endif()
    # Every other release is whole, or it is named: its files are what the
    # manifests point at.
    file(GLOB versions RELATIVE "${repository}/releases" "${repository}/releases/*")
    foreach(v ${versions})
        if(v STREQUAL "LATEST" OR v STREQUAL version)
            continue()
        endif()
        _ten_release_missing("${repository}/releases/${v}" missing)
        if(NOT v MATCHES "${ten_repository_version_regex}" OR missing)
            list(JOIN missing ", " missing)
            message(FATAL_ERROR "${repository}/releases/${v} is not a whole release (it lacks ${missing}): the "
                "repository is unchanged. Add that release again with -DDIST=<its dist/>, or remove the directory.")
        endif()
    endforeach()
    foreach(v additions version release_epoch release_dir release_missing names)
        set(${v} "${${v}}" PARENT_SCOPE)
    endforeach()
    foreach(name ${names})
        if(DEFINED kind_${name})
            set(kind_${name} "${kind_${name}}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# Sets `out` to TRUE when the repository holds the release and its indexes
# were made from what it holds now, with these keys and addresses. Signing
# again (no release) is never current: it is asked for its new dates.
# _ten_repository_current(<repository> <out> SCRATCH <dir> BASE <address>)
function(_ten_repository_current repository out)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "SCRATCH;BASE" "")
    set(scratch "${arg_SCRATCH}")
    set(base "${arg_BASE}")
    set(${out} FALSE PARENT_SCOPE)
    if(NOT dist OR additions OR release_missing OR NOT EXISTS "${repository}/${ten_repository_marker}.state"
            OR NOT EXISTS "${repository}/ten.repo")
        return()
    endif()
    _ten_repository_contents("${repository}" contents)
    file(READ "${repository}/${ten_repository_marker}.state" state)
    file(SHA256 "${scratch}/ten.gpg" keys)
    file(SHA256 "${repository}/ten.gpg" held)
    file(STRINGS "${repository}/ten.repo" line REGEX "^baseurl=" LIMIT_COUNT 1)
    if(state STREQUAL contents AND keys STREQUAL held AND line STREQUAL "baseurl=${base}/rpm")
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Fails, saying so, unless the repository's file system has room for the
# release and its indexes, with some to spare.
function(_ten_repository_room repository dist)
    set(needed 1048576)
    foreach(name ${names})
        file(SIZE "${dist}/${name}" size)
        math(EXPR needed "${needed} + 2 * ${size}")
    endforeach()
    set(dir "${repository}")
    while(NOT IS_DIRECTORY "${dir}")
        get_filename_component(dir "${dir}" DIRECTORY)
    endwhile()
    ten_capture(free df -B1 --output=avail "${dir}")
    string(REGEX REPLACE ".*[^0-9]([0-9]+)$" "\\1" free "${free}")
    if(free LESS needed)
        message(FATAL_ERROR "${repository}: the disk is full: its file system has ${free} bytes free, and "
            "this addition needs about ${needed}. The repository is unchanged; make room, then run again.")
    endif()
endfunction()

# The Debian architectures that the release's targets have.
function(_ten_deb_architectures out)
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
    set(${out} "${architectures}" PARENT_SCOPE)
endfunction()

# apt: dists/stable for the pool, in <stage>/dists, with each index by its
# digests (Acquire-By-Hash) beside the previous generations'.
function(_ten_repository_apt repository stage date)
    set(gpg ${ARGN})
    set(deb "${repository}/deb")
    set(suite "${stage}/dists/stable")
    _ten_deb_architectures(architectures)
    foreach(arch ${architectures})
        set(dir "${suite}/main/binary-${arch}")
        file(MAKE_DIRECTORY "${dir}")
        execute_process(COMMAND apt-ftparchive --arch ${arch} packages pool/main
            WORKING_DIRECTORY "${deb}" OUTPUT_VARIABLE packages RESULT_VARIABLE status ERROR_VARIABLE err)
        if(NOT status STREQUAL "0")
            message(FATAL_ERROR "apt-ftparchive packages for ${arch}: ${status}\n${err}")
        endif()
        # In the order of their files' names, not of the directory's listing.
        # A ";" (a maintainer's name may have one) is kept out of the list.
        string(STRIP "${packages}" packages)
        string(REPLACE ";" "@ten-semicolon@" packages "${packages}")
        string(REGEX REPLACE "\n\n+" ";" stanzas "${packages}")
        list(SORT stanzas)
        list(JOIN stanzas "\n\n" packages)
        string(REPLACE "@ten-semicolon@" ";" packages "${packages}")
        if(packages)
            string(APPEND packages "\n")
        endif()
        file(WRITE "${dir}/Packages" "${packages}")
        gzip_file("${dir}/Packages" "${dir}/Packages.gz")
    endforeach()
    # Release names every index with its digests, and puts each by them in
    # by-hash/; it is written outside the suite, whose Release its patterns
    # would take in. What is kept of the old by-hash/ is decided below.
    _ten_release_date(${date} release_date)
    list(JOIN architectures " " arch_list)
    execute_process(COMMAND apt-ftparchive
            -o "APT::FTPArchive::DoByHash=true" -o "APT::FTPArchive::By-Hash-Keep=1000000"
            -o "APT::FTPArchive::Release::Origin=ten" -o "APT::FTPArchive::Release::Label=ten"
            -o "APT::FTPArchive::Release::Suite=stable" -o "APT::FTPArchive::Release::Codename=stable"
            -o "APT::FTPArchive::Release::Architectures=${arch_list}"
            -o "APT::FTPArchive::Release::Components=main"
            -o "APT::FTPArchive::Release::Description=ten, which writes the line 10"
            -o "APT::FTPArchive::Release::Date=${release_date}"
            release dists/stable
        WORKING_DIRECTORY "${stage}" OUTPUT_FILE "${stage}/Release" RESULT_VARIABLE status ERROR_VARIABLE err)
    if(NOT status STREQUAL "0" OR err MATCHES "^W:|\nW:|^E:|\nE:")
        message(FATAL_ERROR "apt-ftparchive release: ${status}\n${err}")
    endif()
    set(generation "")
    foreach(arch ${architectures})
        foreach(hash SHA256 SHA512)
            set(dir "main/binary-${arch}/by-hash/${hash}")
            file(GLOB current RELATIVE "${suite}/${dir}" "${suite}/${dir}/*")
            _ten_repository_retain("${deb}/dists/stable/${dir}" "${suite}/${dir}" ${date} ${current})
            list(TRANSFORM current PREPEND "${suite}/${dir}/")
            list(APPEND generation ${current})
        endforeach()
    endforeach()
    ten_run(touch -d "@${date}" ${generation})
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
endfunction()

# rpm-md: repodata/ for the RPMs, in <stage>/rpm/repodata, beside the
# previous generations' metadata files (createrepo_c names each by its
# digest and gives it the revision's time).
function(_ten_repository_rpm repository stage date)
    set(gpg ${ARGN})
    file(MAKE_DIRECTORY "${stage}/rpm")
    ten_run(createrepo_c --quiet --revision ${date} --set-timestamp-to-revision --general-compress-type gz
        --outputdir "${stage}/rpm" "${repository}/rpm")
    set(new "${stage}/rpm/repodata")
    file(GLOB current RELATIVE "${new}" "${new}/*")
    ten_run(${gpg} --armor --detach-sign --output "${new}/repomd.xml.asc" "${new}/repomd.xml")
    list(APPEND current repomd.xml.asc)
    _ten_repository_retain("${repository}/rpm/repodata" "${new}" ${date} ${current})
endfunction()

# pacman: for each architecture in arch/, the tree to put in its place, in
# <stage>/arch/<arch>: links to its packages and their signatures, and the
# database of the newest package, signed by the gpg command given. pacman
# fetches ten.db and ten.db.sig by those names, so the two change together
# only as far as one rename of the tree does. Sets pacman_architectures in
# the caller.
# _ten_repository_pacman(<repository> STAGE <dir> SCRATCH <dir> DATE <seconds> GPG <command>...)
function(_ten_repository_pacman repository)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "STAGE;SCRATCH;DATE" GPG)
    set(stage "${arg_STAGE}")
    set(scratch "${arg_SCRATCH}")
    set(date "${arg_DATE}")
    set(gpg ${arg_GPG})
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

# What a user adds, and releases/LATEST, in <stage>.
function(_ten_repository_files repository stage base)
    set(BASE "${base}")
    foreach(file ten.sources ten.repo index.html)
        ten_configure("${ten_repository_templates}/${file}.in" "${stage}/${file}")
    endforeach()
    file(GLOB versions RELATIVE "${repository}/releases" "${repository}/releases/*")
    set(latest "")
    foreach(v ${versions})
        if(v MATCHES "${ten_repository_version_regex}" AND (NOT latest OR v VERSION_GREATER latest))
            set(latest ${v})
        endif()
    endforeach()
    if(latest)
        file(WRITE "${stage}/LATEST" "${latest}\n")
    endif()
endfunction()

# Returns from ten_repository when the repository is current already.
macro(_ten_repository_unchanged)
    _ten_repository_current("${repository}" current SCRATCH "${scratch}" BASE "${base}")
    if(current)
        message(STATUS "${repository} holds this release already, indexed: nothing changed")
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
    _ten_repository_time_check()
    # The addresses given, else those already there.
    set(base "${TEN_RELEASE_URL}")
    if(NOT base AND EXISTS "${repository}/ten.repo")
        file(STRINGS "${repository}/ten.repo" line REGEX "^baseurl=" LIMIT_COUNT 1)
        string(REGEX REPLACE "^baseurl=(.*)/rpm$" "\\1" base "${line}")
    endif()
    if(NOT base)
        set(base "${ten_repository_placeholder}")
    endif()
    _ten_repository_plan("${dist}" "${repository}" "${scratch}")
    _ten_repository_unchanged()
    if(dist)
        _ten_repository_room("${repository}" "${dist}")
    endif()

    _ten_repository_mkdir("${repository}")
    set(marker "${repository}/${ten_repository_marker}")
    if(NOT EXISTS "${marker}")
        file(WRITE "${marker}.new" "A package repository of ten's, made and kept by its release "
            "(packaging/repository/repository.cmake).\n")
        _ten_repository_place("${marker}.new" "${marker}")
    endif()
    set(lock "${marker}.lock")
    file(LOCK "${lock}" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE locked)
    if(NOT locked STREQUAL "0")
        message(STATUS "${repository}: waiting for another run to finish with it")
        file(LOCK "${lock}" GUARD PROCESS RESULT_VARIABLE locked)
        if(NOT locked STREQUAL "0")
            message(FATAL_ERROR "${repository}: cannot lock ${lock}: ${locked}")
        endif()
        # It may have done what this run would.
        _ten_repository_plan("${dist}" "${repository}" "${scratch}")
        _ten_repository_unchanged()
    endif()
    file(CHMOD "${lock}" PERMISSIONS ${ten_repository_file_mode})
    # What a run killed before it finished left here is not trusted.
    set(stage "${repository}/.staging")
    file(REMOVE_RECURSE "${stage}")
    file(MAKE_DIRECTORY "${stage}/new")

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
        _ten_repository_mkdir("${dir}")
        file(MAKE_DIRECTORY "${stage}/new/${index}")
        file(COPY "${source}" DESTINATION "${stage}/new/${index}")
        get_filename_component(name "${source}" NAME)
        set(staged "${stage}/new/${index}/${name}")
        if(kind_${name} STREQUAL "rpm")
            # primary.xml records each RPM's time; a release's RPMs carry its own.
            ten_run(touch -d "@${release_epoch}" "${staged}")
        elseif(kind_${name} STREQUAL "pacman")
            # pacman checks a package against its signature, which goes
            # first: a package is never there without it.
            ten_run(${gpg} --detach-sign --no-armor --output "${staged}.sig" "${staged}")
            _ten_repository_place("${staged}.sig" "${destination}.sig")
        endif()
        _ten_repository_place("${staged}" "${destination}")
    endwhile()
    if(dist)
        # A new release whole, in one rename; what an old one lacks, file by
        # file. Each pacman package's signature goes beside it, for pacman -U.
        set(release "${stage}/release")
        file(MAKE_DIRECTORY "${release}")
        foreach(name ${names})
            if(name IN_LIST release_missing)
                file(COPY "${dist}/${name}" DESTINATION "${release}")
            endif()
            if(kind_${name} STREQUAL "pacman" AND NOT EXISTS "${release_dir}/${name}.sig")
                file(COPY "${destination_${name}}.sig" DESTINATION "${release}")
            endif()
        endforeach()
        file(CHMOD_RECURSE "${release}" FILE_PERMISSIONS ${ten_repository_file_mode}
            DIRECTORY_PERMISSIONS ${ten_repository_dir_mode})
        _ten_repository_mkdir("${repository}/releases")
        if(NOT EXISTS "${release_dir}")
            file(RENAME "${release}" "${release_dir}")
        else()
            file(GLOB staged RELATIVE "${release}" "${release}/*")
            foreach(name ${staged})
                file(RENAME "${release}/${name}" "${release_dir}/${name}")
            endforeach()
        endif()
    endif()

    # --- every index anew, from what the repository now holds ---
    _ten_repository_mkdir("${repository}/deb/pool/main/t/ten")
    _ten_repository_mkdir("${repository}/rpm")
    _ten_repository_apt("${repository}" "${stage}" ${date} ${gpg})
    _ten_repository_rpm("${repository}" "${stage}" ${date} ${gpg})
    _ten_repository_pacman("${repository}" STAGE "${stage}" SCRATCH "${scratch}" DATE ${date} GPG ${gpg})
    _ten_repository_files("${repository}" "${stage}" "${base}")
    foreach(file ten.gpg ten.asc)
        file(COPY "${scratch}/${file}" DESTINATION "${stage}")
    endforeach()
    _ten_repository_contents("${repository}" contents)
    file(WRITE "${stage}/state" "${contents}")

    # --- the swap: the keys first, since they only grow; then each index
    # whole, then what names them; the state last ---
    foreach(file ten.gpg ten.asc)
        _ten_repository_place("${stage}/${file}" "${repository}/${file}")
    endforeach()
    _ten_exchange("${stage}/dists" "${repository}/deb/dists")
    _ten_exchange("${stage}/rpm/repodata" "${repository}/rpm/repodata")
    foreach(arch ${pacman_architectures})
        _ten_exchange("${stage}/arch/${arch}" "${repository}/arch/${arch}")
    endforeach()
    foreach(file ten.sources ten.repo index.html)
        _ten_repository_place("${stage}/${file}" "${repository}/${file}")
    endforeach()
    if(EXISTS "${stage}/LATEST")
        _ten_repository_place("${stage}/LATEST" "${repository}/releases/LATEST")
    endif()
    _ten_repository_place("${stage}/state" "${marker}.state")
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
    # A run that was stopped leaves its scratch in build/; one that
    # completes keeps nothing there.
    file(REMOVE_RECURSE "${scratch}")
endif()
