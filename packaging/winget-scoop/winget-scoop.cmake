# The manifests that Windows package managers install ten from, where the
# release is told where it will be published (-DTEN_RELEASE_URL=<base>):
# winget's three and scoop's one, which tenrelease.manifests writes (its
# head says what they hold).
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

# ten_manifests(): writes them to dist/, if TEN_RELEASE_URL is set, from the
# artefact list: each MSI, with the product and upgrade codes and the
# licence that the package stage kept with it, and its target's zip.
function(ten_manifests)
    if(NOT TEN_RELEASE_URL)
        message(STATUS "no winget or scoop manifests: no -DTEN_RELEASE_URL=<base> given")
        return()
    endif()
    ten_check_release_url()
    ten_artefacts(msis KINDS msi)
    set(windows "")
    foreach(msi ${msis})
        ten_artefact_extra_of(${msi} PRODUCT_CODE product)
        ten_artefact_extra_of(${msi} UPGRADE_CODE upgrade)
        ten_artefact_extra_of(${msi} LICENSE license)
        ten_artefact_extra_of(${msi} TARGET target)
        ten_artefacts(zip KINDS archive TARGET ${target})
        ten_release_target(${target} t)
        list(APPEND windows --windows ${t_PROCESSOR} "${msi}" "${zip}" ${product} ${upgrade} "${license}")
    endforeach()
    ten_python_environment()
    ten_run(python3 -m tenrelease.manifests --dist "${dist}" --version ${version} ${windows})
    foreach(name ten.ten.yaml ten.ten.locale.en-US.yaml ten.ten.installer.yaml)
        ten_artefact("${dist}/${name}" winget -)
    endforeach()
    ten_artefact("${dist}/ten.json" scoop -)
endfunction()
