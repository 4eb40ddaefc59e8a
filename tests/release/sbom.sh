# The SBOMs: one CycloneDX document for each program that ships, valid
# against the CycloneDX schema and the deeper checks of
# tests/sbom/validate.js (which first sees each kind of broken document
# rejected), and agreeing with the program, the files that carry it, its
# notices and its packages' fields (tests/release/sbom.py), which must see a
# changed licence as a disagreement.

check_sboms() {
    step "SBOMs"
    local name sboms=() first copy=$scratch/sbom
    for name in $(released_targets); do
        sboms+=("dist/ten-$version-${target_release[$name]}.cdx.json")
    done
    [ -d tests/sbom/node_modules ] || npm ci --prefix tests/sbom --no-audit --no-fund >/dev/null
    node tests/sbom/validate.js --self-test "${sboms[0]}" || fail "the SBOM validator does not reject what it must"
    node tests/sbom/validate.js "${sboms[@]}" || fail "an SBOM is not valid"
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
    echo "SBOMs: ok"
}
