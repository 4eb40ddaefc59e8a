# Reads cmake/tools.txt, the table of tools, for the scripts: sourced by
# .ci/run and the release checks, after scripts/targets.sh. Its head says
# what each column holds; its header row names them, and each is found by
# that name, the last taking the rest of the line.
#
# tool_rows: the rows' numbers, in the table's order; tool_<column>[row]:
# command, packages (comma-separated), steps, stages, record and probe.
tool_rows=()
tool_columns=()
declare -a tool_command tool_packages tool_steps tool_stages tool_record tool_probe
while IFS= read -r line; do
    [[ -n $line && $line != \#* ]] || continue
    if [ ${#tool_columns[@]} = 0 ]; then
        read -ra tool_columns <<<"$line"
        for column in command packages steps stages record probe; do
            [[ " ${tool_columns[*]} " == *" $column "* ]] ||
                { echo "cmake/tools.txt: its header row has no column $column" >&2; exit 1; }
        done
        continue
    fi
    row=${#tool_rows[@]}
    tool_rows+=("$row")
    rest=$line
    for ((i = 0; i < ${#tool_columns[@]}; i++)); do
        rest=${rest#"${rest%%[! ]*}"}
        if ((i < ${#tool_columns[@]} - 1)); then value=${rest%% *} rest=${rest#"$value"}; else value=$rest; fi
        [ -n "$value" ] || { echo "cmake/tools.txt: a row without its columns: $line" >&2; exit 1; }
        declare -g "tool_${tool_columns[i]}[row]=$value"
    done
done <"$(dirname "${BASH_SOURCE[0]}")/../cmake/tools.txt"
unset line column row rest i value

# The PATH that a row's tool runs on: the release's for the release's tools
# (tenrelease/release.py sets it), the caller's for the others.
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
