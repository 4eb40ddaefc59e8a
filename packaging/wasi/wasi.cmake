# The WebAssembly module itself, ten-<version>-<target>.wasm, for any WASI
# runtime (wasmtime, wasmer, Node's node:wasi through ten-wasi beside this
# file): one file, as runtimes take it, beside the archive that carries it
# with its notices.
include_guard(GLOBAL)
include("${CMAKE_CURRENT_LIST_DIR}/../common/helpers.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/../common/artefacts.cmake")

# ten_wasi_module(<target> PROGRAM <file>): writes dist/ten-<version>-<target>.wasm.
function(ten_wasi_module target)
    ten_package_arguments(${ARGN})
    set(module "${dist}/ten-${version}-${target}.wasm")
    file(COPY_FILE "${program}" "${module}")
    # A download, not an installed program: the mode is the release's, not
    # the build's.
    file(CHMOD "${module}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    ten_artefact("${module}" wasm ${target})
endfunction()
