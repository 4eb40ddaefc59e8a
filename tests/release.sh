#!/usr/bin/env bash
# Makes the release and checks it as a packager and a user would, installing
# nothing: the checksums hold; each archive and Debian package holds a
# program that writes the line (under its emulator) and no build path; each
# package passes lintian and its manual page renders; the source tarball
# builds, passes the tests and remakes the same release; and a second clone,
# elsewhere, on another file system, with another umask, makes the same bytes.
# usage: tests/release.sh   (from the root of a clean clone; needs what .ci/run installs)
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

step() { echo "== release: $*"; }
fail() {
    echo "release check: $*" >&2
    exit 1
}

# The emulator for an ELF program of another processor; none for this one's.
emulator() {
    local machine
    machine=$(readelf -h "$1" | sed -n 's/^ *Machine: *//p')
    case "$machine" in
    "Advanced Micro Devices X86-64") ;;
    AArch64) echo qemu-aarch64 ;;
    ARM) echo qemu-arm ;;
    "Intel 80386") echo qemu-i386 ;;
    RISC-V) echo qemu-riscv64 ;;
    "IBM S/390") echo qemu-s390x ;;
    *) fail "$1: no emulator for a $machine program" ;;
    esac
}

# Fails unless the program, run with an argument, exits 0 having written
# exactly the bytes given in hex, and (run natively) nothing on standard error.
writes_line() {
    local program=$1 expected=$2 runner got status=0
    if [[ $program == *.exe ]]; then
        runner="env WINEDEBUG=-all WINEPREFIX=$scratch/wine wine"
    else
        runner=$(emulator "$program")
    fi
    $runner "$program" --help >"$scratch/out" 2>"$scratch/err" </dev/null || status=$?
    got=$(od -An -tx1 "$scratch/out" | tr -d ' \n')
    [ "$status" = 0 ] && [ "$got" = "$expected" ] ||
        fail "$program: exit status $status, output $got (expected 0 and $expected)"
    # An emulator may speak on standard error of its own accord.
    [ -n "$runner" ] || [ ! -s "$scratch/err" ] || fail "$program: standard error: $(cat "$scratch/err")"
    ! grep -qF "$root" "$program" || fail "$program holds the path it was built in"
}

# Fails unless two SHA256SUMS files are the same.
same_release() {
    cmp -s "$1" "$2" || fail "$3 made another release:
$(diff "$1" "$2")"
}

step "make dist/"
cmake -P cmake/release.cmake
source_tarball=$(cd dist && ls ten-[0-9]*[0-9].tar.gz)
version=${source_tarball#ten-}
version=${version%.tar.gz}

step "checksums"
(cd dist && sha256sum --check --strict --quiet SHA256SUMS)
[ "$(cd dist && ls | grep -vx SHA256SUMS)" = "$(cut -d' ' -f3 dist/SHA256SUMS)" ] ||
    fail "SHA256SUMS does not list exactly what dist/ holds"

step "archives"
for archive in dist/ten-"$version"-*; do
    top=$(basename "$archive")
    top=${top%.tar.gz}
    top=${top%.zip}
    rm -rf "$scratch/archive" && mkdir "$scratch/archive"
    case "$archive" in
    *.zip) unzip -q "$archive" -d "$scratch/archive" ;;
    *) tar -xzf "$archive" -C "$scratch/archive" ;;
    esac
    program=ten
    expected=31300a
    [[ $archive == *windows* ]] && program=ten.exe expected=31300d0a # "10" CR LF
    [ "$(cd "$scratch/archive" && find . -type f | sort)" = \
        "$(printf "./$top/%s\n" CHANGELOG.md LICENSE README.md $program ten.1 | sort)" ] ||
        fail "$archive: not the program, its manual page, README, LICENSE and CHANGELOG under $top/"
    writes_line "$scratch/archive/$top/$program" $expected
    echo "$archive: ok"
done

step "Debian packages"
lintian --fail-on error,warning --display-level '>=pedantic' dist/*.deb
for deb in dist/*.deb; do
    rm -rf "$scratch/deb" && mkdir "$scratch/deb"
    dpkg-deb -x "$deb" "$scratch/deb"
    for field in Depends Pre-Depends Recommends; do
        [ -z "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has $field"
    done
    writes_line "$scratch/deb/usr/bin/ten" 31300a
    page=$scratch/deb/usr/share/man/man1/ten.1.gz
    MANWIDTH=80 man --warnings -E UTF-8 -l "$page" >/dev/null 2>"$scratch/err"
    [ ! -s "$scratch/err" ] || fail "$deb: its manual page: $(cat "$scratch/err")"
    echo "$deb: ok"
done

step "the source tarball builds, passes the tests and remakes the release"
mkdir "$scratch/source"
tar -xzf "dist/$source_tarball" -C "$scratch/source"
(
    cd "$scratch/source/ten-$version"
    cmake -B build && cmake --build build && ctest --test-dir build --output-on-failure
    cmake -P cmake/release.cmake >/dev/null
)
same_release dist/SHA256SUMS "$scratch/source/ten-$version/dist/SHA256SUMS" "the source tarball"

step "a second clone, elsewhere, with umask 002, makes the same bytes"
# Another file system, which lists directories in another order, where there is one.
elsewhere=$scratch
[ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] && [ "$(stat -f -c %T .)" != tmpfs ] &&
    elsewhere=$(mktemp -d /dev/shm/ten-release.XXXXXX)
(
    umask 002
    git clone --quiet "$root" "$elsewhere/clone"
    cd "$elsewhere/clone"
    cmake -P cmake/release.cmake >/dev/null
)
same_release dist/SHA256SUMS "$elsewhere/clone/dist/SHA256SUMS" "a second clone"
[ "$elsewhere" = "$scratch" ] || rm -rf "$elsewhere"
echo "release: dist/ is complete, checked and reproducible"
