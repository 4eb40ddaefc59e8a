# Reads cmake/targets.txt, the table of targets, for the scripts: sourced by
# .ci/run, scripts/against.sh and the release checks. Its head says what each
# column holds.
#
# targets: the names, in the table's order; target_<column>[name]: each
# column ("-" where it has none; packages comma-separated), and
# target_processor[name], the triple's first part.
targets=()
declare -A target_toolchain target_triple target_tools target_libc target_deb target_rpm \
    target_oci target_elf target_run target_release target_packages target_processor
while read -r name toolchain triple tools libc deb rpm oci elf run release packages _; do
    [[ -n $name && $name != \#* ]] || continue
    targets+=("$name")
    target_toolchain[$name]=$toolchain target_triple[$name]=$triple target_tools[$name]=$tools
    target_libc[$name]=$libc target_deb[$name]=$deb target_rpm[$name]=$rpm target_oci[$name]=$oci
    target_elf[$name]=$elf
    target_run[$name]=$run target_release[$name]=$release target_packages[$name]=$packages
    target_processor[$name]=${triple%%-*}
done <"$(dirname "${BASH_SOURCE[0]}")/../cmake/targets.txt"
unset name toolchain triple tools libc deb rpm oci elf run release packages

# The targets that a release ships.
released_targets() {
    local name
    for name in "${targets[@]}"; do
        [ "${target_release[$name]}" = - ] || echo "$name"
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
