#!/usr/bin/env bash
# Makes the release, signed with a throwaway key, and checks it as a
# packager and a user would: the checksums cover exactly what dist/ holds;
# then each format (tests/release/*.sh, one file each); then that the
# release is made again, byte for byte, from its source tarball, from a
# second clone and in a hostile environment.
# usage: tests/release.sh [CHECK…]   (from the root of a clean clone; needs
# what .ci/run installs; the checks are listed below)
set -Eeuo pipefail
shopt -s inherit_errexit
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
scratch=$(mktemp -d)
for part in lib artefacts archives deb rpm pacman wheels msi authenticode manifests sbom oci repository publishing npm wasi \
    buildinfo signatures provenance reproducible; do
    # shellcheck source=/dev/null
    . "tests/release/$part.sh"
done
# A check that a failing command stops, rather than fail(), says so as its
# last line: which check, which command, where, and its status. The first
# such command, the innermost, is the one kept.
current_check=release
trap 'status=$?; [ -e "$scratch/stopped" ] || echo "release check: $current_check: \`$BASH_COMMAND\` exited $status" \
    "(${BASH_SOURCE[0]#"$root/"}, line $LINENO)" >"$scratch/stopped"' ERR
trap 'status=$?; stop_repository; stop_mid_update_server; stop_registry; stop_wine; stop_signing_key
    [ "$status" = 0 ] || [ ! -s "$scratch/stopped" ] || cat "$scratch/stopped" >&2; rm -rf "$scratch"' EXIT

# Every check, in order; `tests/release.sh CHECK…` runs only those. Each
# asks lib.sh's `need` for what it needs, which makes it once and keeps it.
checks=(artefacts archives oci debs rpms pacman wheels msis authenticode manifests sboms repository publishing npm wasi buildinfo
    signatures provenance source_tarball second_clone keyless_rebuild hostile_environment)
if [ $# -gt 0 ]; then
    for check in "$@"; do
        [[ " ${checks[*]} " == *" $check "* ]] || { echo "release: no check $check (checks: ${checks[*]})" >&2; exit 2; }
    done
    checks=("$@")
fi
need release
for check in "${checks[@]}"; do
    start=$SECONDS
    current_check=$check
    "check_$check"
    echo "== release: $check: $((SECONDS - start)) s"
done
if [ $# -gt 0 ]; then
    echo "release: $* passed"
else
    echo "release: dist/ is complete, checked and reproducible"
fi
