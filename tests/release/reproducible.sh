# The release again, three ways, each of which must give the same
# SHA256SUMS (and the second, the same repository at the same time): from the source tarball unpacked with tar -m (every file dated
# now), after it builds and passes the tests; from a second clone elsewhere,
# on another file system where there is one, with umask 002; and from a
# clone in an environment that sets every variable the tools would read.

check_source_tarball() {
    step "the source tarball, unpacked with tar -m, builds, passes the tests and remakes the release"
    mkdir "$scratch/source"
    tar -m -xzf "dist/ten-$version.tar.gz" -C "$scratch/source"
    (
        cd "$scratch/source/ten-$version"
        cmake -B build && cmake --build build && ctest --test-dir build --output-on-failure
        scripts/release "${release_targets_option[@]}" "${release_options[@]}" >/dev/null
    )
    same_release dist/SHA256SUMS "$scratch/source/ten-$version/dist/SHA256SUMS" "the source tarball"
}

check_second_clone() {
    step "a second clone, elsewhere, with umask 002, makes the same bytes"
    need newer_release
    # Another file system, which lists directories in another order, where there is one.
    local elsewhere=$scratch
    [ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ "$(stat -f -c %T .)" != tmpfs ] &&
        elsewhere=$(mktemp -d /dev/shm/ten-release.XXXXXX)
    (
        umask 002
        git clone --quiet "$root" "$elsewhere/clone"
        cd "$elsewhere/clone"
        scripts/release "${release_targets_option[@]}" "${release_options[@]}" --repository="$elsewhere/repo" --repository-time="$repository_time" \
            >/dev/null
        scripts/repository --repository "$elsewhere/repo" --signing-key "$signing_key" --release-url "$release_url" \
            --time "$repository_time" --dist "$newer_root/dist" >/dev/null
    )
    same_release dist/SHA256SUMS "$elsewhere/clone/dist/SHA256SUMS" "a second clone"
    # The repository too, with the same two releases added in the same order
    # at the same time.
    local d
    rm -rf "$scratch/repo-again"
    for d in dist "$newer_root/dist"; do
        scripts/repository --repository "$scratch/repo-again" --signing-key "$signing_key" --release-url "$release_url" \
            --time "$repository_time" --dist "$d" >/dev/null
    done
    diff -r "$scratch/repo-again" "$elsewhere/repo" >"$scratch/repo-diff" ||
        fail "a second clone made another repository: $(head -20 "$scratch/repo-diff")"
    check_compare "$elsewhere/clone/dist"
    [ "$elsewhere" = "$scratch" ] || rm -rf "$elsewhere"
}

# Makes a copy of a release's SHA256SUMS name the files as they are now.
resum() {
    (cd "$1" && sha256sum $(cut -d' ' -f3 SHA256SUMS) >SHA256SUMS)
}

# scripts/compare, as a reproducer runs it: a rebuild is the published
# release; a toolchain that differs in one package is said, and is no
# failure; a changed artefact is.
check_compare() {
    local rebuilt=$1 published=$scratch/published out deb package copy
    step "scripts/compare tells a reproduced release, another toolchain and a changed artefact"
    scripts/compare --published dist --rebuilt "$rebuilt" --key "$scratch/key.asc" >"$scratch/compare" 2>&1 ||
        fail "scripts/compare finds the second clone's release another: $(cat "$scratch/compare")"
    grep -qx "the published release, reproduced" "$scratch/compare" || fail "scripts/compare: $(cat "$scratch/compare")"

    # A release made with another toolchain, and the same release here:
    # copies without the signatures and provenance, which vouch for the
    # files as they were and would not for SHA256SUMS made again.
    local here=$scratch/here
    for copy in "$published" "$here"; do
        rm -rf "$copy" && cp -r dist "$copy" && rm "$copy"/*.asc "$copy"/*.intoto.jsonl "$copy"/*.sigstore.json
        sed -i '/\.intoto\.jsonl$/d; /\.sigstore\.json$/d' "$copy/SHA256SUMS"
    done
    package=$(sed -n 's/^ \([^ ]*\) (= .*/\1/p' "$published/ten-$version.buildinfo" | head -1)
    sed -i "s/^ $package (= \([^)]*\))/ $package (= \1+older)/" "$published/ten-$version.buildinfo"
    resum "$published"
    scripts/compare --published "$published" --rebuilt "$here" --artefacts build/dist/artefacts.tsv \
        --key "$scratch/key.asc" >"$scratch/compare" 2>&1 ||
        fail "scripts/compare fails on a toolchain that differs: $(cat "$scratch/compare")"
    grep -q "^  $package (= .*+older); here: $package (= " "$scratch/compare" ||
        fail "scripts/compare does not name $package, whose version differs: $(cat "$scratch/compare")"

    deb=$(package_of deb "$(dpkg --print-architecture)")
    change_byte "$published/$deb" 100
    resum "$published"
    if scripts/compare --published "$published" --rebuilt "$here" --artefacts build/dist/artefacts.tsv \
        --key "$scratch/key.asc" >"$scratch/compare" 2>&1; then
        fail "scripts/compare passes a changed $deb"
    fi
    grep -qx "different  $deb" "$scratch/compare" || fail "scripts/compare does not name $deb: $(cat "$scratch/compare")"
    echo "scripts/compare: ok"
}

check_hostile_environment() {
    step "a clone in an environment that sets what the tools read makes the same bytes"
    local shadow=$scratch/shadow
    # A gzip earlier on PATH, and a musl-gcc where CMake looks first, that
    # both work otherwise; another repository for git to read; and a module
    # that Python would import from PYTHONPATH before its own.
    mkdir -p "$shadow" "$scratch/destdir"
    echo 'raise SystemExit("the release imported hashlib from PYTHONPATH")' >"$shadow/hashlib.py"
    printf '#!/bin/sh\nexec /bin/gzip --rsyncable -1 "$@"\n' >"$shadow/gzip"
    printf '#!/bin/sh\nexec /usr/bin/musl-gcc "$@" -O0\n' >"$shadow/musl-gcc"
    chmod +x "$shadow/gzip" "$shadow/musl-gcc"
    git init --quiet "$scratch/other-repository"
    git clone --quiet "$root" "$scratch/hostile"
    (
        cd "$scratch/hostile"
        env PATH="$shadow:$PATH" CMAKE_PROGRAM_PATH="$shadow" GIT_DIR="$scratch/other-repository/.git" \
            CC=clang CXX=clang++ REALGCC=clang \
            CMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64.cmake" CMAKE_GENERATOR=Ninja \
            CMAKE_BUILD_TYPE=Debug CMAKE_BUILD_PARALLEL_LEVEL=1 MAKEFLAGS=-j1 \
            CMAKE_INSTALL_MODE=REL_SYMLINK DESTDIR="$scratch/destdir" \
            CXXFLAGS=-O0 LDFLAGS=-Wl,-z,lazy CPATH=/nonexistent \
            GZIP=--rsyncable TAR_OPTIONS=--exclude-vcs ZIPOPT=-l ZIP=-l XZ_OPT=-0 XZ_DEFAULTS=-0 \
            DPKG_DEB_COMPRESSOR_LEVEL=0 TMPDIR="$scratch" PYTHONPATH="$shadow" \
            scripts/release "${release_targets_option[@]}" "${release_options[@]}" >/dev/null
    )
    same_release dist/SHA256SUMS "$scratch/hostile/dist/SHA256SUMS" "a hostile environment"
}

# The release that check_authenticode signed with every kind of key,
# rebuilt from its source tarball with none, as docs/releasing.md says: the
# rebuild takes the published signatures, and scripts/compare calls every
# artefact the same or signed. A copy with a byte of a signed RPM changed,
# and SHA256SUMS made again over it, is different.
check_keyless_rebuild() {
    step "a release signed with every kind of key, rebuilt from its tarball without them"
    local published=$scratch/signed/dist rebuild=$scratch/keyless copy=$scratch/corrupted rpm size
    need signed_release
    rm -rf "$rebuild" && mkdir "$rebuild"
    tar -m -xzf "$published/ten-$version.tar.gz" -C "$rebuild"
    (
        cd "$rebuild/ten-$version"
        env -u GNUPGHOME scripts/release --targets="musl,mingw,mingw-i686" --release-url="$release_url" \
            --signatures-from="$published" >/dev/null
        scripts/compare --published "$published" --key "$scratch/key.asc" \
            --authenticode-ca "$scratch/authenticode/ca.pem" >"$scratch/compare" 2>&1
    ) || fail "scripts/compare does not call the keyless rebuild reproduced: $(cat "$scratch/compare")"
    grep -qx "the published release, reproduced" "$scratch/compare" || fail "scripts/compare: $(cat "$scratch/compare")"
    rpm=$(cd "$published" && ls ten-*.x86_64.rpm)
    for f in "$rpm" "ten-$version-x86_64-windows.zip" "ten-$version-i686.msi" SHA256SUMS \
        "ten-$version.intoto.jsonl" "ten-$version.sigstore.json" \
        "$(artefact wheel x86_64-windows "$scratch/signed/build/dist/artefacts.tsv")"; do
        grep -q "^signed     $f" "$scratch/compare" || fail "scripts/compare does not call $f signed: $(cat "$scratch/compare")"
    done
    ! grep -q "^different" "$scratch/compare" || fail "scripts/compare finds a difference: $(cat "$scratch/compare")"

    rm -rf "$copy" && cp -r "$published" "$copy" && rm "$copy"/*.asc
    size=$(stat -c %s "$copy/$rpm")
    change_byte "$copy/$rpm" $((size - 200))
    resum "$copy"
    if (cd "$rebuild/ten-$version" && scripts/compare --published "$copy" --key "$scratch/key.asc" \
        --authenticode-ca "$scratch/authenticode/ca.pem" >"$scratch/compare" 2>&1); then
        fail "scripts/compare calls a release with a corrupted signed RPM reproduced"
    fi
    grep -q "^different  $rpm" "$scratch/compare" || fail "scripts/compare does not call the corrupted $rpm different: $(cat "$scratch/compare")"
    echo "a keyless rebuild of a signed release: reproduced, and a corrupted signed RPM is different: ok"
}
