#!/usr/bin/env bash
# Publishes a release's npm packages to the registry that npm's own
# configuration names (npm config get registry; its token from ~/.npmrc or
# NPM_CONFIG_USERCONFIG), each platform package before `ten`, which names
# them all:
#   packaging/npm/publish.sh DIST [NPM-OPTION...]
# DIST is a release's dist/, or what of it was downloaded: its SHA256SUMS,
# its build record, which lists the packages (kind npm), and the packages.
# A package already published with the same bytes is passed over, so a run
# that was stopped is finished by the next; one published with other bytes
# is refused, and nothing after it is published: a version is published
# once.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
fail() { echo "publish: $*" >&2; exit 1; }

dist=${1:?usage: packaging/npm/publish.sh DIST [NPM-OPTION...]}
shift
records=("$dist"/ten-*.buildinfo)
[ ${#records[@]} -eq 1 ] && [ -f "${records[0]}" ] || fail "$dist: not a release: no build record (ten-<version>.buildinfo)"
record=${records[0]}
[ -f "$dist/SHA256SUMS" ] || fail "$dist: no SHA256SUMS"

# The npm packages that the build record lists, each checked against its
# digest there and in SHA256SUMS; `ten` last.
packages=()
main=""
while read -r sum _ name kind _; do
    [ "$kind" = npm ] || continue
    [ -f "$dist/$name" ] || fail "$dist/$name, which $record lists, is missing"
    [ "$(sha256sum <"$dist/$name" | cut -d' ' -f1)" = "$sum" ] ||
        fail "$dist/$name is not the file that $record lists"
    grep -qx "$sum  $name" "$dist/SHA256SUMS" || fail "$dist/$name is not the file that SHA256SUMS lists"
    if [[ $name =~ ^ten-[0-9]+\.[0-9]+\.[0-9]+\.tgz$ ]]; then main=$name; else packages+=("$name"); fi
done < <(sed -n '/^Artefacts:$/,/^[^ ]/s/^ //p' "$record")
[ -n "$main" ] || fail "$record lists no npm package ten"
packages+=("$main")

err=$(mktemp)
trap 'rm -f "$err"' EXIT

for name in "${packages[@]}"; do
    file=$(realpath "$dist/$name") # a relative path would be a GitHub repository to npm
    spec=$(tar -xOzf "$file" package/package.json | node -e '
        const p = JSON.parse(require("fs").readFileSync(0, "utf8"));
        process.stdout.write(`${p.name}@${p.version}`);')
    integrity="sha512-$(openssl dgst -sha512 -binary "$file" | base64 -w0)"
    # What the registry holds of that version ("" for nothing, E404).
    if ! published=$(npm view "$spec" dist.integrity "$@" 2>"$err"); then
        grep -q 'E404' "$err" || { cat "$err" >&2; fail "cannot ask the registry for $spec"; }
        published=""
    fi
    if [ -z "$published" ]; then
        npm publish "$file" --access public --loglevel=warn "$@" >/dev/null
        echo "publish: $spec: published"
    elif [ "$published" = "$integrity" ]; then
        echo "publish: $spec: published already, with these bytes"
    else
        fail "$spec is published already with other bytes ($published): refusing; a changed release is a new version"
    fi
done
