# OpenPGP signatures that are part of what a release holds (signed RPMs,
# the detached signatures of SHA256SUMS and the source), made with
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

# Fails, saying why, unless TEN_SIGNING_KEY names a key that can sign now
# (tenrelease.openpgp's check: not expired or revoked, of a kind that
# Debian 13's apt and sqv take, with its secret part here, and able to sign
# a test text, so that a missing passphrase or agent stops the release
# before anything is built), and records the time that it signs at
# (ten_signing_time): SOURCE_DATE_EPOCH, or the key's creation where the
# key is younger. Called before the first build, and again by every
# signing step; it works once.
function(ten_signing_key_check)
    get_property(checked GLOBAL PROPERTY ten_signing_time)
    if(checked)
        return()
    endif()
    if(NOT TEN_SIGNING_KEY)
        message(FATAL_ERROR "no -DTEN_SIGNING_KEY=<key> to sign with")
    endif()
    execute_process(COMMAND python3 -m tenrelease.openpgp check-signing-key TEN_SIGNING_KEY "${TEN_SIGNING_KEY}"
            ${epoch}
        WORKING_DIRECTORY "${root}" RESULT_VARIABLE status OUTPUT_VARIABLE checked ERROR_VARIABLE err
        OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT status STREQUAL "0" OR NOT checked MATCHES "^([0-9]+) ([0-9]+)$")
        message(FATAL_ERROR "${err}")
    endif()
    set(time ${CMAKE_MATCH_1})
    set(newest ${CMAKE_MATCH_2})
    if(newest GREATER epoch)
        ten_iso_time(${newest} made)
        ten_iso_time(${epoch} commit_time)
        message(STATUS "the signing key was made at ${made}, after the commit (${commit_time}): "
            "the RPMs and the repository are signed at ${made}")
    endif()
    set_property(GLOBAL PROPERTY ten_signing_time ${time})
    set_property(GLOBAL PROPERTY ten_signing_key_created ${newest})
endfunction()

# The time at which the release's own signatures are made: what the check
# found, which this module alone keeps.
function(ten_signing_time out)
    ten_signing_key_check()
    get_property(time GLOBAL PROPERTY ten_signing_time)
    set(${out} ${time} PARENT_SCOPE)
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
