# Helpers for tests/release.sh and the checks it sources. They read `root`
# (the clone under test) and `scratch` (a directory of their own).
# shellcheck source=../../scripts/targets.sh
. "$root/scripts/targets.sh"

step() { echo "== release: $*"; }
# Stops the whole check, also from inside $(…), where exit alone would end
# only the subshell and leave the caller to go on with an empty answer.
fail() {
    echo "release check: $*" >&2
    [ "$BASHPID" = "$$" ] || kill -s TERM "$$"
    exit 1
}
trap 'exit 1' TERM

# What a release holds, by architecture: Debian's name, RPM's (- for none),
# and the archive whose program the packages hold.
release_architectures=()
for name in $(released_targets); do
    [ "${target_deb[$name]}" = - ] ||
        release_architectures+=("${target_deb[$name]} ${target_rpm[$name]} ${target_release[$name]}")
done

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

# A release of the next patch version, made once from a scratch clone, with
# the programs an upgrade test needs: sets newer_root (the clone, whose
# dist/ it is) and newer_version.
newer_release() {
    newer_root=$scratch/newer
    newer_version=${version%.*}.$((${version##*.} + 1))
    [ ! -d "$newer_root/dist" ] || return 0
    git clone --quiet "$root" "$newer_root"
    sed -i "s/^set(TEN_VERSION $version)\$/set(TEN_VERSION $newer_version)/" "$newer_root/cmake/TenFacts.cmake"
    grep -qx "set(TEN_VERSION $newer_version)" "$newer_root/cmake/TenFacts.cmake" || fail "could not raise the version to $newer_version"
    git -C "$newer_root" -c user.name=ten -c user.email=ten@example.org commit --quiet -am "ten $newer_version"
    (cd "$newer_root" && cmake -DTEN_TARGETS="musl;mingw;mingw-i686" "${release_options[@]}" \
        -P scripts/release.cmake >/dev/null)
}
