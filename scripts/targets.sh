# Reads cmake/targets.txt, the table of targets, for the scripts: sourced by
# .ci/run, scripts/against.sh and the release checks. Its head says what each
# column holds.
#
# targets: the names, in the table's order; target_<column>[name]: each
# column ("-" where it has none; packages comma-separated), and
# target_processor[name], the triple's first part.
targets=()
declare -A target_toolchain target_triple target_tools target_libc target_deb target_rpm target_pacman \
    target_python target_oci target_elf target_run target_release target_packages target_processor
while read -r name toolchain triple tools libc deb rpm pacman python oci elf run release packages _; do
    [[ -n $name && $name != \#* ]] || continue
    targets+=("$name")
    target_toolchain[$name]=$toolchain target_triple[$name]=$triple target_tools[$name]=$tools
    target_libc[$name]=$libc target_deb[$name]=$deb target_rpm[$name]=$rpm target_pacman[$name]=$pacman
    target_python[$name]=$python target_oci[$name]=$oci
    target_elf[$name]=$elf
    target_run[$name]=$run target_release[$name]=$release target_packages[$name]=$packages
    target_processor[$name]=${triple%%-*}
done <"$(dirname "${BASH_SOURCE[0]}")/../cmake/targets.txt"
unset name toolchain triple tools libc deb rpm pacman python oci elf run release packages

# The targets that a release ships; where release_only is set (tests/release.sh
# on a host that cannot build them all), only those of it.
released_targets() {
    local name
    for name in "${targets[@]}"; do
        [ "${target_release[$name]}" != - ] || continue
        [ -z "${release_only:-}" ] || [[ " $release_only " == *" $name "* ]] || continue
        echo "$name"
    done
}

# Whether a Debian package is installed here.
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

# The packages that a target's build needs and this host has not installed:
# the table's, but for those that only run its tests (qemu-user, wine), as
# the release asks.
build_packages_lacking() {
    local p list
    IFS=, read -ra list <<<"${target_packages[$1]}"
    for p in "${list[@]}"; do
        [[ $p != qemu-* && $p != wine* ]] || continue
        installed "$p" || echo "$p"
    done
}

# What readelf says of an ELF program, as the table's elf column puts it.
elf_of() {
    local header class data machine float
    header=$(LC_ALL=C readelf -h "$1" 2>/dev/null) || return 1
    class=$(sed -n 's/^ *Class: *//p' <<<"$header")
    data=$(sed -n 's/^ *Data: .* \([a-z]*\) endian$/\1/p' <<<"$header")
    machine=$(sed -n 's/^ *Machine: *//p' <<<"$header" | tr ' ' _)
    float=$(sed -n 's/^ *Flags: .*\(hard-float\|soft-float\).*/\1/p' <<<"$header")
    echo "$class:$data:$machine${float:+:$float}"
}

# The first target whose programs are like this one, or nothing.
target_of_program() {
    local elf name
    elf=$(elf_of "$1") || return 0
    for name in "${targets[@]}"; do
        [ "${target_elf[$name]}" != "$elf" ] || {
            echo "$name"
            return
        }
    done
}

# What runs a program here: nothing for this machine's own, else the
# qemu-user command (or wine) of its target; fails for a program of no
# target.
runner_of() {
    local name="" n
    if [[ $1 == *.exe ]]; then
        for n in "${targets[@]}"; do
            if [ "${target_toolchain[$n]}" = mingw-w64 ]; then
                name=$n
                break
            fi
        done
    else
        name=$(target_of_program "$1")
    fi
    [ -n "$name" ] || return 1
    [ "${target_deb[$name]}" != "$(dpkg --print-architecture)" ] || return 0
    echo "${target_run[$name]}"
}

# Where this host lacks the build packages of some released targets (Debian
# 13 has no mips64el), names each on standard error and prints the others,
# ;-separated, for -DTEN_TARGETS; prints nothing where it has them all.
release_targets_here() {
    local name lacking buildable=() skipped=no
    for name in $(released_targets); do
        lacking=$(build_packages_lacking "$name" | tr '\n' ' ')
        if [ -n "$lacking" ]; then
            echo "== skipped: $name: this host lacks ${lacking% }" >&2
            skipped=yes
        else
            buildable+=("$name")
        fi
    done
    [ $skipped = no ] || (IFS=';' && echo "${buildable[*]}")
}
