# Builds every release target, stripped, and writes dist/: the source
# tarball, an archive of each target with the notices of what its program
# holds, a Debian package and an RPM of each Linux architecture that has
# one, a record of the toolchain (ten-<version>.buildinfo), SHA256SUMS over
# all of them, and, given a key, OpenPGP signatures.
#
#   cmake -P scripts/release.cmake     (from the root of a clean clone)
#   cmake -DTEN_MAINTAINER="Name <address>" -DTEN_SIGNING_KEY=<key> -P scripts/release.cmake
#   cmake -DTEN_TARGETS="musl;mingw" -P scripts/release.cmake   (only those: not a release to publish)
#   ... -DTEN_AUTHENTICODE_CERT=<pem> -DTEN_AUTHENTICODE_KEY=<pem> ...   (packaging/authenticode/authenticode.cmake)
#   ... -DTEN_RELEASE_URL=<where the files will be> ...   (winget's and scoop's manifests)
#   ... -DTEN_IMAGE=<registry>/<name> ...   (the container image's name; ten.invalid/ten)
#   ... -DTEN_SIGNING_KEY=<key> -DTEN_REPOSITORY=<dir> ...   (adds the packages to a signed
#       apt and RPM repository: packaging/repository/repository.cmake)
#   ... -DTEN_ATTESTATION_KEY=<Ed25519 key, PEM> ...   (signed SLSA provenance:
#       packaging/provenance/provenance.cmake)
#   ... -DTEN_SIGNATURES_FROM=<a published release> ...   (a rebuild without
#       keys, which takes the published signatures of what it rebuilt the
#       same, for scripts/compare.cmake to check)
#
# The bytes depend on the commit and the toolchain alone: every time is
# SOURCE_DATE_EPOCH (the last commit's, or the one that the source tarball
# records), archives hold sorted names with fixed owners and modes, and every
# variable of the environment that the tools would read is cleared.
cmake_minimum_required(VERSION 3.24) # --fresh

get_filename_component(root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(work "${root}/build/dist")
set(dist "${root}/dist")
list(APPEND CMAKE_MODULE_PATH "${root}/cmake")
if(NOT TEN_MAINTAINER)
    set(TEN_MAINTAINER "ten authors <ten@example.org>")
endif()

# What ships: each row of cmake/targets.txt with a release name, or, for a
# quick partial release that tests need, those of -DTEN_TARGETS=<a;b>.
include(TenTargets)
ten_targets(all_targets)
set(targets "")
foreach(name ${all_targets})
    ten_target(${name} t)
    if(t_RELEASE AND (NOT TEN_TARGETS OR name IN_LIST TEN_TARGETS))
        list(APPEND targets ${name})
    endif()
endforeach()
if(NOT targets)
    message(FATAL_ERROR "no target to release: TEN_TARGETS=${TEN_TARGETS} names none that ships")
endif()

include("${root}/packaging/common/helpers.cmake")
include("${root}/packaging/notices/notices.cmake")
include("${root}/packaging/archive/archive.cmake")
include("${root}/packaging/deb/deb.cmake")
include("${root}/packaging/rpm/rpm.cmake")
include("${root}/packaging/authenticode/authenticode.cmake")
include("${root}/packaging/msi/msi.cmake")
include("${root}/packaging/winget-scoop/winget-scoop.cmake")
include("${root}/packaging/buildinfo/buildinfo.cmake")
include("${root}/packaging/sbom/sbom.cmake")
include("${root}/packaging/oci/oci.cmake")
include("${root}/packaging/provenance/provenance.cmake")
include("${root}/packaging/repository/repository.cmake")

# In a rebuild that takes the published signatures, sets `out` to the
# published Windows program of `target`, from its zip ("" otherwise).
function(ten_published_program target program out)
    set(${out} "" PARENT_SCOPE)
    get_filename_component(name "${program}" NAME)
    set(zip "${TEN_SIGNATURES_FROM}/ten-${version}-${target}.zip")
    if(TEN_SIGNATURES_FROM AND EXISTS "${zip}")
        set(into "${work}/published/${target}")
        file(REMOVE_RECURSE "${into}")
        file(MAKE_DIRECTORY "${into}")
        run(unzip -q "${zip}" "ten-${version}-${target}/${name}" -d "${into}")
        set(${out} "${into}/ten-${version}-${target}/${name}" PARENT_SCOPE)
    endif()
endfunction()

# Builds a target's preset in its own tree, installs it stripped, and sets
# `out` to the program and `out_map` to the linker's map of what it holds.
function(build_target target preset out)
    set(build "${work}/${target}")
    run("${CMAKE_COMMAND}" --preset ${preset} -S "${root}" -B "${build}" --fresh
        -DBUILD_TESTING=OFF -DTEN_LINK_MAP=ON)
    run("${CMAKE_COMMAND}" --build "${build}")
    run("${CMAKE_COMMAND}" --install "${build}" --prefix "${build}/stage" --strip)
    file(GLOB program "${build}/stage/bin/ten*")
    file(GLOB map "${build}/ten*.map")
    list(LENGTH program programs)
    list(LENGTH map maps)
    if(NOT programs EQUAL 1 OR NOT maps EQUAL 1)
        message(FATAL_ERROR "${target}: expected one program in ${build}/stage/bin and one linker "
            "map in ${build}, found: ${program} ${map}")
    endif()
    # Installing stripped leaves the compiler's identification, which no one
    # running the program needs.
    file(STRINGS "${build}/CMakeCache.txt" strip REGEX "^CMAKE_STRIP:")
    string(REGEX REPLACE "^[^=]*=" "" strip "${strip}")
    run("${strip}" --remove-section=.comment "${program}")
    set(${out} "${program}" PARENT_SCOPE)
    set(${out}_map "${map}" PARENT_SCOPE)
endfunction()

# --- an environment that changes nothing --------------------------------------
# The Authenticode and attestation passphrases leave the environment at
# once, so that no tool that the release starts (gpg's agent, which
# outlives it, among them) inherits them; only the signing commands are
# given them (authenticode.cmake, provenance.cmake).
foreach(secret AUTHENTICODE ATTESTATION)
    if(DEFINED ENV{TEN_${secret}_PASSWORD})
        string(TOLOWER "${secret}" name)
        set(ten_${name}_password "$ENV{TEN_${secret}_PASSWORD}")
        unset(ENV{TEN_${secret}_PASSWORD})
    endif()
endforeach()
# Only the system's own tools, which the build record names.
set(ENV{PATH} /usr/bin:/bin:/usr/sbin:/sbin)
set(ENV{TZ} UTC) # zip records local time
set(ENV{LC_ALL} C)
# Each build's compiler is the one its toolchain file names; dpkg-deb
# compresses in one thread, as xz's output may depend on their number.
set(ENV{DPKG_DEB_THREADS_MAX} 1)
foreach(variable
        # compilers, their flags and their search paths
        CC CXX CFLAGS CXXFLAGS CPPFLAGS LDFLAGS REALGCC GCC_EXEC_PREFIX COMPILER_PATH
        LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH DEPENDENCIES_OUTPUT
        SUNPRO_DEPENDENCIES GCC_COMPARE_DEBUG LD_RUN_PATH
        # CMake's places to look for tools, and its defaults for a build and an install
        CMAKE_PROGRAM_PATH CMAKE_PREFIX_PATH CMAKE_LIBRARY_PATH CMAKE_INCLUDE_PATH
        CMAKE_FRAMEWORK_PATH CMAKE_APPBUNDLE_PATH
        CMAKE_TOOLCHAIN_FILE CMAKE_GENERATOR CMAKE_GENERATOR_PLATFORM CMAKE_GENERATOR_TOOLSET
        CMAKE_GENERATOR_INSTANCE CMAKE_BUILD_TYPE CMAKE_CONFIGURATION_TYPES
        CMAKE_CXX_COMPILER_LAUNCHER CMAKE_CXX_LINKER_LAUNCHER CMAKE_EXPORT_COMPILE_COMMANDS
        CMAKE_INSTALL_MODE CMAKE_INSTALL_PREFIX DESTDIR
        # the archivers' and packers' own options
        GZIP TAR_OPTIONS ZIPOPT ZIP XZ_OPT XZ_DEFAULTS BZIP2 BZIP
        DPKG_DEB_COMPRESSOR_TYPE DPKG_DEB_COMPRESSOR_LEVEL RPM_CONFIGDIR
        # buildah's and its store's settings
        BUILDAH_FORMAT BUILDAH_ISOLATION BUILDAH_LAYERS STORAGE_DRIVER STORAGE_OPTS
        CONTAINERS_CONF CONTAINERS_STORAGE_CONF CONTAINERS_REGISTRIES_CONF REGISTRY_AUTH_FILE
        # another repository than the one the release is made of
        GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_COMMON_DIR)
    unset(ENV{${variable}})
endforeach()

# --- what is released, and when ---------------------------------------------
set(keys_given FALSE)
if(TEN_SIGNING_KEY OR TEN_AUTHENTICODE_CERT OR TEN_AUTHENTICODE_KEY OR TEN_ATTESTATION_KEY)
    set(keys_given TRUE)
endif()
include(TenFacts)
if(NOT TEN_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
    message(FATAL_ERROR "cmake/TenFacts.cmake gives no version of the form 1.2.3: ${TEN_VERSION}")
endif()
set(version ${TEN_VERSION})

# A source tarball records the commit and date of its release in files of
# its own, so that it makes the same release as the clone it came from,
# whatever times its files were given when it was unpacked.
set(commit_file .source-commit)
set(epoch_file .source-date-epoch)
if(EXISTS "${root}/.git")
    capture(files git -c core.quotePath=false ls-files)
    string(REPLACE "\n" ";" files "${files}")
    if(files MATCHES "(^|;)\"")
        message(FATAL_ERROR "git quotes a tracked file's name, which this script cannot follow")
    endif()
    capture(commit git rev-parse HEAD)
    capture(commit_epoch git log -1 --format=%ct)
    capture(changes git status --porcelain --untracked-files=no)
    if(changes)
        # A signature says "what the commit gives": never of other bytes.
        if(keys_given)
            message(FATAL_ERROR "the tree has uncommitted changes, and a signed release is of a commit: "
                "commit or stash them first\n${changes}")
        endif()
        message(WARNING "the tree has uncommitted changes: dist/ is not the release of its last commit, "
            "and its build record and source tarball say so")
        # Named so that nothing takes it for a commit.
        string(APPEND commit "-modified")
    endif()
else()
    # An unpacked source tarball: what it holds, but for what builds make.
    file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
    list(FILTER files EXCLUDE REGEX "^(build|dist)/")
    list(REMOVE_ITEM files ${commit_file} ${epoch_file})
    set(commit "")
    set(commit_epoch "")
    if(EXISTS "${root}/${commit_file}")
        file(STRINGS "${root}/${commit_file}" commit LIMIT_COUNT 1)
    endif()
    if(EXISTS "${root}/${epoch_file}")
        file(STRINGS "${root}/${epoch_file}" commit_epoch LIMIT_COUNT 1)
    endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(commit_epoch)
    set(epoch "${commit_epoch}")
else()
    message(FATAL_ERROR "no date for the release: not a git clone, no ${epoch_file}, "
        "and SOURCE_DATE_EPOCH is not set")
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
endif()

set(ENV{SOURCE_DATE_EPOCH} "${epoch}") # for the linkers, which date Windows programs by it
message(STATUS "ten ${version}, SOURCE_DATE_EPOCH ${epoch}")

# --- what must hold before anything is built or removed -----------------------
if(TEN_SIGNATURES_FROM)
    # A rebuild without the keys, which takes the published signatures.
    get_filename_component(TEN_SIGNATURES_FROM "${TEN_SIGNATURES_FROM}" ABSOLUTE BASE_DIR "${root}")
    if(NOT EXISTS "${TEN_SIGNATURES_FROM}/SHA256SUMS")
        message(FATAL_ERROR "TEN_SIGNATURES_FROM=${TEN_SIGNATURES_FROM}: no published release (SHA256SUMS) there")
    endif()
    if(keys_given)
        message(FATAL_ERROR "TEN_SIGNATURES_FROM is for a rebuild without keys: give no key with it")
    endif()
endif()
ten_check_release_url()
ten_check_maintainer()
ten_authenticode_enabled(signing)
if(TEN_SIGNING_KEY)
    ten_signing_key_check()
endif()
ten_provenance_key_check()
if(TEN_REPOSITORY)
    get_filename_component(repository "${TEN_REPOSITORY}" ABSOLUTE BASE_DIR "${root}")
    set(ten_repository_forbidden "${root}/dist" "${root}/build")
    ten_repository_check("${repository}" ${ten_repository_forbidden})
endif()
# Every target's toolchain is here, or the release names what it lacks: the
# table's packages but those that only run the tests (qemu-user, wine).
set(unbuildable "")
foreach(name ${targets})
    ten_target(${name} t)
    set(lacking "")
    foreach(package ${t_PACKAGES})
        if(package MATCHES "^(qemu-|wine)")
            continue()
        endif()
        execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${package} OUTPUT_VARIABLE state ERROR_QUIET)
        if(NOT state STREQUAL "install ok installed")
            list(APPEND lacking ${package})
        endif()
    endforeach()
    if(lacking)
        list(JOIN lacking ", " lacking)
        list(APPEND unbuildable "${name} (needs ${lacking})")
    endif()
endforeach()
if(unbuildable)
    list(JOIN unbuildable "\n  " unbuildable)
    message(FATAL_ERROR "this host cannot build every target of the release:\n  ${unbuildable}\n"
        "Install those packages (.ci/run's install step does), or make a partial release of the others "
        "with -DTEN_TARGETS, which is not one to publish: releases are made on Debian 12, which has "
        "every target's packages (docs/releasing.md).")
endif()

# One release at a time in a clone: a second would remove what the first
# is building. The lock goes with the process, however it ends.
file(MAKE_DIRECTORY "${root}/build")
file(LOCK "${root}/build/release.lock" GUARD PROCESS TIMEOUT 0 RESULT_VARIABLE locked)
if(NOT locked STREQUAL "0")
    message(FATAL_ERROR "another release is running in this clone (build/release.lock): ${locked}")
endif()

file(REMOVE_RECURSE "${work}" "${dist}")
file(MAKE_DIRECTORY "${work}" "${dist}")

# --- the source --------------------------------------------------------------
set(source_top "ten-${version}")
set(source "${work}/source/${source_top}")
foreach(f ${files})
    get_filename_component(dir "${source}/${f}" DIRECTORY)
    file(COPY "${root}/${f}" DESTINATION "${dir}")
endforeach()
if(commit)
    file(WRITE "${source}/${commit_file}" "${commit}\n")
endif()
file(WRITE "${source}/${epoch_file}" "${epoch}\n")
stamp("${source}") # tar's --mode evens out the umask
set(source_tarball "${dist}/${source_top}.tar.gz")
tar_gz("${work}/source" "${source_top}" "${source_tarball}")
message(STATUS "dist/${source_top}.tar.gz")

# --- the programs, their archives and packages -------------------------------
ten_tool_packages(cmake_package "${CMAKE_COMMAND}")
foreach(preset ${targets})
    ten_target(${preset} t)
    set(target ${t_RELEASE})
    build_target(${target} ${preset} program)
    if(t_TOOLCHAIN STREQUAL "mingw-w64")
        ten_published_program(${target} "${program}" published)
        ten_authenticode("${program}" "${published}") # before it is archived or packed
    endif()
    ten_components("${program_map}" components)
    # What made the program and what it holds, by package, for the build
    # record and the SBOM.
    ten_build_tools("${work}/${target}" tools)
    ten_tool_packages(tool_packages ${tools})
    ten_buildinfo_packages(${tool_packages} ${components})
    ten_license("${components}" licences)
    set(notices "${work}/notices/${target}/THIRD-PARTY-NOTICES")
    ten_notices("${components}" "ten-${version}-${target}" "${notices}")
    ten_archive(${target} "${program}" "${notices}" carriers)
    if(t_DEB)
        ten_deb(${target} "${program}" ${t_DEB} "${components}" "${notices}")
        list(APPEND carriers "${dist}/ten_${version}-${TEN_REVISION}_${t_DEB}.deb")
    endif()
    if(t_RPM)
        ten_rpm(${target} "${program}" ${t_RPM} "${components}" "${notices}")
        list(APPEND carriers "${dist}/ten-${version}-${TEN_REVISION}.${t_RPM}.rpm")
    endif()
    if(t_TOOLCHAIN STREQUAL "mingw-w64")
        ten_msi(${target} "${program}" "${notices}" ${t_PROCESSOR} msi)
        list(APPEND carriers "${dist}/${msi}")
        ten_windows_artefact(${t_PROCESSOR} "ten-${version}-${target}.zip" ${msi} ${msi_PRODUCT_CODE}
            ${msi_UPGRADE_CODE} "${licences}")
    endif()
    if(t_OCI)
        ten_oci_image(${target} "${program}" ${t_OCI} "${licences}" "${notices}")
        set(images TRUE)
    endif()
    # The SBOM's tools are these and CMake.
    set(sbom_tools ${tool_packages} ${cmake_package})
    list(REMOVE_DUPLICATES sbom_tools)
    list(SORT sbom_tools)
    ten_sbom(${target} "${program}" "${components}" "${sbom_tools}" ${carriers})
endforeach()

# --- the container image ------------------------------------------------------
if(images)
    ten_oci()
endif()

# --- winget's and scoop's manifests -------------------------------------------
ten_manifests()

# --- the build record --------------------------------------------------------
# The tools that made the archives and packages, and the libraries that
# compress for them; rpm's macros set much of what an RPM holds.
set(packers tar gzip zip dpkg-deb rpmbuild wixl msibuild buildah)
get_property(signatures_taken GLOBAL PROPERTY ten_signatures_taken)
if(signing OR signatures_taken)
    list(APPEND packers osslsigncode)
endif()
ten_buildinfo_files("${CMAKE_COMMAND}" ${packers} faketime /usr/lib/rpm/macros)
ten_buildinfo_libraries(${packers})
ten_buildinfo("${dist}/ten-${version}.buildinfo" "${commit}" "${source_tarball}")
message(STATUS "dist/ten-${version}.buildinfo")

# --- provenance: every artefact so far, as an SLSA statement ------------------
get_property(record_packages GLOBAL PROPERTY ten_buildinfo_packages)
list(REMOVE_DUPLICATES record_packages)
list(SORT record_packages)
ten_provenance("${commit}" "${source_tarball}" "${record_packages}")

# --- checksums ---------------------------------------------------------------
file(GLOB released RELATIVE "${dist}" "${dist}/*")
set(sums "")
foreach(f ${released})
    file(SHA256 "${dist}/${f}" sum)
    string(APPEND sums "${sum}  ${f}\n")
endforeach()
file(WRITE "${dist}/SHA256SUMS" "${sums}")
message(STATUS "dist/SHA256SUMS")

# --- signatures --------------------------------------------------------------
# Not in SHA256SUMS, which they vouch for. Made at the signing time, as the
# RPMs are, so that the same key gives the same bytes. gpg may ask for the
# key's passphrase, so it keeps the terminal.
if(NOT TEN_SIGNING_KEY)
    message(STATUS "not signed: no -DTEN_SIGNING_KEY=<key> given")
else()
    ten_signing_time(signing_time)
    foreach(signed "${dist}/SHA256SUMS" "${source_tarball}")
        execute_process(COMMAND gpg --armor --detach-sign --local-user "${TEN_SIGNING_KEY}"
                --faked-system-time "${signing_time}!" --yes --output "${signed}.asc" "${signed}"
            RESULT_VARIABLE status)
        if(NOT status STREQUAL "0")
            message(FATAL_ERROR "gpg could not sign ${signed} with ${TEN_SIGNING_KEY}: ${status}")
        endif()
        get_filename_component(name "${signed}.asc" NAME)
        message(STATUS "dist/${name}")
    endforeach()
endif()

# --- the repository ------------------------------------------------------------
if(TEN_REPOSITORY)
    ten_repository("${dist}" "${repository}" "${work}/repository")
endif()
