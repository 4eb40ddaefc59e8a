# Build provenance, given -DTEN_ATTESTATION_KEY=<Ed25519 private key, PEM>
# (its passphrase from TEN_ATTESTATION_PASSWORD, which release.cmake takes
# out of the environment, or -DTEN_ATTESTATION_PASSWORD_FILE): an in-toto
# Statement v1 with an SLSA provenance v1 predicate whose subjects are every
# artefact of the release, signed as a DSSE envelope over its
# pre-authentication encoding (tenrelease.provenance writes the statement),
# and written twice:
#
#   ten-<version>.intoto.jsonl    the envelope, one line
#   ten-<version>.sigstore.json   a Sigstore bundle v0.3 of it, with the
#                                 key's hint and no transparency log entry
#   ten-attestation.pub           the public key that checks it
#   ten-verify-provenance.sh      the check, with openssl, jq and sha256sum
#
# It gives no time of the build, and Ed25519 signatures are deterministic,
# so the same commit, toolchain and key give the same bytes. The release is
# made on a maintainer's machine, so what it claims is SLSA Build L1.
#
# A rebuild without the key (TEN_SIGNATURES_FROM) writes the statement and
# takes the published envelope where the statement is the same bytes.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

set(ten_provenance_dir "${CMAKE_CURRENT_LIST_DIR}")
set(ten_provenance_type "application/vnd.in-toto+json")
if(NOT TEN_BUILDER_ID)
    set(TEN_BUILDER_ID "https://ten.invalid/builders/maintainer-machine")
endif()
if(NOT TEN_SOURCE_REPOSITORY)
    set(TEN_SOURCE_REPOSITORY "https://ten.invalid/ten.git")
endif()

function(ten_provenance_enabled out)
    set(${out} FALSE PARENT_SCOPE)
    if(TEN_ATTESTATION_KEY)
        if(NOT EXISTS "${TEN_ATTESTATION_KEY}")
            message(FATAL_ERROR "TEN_ATTESTATION_KEY=${TEN_ATTESTATION_KEY} is not a file")
        endif()
        set(${out} TRUE PARENT_SCOPE)
    endif()
endfunction()

# Runs openssl with the key's passphrase, where it has one, on its standard
# input; only the shell that writes it there holds it.
function(_ten_openssl_with_key result)
    set(input "")
    set(pass "")
    if(TEN_ATTESTATION_PASSWORD_FILE)
        set(pass -passin "file:${TEN_ATTESTATION_PASSWORD_FILE}")
    elseif(DEFINED ten_attestation_password)
        set(ENV{TEN_ATTESTATION_PASSWORD} "${ten_attestation_password}")
        set(input COMMAND sh -c "printf %s \"$TEN_ATTESTATION_PASSWORD\"")
        set(pass -passin stdin)
    endif()
    execute_process(${input} COMMAND env -u TEN_ATTESTATION_PASSWORD openssl ${ARGN} ${pass}
        RESULTS_VARIABLE statuses OUTPUT_VARIABLE out ERROR_VARIABLE err)
    unset(ENV{TEN_ATTESTATION_PASSWORD})
    list(GET statuses -1 status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "openssl ${ARGN}: ${status}\n${out}\n${err}")
    endif()
endfunction()

# Fails before anything is built unless the key is an Ed25519 private key
# that opens with the passphrase given.
function(ten_provenance_key_check)
    ten_provenance_enabled(enabled)
    if(NOT enabled)
        return()
    endif()
    set(pub "${root}/build/attestation-check.pub")
    file(MAKE_DIRECTORY "${root}/build")
    _ten_openssl_with_key(ok pkey -in "${TEN_ATTESTATION_KEY}" -pubout -out "${pub}")
    execute_process(COMMAND openssl pkey -pubin -in "${pub}" -noout -text OUTPUT_VARIABLE text ERROR_QUIET)
    file(REMOVE "${pub}")
    if(NOT text MATCHES "^ED25519 Public-Key")
        message(FATAL_ERROR "TEN_ATTESTATION_KEY=${TEN_ATTESTATION_KEY} is not an Ed25519 key")
    endif()
endfunction()

function(_ten_base64 file out)
    ten_capture(text openssl base64 -A -in "${file}")
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

# ten_provenance(<commit> <source tarball> <packages>): writes the
# provenance files to dist/, over every file that dist/ holds then;
# `packages` are the Debian packages of the build record.
function(ten_provenance commit source_tarball packages)
    ten_provenance_enabled(enabled)
    if(NOT enabled AND NOT TEN_SIGNATURES_FROM)
        return()
    endif()
    set(dir "${work}/provenance")
    file(MAKE_DIRECTORY "${dir}")
    set(envelope_name "ten-${version}.intoto.jsonl")
    set(bundle_name "ten-${version}.sigstore.json")
    if(enabled)
        _ten_openssl_with_key(ok pkey -in "${TEN_ATTESTATION_KEY}" -pubout -out "${dist}/ten-attestation.pub")
        configure_file("${ten_provenance_dir}/verify-provenance.sh" "${dist}/ten-verify-provenance.sh" COPYONLY)
    elseif(EXISTS "${TEN_SIGNATURES_FROM}/ten-attestation.pub")
        # The rebuild takes the published key and script, which it checks as files of the release.
        file(COPY "${TEN_SIGNATURES_FROM}/ten-attestation.pub" DESTINATION "${dist}")
        configure_file("${ten_provenance_dir}/verify-provenance.sh" "${dist}/ten-verify-provenance.sh" COPYONLY)
    else()
        return()
    endif()
    ten_artefact("${dist}/ten-attestation.pub" key -)
    ten_artefact("${dist}/ten-verify-provenance.sh" script -)

    # --- the statement: of every artefact so far, by tenrelease.provenance ---
    ten_artefacts(names)
    set(options "")
    foreach(name ${names})
        list(APPEND options --subject "${name}")
    endforeach()
    foreach(package ${packages})
        list(APPEND options --package ${package})
    endforeach()
    ten_python_environment()
    ten_run(python3 -m tenrelease.provenance statement --out "${dir}/statement.json" --dist "${dist}"
        --version ${version} --epoch ${epoch} --commit ${commit} --source-tarball "${source_tarball}"
        --builder-id "${TEN_BUILDER_ID}" --source-repository "${TEN_SOURCE_REPOSITORY}" ${options})
    set(payload "${dir}/statement.json")

    if(NOT enabled)
        # The published envelope, where it is of these very bytes.
        foreach(name ${envelope_name} ${bundle_name})
            if(EXISTS "${TEN_SIGNATURES_FROM}/${name}")
                file(READ "${TEN_SIGNATURES_FROM}/${name}" published)
                _ten_base64("${payload}" payload64)
                string(FIND "${published}" "\"${payload64}\"" at)
                if(NOT at EQUAL -1)
                    file(COPY "${TEN_SIGNATURES_FROM}/${name}" DESTINATION "${dist}")
                    ten_artefact("${dist}/${name}" provenance -)
                    message(STATUS "dist/${name} is the published one, of the same statement")
                else()
                    message(WARNING "${name}: the published one is of another statement")
                endif()
            endif()
        endforeach()
        return()
    endif()

    # --- DSSE: the signature over the pre-authentication encoding ---
    file(SIZE "${payload}" size)
    string(LENGTH "${ten_provenance_type}" type_length)
    file(WRITE "${dir}/pae-head" "DSSEv1 ${type_length} ${ten_provenance_type} ${size} ")
    execute_process(COMMAND cat "${dir}/pae-head" "${payload}" OUTPUT_FILE "${dir}/pae.bin" RESULT_VARIABLE status)
    # OpenSSL 3.0 signs Ed25519 only from a file ("oneshot").
    file(REMOVE "${dir}/sig.bin")
    _ten_openssl_with_key(ok pkeyutl -sign -rawin -inkey "${TEN_ATTESTATION_KEY}" -in "${dir}/pae.bin"
        -out "${dir}/sig.bin")
    ten_capture(spki openssl pkey -pubin -in "${dist}/ten-attestation.pub" -outform DER -out "${dir}/key.der")
    file(SHA256 "${dir}/key.der" hint)
    _ten_base64("${payload}" payload64)
    _ten_base64("${dir}/sig.bin" sig64)
    set(signature "{\"keyid\":\"${hint}\",\"sig\":\"${sig64}\"}")
    ten_json_write("${dist}/${envelope_name}" "{\"payloadType\":\"${ten_provenance_type}\",\"payload\":\"${payload64}\","
        "\"signatures\":[${signature}]}\n")
    ten_json_write("${dist}/${bundle_name}" "{\"mediaType\":\"application/vnd.dev.sigstore.bundle.v0.3+json\","
        "\"verificationMaterial\":{\"publicKey\":{\"hint\":\"${hint}\"},\"tlogEntries\":[]},"
        "\"dsseEnvelope\":{\"payload\":\"${payload64}\",\"payloadType\":\"${ten_provenance_type}\","
        "\"signatures\":[${signature}]}}\n")
    ten_artefact("${dist}/${envelope_name}" provenance -)
    ten_artefact("${dist}/${bundle_name}" provenance -)
endfunction()
