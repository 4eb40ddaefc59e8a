# The release's stages, which scripts/release.cmake runs in order. Each
# takes what it works on as arguments, and sets its last argument, `out`, to
# the names of the files it wrote to dist/, as the artefact list has them
# (packaging/common/artefacts.cmake). Besides those, they read only what
# every packaging file reads (`root`, `work`, `dist`, `version`, `epoch`),
# the -D options of the release (TEN_*), and the records that earlier
# stages left: the artefact list with each artefact's extras (an MSI's
# codes, the build record's packages), and the intermediate records of
# what is no file of dist/ (each program's packages, the image's layers,
# what was signed).
include_guard(GLOBAL)
# Where a source tarball records its commit and SOURCE_DATE_EPOCH.
set(ten_commit_file .source-commit)
set(ten_epoch_file .source-date-epoch)
foreach(part common/helpers common/artefacts notices/notices archive/archive deb/deb rpm/rpm arch/arch wheel/wheel
        authenticode/authenticode msi/msi winget-scoop/winget-scoop buildinfo/buildinfo sbom/sbom oci/oci
        provenance/provenance signing/signing wasi/wasi npm/npm)
    include("${CMAKE_CURRENT_LIST_DIR}/../${part}.cmake")
endforeach()
include(TenTools) # which tools the stages run, and which shape the bytes

# What a stage wrote: the names listed since `before`, a list of names
# taken when it began.
function(_ten_stage_written before out)
    ten_artefacts(now)
    if(before)
        list(REMOVE_ITEM now ${before})
    endif()
    set(${out} "${now}" PARENT_SCOPE)
endfunction()

# ten_stage_source(<files> <commit> <out>): the source tarball of `files`
# (relative to the root), with the commit and SOURCE_DATE_EPOCH in files of
# its own, so that it makes the same release as the clone it came from;
# `out_TARBALL` is its path.
function(ten_stage_source files commit out)
    ten_artefacts(before)
    set(top "ten-${version}")
    set(source "${work}/source/${top}")
    foreach(f ${files})
        get_filename_component(dir "${source}/${f}" DIRECTORY)
        file(COPY "${root}/${f}" DESTINATION "${dir}")
    endforeach()
    if(commit)
        file(WRITE "${source}/${ten_commit_file}" "${commit}\n")
    endif()
    file(WRITE "${source}/${ten_epoch_file}" "${epoch}\n")
    stamp("${source}") # tar's --mode evens out the umask
    tar_gz("${work}/source" "${top}" "${dist}/${top}.tar.gz")
    ten_artefact("${dist}/${top}.tar.gz" source -)
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
    set(${out}_TARBALL "${dist}/${top}.tar.gz" PARENT_SCOPE)
endfunction()

# ten_stage_build(<preset> <out>): builds the preset in its own tree,
# installs it stripped, and sets `out` to the program and `out_MAP` to the
# linker's map of what it holds. It writes nothing to dist/.
function(ten_stage_build preset out)
    ten_target(${preset} t)
    set(build "${work}/${t_RELEASE}")
    ten_run("${CMAKE_COMMAND}" --preset ${preset} -S "${root}" -B "${build}" --fresh
        -DBUILD_TESTING=OFF -DTEN_LINK_MAP=ON)
    ten_run("${CMAKE_COMMAND}" --build "${build}")
    ten_run("${CMAKE_COMMAND}" --install "${build}" --prefix "${build}/stage" --strip)
    file(GLOB program "${build}/stage/bin/ten*")
    file(GLOB map "${build}/ten*.map")
    list(LENGTH program programs)
    list(LENGTH map maps)
    if(NOT programs EQUAL 1 OR NOT maps EQUAL 1)
        message(FATAL_ERROR "${preset}: expected one program in ${build}/stage/bin and one linker "
            "map in ${build}, found: ${program} ${map}")
    endif()
    # Installing stripped leaves the compiler's identification, which no one
    # running the program needs.
    file(STRINGS "${build}/CMakeCache.txt" strip REGEX "^CMAKE_STRIP:")
    string(REGEX REPLACE "^[^=]*=" "" strip "${strip}")
    ten_run("${strip}" --remove-section=.comment "${program}")
    set(${out} "${program}" PARENT_SCOPE)
    set(${out}_MAP "${map}" PARENT_SCOPE)
endfunction()

# ten_stage_sign_program(<preset> <program>): a Windows program signed with
# Authenticode, given a certificate, or in a rebuild given the published
# program's signature (TEN_SIGNATURES_FROM), before it is archived or
# packed. It writes nothing to dist/.
function(ten_stage_sign_program preset program)
    ten_target(${preset} t)
    if(NOT t_OS STREQUAL "windows")
        return()
    endif()
    set(published "")
    get_filename_component(name "${program}" NAME)
    set(top "ten-${version}-${t_RELEASE}")
    if(TEN_SIGNATURES_FROM AND EXISTS "${TEN_SIGNATURES_FROM}/${top}.zip")
        set(into "${work}/published/${t_RELEASE}")
        file(REMOVE_RECURSE "${into}")
        file(MAKE_DIRECTORY "${into}")
        ten_run(unzip -q "${TEN_SIGNATURES_FROM}/${top}.zip" "${top}/${name}" -d "${into}")
        set(published "${into}/${top}/${name}")
    endif()
    ten_authenticode("${program}" "${published}")
endfunction()

# ten_stage_describe(<preset> <program> <map> <out>): what the program holds, from the
# linker's map: `out_COMPONENTS` (Debian packages), `out_LICENCES` (an SPDX
# expression), `out_NOTICES` (THIRD-PARTY-NOTICES) and `out_TOOLS` (the
# packages of the tools that built it). It records both for the build
# record, and each component's objects for its licence, as an intermediate
# record of kind program; the build record's packages go with its
# artefact, for the provenance.
function(ten_stage_describe preset program map out)
    ten_target(${preset} t)
    ten_components("${map}" components)
    ten_build_tools("${work}/${t_RELEASE}" tools)
    ten_tool_packages(tool_packages ${tools})
    # What built the program and what it holds, for the build record.
    ten_intermediate("program-${t_RELEASE}" program ${t_RELEASE})
    ten_artefact_extra("program-${t_RELEASE}" PACKAGES "${tool_packages};${components}")
    foreach(package ${components})
        ten_artefact_extra("program-${t_RELEASE}" "OBJECTS:${package}" "${components_OBJECTS_${package}}")
    endforeach()
    # And for its SBOM, which comes after every target's packages.
    ten_artefact_extra("program-${t_RELEASE}" PROGRAM "${program}")
    ten_artefact_extra("program-${t_RELEASE}" COMPONENTS "${components}")
    ten_artefact_extra("program-${t_RELEASE}" TOOLS "${tool_packages}")
    ten_license("${components}" licences)
    set(notices "${work}/notices/${t_RELEASE}/THIRD-PARTY-NOTICES")
    ten_notices("${components}" "ten-${version}-${t_RELEASE}" "${notices}")
    set(${out}_COMPONENTS "${components}" PARENT_SCOPE)
    set(${out}_LICENCES "${licences}" PARENT_SCOPE)
    set(${out}_NOTICES "${notices}" PARENT_SCOPE)
    set(${out}_TOOLS "${tool_packages}" PARENT_SCOPE)
endfunction()

# ten_stage_package(<preset> PROGRAM <file> COMPONENTS <package>...
#   LICENCES <expression> NOTICES <file> COMMIT <commit> TOOLS <package>...
#   OUT <var>): the archive, and as the table gives the target, the .deb,
# the RPM, the pacman package, the wheel, the MSI (whose codes the manifests
# will need), the WebAssembly module and the image's layer; COMPONENTS, LICENCES and NOTICES are
# what the describe stage found in the program, TOOLS the Debian packages
# that built it.
function(ten_stage_package preset)
    ten_package_arguments(${ARGN})
    ten_artefacts(before)
    ten_target(${preset} t)
    set(target ${t_RELEASE})
    # Which formats the target gets: tenrelease.formats says, which the
    # release check holds the list and the README to.
    ten_capture(formats python3 -m tenrelease.formats of ${preset})
    string(REPLACE "\n" ";" formats "${formats}")
    ten_archive(${target} PROGRAM "${program}" NOTICES "${notices}" OUT archive)
    if("deb" IN_LIST formats)
        ten_deb(${target} PROGRAM "${program}" ARCH ${t_DEB} COMPONENTS ${components} NOTICES "${notices}")
    endif()
    if("rpm" IN_LIST formats)
        ten_rpm(${target} PROGRAM "${program}" ARCH ${t_RPM} COMPONENTS ${components} NOTICES "${notices}")
    endif()
    if("pacman" IN_LIST formats)
        ten_arch(${target} PROGRAM "${program}" ARCH ${t_PACMAN} LICENCES "${licences}" NOTICES "${notices}"
            TOOLS ${tools} ${components})
    endif()
    if("wheel" IN_LIST formats)
        ten_wheel(${target} PROGRAM "${program}" ARCH ${t_PYTHON} LICENCES "${licences}" NOTICES "${notices}"
            OUT wheel)
    endif()
    set(npm "")
    if("npm-platform" IN_LIST formats)
        ten_npm_platform(${target} PROGRAM "${program}" NOTICES "${notices}" ARCH ${t_NPM} LICENCES "${licences}"
            OUT npm)
    endif()
    if("msi" IN_LIST formats)
        ten_msi(${target} PROGRAM "${program}" NOTICES "${notices}" ARCH ${t_PROCESSOR} OUT msi)
        # What the manifests stage needs of the MSI, with it.
        ten_artefact_extra(${msi} PRODUCT_CODE ${msi_PRODUCT_CODE})
        ten_artefact_extra(${msi} UPGRADE_CODE ${msi_UPGRADE_CODE})
        ten_artefact_extra(${msi} LICENSE "${licences}")
    endif()
    if(t_OS STREQUAL "windows")
        # The zip's, the wheel's and the npm package's signature is their program's.
        ten_signed_as("${program}" authenticode-signed signature)
        get_filename_component(zip "${archive}" NAME)
        ten_artefact_signed("${zip}" ${signature})
        ten_artefact_signed("${wheel}" ${signature})
        if(npm)
            ten_artefact_signed("${npm}" ${signature})
        endif()
    endif()
    if("wasm" IN_LIST formats)
        ten_wasi_module(${target} PROGRAM "${program}")
        # What the npm stage needs of it, with it.
        ten_artefact_extra("ten-${version}-${target}.wasm" LICENCES "${licences}")
        ten_artefact_extra("ten-${version}-${target}.wasm" NOTICES "${notices}")
    endif()
    if(t_OCI)
        ten_oci_image(${target} PROGRAM "${program}" ARCH ${t_OCI} LICENCES "${licences}" NOTICES "${notices}"
            COMMIT "${commit}")
    endif()
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_npm(<out>): the npm package `ten`, whose optional dependencies
# are the platform packages that the package stage made, with the
# WebAssembly module where the release has one.
function(ten_stage_npm out)
    ten_artefacts(before)
    ten_artefacts(modules KINDS wasm)
    if(modules)
        list(GET modules 0 module)
        ten_artefact_extra_of("${module}" NOTICES notices)
        ten_npm_main(main MODULE "${module}" NOTICES "${notices}")
    else()
        ten_npm_main(main)
    endif()
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_sbom(<preset> TOOLS <package>... OUT <var>): the SBOM of the
# program that the describe stage recorded, whose carriers are every
# artefact of its target; TOOLS are packages that built it besides those
# the record names (CMake's).
function(ten_stage_sbom preset)
    ten_package_arguments(${ARGN})
    ten_artefacts(before)
    ten_target(${preset} t)
    set(record "program-${t_RELEASE}")
    ten_artefact_extra_of(${record} PROGRAM program)
    ten_artefact_extra_of(${record} COMPONENTS components)
    ten_artefact_extra_of(${record} TOOLS built_by)
    set(sbom_tools ${built_by} ${tools})
    list(REMOVE_DUPLICATES sbom_tools)
    list(SORT sbom_tools)
    ten_artefacts(carriers TARGET ${t_RELEASE})
    list(TRANSFORM carriers PREPEND "${dist}/")
    ten_sbom(${t_RELEASE} PROGRAM "${program}" COMPONENTS ${components} TOOLS ${sbom_tools} CARRIERS ${carriers})
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_image(<out>): the multi-architecture image of the layers that
# the package stage made, if it made any.
function(ten_stage_image out)
    ten_artefacts(before)
    ten_intermediates(layers layer)
    if(layers)
        ten_oci()
    endif()
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_manifests(<out>): winget's and scoop's, given TEN_RELEASE_URL.
function(ten_stage_manifests out)
    ten_artefacts(before)
    ten_manifests()
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_buildinfo(<commit> <source tarball> <out>): the build record:
# the packages that built and make up the programs, as the describe stage
# recorded them, and those that cmake/tools.txt says shape the bytes, of the
# stages that ran: the packers, the libraries that compress for them and
# rpm's macros, which set much of what an RPM holds.
function(ten_stage_buildinfo commit source_tarball out)
    ten_artefacts(before)
    set(packages "")
    ten_intermediates(programs program)
    foreach(program ${programs})
        ten_artefact_extra_of(${program} PACKAGES found)
        list(APPEND packages ${found})
    endforeach()
    set(ran ${ten_stages_always})
    ten_authenticode_enabled(signing)
    ten_intermediates(signed authenticode-signed) # or given the published signatures
    if(signing OR signed)
        list(APPEND ran sign_program)
    endif()
    ten_tools(rows ${ran})
    # Every tool's package, and every linked one's libraries', in one look-up each.
    set(tools "")
    set(linked "")
    foreach(row ${rows})
        ten_tool(${row} tool)
        if(tool_COMMAND STREQUAL "cmake")
            set(tool_COMMAND "${CMAKE_COMMAND}") # the one running
        endif()
        if(tool_RECORD MATCHES "^(tool|linked)$" AND NOT tool_COMMAND)
            # A row without a command is its package.
            list(GET tool_PACKAGES 0 package)
            ten_capture(found dpkg-query -W -f=\${binary:Package} ${package})
            list(APPEND packages ${found})
        elseif(tool_RECORD MATCHES "^(tool|linked)$")
            list(APPEND tools "${tool_COMMAND}")
        endif()
        if(tool_RECORD STREQUAL "linked")
            list(APPEND linked "${tool_COMMAND}")
        endif()
    endforeach()
    ten_tool_packages(found ${tools})
    list(APPEND packages ${found})
    ten_library_packages(found ${linked})
    list(APPEND packages ${found})
    list(REMOVE_DUPLICATES packages)
    list(SORT packages)
    ten_buildinfo("${dist}/ten-${version}.buildinfo" COMMIT "${commit}" SOURCE_TARBALL "${source_tarball}"
        ARTEFACTS ${before} PACKAGES ${packages})
    ten_artefact("${dist}/ten-${version}.buildinfo" buildinfo -)
    ten_artefact_extra("ten-${version}.buildinfo" PACKAGES "${packages}")
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_provenance(<commit> <source tarball> <out>): the SLSA statement
# of every artefact so far, signed, given TEN_ATTESTATION_KEY.
function(ten_stage_provenance commit source_tarball out)
    ten_artefacts(before)
    ten_artefact_extra_of("ten-${version}.buildinfo" PACKAGES record_packages)
    ten_provenance("${commit}" "${source_tarball}" "${record_packages}")
    _ten_stage_written("${before}" written)
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_stage_checksums(<out>): SHA256SUMS, of every artefact so far.
function(ten_stage_checksums out)
    ten_artefacts(released)
    list(SORT released)
    set(sums "")
    foreach(f ${released})
        file(SHA256 "${dist}/${f}" sum)
        string(APPEND sums "${sum}  ${f}\n")
    endforeach()
    file(WRITE "${dist}/SHA256SUMS" "${sums}")
    ten_artefact("${dist}/SHA256SUMS" checksums -)
    set(${out} SHA256SUMS PARENT_SCOPE)
endfunction()

# ten_stage_sign(<files> <out>): the detached OpenPGP signatures of `files`
# (names in dist/), given TEN_SIGNING_KEY; not in SHA256SUMS, which they
# vouch for.
function(ten_stage_sign files out)
    set(${out} "" PARENT_SCOPE)
    if(NOT TEN_SIGNING_KEY)
        message(STATUS "not signed: no -DTEN_SIGNING_KEY=<key> given")
        return()
    endif()
    set(written "")
    foreach(name ${files})
        ten_sign_detached("${dist}/${name}")
        ten_artefact("${dist}/${name}.asc" signature -)
        ten_artefact_signed("${name}" "${name}.asc")
        list(APPEND written "${name}.asc")
    endforeach()
    set(${out} "${written}" PARENT_SCOPE)
endfunction()

# ten_repository_command(<repository> <out>): scripts/repository, with the
# release's options for it.
function(ten_repository_command repository out)
    if(NOT TEN_SIGNING_KEY)
        message(FATAL_ERROR "a repository is signed: give -DTEN_SIGNING_KEY=<key> with -DTEN_REPOSITORY")
    endif()
    set(command "${root}/scripts/repository" --repository "${repository}" --signing-key "${TEN_SIGNING_KEY}")
    if(TEN_RELEASE_URL)
        list(APPEND command --release-url "${TEN_RELEASE_URL}")
    endif()
    if(DEFINED TEN_REPOSITORY_TIME)
        list(APPEND command --time "${TEN_REPOSITORY_TIME}")
    endif()
    if(DEFINED TEN_REPOSITORY_VALID_DAYS)
        list(APPEND command --valid-days "${TEN_REPOSITORY_VALID_DAYS}")
    endif()
    foreach(key ${TEN_NEXT_SIGNING_KEY})
        list(APPEND command --next-signing-key "${key}")
    endforeach()
    set(${out} "${command}" PARENT_SCOPE)
endfunction()

# ten_stage_publish(<repository>): adds the release to the signed
# repository, given one.
function(ten_stage_publish repository)
    if(repository)
        ten_repository_command("${repository}" command)
        execute_process(COMMAND ${command} --dist "${dist}" RESULT_VARIABLE status)
        if(NOT status STREQUAL "0")
            message(FATAL_ERROR "scripts/repository could not add the release to ${repository}")
        endif()
    endif()
endfunction()
