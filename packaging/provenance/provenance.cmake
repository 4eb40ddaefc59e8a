# Build provenance, given -DTEN_ATTESTATION_KEY=<Ed25519 private key, PEM>
# (its passphrase from TEN_ATTESTATION_PASSWORD, which release.cmake takes
# out of the environment, or -DTEN_ATTESTATION_PASSWORD_FILE): an in-toto
# Statement v1 with an SLSA provenance v1 predicate whose subjects are every
# artefact of the release, signed as a DSSE envelope over its
# pre-authentication encoding, and written twice:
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
# What the buildType names: ten's release, `cmake -P scripts/release.cmake`
# on the clone of the commit, as docs/build-type.md says, whose address in
# the repository, at that commit, it is: a branch moves.
string(REGEX REPLACE "\\.git$" "" ten_provenance_repository_page "${TEN_SOURCE_REPOSITORY}")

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

# _ten_provenance_deb_digests(<packages> <prefix>): sets
# <prefix>_<name>:<arch>=<version> to the SHA-256 of each package's .deb as
# apt's lists give it, where they give one: one look-up for them all. A
# package that no list holds, such as one installed from a file, has none.
function(_ten_provenance_deb_digests packages prefix)
    ten_packages_known(${packages})
    set(wanted "")
    foreach(package ${packages})
        ten_package(${package} p)
        if(p_ARCH STREQUAL "all")
            list(APPEND wanted "${p_NAME}=${p_VERSION}")
        else()
            list(APPEND wanted "${p_NAME}:${p_ARCH}=${p_VERSION}")
        endif()
    endforeach()
    # apt-cache fails for a version that no list holds, which is expected.
    execute_process(COMMAND apt-cache show --no-all-versions ${wanted}
        COMMAND awk "/^Package:/ { p = $2 } /^Architecture:/ { a = $2 } /^Version:/ { v = $2 }
            /^SHA256:/ { print p \":\" a \"=\" v \" \" $2 }"
        OUTPUT_VARIABLE found ERROR_QUIET)
    string(REPLACE "\n" ";" found "${found}")
    foreach(line ${found})
        if(line MATCHES "^([^ ]+) ([0-9a-f]+)$")
            set(${prefix}_${CMAKE_MATCH_1} ${CMAKE_MATCH_2} PARENT_SCOPE)
        endif()
    endforeach()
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

    # --- the statement: of every artefact so far ---
    ten_artefacts(names)
    list(SORT names)
    # Strings, not lists: a value may hold a ";".
    set(subjects "")
    foreach(name ${names})
        file(SHA256 "${dist}/${name}" sum)
        ten_json_string("${name}" n)
        if(subjects)
            string(APPEND subjects ",\n")
        endif()
        string(APPEND subjects "{\"name\":${n},\"digest\":{\"sha256\":\"${sum}\"}}")
    endforeach()
    set(options "")
    foreach(option TEN_RELEASE_URL TEN_IMAGE TEN_MAINTAINER)
        if(DEFINED ${option} AND NOT "${${option}}" STREQUAL "")
            ten_json_string("${${option}}" value)
            if(options)
                string(APPEND options ",")
            endif()
            string(APPEND options "\"${option}\":${value}")
        endif()
    endforeach()
    file(SHA256 "${source_tarball}" source_sum)
    get_filename_component(source_name "${source_tarball}" NAME)
    ten_json_string("git+${TEN_SOURCE_REPOSITORY}@${commit}" source_uri)
    string(CONCAT dependencies "{\"uri\":${source_uri},\"digest\":{\"gitCommit\":\"${commit}\"}},\n"
        "{\"name\":\"${source_name}\",\"digest\":{\"sha256\":\"${source_sum}\"}}")
    _ten_provenance_deb_digests("${packages}" sha256_of)
    foreach(package ${packages})
        ten_package(${package} p)
        ten_json_string("${p_PURL}" purl)
        set(digest "")
        set(key "sha256_of_${p_NAME}:${p_ARCH}=${p_VERSION}")
        if(DEFINED "${key}")
            set(digest ",\"digest\":{\"sha256\":\"${${key}}\"}")
        endif()
        string(APPEND dependencies ",\n{\"uri\":${purl},\"name\":\"${p_NAME}\"${digest}}")
    endforeach()
    ten_json_string("${TEN_BUILDER_ID}" builder)
    ten_json_string("${ten_provenance_repository_page}/blob/${commit}/docs/build-type.md#v1" build_type)
    string(CONCAT statement "{\"_type\":\"https://in-toto.io/Statement/v1\",\n\"subject\":[\n${subjects}\n],\n"
        "\"predicateType\":\"https://slsa.dev/provenance/v1\",\n\"predicate\":{\"buildDefinition\":{"
        "\"buildType\":${build_type},\n\"externalParameters\":{"
        "\"command\":\"cmake -P scripts/release.cmake\",\"commit\":\"${commit}\",\"version\":\"${version}\","
        "\"options\":{${options}}},\n\"internalParameters\":{\"SOURCE_DATE_EPOCH\":\"${epoch}\"},\n"
        "\"resolvedDependencies\":[\n${dependencies}\n]},\n"
        "\"runDetails\":{\"builder\":{\"id\":${builder}}}}}\n")
    set(payload "${dir}/statement.json")
    ten_json_write("${payload}" "${statement}")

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
