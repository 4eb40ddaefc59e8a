# Reads cmake/targets.txt, the table of targets, for the scripts: sourced by
# .ci/run, scripts/against.sh and the release checks. Its head says what each
# column holds.
#
# targets: the names, in the table's order; target_<column>[name]: each
# column that the table's header row names ("-" where it has none; packages
# comma-separated), and target_processor[name], the triple's first part.
targets=()
declare -A target_processor
{
    # The header row: the first line that is not a comment.
    while read -r -a target_columns; do
        [[ ${#target_columns[@]} -eq 0 || ${target_columns[0]} == \#* ]] || break
    done
    [ "${target_columns[0]:-}" = name ] || { echo "cmake/targets.txt: no header row" >&2; return 1; }
    for column in "${target_columns[@]:1}"; do
        declare -gA "target_$column"
    done
    while read -r -a words; do
        [[ ${#words[@]} -gt 0 && ${words[0]} != \#* ]] || continue
        name=${words[0]}
        targets+=("$name")
        for ((i = 1; i < ${#target_columns[@]}; i++)); do
            # The last column is the rest of the row.
            if ((i == ${#target_columns[@]} - 1)); then
                value="${words[*]:i}"
            else
                value=${words[i]}
            fi
            declare -g "target_${target_columns[i]}[$name]=$value"
        done
        target_processor[$name]=${target_triple[$name]%%-*}
    done
} <"$(dirname "${BASH_SOURCE[0]}")/../cmake/targets.txt"
unset column words name i value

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

# The target that a release names so (its release column).
target_of_release() {
    local name
    for name in "${targets[@]}"; do
        [ "${target_release[$name]}" != "$1" ] || { echo "$name"; return; }
    done
    return 1
}

# Whether a release target's program is for Windows, as the table says.
release_is_windows() {
    local name
    name=$(target_of_release "$1") && [ "${target_os[$name]}" = windows ]
}

# program_name RELEASE: the name of a release target's program as its
# archive holds it: ten, ten.exe on Windows, ten.wasm for WASI.
program_name() {
    local name
    name=$(target_of_release "$1") || return 1
    case ${target_os[$name]} in
    windows) echo ten.exe ;;
    wasi) echo ten.wasm ;;
    *) echo ten ;;
    esac
}

# Whether a Debian package is installed here.
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

# A package of the table may be alternatives, a|b, each a version that some
# Debian has (the first that this Debian's archive has is the one to
# install): whether one of them is installed here.
installed_one() {
    local a
    for a in ${1//|/ }; do installed "$a" && return 0; done
    return 1
}

# first_of ALTERNATIVES NAME...: the first of the alternatives a|b that is
# among the names (the archive's), or nothing.
first_of() {
    local a
    for a in ${1//|/ }; do
        [[ " ${*:2} " != *" $a "* ]] || { echo "$a"; return; }
    done
}

# The packages that a target's build needs and this host has not installed:
# the table's, but for those that only run its tests (qemu-user, wine), as
# the release asks.
build_packages_lacking() {
    local p list
    IFS=, read -ra list <<<"${target_packages[$1]}"
    for p in "${list[@]}"; do
        [[ $p != qemu-* && $p != wine* ]] || continue
        installed_one "$p" || echo "$p"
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
# qemu-user command, wine, or the runner in this repository (by its path) of
# its target; fails for a program of no target. A Windows or WASI program
# is known by its suffix, an ELF one by its header.
runner_of() {
    local name="" n os=""
    case $1 in
    *.exe) os=windows ;;
    *.wasm) os=wasi ;;
    esac
    if [ -n "$os" ]; then
        for n in "${targets[@]}"; do
            if [ "${target_os[$n]}" = "$os" ]; then
                name=$n
                break
            fi
        done
    else
        name=$(target_of_program "$1")
    fi
    [ -n "$name" ] || return 1
    [ "${target_deb[$name]}" != "$(dpkg --print-architecture)" ] || return 0
    case ${target_run[$name]} in
    */*) echo "$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")/${target_run[$name]}" ;;
    *) echo "${target_run[$name]}" ;;
    esac
}

# Where this host lacks the build packages of some released targets (Debian
# 13 has no mips64el), names each on standard error and prints the others,
# comma-separated, for scripts/release --targets; prints nothing where it has them all.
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
    [ $skipped = no ] || (IFS=, && echo "${buildable[*]}")
}
