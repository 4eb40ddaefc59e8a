# A multi-architecture container image, dist/ten-<version>-oci.tar: an OCI
# image layout whose index names one image for each Linux program of the
# release, each made FROM scratch with buildah and holding that program as
# /ten, its entrypoint, run as the unprivileged user 65534 (nobody), and
# its LICENSE and THIRD-PARTY-NOTICES in /licenses, where images without a
# distribution keep them (for glibc's program, the LGPL and how to relink).
# Each carries the OCI annotations and labels of its version, revision,
# creation time and licences, a history that says what made its layer, and
# the index the full reference name TEN_IMAGE:<version> (ten.invalid/ten
# unless given).
#
# buildah keeps its store in the release's scratch (vfs, which needs no
# kernel support), dates every image and file at SOURCE_DATE_EPOCH and
# leaves out its own identity, so that the layout is the same bytes each
# time; tidy.py then drops the empty annotations that buildah writes and
# gives index.json its mediaType; the tar of it is made as every other
# archive of the release.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/contents.cmake")
set(ten_oci_dir "${CMAKE_CURRENT_LIST_DIR}")

function(_ten_buildah out)
    set(${out} buildah --root "${work}/oci/storage" --runroot "${work}/oci/run" --storage-driver vfs
        PARENT_SCOPE)
endfunction()

# ten_oci_image(<target> PROGRAM <file> ARCH <platform> LICENCES <expression>
#   NOTICES <file> COMMIT <commit>): adds
# the image of one program, for platform architecture[/variant], to the index.
function(ten_oci_image target)
    ten_package_arguments(${ARGN})
    set(platform ${arch})
    _ten_buildah(buildah)
    string(REPLACE "/" ";" parts "${platform}")
    list(GET parts 0 arch)
    set(variant "")
    list(LENGTH parts n)
    if(n GREATER 1)
        list(GET parts 1 v)
        set(variant --variant ${v})
    endif()
    string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)
    set(meta
        org.opencontainers.image.title=ten
        "org.opencontainers.image.description=${TEN_SUMMARY}"
        org.opencontainers.image.version=${version}
        org.opencontainers.image.revision=${commit}
        org.opencontainers.image.created=${created}
        "org.opencontainers.image.licenses=${licences}")
    set(options "")
    foreach(item ${meta})
        list(APPEND options --label "${item}" --annotation "${item}")
    endforeach()
    ten_capture(container ${buildah} from --quiet --os linux --arch ${arch} ${variant} scratch)
    # What packaging/common/contents.txt says the image holds.
    ten_contents(oci contents PROGRAM "${program}" NOTICES "${notices}")
    foreach(item ${contents})
        ten_contents_item("${item}")
        ten_run(${buildah} copy --quiet --chmod ${item_mode} ${container} "${item_source}" "/${item_path}")
    endforeach()
    ten_contents_path("${contents}" program entrypoint)
    ten_run(${buildah} config --os linux --arch ${arch} ${variant} --entrypoint "[\"/${entrypoint}\"]"
        --user 65534:65534
        --created-by "ten's release (packaging/oci/oci.cmake): /ten, the program of ten-${version}-${target}, and its /licenses"
        ${options} ${container})
    ten_run(${buildah} commit --quiet --timestamp ${epoch} --identity-label=false --format oci
        --manifest ten-index ${container})
    ten_run(${buildah} rm ${container})
    ten_intermediate("oci-${platform}" layer ${target})
    message(STATUS "the ${platform} image: ${target}")
endfunction()

# ten_oci(): writes dist/ten-<version>-oci.tar from the images added.
function(ten_oci)
    _ten_buildah(buildah)
    set(image "${TEN_IMAGE}")
    if(NOT image)
        set(image ten.invalid/ten)
    endif()
    set(layout "${work}/oci/layout")
    file(REMOVE_RECURSE "${layout}")
    ten_run(${buildah} manifest push --quiet --all --format oci ten-index "oci:${layout}:${image}:${version}")
    ten_run(python3 "${ten_oci_dir}/tidy.py" "${layout}")
    normalise("${layout}")
    set(out "${dist}/ten-${version}-oci.tar")
    ten_tar("${out}" "${layout}" none oci-layout index.json blobs)
    ten_artefact("${out}" image -)
    message(STATUS "the image: ${image}:${version}")
endfunction()
