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
#   ... -DTEN_SIGNING_KEY=<key> -DTEN_REPOSITORY=<dir> ...   (adds the release to a signed
#       apt, RPM and pacman repository: scripts/repository, which takes
#       -DTEN_REPOSITORY_TIME, -DTEN_REPOSITORY_VALID_DAYS and
#       -DTEN_NEXT_SIGNING_KEY as its --time, --valid-days and --next-signing-key)
#   ... -DTEN_ATTESTATION_KEY=<Ed25519 key, PEM> ...   (signed SLSA provenance:
#       packaging/provenance/provenance.cmake)
#   ... -DTEN_SIGNATURES_FROM=<a published release> ...   (a rebuild without
#       keys, which takes the published signatures of what it rebuilt the
#       same, for scripts/compare to check)
#
# The bytes depend on the commit and the toolchain alone: every time is
# SOURCE_DATE_EPOCH (the last commit's, or the one that the source tarball
# records), archives hold sorted names with fixed owners and modes, and every
# variable of the environment that the tools would read is cleared.
cmake_minimum_required(VERSION 3.24) # --fresh
# A keyword given an empty value (ARCH "") sets it empty, as before, without
# a warning for each call where a newer CMake (Debian 13's) has the policy.
if(POLICY CMP0174)
    cmake_policy(SET CMP0174 NEW)
endif()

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

include("${root}/packaging/release/stages.cmake")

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
        GIT_DIR GIT_WORK_TREE GIT_INDEX_FILE GIT_OBJECT_DIRECTORY GIT_COMMON_DIR
        # other modules for the release's Python than its own (tenrelease)
        PYTHONPATH PYTHONHOME PYTHONUSERBASE)
    unset(ENV{${variable}})
endforeach()

# --- the tools, before anything else --------------------------------------------
# The stages that this release will run (some only given an option), and
# every probe of their tools (cmake/tools.txt), so that a tool that does not
# work here stops the release now, by name, not once it has built.
include(TenTools)
set(release_stages ${ten_stages_always})
ten_authenticode_enabled(authenticode) # stops on half an Authenticode key pair
if(authenticode OR TEN_SIGNATURES_FROM)
    list(APPEND release_stages sign_program)
endif()
if(TEN_ATTESTATION_KEY)
    list(APPEND release_stages provenance)
endif()
if(TEN_SIGNING_KEY)
    list(APPEND release_stages sign)
endif()
if(TEN_REPOSITORY)
    list(APPEND release_stages publish)
endif()
ten_tools_probe(${release_stages})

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
# A release says what it changed: CHANGELOG.md has its section. One to
# publish, signed, stops without it.
string(REPLACE "." "\\." version_regex "${version}")
file(STRINGS "${root}/CHANGELOG.md" changelog_section REGEX "^## \\[${version_regex}\\]")
if(NOT changelog_section)
    set(level WARNING)
    if(keys_given)
        set(level FATAL_ERROR)
    endif()
    message(${level} "CHANGELOG.md has no section for ${version} (## [${version}] - <date>): "
        "the checklist in docs/releasing.md says how to add it")
endif()

# A source tarball records the commit and date of its release in files of
# its own, so that it makes the same release as the clone it came from,
# whatever times its files were given when it was unpacked.
if(EXISTS "${root}/.git")
    ten_capture(files git -c core.quotePath=false ls-files)
    string(REPLACE "\n" ";" files "${files}")
    if(files MATCHES "(^|;)\"")
        message(FATAL_ERROR "git quotes a tracked file's name, which this script cannot follow")
    endif()
    ten_capture(commit git rev-parse HEAD)
    ten_capture(commit_epoch git log -1 --format=%ct)
    ten_capture(changes git status --porcelain --untracked-files=no)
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
    list(REMOVE_ITEM files ${ten_commit_file} ${ten_epoch_file})
    set(commit "")
    set(commit_epoch "")
    if(EXISTS "${root}/${ten_commit_file}")
        file(STRINGS "${root}/${ten_commit_file}" commit LIMIT_COUNT 1)
    endif()
    if(EXISTS "${root}/${ten_epoch_file}")
        file(STRINGS "${root}/${ten_epoch_file}" commit_epoch LIMIT_COUNT 1)
    endif()
endif()

if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch "$ENV{SOURCE_DATE_EPOCH}")
elseif(commit_epoch)
    set(epoch "${commit_epoch}")
else()
    message(FATAL_ERROR "no date for the release: not a git clone, no ${ten_epoch_file}, "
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
if(TEN_SIGNING_KEY)
    ten_signing_key_check()
endif()
ten_provenance_key_check()
set(repository "")
if(TEN_REPOSITORY)
    get_filename_component(repository "${TEN_REPOSITORY}" ABSOLUTE BASE_DIR "${root}")
    ten_repository_command("${repository}" repository_command)
    execute_process(COMMAND ${repository_command} --check RESULT_VARIABLE status)
    if(NOT status STREQUAL "0")
        message(FATAL_ERROR "TEN_REPOSITORY=${TEN_REPOSITORY} cannot take the release, as scripts/repository says")
    endif()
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
        # Alternatives, a|b: one of them.
        string(REPLACE "|" ";" alternatives "${package}")
        set(found FALSE)
        foreach(alternative ${alternatives})
            execute_process(COMMAND dpkg-query -W "-f=\${Status}" ${alternative} OUTPUT_VARIABLE state ERROR_QUIET)
            if(state STREQUAL "install ok installed")
                set(found TRUE)
            endif()
        endforeach()
        if(NOT found)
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

# --- the stages, in order ---------------------------------------------------
# Each is a function of packaging/release/stages.cmake, and returns the
# names of the files it wrote to dist/; build/dist/artefacts.tsv lists them
# all at the end.
ten_tool_packages(cmake_package "${CMAKE_COMMAND}") # a tool of every SBOM
ten_stage_source("${files}" "${commit}" source)               # the source tarball
foreach(preset ${targets})
    ten_stage_build(${preset} program)                         # build, stripped
    ten_stage_sign_program(${preset} "${program}")            # sign the Windows programs
    ten_stage_describe(${preset} "${program}" "${program_MAP}" about) # what the program holds
    ten_stage_package(${preset} PROGRAM "${program}" COMPONENTS ${about_COMPONENTS} # archive, deb, rpm,
        LICENCES "${about_LICENCES}" NOTICES "${about_NOTICES}" COMMIT "${commit}" # pacman, wheel, msi,
        TOOLS ${about_TOOLS} ${cmake_package} OUT packages)                 # wasm, npm, image layer
endforeach()
ten_stage_npm(npm)                                             # the npm package that users install
foreach(preset ${targets})
    ten_stage_sbom(${preset} TOOLS ${cmake_package} OUT sbom)  # each program's SBOM
endforeach()
ten_stage_image(image)                                         # the multi-architecture image
ten_stage_manifests(manifests)                                 # winget's and scoop's
ten_stage_buildinfo("${commit}" "${source_TARBALL}" buildinfo) # the build record
ten_stage_provenance("${commit}" "${source_TARBALL}" provenance) # signed SLSA provenance
ten_stage_checksums(sums)                                      # SHA256SUMS
ten_stage_sign("${sums};${source}" signatures)                 # their OpenPGP signatures
ten_artefacts_write("${dist}" "${work}/artefacts.tsv")        # the list, out of dist/
message(STATUS "build/dist/artefacts.tsv: what dist/ holds")
ten_stage_publish("${repository}")                             # the apt and RPM repository
