# OpenPGP signatures that are part of what a release or its repository
# holds (signed RPMs, a repository's Release and repomd.xml), made with
# TEN_SIGNING_KEY at SOURCE_DATE_EPOCH, so that the same key gives the same
# bytes.
include_guard(GLOBAL)
include(TenRelease)

# Fails, saying why, unless TEN_SIGNING_KEY has a signing key that existed
# at SOURCE_DATE_EPOCH: gpg cannot sign at a time before its key was made
# ("Unusable secret key"), so a key younger than the commit cannot make
# these signatures.
function(ten_signing_key_check)
    get_property(checked GLOBAL PROPERTY ten_signing_key_checked)
    if(checked)
        return()
    endif()
    capture(listing gpg --batch --with-colons --list-secret-keys "${TEN_SIGNING_KEY}")
    string(REPLACE "\n" ";" lines "${listing}")
    set(oldest "")
    foreach(line ${lines})
        # sec or ssb, then the creation time (field 6) and the capabilities (field 12)
        if(line MATCHES "^(sec|ssb):[^:]*:[^:]*:[^:]*:[^:]*:([0-9]+):[^:]*:[^:]*:[^:]*:[^:]*:[^:]*:([^:]*):")
            set(created ${CMAKE_MATCH_2})
            if(CMAKE_MATCH_3 MATCHES "s" AND (NOT oldest OR created LESS oldest))
                set(oldest ${created})
            endif()
        endif()
    endforeach()
    if(NOT oldest)
        message(FATAL_ERROR "${TEN_SIGNING_KEY} has no secret key that can sign")
    endif()
    if(oldest GREATER epoch)
        message(FATAL_ERROR "${TEN_SIGNING_KEY} was made at ${oldest}, after this release's "
            "SOURCE_DATE_EPOCH, ${epoch}. The RPMs and the repository are signed at that time, so "
            "that the same key gives the same bytes, and gpg cannot sign at a time before its key "
            "existed. Sign with a key older than the commit; a new key's first release needs a "
            "commit made after the key.")
    endif()
    set_property(GLOBAL PROPERTY ten_signing_key_checked TRUE)
endfunction()

# gpg's options for a signature made at SOURCE_DATE_EPOCH.
function(ten_gpg_at_epoch out)
    set(${out} gpg --batch --yes --local-user "${TEN_SIGNING_KEY}" --faked-system-time "${epoch}!"
        PARENT_SCOPE)
endfunction()

# ten_rpm_sign(<rpm> <home>): signs the RPM in place, with rpm's own
# settings only (HOME with no .rpmmacros).
function(ten_rpm_sign rpm home)
    ten_signing_key_check()
    run("${CMAKE_COMMAND}" -E env "HOME=${home}" rpmsign --addsign
        -D "_gpg_name ${TEN_SIGNING_KEY}" -D "__gpg /usr/bin/gpg"
        -D "_gpg_sign_cmd_extra_args --batch --faked-system-time ${epoch}!" "${rpm}")
endfunction()
