# Authenticode signatures for the Windows programs and installers, where the
# release is given a code-signing certificate and its key:
#
#   -DTEN_AUTHENTICODE_CERT=<certificate chain, PEM>
#   -DTEN_AUTHENTICODE_KEY=<private key, PEM>
#   -DTEN_AUTHENTICODE_PASSWORD_FILE=<file>   or the environment's
#   TEN_AUTHENTICODE_PASSWORD, for a key with a passphrase (which
#   cmake/release.cmake takes out of the environment at its start)
#
# The passphrase never reaches a command line, where other users could read
# it. Signatures are SHA-256, with the signing time at SOURCE_DATE_EPOCH and
# no timestamp server, so that the same key gives the same bytes; and
# `osslsigncode remove-signature` gives back the unsigned bytes.
include_guard(GLOBAL)
include(TenRelease)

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

# ten_authenticode(<file>): signs the program or MSI in place, if a
# certificate was given.
function(ten_authenticode file)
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
        set(sign env -u TEN_AUTHENTICODE_PASSWORD ${sign} -readpass -)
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
endfunction()
