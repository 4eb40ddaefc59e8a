# Reads cmake/tools.txt, the table of tools, for the scripts: sourced by
# .ci/run and the release checks, after scripts/targets.sh. Its head says
# what each column holds.
#
# tool_rows: the rows' numbers, in the table's order; tool_<column>[row]:
# command, packages (comma-separated), steps, stages, record and probe.
tool_rows=()
declare -a tool_command tool_packages tool_steps tool_stages tool_record tool_probe
while read -r command packages steps stages record probe; do
    [[ -n $command && $command != \#* ]] || continue
    row=${#tool_rows[@]}
    tool_rows+=("$row")
    tool_command[row]=$command tool_packages[row]=$packages tool_steps[row]=$steps
    tool_stages[row]=$stages tool_record[row]=$record tool_probe[row]=$probe
done <"$(dirname "${BASH_SOURCE[0]}")/../cmake/tools.txt"
unset command packages steps stages record probe row

# The PATH that a row's tool runs on: the release's for the release's tools
# (scripts/release.cmake sets it), the caller's for the others.
tool_path() {
    if [ "${tool_stages[$1]}" = - ]; then echo "$PATH"; else echo /usr/bin:/bin:/usr/sbin:/sbin; fi
}

# tools_of_steps STEP…: the rows that those steps of .ci/run run.
tools_of_steps() {
    local row step
    for row in "${tool_rows[@]}"; do
        for step in "$@"; do
            if [ "${tool_steps[row]}" = '*' ] || [[ ,${tool_steps[row]}, == *,$step,* ]]; then
                echo "$row"
                break
            fi
        done
    done
}

# Whether a row's command is here (a row without one never is).
tool_found() {
    case ${tool_command[$1]} in
    -) return 1 ;;
    /*) [ -e "${tool_command[$1]}" ] ;;
    *) PATH=$(tool_path "$1") command -v "${tool_command[$1]}" >/dev/null ;;
    esac
}

# tool_lacking ROW: the packages of a row that are still to be installed
# here (scripts/targets.sh's `installed` says): the first where the command
# is not found, and every other that is not installed.
tool_lacking() {
    local list i
    IFS=, read -ra list <<<"${tool_packages[$1]}"
    for i in "${!list[@]}"; do
        if [ "$i" = 0 ] && tool_found "$1"; then continue; fi
        installed "${list[i]}" || echo "${list[i]}"
    done
}

# tool_probe_fails ROW: nothing where the row's probe succeeds; else what it
# said, and a failure.
tool_probe_fails() {
    local said
    if said=$(PATH=$(tool_path "$1") sh -c "${tool_probe[$1]}" 2>&1 </dev/null); then
        return 1
    fi
    said=${said%%$'\n'*} # its first line says enough
    echo "${tool_command[$1]} (Debian: ${tool_packages[$1]//,/, }) does not work: \`${tool_probe[$1]}\` failed: ${said:-no output}"
}
