# The archives: each holds exactly its program, the manual page, README,
# LICENSE, CHANGELOG and THIRD-PARTY-NOTICES; its program writes the line;
# its manual page renders; and its notices name the C library that the
# program itself shows it holds.

# The C library whose code a program holds, by strings that only it has:
# glibc names itself in its fatal errors, wasi-libc's module imports WASI's
# calls by their module's name, musl's strerror has "No error information"
# (which wasi-libc's, musl's own, has too), and the MinGW-w64 runtime names
# itself in its own.
libc_shown_by() {
    if grep -qa 'glibc' "$1"; then
        echo "the GNU C Library"
    elif grep -qa 'wasi_snapshot_preview1' "$1"; then
        echo "wasi-libc, the C library of WASI"
    elif grep -qa 'No error information' "$1"; then
        echo "musl, the C library"
    elif grep -qa 'Mingw-w64 runtime' "$1"; then
        echo "the MinGW-w64 runtime"
    else
        fail "$1: no sign of which C library it holds"
    fi
}

# Fails unless the notices list the C library that the program shows, and
# no other C library, and libgcc where GCC linked it (not in a WebAssembly
# module, which clang linked).
notices_match() {
    local program=$1 notices=$2 libc other
    libc=$(libc_shown_by "$program")
    grep -qF -- "- $libc: " "$notices" ||
        fail "$notices does not name $libc, which $program holds"
    [ "${program##*.}" = wasm ] || grep -qx -- "- libgcc, GCC's runtime library: .*" "$notices" ||
        fail "$notices does not name libgcc"
    for other in "the GNU C Library" "musl, the C library" "the MinGW-w64 runtime" "wasi-libc, the C library of WASI"; do
        [ "$other" = "$libc" ] || ! grep -qF -- "- $other:" "$notices" ||
            fail "$notices names $other, which $program does not hold"
    done
    # Each component's notice is there in full, copied from its package,
    # under a header between two rules.
    [ "$(grep -c '^====' "$notices")" -ge $((2 * $(sed '/^====/q' "$notices" | grep -c '^- '))) ] ||
        fail "$notices does not hold each component's copyright file"
}

check_archives() {
    step "archives"
    local archive target top program expected unpacked
    for archive in $(artefact archive); do
        target=$(artefact_target "$archive")
        top=ten-$version-$target
        archive=dist/$archive
        unpacked=$scratch/archive/$top
        rm -rf "$scratch/archive" && mkdir "$scratch/archive"
        case "$archive" in
        *.zip) unzip -q "$archive" -d "$scratch/archive" ;;
        *) tar -xf "$archive" -C "$scratch/archive" ;;
        esac
        program=$(program_name "$target")
        expected=31300a
        ! release_is_windows "$target" || expected=31300d0a # "10" CR LF
        [ "$(cd "$scratch/archive" && find . -type f | sort)" = "$(contents_paths archive $program | sed "s|^|./$top/|")" ] ||
            fail "$archive: not the program, its manual page, README, LICENSE, notices and CHANGELOG under $top/"
        writes_line "$unpacked/$program" $expected
        page_renders "$unpacked/ten.1"
        notices_match "$unpacked/$program" "$unpacked/THIRD-PARTY-NOTICES"
        echo "$archive: ok"
    done
}
