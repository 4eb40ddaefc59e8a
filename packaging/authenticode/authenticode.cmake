# Authenticode signatures for the Windows programs and installers, where the
# release is given a code-signing certificate and its key:
#
#   -DTEN_AUTHENTICODE_CERT=<certificate chain, PEM>
#   -DTEN_AUTHENTICODE_KEY=<private key, PEM>
#   -DTEN_AUTHENTICODE_PASSWORD_FILE=<file>   or the environment's
#   TEN_AUTHENTICODE_PASSWORD, for a key with a passphrase (which
#   scripts/release.cmake takes out of the environment at its start)
#
# The passphrase never reaches a command line, where other users could read
# it. Signatures are SHA-256, with the signing time at SOURCE_DATE_EPOCH and
# no timestamp server, so that the same key gives the same bytes; and
# `osslsigncode remove-signature` gives back the unsigned bytes.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

function(ten_authenticode_enabled out)
    if(TEN_AUTHENTICODE_CERT OR TEN_AUTHENTICODE_KEY)
        foreach(file TEN_AUTHENTICODE_CERT TEN_AUTHENTICODE_KEY)
            if(NOT ${file} OR NOT EXISTS "${${file}}")
                message(FATAL_ERROR "Authenticode signing needs both TEN_AUTHENTICODE_CERT and "
                    "TEN_AUTHENTICODE_KEY, as files: ${file} is \"${${file}}\"")
            endif()
        endforeach()
        set(${out} TRUE PARENT_SCOPE)
    else()
        set(${out} FALSE PARENT_SCOPE)
    endif()
endfunction()

# ten_authenticode(<file> <published>): signs the program or MSI in place,
# if a certificate was given; or, in a rebuild of a published release
# (TEN_SIGNATURES_FROM), gives it the signature of `published`, its
# counterpart there, so that what a signature covers is checked by bytes:
# the result is the published file only where this build's bytes are what
# it signs. Each file so signed gets an intermediate record of kind
# authenticode-signed, which the stages that pack it read.
function(ten_authenticode file published)
    if(TEN_SIGNATURES_FROM)
        _ten_take_signature("${file}" "${published}")
        return()
    endif()
    ten_authenticode_enabled(enabled)
    if(NOT enabled)
        return()
    endif()
    release_info_url(url)
    set(sign osslsigncode sign -h sha256 -certs "${TEN_AUTHENTICODE_CERT}" -key "${TEN_AUTHENTICODE_KEY}"
        -n ten -i "${url}" -time ${epoch})
    set(input "")
    if(TEN_AUTHENTICODE_PASSWORD_FILE)
        list(APPEND sign -readpass "${TEN_AUTHENTICODE_PASSWORD_FILE}")
    elseif(DEFINED ten_authenticode_password)
        # Through a pipe, not the command line; and only the shell that
        # writes it there has it in its environment.
        set(ENV{TEN_AUTHENTICODE_PASSWORD} "${ten_authenticode_password}")
        set(input COMMAND sh -c "printf %s \"$TEN_AUTHENTICODE_PASSWORD\"")
        # /dev/stdin, not -, which osslsigncode 2.5 (Debian 12) opens as a file.
        set(sign env -u TEN_AUTHENTICODE_PASSWORD ${sign} -readpass /dev/stdin)
    endif()
    set(signed "${file}.signed")
    file(REMOVE "${signed}")
    execute_process(${input} COMMAND ${sign} -in "${file}" -out "${signed}"
        RESULTS_VARIABLE statuses OUTPUT_VARIABLE out ERROR_VARIABLE err)
    unset(ENV{TEN_AUTHENTICODE_PASSWORD})
    list(GET statuses -1 status)
    if(NOT status STREQUAL "0" OR NOT EXISTS "${signed}")
        message(FATAL_ERROR "osslsigncode could not sign ${file}: ${status}\n${out}\n${err}")
    endif()
    file(RENAME "${signed}" "${file}")
    ten_intermediate("${file}" authenticode-signed -)
endfunction()

function(_ten_take_signature file published)
    if(NOT published OR NOT EXISTS "${published}")
        return()
    endif()
    get_filename_component(name "${file}" NAME)
    set(signature "${file}.p7")
    file(REMOVE "${signature}" "${file}.signed")
    execute_process(COMMAND osslsigncode extract-signature -in "${published}" -out "${signature}"
        RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
    if(NOT status STREQUAL "0")
        return() # published unsigned
    endif()
    # It writes the file, then fails if the signature does not verify here,
    # for want of the CA or for other bytes: the compare decides, by bytes.
    execute_process(COMMAND osslsigncode attach-signature -sigin "${signature}" -in "${file}" -out "${file}.signed"
        OUTPUT_QUIET ERROR_QUIET)
    if(EXISTS "${file}.signed")
        file(RENAME "${file}.signed" "${file}")
        ten_intermediate("${file}" authenticode-signed -)
        message(STATUS "${name}: the published Authenticode signature attached")
    else()
        message(WARNING "${name}: osslsigncode could not attach the published Authenticode signature")
    endif()
    file(REMOVE "${signature}" "${file}.signed")
endfunction()
