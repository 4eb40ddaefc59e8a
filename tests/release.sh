#!/usr/bin/env bash
# Makes the release, signed with a throwaway key, and checks it as a
# packager and a user would: the checksums cover exactly what dist/ holds;
# then each format (tests/release/*.sh, one file each); then that the
# release is made again, byte for byte, from its source tarball, from a
# second clone and in a hostile environment.
# usage: tests/release.sh   (from the root of a clean clone; needs what .ci/run installs)
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
scratch=$(mktemp -d)
for part in lib archives deb rpm msi authenticode manifests sbom oci repository publishing buildinfo signatures \
    provenance reproducible; do
    # shellcheck source=/dev/null
    . "tests/release/$part.sh"
done
trap 'stop_repository; stop_wine; stop_signing_key; rm -rf "$scratch"' EXIT

make_signing_key
make_attestation_key
step "make dist/"
# Where the files would be published: the repository's server, on a port
# of its own, which the manifests and the repository's files name. Every
# release compared with this one is made with the same options.
repo_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
release_url=http://127.0.0.1:$repo_port
release_options=(-DTEN_RELEASE_URL="$release_url" -DTEN_SIGNING_KEY="$signing_key"
    -DTEN_ATTESTATION_KEY="$scratch/attestation/key.pem" -DTEN_ATTESTATION_PASSWORD_FILE="$scratch/attestation/passphrase")
# The repository's time, where two repositories must be the same bytes.
repository_time=$(date +%s)
cmake "${release_options[@]}" -DTEN_REPOSITORY="$scratch/repo" -P scripts/release.cmake
source_tarball=$(cd dist && ls ten-[0-9]*[0-9].tar.gz)
version=${source_tarball#ten-}
version=${version%.tar.gz}

step "checksums"
(cd dist && sha256sum --check --strict --quiet SHA256SUMS)
expected=(SHA256SUMS "ten-$version.tar.gz" "ten-$version.buildinfo" "ten-$version-oci.tar" "${manifests[@]}"
    "ten-$version.intoto.jsonl" "ten-$version.sigstore.json" ten-attestation.pub ten-verify-provenance.sh)
for name in $(released_targets); do
    case "${target_toolchain[$name]}" in
    mingw-w64) expected+=("ten-$version-${target_release[$name]}.zip" "ten-$version-${target_processor[$name]}.msi") ;;
    *) expected+=("ten-$version-${target_release[$name]}.tar.gz") ;;
    esac
    expected+=("ten-$version-${target_release[$name]}.cdx.json")
    [ "${target_deb[$name]}" = - ] || expected+=("ten_$version-1_${target_deb[$name]}.deb")
    [ "${target_rpm[$name]}" = - ] || expected+=("ten-$version-1.${target_rpm[$name]}.rpm")
done
[ "$(cd dist && ls | grep -v '\.asc$')" = "$(printf '%s\n' "${expected[@]}" | sort)" ] ||
    fail "dist/ does not hold exactly the release's artefacts: $(cd dist && ls)"
[ "$(cut -d' ' -f3 dist/SHA256SUMS)" = "$(printf '%s\n' "${expected[@]}" | grep -vx SHA256SUMS | sort)" ] ||
    fail "SHA256SUMS does not list exactly the release's artefacts"

step "the README's install table names every artefact"
for f in $(cd dist && ls | grep -v '\.asc$'); do
    case "$f" in
    *.deb) arch=${f##*_} arch=${arch%.deb} row=$(grep '^| `ten_[^`]*_ARCH\.deb`' README.md || true) ;;
    *.rpm) arch=${f%.rpm} arch=${arch##*.} row=$(grep '^| `ten-[^`]*\.ARCH\.rpm`' README.md || true) ;;
    *.cdx.json) arch="" row=$(grep '^| `ten-[^`]*-TARGET\.cdx\.json`' README.md || true) ;;
    *) arch="" row=$(grep '^| ' README.md | grep -F "\`$f\`" || true) ;;
    esac
    [ -n "$row" ] && { [ -z "$arch" ] || [[ $row == *"\`$arch\`"* ]]; } ||
        fail "README.md's install table does not name $f"
done

check_archives
check_oci
check_debs
check_rpms
check_msis
check_authenticode
check_manifests
check_sboms
check_repository
check_publishing
check_buildinfo
check_signatures
check_provenance
check_source_tarball
check_second_clone
check_keyless_rebuild
check_hostile_environment
echo "release: dist/ is complete, checked and reproducible"
