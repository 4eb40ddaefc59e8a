# winget's and scoop's manifests, made because the release was given
# TEN_RELEASE_URL: tests/release/manifests.py holds them to what the schemas
# require, to the artefacts' hashes, to each zip's program path and to the
# MSIs' codes; and it rejects each with one character changed. (A release
# made without the option has none: check_publishing_unusual.)

manifests=(ten.ten.yaml ten.ten.locale.en-US.yaml ten.ten.installer.yaml ten.json)

check_manifests() {
    step "winget's and scoop's manifests"
    local f copy=$scratch/manifests file from to
    /usr/bin/python3 tests/release/manifests.py dist "$release_url/releases/$version" || fail "the manifests do not hold"
    # One character changed: in a hash, a program's path, a product code,
    # the manifest version, and scoop's hash.
    while IFS='|' read -r file from to; do
        rm -rf "$copy" && cp -r dist "$copy"
        sed -i "0,/$from/s//$to/" "$copy/$file"
        ! cmp -s "dist/$file" "$copy/$file" || fail "the test did not change $file ($from)"
        if /usr/bin/python3 tests/release/manifests.py "$copy" "$release_url/releases/$version" >/dev/null; then
            fail "manifests.py accepts $file with $from changed to $to"
        fi
    done <<'CHANGES'
ten.ten.installer.yaml|InstallerSha256: \(.\)|InstallerSha256: G
ten.ten.installer.yaml|windows\\ten.exe|windows\\tem.exe
ten.ten.installer.yaml|ProductCode: '{\(.\)|ProductCode: '{0\1
ten.ten.yaml|ManifestVersion: 1|ManifestVersion: x
ten.json|"hash": "\(.\)|"hash": "0\1
CHANGES
    echo "manifests: ok"
}
