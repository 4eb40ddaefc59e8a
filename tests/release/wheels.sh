# The wheels, as pip and pipx see them: each holds its target's program,
# whole by its RECORD (their metadata is checked as PyPI reads it in .ci/run's
# Debian 13 step, whose twine and packaging know its version); pip picks
# this machine's from the release's files as the README says, and what it
# puts on the PATH is the program itself: the line, a write error as status
# 1, and SIGPIPE as it is; uninstalling leaves the venv as it was; pipx
# installs and runs it too.

# What a venv holds, but Python's caches of compiled code.
venv_files() { (cd "$1" && find . -name __pycache__ -prune -o -print | sort); }

# The program that a wheel holds, on standard output.
wheel_program() { unzip -p "$1" '*.data/scripts/*'; }

# The release target whose wheel pip picks on this machine.
host_wheel_target() {
    local name
    for name in $(released_targets); do
        [ "${target_python[$name]}" != "$(uname -m)" ] || { echo "${target_release[$name]}"; return; }
    done
    fail "the release has no wheel for this machine, $(uname -m)"
}

# The README's command for a release's files, run with DIR given.
readme_pip_command() {
    grep -o '^pip install --no-index --find-links DIR ten$' "$root/README.md" | head -1 | sed "s|DIR|$1|"
}

# readme_line PREFIX DIR: the README's line that begins with PREFIX, its DIR
# put as given.
readme_line() {
    grep -F -- "$1" "$root/README.md" | grep -v '^`' | grep "^${1%% *} " | head -1 | sed "s|DIR|$2|"
}

check_wheels() {
    step "wheels, with pip and pipx"
    local whl target py=/usr/bin/python3 v=$scratch/venv
    for whl in $(artefact wheel); do
        target=$(artefact_target "$whl")
        cmp -s <(wheel_program "dist/$whl") "$(program_of "$target")" || fail "$whl holds another program than the $target archive's"
        rm -rf "$scratch/unpacked"
        $py -m wheel unpack -d "$scratch/unpacked" "dist/$whl" >/dev/null || fail "$whl does not unpack whole by its RECORD"
        [ "$(unzip -Z "dist/$whl" '*.data/scripts/*' | cut -c1-10)" = -rwxr-xr-x ] || fail "$whl's program is not mode 755"
    done

    # One byte of the program changed, in a wheel that is otherwise sound.
    whl=$(artefact wheel "$(host_wheel_target)")
    $py - "dist/$whl" "$scratch/$whl" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as a, zipfile.ZipFile(sys.argv[2], "w") as b:
    for entry in a.infolist():
        data = a.read(entry)
        if "/scripts/" in entry.filename:
            data = data[:100] + bytes([data[100] ^ 1]) + data[101:]
        b.writestr(entry, data)
EOF
    if $py -m wheel unpack -d "$scratch/spoilt" "$scratch/$whl" >"$scratch/wheel-out" 2>&1; then
        fail "wheel unpack takes a wheel whose program is not the one its RECORD names"
    fi
    grep -q "Hash mismatch" "$scratch/wheel-out" || fail "wheel unpack refuses a changed wheel, but not for its hash: $(cat "$scratch/wheel-out")"

    # As the README says, from the release's files, into a venv.
    rm -rf "$v" && $py -m venv "$v"
    venv_files "$v" >"$scratch/venv-before"
    local command
    command=$(readme_pip_command "$root/dist")
    [ -n "$command" ] || fail "the README gives no pip install --no-index --find-links DIR ten"
    # shellcheck disable=SC2086 # the command is words
    "$v/bin/"$command >"$scratch/pip-out" 2>&1 || fail "$command fails: $(cat "$scratch/pip-out")"
    cmp -s "$v/bin/ten" "$(program_of "$(host_wheel_target)")" || fail "pip did not install this machine's program"
    writes_line "$v/bin/ten" 31300a
    local status=0
    "$v/bin/ten" >/dev/full 2>/dev/null || status=$?
    [ "$status" = 1 ] || fail "the ten that pip installed exits $status on a write error, not 1"
    # A reader gone: killed by SIGPIPE, which Python puts back to its
    # default for the program, whatever this shell was given.
    status=$($py -c 'import os, subprocess, sys
r, w = os.pipe()
os.close(r)
print(subprocess.run([sys.argv[1]], stdout=w).returncode)' "$v/bin/ten")
    [ "$status" = -13 ] || fail "the ten that pip installed ends with $status when its reader has gone, not by SIGPIPE"
    # The README's upgrade, to the newer release's files.
    need newer_release
    command=$(readme_line "pip install --upgrade" "$newer_root/dist")
    [ -n "$command" ] || fail "the README gives no pip install --upgrade"
    # shellcheck disable=SC2086 # the command is words
    "$v/bin/"$command >"$scratch/pip-out" 2>&1 || fail "$command fails: $(cat "$scratch/pip-out")"
    [ "$("$v/bin/pip" show ten 2>/dev/null | sed -n 's/^Version: //p')" = "$newer_version" ] ||
        fail "the README's $command did not upgrade to $newer_version"
    "$v/bin/pip" uninstall -y -q ten >/dev/null 2>&1 || fail "pip uninstall ten fails"
    venv_files "$v" >"$scratch/venv-after"
    diff "$scratch/venv-before" "$scratch/venv-after" >/dev/null || fail "pip uninstall leaves $(comm -13 "$scratch/venv-before" "$scratch/venv-after" | xargs)"

    # pipx, as the README says, with a home of its own.
    command=$(readme_line "pipx install --pip-args" "$root/dist")
    [ -n "$command" ] || fail "the README gives no pipx install from DIR"
    PIPX_HOME=$scratch/pipx PIPX_BIN_DIR=$scratch/pipx-bin PIPX_MAN_DIR=$scratch/pipx-man bash -c "$command" \
        >"$scratch/pipx-out" 2>&1 || fail "$command fails: $(cat "$scratch/pipx-out")"
    [ "$("$scratch/pipx-bin/ten")" = 10 ] || fail "the ten that pipx installed does not write the line"
    command=$(readme_line "PIP_NO_INDEX=1" "$newer_root/dist")
    [ -n "$command" ] || fail "the README gives no offline pipx upgrade"
    PIPX_HOME=$scratch/pipx PIPX_BIN_DIR=$scratch/pipx-bin PIPX_MAN_DIR=$scratch/pipx-man bash -c "$command" \
        >"$scratch/pipx-out" 2>&1 || fail "$command fails: $(cat "$scratch/pipx-out")"
    [ "$("$scratch/pipx/venvs/ten/bin/python" -m pip show ten 2>/dev/null | sed -n 's/^Version: //p')" = "$newer_version" ] ||
        fail "the README's $command did not upgrade to $newer_version: $(cat "$scratch/pipx-out")"
    echo "wheels: $(artefact wheel | wc -l) whole, with their programs; pip and pipx install this machine's, and upgrade it" \
        "as the README says: ok"
}
