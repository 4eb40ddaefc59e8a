# The WebAssembly module as the README's "As WebAssembly" says to run it:
# its commands, as written, in a directory holding the downloads they name,
# write the line; and the module is the program of the wasm32-wasi archive.

check_wasi() {
    step "the WebAssembly module, run as the README says"
    local module d=$scratch/wasi commands out
    module=$(artefact wasm)
    cmp -s "dist/$module" "$(program_of "$(artefact_target "$module")")" ||
        fail "dist/$module is not the program of its archive"
    rm -rf "$d" && mkdir -p "$d"
    cp "dist/$module" "dist/$(artefact source)" "$d/"
    commands=$(sed -n '/^### As WebAssembly$/,/^##/p' README.md | sed -n '/^```sh$/,/^```$/p' | grep -v '^```')
    [ -n "$commands" ] || fail "README.md's As WebAssembly has no commands"
    out=$(cd "$d" && sh -euc "$commands" 2>&1) || fail "README.md's WebAssembly commands fail: $out"
    [ "$out" = 10 ] || fail "README.md's WebAssembly commands wrote $out, not 10"
    echo "$module: runs as the README says: ok"
}
