# Helpers for tests/release.sh and the checks it sources. They read `root`
# (the clone under test) and `scratch` (a directory of their own).

step() { echo "== release: $*"; }
fail() {
    echo "release check: $*" >&2
    exit 1
}

# What a release holds, by architecture: Debian's name, RPM's (- for none),
# and the archive whose program the packages hold.
release_architectures=(
    "amd64    x86_64  x86_64-linux-musl"
    "arm64    aarch64 aarch64-linux-musl"
    "armel    -       arm-linux-musleabi"
    "armhf    armv7hl arm-linux-musleabihf"
    "i386     i686    i686-linux-musl"
    "mips64el -       mips64el-linux-musl"
    "ppc64el  ppc64le powerpc64le-linux-musl"
    "s390x    s390x   s390x-linux-musl"
    "riscv64  riscv64 riscv64-linux-gnu"
)

# The Debian architecture that an ELF program is built for, from its header.
elf_architecture() {
    local header
    header=$(readelf -h "$1")
    case "$header" in
    *"Machine:"*"X86-64"*) echo amd64 ;;
    *"Machine:"*"AArch64"*) echo arm64 ;;
    *"Machine:"*" ARM"*"hard-float ABI"*) echo armhf ;;
    *"Machine:"*" ARM"*"soft-float ABI"*) echo armel ;;
    *"Machine:"*"Intel 80386"*) echo i386 ;;
    *"Class:"*"ELF64"*"little endian"*"Machine:"*"MIPS"*) echo mips64el ;;
    *"little endian"*"Machine:"*"PowerPC64"*) echo ppc64el ;;
    *"Machine:"*"RISC-V"*) echo riscv64 ;;
    *"Machine:"*"IBM S/390"*) echo s390x ;;
    *) fail "$1: not a program of an architecture that a release has" ;;
    esac
}

# The qemu-user command for a program of that architecture; none for this one's.
emulator() {
    local arch
    arch=$(elf_architecture "$1")
    [ "$arch" = "$(dpkg --print-architecture)" ] && return
    case "$arch" in
    amd64) echo qemu-x86_64 ;;
    arm64) echo qemu-aarch64 ;;
    armel | armhf) echo qemu-arm ;;
    i386) echo qemu-i386 ;;
    ppc64el) echo qemu-ppc64le ;;
    *) echo "qemu-$arch" ;;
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

# Fails unless the (compressed) manual page renders with no warning.
page_renders() {
    MANWIDTH=80 man --warnings -E UTF-8 -l "$1" >/dev/null 2>"$scratch/err"
    [ ! -s "$scratch/err" ] || fail "$1: $(cat "$scratch/err")"
}

# Fails unless two SHA256SUMS files are the same.
same_release() {
    cmp -s "$1" "$2" || fail "$3 made another release:
$(diff "$1" "$2")"
}
