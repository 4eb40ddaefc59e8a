# Helpers for tests/release.sh and the checks it sources. They read `root`
# (the clone under test) and `scratch` (a directory of their own).
# shellcheck source=../../scripts/targets.sh
. "$root/scripts/targets.sh"
# shellcheck source=../../scripts/tools.sh
. "$root/scripts/tools.sh"

step() { echo "== release: $*"; }
# Stops the whole check, also from inside $(…), where exit alone would end
# only the subshell and leave the caller to go on with an empty answer.
fail() {
    echo "release check: $*" >&2
    [ "$BASHPID" = "$$" ] || kill -s TERM "$$"
    exit 1
}
trap 'exit 1' TERM

# A host that cannot build every target checks a release of those that it
# can: release_targets_option, given to every release of all targets, says
# which, and released_targets lists only them.
release_only=$(release_targets_here)
release_targets_option=()
[ -z "$release_only" ] || release_targets_option=(--targets="$release_only")
release_only=${release_only//,/ }

# What a release holds, by architecture: Debian's name, RPM's (- for none),
# and the archive whose program the packages hold.
release_architectures=()
for name in $(released_targets); do
    [ "${target_deb[$name]}" = - ] ||
        release_architectures+=("${target_deb[$name]} ${target_rpm[$name]} ${target_release[$name]}")
done

# The packages' revision, as cmake/TenFacts.cmake gives it.
revision=$(sed -n 's/^set(TEN_REVISION \([0-9]*\))$/\1/p' "$root/cmake/TenFacts.cmake")
[ -n "$revision" ] || fail "cmake/TenFacts.cmake gives no TEN_REVISION"

# artefact KIND [TARGET [LIST]]: the names in a release's artefact list (the
# clone under test's build/dist/artefacts.tsv, or LIST) of that kind and,
# given one, of that release target; fails where there is none. The checks
# take names from here, and build none.
artefact() {
    local list=${3:-$root/build/dist/artefacts.tsv} found
    found=$(awk -F'\t' -v k="$1" -v t="${2:-}" '$2 == k && (t == "" || $3 == t) { print $1 }' "$list")
    [ -n "$found" ] || fail "the artefact list $list has no $1${2:+ of $2}"
    echo "$found"
}

# artefact_target NAME [LIST]: the release target whose program an artefact
# carries, as the list says.
artefact_target() {
    awk -F'\t' -v f="$1" '$1 == f { print $3 }' "${2:-$root/build/dist/artefacts.tsv}"
}

# The architecture that a pacman package's .PKGINFO gives.
pacman_arch() { bsdtar -xOf "$1" .PKGINFO | sed -n 's/^arch = //p'; }

# package_of KIND ARCH [LIST]: the .deb (deb) or .rpm (rpm) of a Debian
# architecture.
package_of() {
    local row deb_arch target
    for row in "${release_architectures[@]}"; do
        read -r deb_arch _ target <<<"$row"
        [ "$deb_arch" != "$2" ] || {
            artefact "$1" "$target" "${3:-}"
            return
        }
    done
    fail "the release has no $1 of $2"
}

# The Debian architecture that an ELF program is built for, from its header.
elf_architecture() {
    local name
    name=$(target_of_program "$1")
    [ -n "$name" ] || fail "$1: not a program of any target in cmake/targets.txt ($(elf_of "$1" || echo not ELF))"
    echo "${target_deb[$name]}"
}

# Fails unless the program, run with arguments under what runs it here,
# exits 0 having written exactly the bytes given in hex, and (run natively)
# nothing on standard error; and unless it holds no path of the build.
writes_line() {
    local program=$1 expected=$2 runner
    runner=$(runner_of "$program") || fail "$program: not a program of any target in cmake/targets.txt"
    [ "$runner" != wine ] || runner="env;WINEDEBUG=-all;WINEPREFIX=$scratch/wine;XDG_RUNTIME_DIR=$(wine_runtime);wine"
    cmake "-DPROGRAM=$program" "-DEMULATOR=$runner" "-DEXPECTED_HEX=$expected" \
        "-DWORK_DIR=$scratch/output" -P "$root/tests/build-checks/output_bytes.cmake" </dev/null ||
        fail "$program does not write the line"
    ! grep -qF "$root" "$program" || fail "$program holds the path it was built in"
}

# A runtime directory for wine, of the checks' own: without one, some
# versions complain on standard error.
wine_runtime() {
    [ -d "$scratch/wine-runtime" ] || mkdir -m 700 "$scratch/wine-runtime"
    echo "$scratch/wine-runtime"
}

# Ends the wine servers of the checks' prefixes, which would otherwise
# outlive them.
stop_wine() {
    local prefix
    for prefix in "$scratch/wine" "$scratch/msi-prefix"; do
        [ ! -d "$prefix" ] || WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    done
}

# Fails unless the (compressed) manual page renders with no warning, as
# the page of the version released.
page_renders() {
    cmake "-DPAGE=$1" "-DVERSION=$version" -P "$root/tests/build-checks/man_page.cmake" || fail "$1 does not render as ten $version's"
}

# change_byte FILE OFFSET: puts another byte at OFFSET than the one there,
# for a check that must see a file changed.
change_byte() {
    local old
    old=$(od -An -tu1 -j "$2" -N1 "$1" 2>/dev/null | tr -d ' ' || true)
    [ -n "$old" ] || fail "$1 has no byte at offset $2"
    # shellcheck disable=SC2059 # the format is the byte
    printf "\\$(printf '%03o' $(((old + 1) % 256)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
    [ "$(od -An -tu1 -j "$2" -N1 "$1" | tr -d ' ')" != "$old" ] || fail "the test did not change $1"
}

# Fails unless two SHA256SUMS files are the same.
same_release() {
    cmp -s "$1" "$2" || fail "$3 made another release:
$(diff "$1" "$2")"
}

# bump_version CLONE OLD NEW: the checklist's first steps in CLONE (the
# version in cmake/TenFacts.cmake, the README, a CHANGELOG section), committed.
bump_version() {
    sed -i "s/^set(TEN_VERSION $2)\$/set(TEN_VERSION $3)/" "$1/cmake/TenFacts.cmake"
    grep -qx "set(TEN_VERSION $3)" "$1/cmake/TenFacts.cmake" || fail "could not raise the version to $3"
    sed -i "s/${2//./\\.}/$3/g" "$1/README.md"
    sed -i "s/^## \[Unreleased\]\$/## [Unreleased]\n\n## [$3] - $(date -u +%F)\n\n### Fixed\n\n- Nothing; a test of the release./" "$1/CHANGELOG.md"
    git -C "$1" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "ten $3"
}

# A release of the next patch version, from a scratch clone, with the
# programs an upgrade test needs: sets newer_root (the clone, whose dist/ it
# is) and newer_version.
make_newer_release() {
    newer_root=$scratch/newer
    newer_version=${version%.*}.$((${version##*.} + 1))
    git clone --quiet "$root" "$newer_root"
    bump_version "$newer_root" "$version" "$newer_version"
    (cd "$newer_root" && scripts/release --targets="musl,mingw,mingw-i686" "${release_options[@]}" \
        >/dev/null)
}

# need THING: what a check needs, made by make_THING once in a run and kept:
# release (dist/, and what every release compared with it takes),
# signed_release, newer_release.
need() {
    [ ! -e "$scratch/made-$1" ] || return 0
    "make_$1"
    : >"$scratch/made-$1"
}

# dist/, signed with a throwaway key and provenance, added to a repository
# in $scratch/repo: sets version, release_url and release_options.
make_release() {
    make_signing_key
    make_attestation_key
    step "make dist/"
    # Where the files would be published: the repository's server, on a port
    # of its own, which the manifests and the repository's files name. Every
    # release compared with this one is made with the same options.
    repo_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    release_url=http://127.0.0.1:$repo_port
    release_options=(--release-url="$release_url" --signing-key="$signing_key"
        --attestation-key="$scratch/attestation/key.pem" --attestation-password-file="$scratch/attestation/passphrase")
    # The repository's time, where two repositories must be the same bytes.
    repository_time=$(date +%s)
    scripts/release "${release_targets_option[@]}" "${release_options[@]}" --repository="$scratch/repo"
    source_tarball=$(cd dist && ls ten-[0-9]*[0-9].tar.gz)
    version=${source_tarball#ten-}
    version=${version%.tar.gz}
}

# A release of musl and Windows in $scratch/signed, signed with every kind of
# key: OpenPGP, Authenticode and the attestation's.
make_signed_release() {
    local d=$scratch/authenticode
    make_code_signing_certificate
    git clone --quiet "$root" "$scratch/signed"
    signed_options=(--targets="musl,mingw,mingw-i686" --authenticode-cert="$d/sign.pem"
        --authenticode-key="$d/sign.key" --signing-key="$signing_key" --release-url="$release_url"
        --attestation-key="$scratch/attestation/key.pem")
    (cd "$scratch/signed" && TEN_AUTHENTICODE_PASSWORD=$(cat "$d/passphrase") \
        TEN_ATTESTATION_PASSWORD=$(cat "$scratch/attestation/passphrase") scripts/release "${signed_options[@]}" \
        >/dev/null)
}

# contents_paths FORMAT PROGRAM: where packaging/common/contents.txt says
# that format holds each file, sorted, the program named PROGRAM; what the
# writers place, and the checks expect, as the release's own reader of the
# table reads it.
contents_paths() {
    (cd "$root" && /usr/bin/python3 -c 'import sys
from tenrelease import contents
for _, _, _, path in contents.parse(contents.TABLE.read_text(), sys.argv[1]):
    print(path.replace("@PROGRAM@", sys.argv[2]))' "$1" "$2") | sort
}

# program_of TARGET: the program of a release target's (first) archive (ten,
# or ten.exe from a Windows zip, or ten.wasm), unpacked once.
program_of() {
    local into=$scratch/programs/$1 archive program
    archive=$root/dist/$(artefact archive "$1" | head -1)
    program=$(program_name "$1")
    if [ ! -f "$into/$program" ]; then
        mkdir -p "$into"
        if [ "$program" = ten.exe ]; then
            unzip -p "$archive" '*/ten.exe' >"$into/$program"
        else
            tar -xf "$archive" -C "$into" --strip-components=1 --wildcards "*/$program"
        fi || fail "no program in the $1 archive"
    fi
    echo "$into/$program"
}
