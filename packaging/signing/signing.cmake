# OpenPGP signatures that are part of what a release or its repository
# holds (signed RPMs, a repository's Release and repomd.xml), made with
# TEN_SIGNING_KEY at a fixed time, so that the same key gives the same
# bytes: SOURCE_DATE_EPOCH, or the signing key's creation when the key is
# younger, since gpg cannot sign at a time before its key existed.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

# Sets `out` to a time as ISO 8601, for people.
function(ten_iso_time seconds out)
    ten_capture(text date -u -d "@${seconds}" +%Y-%m-%dT%H:%M:%SZ)
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ten_key_fault(<line> <now> <prefix>): for a line of gpg's --with-colons
# listing of a key or subkey, sets <prefix>_type to its type (pub, sub,
# sec, ssb; "" for other lines) and <prefix>_fault to what keeps it from
# signing now ("" when nothing does): revoked, expired, or of a kind that
# Debian 13's apt and sqv refuse or warn of (DSA, RSA under 3072 bits,
# ECDSA); and <prefix>_id, _created, _caps and _secret.
function(ten_key_fault line now prefix)
    set(${prefix}_type "" PARENT_SCOPE)
    set(${prefix}_fault "" PARENT_SCOPE)
    # type, validity (2), length (3), algorithm (4), key id (5), creation
    # (6), expiry (7), capabilities (12), whether the secret part is here
    # (15: # is not), curve (17)
    if(NOT line MATCHES "^(pub|sub|sec|ssb):")
        return()
    endif()
    string(REPLACE ":" ";" fields "${line}:::::::::::::::::")
    list(GET fields 0 type)
    list(GET fields 1 validity)
    list(GET fields 2 length)
    list(GET fields 3 algorithm)
    list(GET fields 6 expires)
    list(GET fields 11 caps)
    list(GET fields 16 curve)
    list(GET fields 4 id)
    list(GET fields 5 created)
    list(GET fields 14 secret)
    foreach(name id created caps secret)
        set(${prefix}_${name} "${${name}}" PARENT_SCOPE)
    endforeach()
    set(fault "")
    set(weak "which apt and sqv refuse or warn of: use Ed25519, or RSA of 3072 bits or more")
    if(validity STREQUAL "r")
        set(fault "revoked")
    elseif(validity STREQUAL "e" OR (expires AND NOT expires GREATER now))
        set(fault "expired")
        if(expires)
            ten_iso_time(${expires} when)
            set(fault "expired at ${when}")
        endif()
    elseif(validity MATCHES "^[idn]$")
        set(fault "invalid or disabled")
    elseif(NOT caps MATCHES "[scSC]")
        # an encryption subkey, which signs nothing
    elseif(algorithm MATCHES "^[123]$")
        if(length LESS 3072)
            set(fault "RSA of ${length} bits, ${weak}")
        endif()
    elseif(NOT (algorithm STREQUAL "27" OR (algorithm STREQUAL "22" AND curve MATCHES "^(ed25519|Ed25519)$")))
        set(fault "of OpenPGP algorithm ${algorithm} ${curve}, ${weak}")
    endif()
    set(${prefix}_type ${type} PARENT_SCOPE)
    set(${prefix}_fault "${fault}" PARENT_SCOPE)
endfunction()

# Fails, saying why, unless TEN_SIGNING_KEY names a key that can sign now:
# not expired or revoked (judged at the real time: the faked signing time
# would hide both), with a signing key whose secret part is here. Then
# signs a test text at the signing time, so that a missing passphrase or
# agent stops the release before anything is built, and records that time
# (ten_signing_time). Called before the first build, and again by every
# signing step; it works once.
function(ten_signing_key_check)
    get_property(checked GLOBAL PROPERTY ten_signing_time)
    if(checked)
        return()
    endif()
    if(NOT TEN_SIGNING_KEY)
        message(FATAL_ERROR "no -DTEN_SIGNING_KEY=<key> to sign with")
    endif()
    execute_process(COMMAND gpg --batch --with-colons --list-secret-keys -- "${TEN_SIGNING_KEY}"
        RESULT_VARIABLE status OUTPUT_VARIABLE listing ERROR_QUIET)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "TEN_SIGNING_KEY=${TEN_SIGNING_KEY}: no such secret key in gpg's keyring "
            "(GNUPGHOME=$ENV{GNUPGHOME})")
    endif()
    ten_capture(now date +%s)
    string(REPLACE "\n" ";" lines "${listing}")
    set(newest "")
    set(reasons "")
    foreach(line ${lines})
        ten_key_fault("${line}" ${now} key)
        if(NOT key_type)
            continue()
        endif()
        if(key_type STREQUAL "sec" AND key_fault)
            message(FATAL_ERROR "TEN_SIGNING_KEY=${TEN_SIGNING_KEY} cannot sign: the key ${key_id} is ${key_fault}. "
                "Sign with a key that is valid now; docs/releasing.md says how to make one.")
        endif()
        if(NOT key_caps MATCHES "s")
            continue()
        endif()
        if(NOT key_fault AND (key_secret STREQUAL "#" OR key_secret STREQUAL ""))
            set(key_fault "without its secret part here")
        endif()
        if(key_fault)
            list(APPEND reasons "${key_id} is ${key_fault}")
        elseif(NOT newest OR key_created GREATER newest)
            set(newest ${key_created})
        endif()
    endforeach()
    if(NOT newest)
        list(JOIN reasons "; " reasons)
        message(FATAL_ERROR "TEN_SIGNING_KEY=${TEN_SIGNING_KEY} has no key that can sign now"
            "${reasons}: sign with a key that is valid now; docs/releasing.md says how to make one.")
    endif()
    # gpg signs with the newest valid signing key at the time it is given,
    # so a time no earlier than that key makes it that one.
    set(time ${epoch})
    if(newest GREATER epoch)
        ten_iso_time(${newest} made)
        ten_iso_time(${epoch} commit_time)
        message(STATUS "the signing key was made at ${made}, after the commit (${commit_time}): "
            "the RPMs and the repository are signed at ${made}")
        set(time ${newest})
    endif()
    # The test signature goes to a pipe: gpg removes an output file that it
    # could not write, and a device named as one would go with it.
    execute_process(COMMAND echo "ten release signing check"
        COMMAND gpg --batch --yes --local-user "${TEN_SIGNING_KEY}" --faked-system-time "${time}!"
            --detach-sign
        RESULTS_VARIABLE statuses OUTPUT_VARIABLE ignored ERROR_VARIABLE err)
    if(NOT statuses STREQUAL "0;0")
        set(why "")
        if(err MATCHES "Inappropriate ioctl|[Pp]inentry|tty|passphrase")
            string(CONCAT why "The key asks for its passphrase, and gpg had no terminal to ask on: run the release "
                "from a terminal, with GPG_TTY=$(tty) exported (docs/releasing.md, Signing). ")
        endif()
        message(FATAL_ERROR "TEN_SIGNING_KEY=${TEN_SIGNING_KEY} could not sign a test text. ${why}gpg said: ${err}")
    endif()
    set_property(GLOBAL PROPERTY ten_signing_time ${time})
    set_property(GLOBAL PROPERTY ten_signing_key_created ${newest})
endfunction()

# The time at which the release's own signatures are made, and the
# creation of the key that makes them: what the check found, which this
# module alone keeps.
function(ten_signing_time out)
    ten_signing_key_check()
    get_property(time GLOBAL PROPERTY ten_signing_time)
    set(${out} ${time} PARENT_SCOPE)
endfunction()

function(ten_signing_key_created out)
    ten_signing_key_check()
    get_property(created GLOBAL PROPERTY ten_signing_key_created)
    set(${out} ${created} PARENT_SCOPE)
endfunction()

# gpg's options for a signature made at `time`.
function(ten_gpg_at time out)
    set(${out} gpg --batch --yes --local-user "${TEN_SIGNING_KEY}" --faked-system-time "${time}!"
        PARENT_SCOPE)
endfunction()

# ten_sign_detached(<file>): <file>.asc, an armoured detached signature
# made at the signing time, as the RPMs are, so that the same key gives the
# same bytes. gpg may ask for the key's passphrase, so it keeps the
# terminal.
function(ten_sign_detached file)
    ten_signing_time(time)
    execute_process(COMMAND gpg --armor --detach-sign --local-user "${TEN_SIGNING_KEY}"
            --faked-system-time "${time}!" --yes --output "${file}.asc" "${file}"
        RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "gpg could not sign ${file} with ${TEN_SIGNING_KEY}: ${status}")
    endif()
endfunction()

# ten_rpm_sign(<rpm> <home>): signs the RPM in place, with rpm's own
# settings only (HOME with no .rpmmacros).
function(ten_rpm_sign rpm home)
    ten_signing_time(time)
    ten_run("${CMAKE_COMMAND}" -E env "HOME=${home}" rpmsign --addsign
        -D "_gpg_name ${TEN_SIGNING_KEY}" -D "__gpg /usr/bin/gpg"
        -D "_gpg_sign_cmd_extra_args --batch --faked-system-time ${time}!" "${rpm}")
    ten_intermediate("${rpm}" openpgp-signed -)
endfunction()

# The size of an RPM's lead and signature header, from its bytes.
function(_ten_rpm_signature_end rpm out)
    file(READ "${rpm}" head OFFSET 96 LIMIT 16 HEX)
    if(NOT head MATCHES "^8eade801........(........)(........)$")
        message(FATAL_ERROR "${rpm}: no RPM signature header")
    endif()
    math(EXPR entries "0x${CMAKE_MATCH_1}")
    math(EXPR store "0x${CMAKE_MATCH_2}")
    math(EXPR end "96 + 16 + 16 * ${entries} + ${store}")
    math(EXPR end "(${end} + 7) / 8 * 8")
    set(${out} ${end} PARENT_SCOPE)
endfunction()

# ten_rpm_take_signature(<rpm> <published>): in a rebuild, puts the
# published RPM's lead and signature header in place of this one's, where
# the leads agree; what they sign is then this build's own header and
# payload, which a compare checks by bytes. (rpm 4.18 reserves room in an
# unsigned signature header, so that signing keeps the size; rpm 4.20's
# signature outgrows it, so the two headers may differ in size.)
function(ten_rpm_take_signature rpm published)
    if(NOT EXISTS "${published}")
        return()
    endif()
    _ten_rpm_signature_end("${rpm}" end)
    _ten_rpm_signature_end("${published}" published_end)
    file(READ "${rpm}" lead LIMIT 96 HEX)
    file(READ "${published}" published_lead LIMIT 96 HEX)
    get_filename_component(name "${rpm}" NAME)
    if(NOT lead STREQUAL published_lead)
        message(WARNING "${name}: the published lead is not this build's; it stays unsigned")
        return()
    endif()
    math(EXPR rest "${end} + 1")
    execute_process(COMMAND sh -c "head -c \"$1\" \"$2\" && tail -c +\"$3\" \"$4\"" sh ${published_end}
            "${published}" ${rest} "${rpm}"
        OUTPUT_FILE "${rpm}.signed" RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "${name}: could not put the published signature in: ${status}")
    endif()
    file(RENAME "${rpm}.signed" "${rpm}")
    ten_intermediate("${rpm}" openpgp-signed -)
    message(STATUS "${name}: the published signature taken")
endfunction()
