#!/usr/bin/env bash
# Publishes a release's npm packages to the registry that npm's own
# configuration names (npm config get registry; its token from ~/.npmrc or
# NPM_CONFIG_USERCONFIG), each platform package before `ten`, which names
# them all:
#   packaging/npm/publish.sh --keyring KEYS DIST [NPM-OPTION...]
# DIST is a release's dist/, or what of it was downloaded: its SHA256SUMS
# and SHA256SUMS.asc, its build record, which lists the packages (kind
# npm), and the packages. KEYS are the project's public keys (the
# repository's ten.gpg or ten.asc): nothing is published unless
# SHA256SUMS.asc is a good signature by one of them and every file there is
# what SHA256SUMS lists (tenrelease.verify). A package already published
# with the same bytes is passed over, so a run that was stopped is finished
# by the next; one published with other bytes is refused, and nothing after
# it is published: a version is published once. A version older than the
# package's `latest` (a fix to an older line) is published with the tag
# latest-<major>.<minor>, so that `latest` never moves back.
set -euo pipefail
shopt -s inherit_errexit
export LC_ALL=C
fail() { echo "publish: $*" >&2; exit 1; }
usage="usage: packaging/npm/publish.sh --keyring KEYS DIST [NPM-OPTION...]"

[ "${1:-}" = --keyring ] && [ $# -ge 3 ] || fail "$usage"
keyring=$2 dist=$3
shift 3
root=$(cd "$(dirname "$0")/../.." && pwd)

# The npm packages that the build record lists, verified; `ten` last.
listed=$(cd "$root" && /usr/bin/python3 -m tenrelease.verify --keyring "$(realpath "$keyring")" --kind npm \
    "$(realpath "$dist")") || fail "$dist is not a release to publish, as tenrelease.verify says"
packages=()
main=""
while read -r name; do
    if [[ $name =~ ^ten-[0-9]+\.[0-9]+\.[0-9]+\.tgz$ ]]; then main=$name; else packages+=("$name"); fi
done <<<"$listed"
[ -n "$main" ] || fail "$dist: its build record lists no npm package ten"
packages+=("$main")

err=$(mktemp)
trap 'rm -f "$err"' EXIT

# ask SPEC FIELD [NPM-OPTION...]: what the registry says of it ("" for
# nothing, E404).
ask() {
    local said
    if ! said=$(npm view "$1" "$2" "${@:3}" 2>"$err"); then
        grep -q 'E404' "$err" || { cat "$err" >&2; fail "cannot ask the registry for $1"; }
        said=""
    fi
    echo "$said"
}

# Whether version $1 is older than version $2, both major.minor.patch.
older() {
    local a b
    IFS=. read -ra a <<<"$1"
    IFS=. read -ra b <<<"$2"
    [ "${a[0]}" -lt "${b[0]}" ] || { [ "${a[0]}" = "${b[0]}" ] && { [ "${a[1]}" -lt "${b[1]}" ] ||
        { [ "${a[1]}" = "${b[1]}" ] && [ "${a[2]}" -lt "${b[2]}" ]; }; }; }
}

for name in "${packages[@]}"; do
    file=$(realpath "$dist/$name") # a relative path would be a GitHub repository to npm
    read -r package version < <(tar -xOzf "$file" package/package.json | node -e '
        const p = JSON.parse(require("fs").readFileSync(0, "utf8"));
        process.stdout.write(`${p.name} ${p.version}\n`);')
    spec=$package@$version
    integrity="sha512-$(openssl dgst -sha512 -binary "$file" | base64 -w0)"
    published=$(ask "$spec" dist.integrity "$@")
    if [ -z "$published" ]; then
        tag=latest
        latest=$(ask "$package" dist-tags.latest "$@")
        if [ -n "$latest" ] && older "$version" "$latest"; then
            tag=latest-${version%.*}
        fi
        npm publish "$file" --access public --tag "$tag" --loglevel=warn "$@" >/dev/null
        echo "publish: $spec: published, tagged $tag"
    elif [ "$published" = "$integrity" ]; then
        echo "publish: $spec: published already, with these bytes"
    else
        fail "$spec is published already with other bytes ($published): refusing; a changed release is a new version"
    fi
done
