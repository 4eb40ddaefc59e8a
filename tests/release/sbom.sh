# The SBOMs: one CycloneDX document for each program that ships, valid
# against the CycloneDX schema and the deeper checks of
# tests/release/node/validate.js (which first sees each kind of broken document
# rejected), and agreeing with the program, the files that carry it, its
# notices and its packages' fields (tests/release/sbom.py), which must see a
# changed licence as a disagreement. The licences cover each object that
# the linker put in, as its copyright file says file by file: musl's ARM
# memcpy is BSD, MinGW-w64's gdtoa Lucent's and its start-up code public
# domain; a release made without that per-file lookup is seen to miss them.

# licences_cover DIST: fails unless each program's SBOM names the licences
# of the files that it holds under their own: the BSD licence of musl's
# memcpy.S on ARM, and on Windows the Lucent licence of gdtoa and the
# public-domain start-up code.
licences_cover() {
    local name sbom expected licences missing="" l
    for name in $(released_targets); do
        sbom=$1/ten-$version-${target_release[$name]}.cdx.json
        [ -f "$sbom" ] || continue
        case "${target_processor[$name]}:${target_libc[$name]}:${target_os[$name]}" in
        arm:musl:*) expected=(BSD-2-Clause) ;;
        *:*:windows) expected=(LicenseRef-mingw-w64-Lucent LicenseRef-mingw-w64-public-domain) ;;
        *) expected=() ;;
        esac
        licences=$(grep -o '"\(expression\|id\)": "[^"]*"' "$sbom")
        for l in "${expected[@]}"; do
            [[ $licences == *"$l"* ]] || missing+=" ${sbom##*/}:$l"
        done
    done
    [ -z "$missing" ] || { echo "licences missing:$missing"; return 1; }
}

check_sboms() {
    step "SBOMs"
    local name sboms=() first copy=$scratch/sbom
    for name in $(released_targets); do
        sboms+=("dist/$(artefact sbom "${target_release[$name]}")")
    done
    [ -d tests/release/node/node_modules ] || npm ci --prefix tests/release/node --no-audit --no-fund >/dev/null
    node tests/release/node/validate.js --self-test "${sboms[0]}" || fail "the SBOM validator does not reject what it must"
    node tests/release/node/validate.js "${sboms[@]}" || fail "an SBOM is not valid"
    # sbom.py knows Windows and WASI targets by the table, as this does.
    TEN_WINDOWS_RELEASES=$(for name in $(released_targets); do
        ! release_is_windows "${target_release[$name]}" || echo "${target_release[$name]}"
    done | xargs)
    TEN_WASI_RELEASES=$(for name in $(released_targets); do
        [ "${target_os[$name]}" != wasi ] || echo "${target_release[$name]}"
    done | xargs)
    export TEN_WINDOWS_RELEASES TEN_WASI_RELEASES
    /usr/bin/python3 tests/release/sbom.py dist "${sboms[@]}" || fail "an SBOM disagrees with the release"

    # One licence changed, to another valid one, must disagree.
    mkdir -p "$copy"
    first=${sboms[0]}
    sed '0,/"expression": "GPL-3.0-or-later WITH GCC-exception-3.1"/s//"expression": "GPL-2.0-only"/' \
        "$first" >"$copy/${first##*/}"
    ! cmp -s "$first" "$copy/${first##*/}" || fail "the test did not change a licence in $first"
    if /usr/bin/python3 tests/release/sbom.py dist "$copy/${first##*/}" >/dev/null; then
        fail "sbom.py agrees with an SBOM whose licence was changed"
    fi
    licences_cover dist || fail "the SBOMs' licences do not cover what the programs hold"
    # The same release without the per-file lookup misses them.
    local lookup=$scratch/no-per-file
    git clone --quiet "$root" "$lookup"
    sed -i 's/^        license = objects_license(.*) or license$/        pass/' "$lookup/tenrelease/notices.py"
    ! git -C "$lookup" diff --quiet || fail "the test did not remove the per-file lookup"
    git -C "$lookup" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "no per-file licences"
    (cd "$lookup" && scripts/release --targets="armhf-musl,mingw" >/dev/null)
    if licences_cover "$lookup/dist" >/dev/null; then
        fail "the licences cover what the programs hold without the per-file lookup"
    fi
    echo "SBOMs: ok"
}
