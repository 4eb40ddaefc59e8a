# The MSIs, installed as a Windows user would, with msiexec, in a fresh wine
# prefix: each puts exactly the program of its zip and the documents into
# Program Files, and its directory on the system PATH, so that a new
# process runs `ten`; Apps & Features shows its version; uninstalling leaves
# no file, no entry, and PATH as it was, byte for byte. A release of a
# higher version, made in a scratch clone, replaces the first as a major
# upgrade. The summary holds a name-based package code and the release's
# time.

wine_run() { env WINEDEBUG=-all WINEPREFIX="$scratch/msi-prefix" XDG_RUNTIME_DIR="$(wine_runtime)" wine "$@"; }

# The system PATH as the registry holds it.
system_path() {
    wine_run reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
        /v PATH /reg:64 | tr -d '\r' | sed -n 's/^ *PATH *REG_[A-Z_]* *//p'
}

# The version that Apps & Features shows for a product code, in the
# registry view of its architecture; nothing when there is no entry.
shown_version() {
    wine_run reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$1" \
        /v DisplayVersion "/reg:$2" 2>/dev/null | tr -d '\r' | sed -n 's/^ *DisplayVersion *REG_SZ *//p'
}

# The product codes that Apps & Features lists as ten, in either registry
# view: from the registry, as wine 10's `uninstaller --list` writes to the
# console rather than to standard output.
listed_products() {
    local view
    for view in 64 32; do
        wine_run reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s "/reg:$view" 2>/dev/null |
            tr -d '\r' | awk '/^HKEY_/ { key = $0 } /DisplayName +REG_SZ +ten$/ { sub(/.*\\/, "", key); print key }'
    done | sort -u
}

product_code() { msiinfo export "$1" Property | tr -d '\r' | sed -n 's/^ProductCode\t//p'; }

# msi_install MSI DIR VIEW VERSION EXE: installs, and checks what it did.
msi_install() {
    local msi=$1 dir=$2 view=$3 v=$4 exe=$5 code
    code=$(product_code "$msi")
    wine_run msiexec /i "$msi" /qn || fail "$msi: msiexec /i failed"
    [ "$(cd "$dir" && ls | sort)" = "$(contents_paths msi ten.exe)" ] ||
        fail "$msi: installed $(ls "$dir"), not the program and its documents"
    cmp -s "$dir/ten.exe" "$exe" || fail "$msi: not the program of its zip"
    # cmd exits 0 even for a program it cannot find: the bytes tell.
    wine_run cmd /c ten >"$scratch/msi-out" </dev/null
    [ "$(od -An -tx1 "$scratch/msi-out" | tr -d ' \n')" = 31300d0a ] ||
        fail "$msi: a new process does not find ten on PATH: $(od -An -c "$scratch/msi-out")"
    [ "$(shown_version "$code" "$view")" = "$v" ] || fail "$msi: Apps & Features does not show $v"
}

# msi_uninstall MSI DIR VIEW PATH: uninstalls, and checks that nothing is left.
msi_uninstall() {
    local msi=$1 dir=$2 view=$3 path_before=$4
    wine_run msiexec /x "$msi" /qn || fail "$msi: msiexec /x failed"
    [ ! -e "$dir" ] || fail "$msi: uninstalling leaves $(find "$dir")"
    [ -z "$(shown_version "$(product_code "$msi")" "$view")" ] || fail "$msi: uninstalling leaves its entry"
    [ "$(system_path)" = "$path_before" ] || fail "$msi: uninstalling leaves PATH $(system_path), not $path_before"
}

check_msis() {
    step "MSIs, installed, upgraded and uninstalled under wine"
    local name processor msi dir view exe path_before epoch summary newer newer_msi newer_exe
    epoch=$(git log -1 --format=%ct)
    rm -rf "$scratch/msi-prefix"
    wine_run wineboot --init >/dev/null 2>&1
    path_before=$(system_path)
    [ -n "$path_before" ] || fail "wine's registry shows no PATH"
    for name in $(released_targets); do
        [ "${target_os[$name]}" = windows ] || continue
        processor=${target_processor[$name]}
        msi=dist/$(artefact msi "${target_release[$name]}")
        summary=$(TZ=UTC msiinfo suminfo "$msi")
        grep -qx "Created: $(LC_ALL=C TZ=UTC date -d "@$epoch" '+%a %b %e %H:%M:%S %Y')" <<<"$summary" ||
            fail "$msi: not created at SOURCE_DATE_EPOCH: $summary"
        grep -Eqx 'Revision number \(UUID\): \{[0-9A-F]{8}-[0-9A-F]{4}-5[0-9A-F]{3}-[0-9A-F]{4}-[0-9A-F]{12}\}' <<<"$summary" ||
            fail "$msi: its package code is not a name-based UUID: $summary"
        exe=$(program_of "${target_release[$name]}")
        dir="$scratch/msi-prefix/drive_c/Program Files/ten" view=64
        [ "$processor" = x86_64 ] || dir="$scratch/msi-prefix/drive_c/Program Files (x86)/ten" view=32
        msi_install "$msi" "$dir" "$view" "$version" "$exe"
        msi_uninstall "$msi" "$dir" "$view" "$path_before"
        echo "$msi: ok"
    done

    # The upgrade, with the x86-64 MSI of a higher version.
    need newer_release
    newer=$newer_root
    msi=dist/$(artefact msi x86_64-windows)
    newer_msi=$newer/dist/$(artefact msi x86_64-windows "$newer/build/dist/artefacts.tsv")
    newer_exe=$scratch/msi-newer-ten.exe
    unzip -p "$newer/dist/$(artefact archive x86_64-windows "$newer/build/dist/artefacts.tsv")" '*/ten.exe' >"$newer_exe"
    dir="$scratch/msi-prefix/drive_c/Program Files/ten"
    msi_install "$msi" "$dir" 64 "$version" "$(program_of x86_64-windows)"
    msi_install "$newer_msi" "$dir" 64 "$newer_version" "$newer_exe"
    [ -z "$(shown_version "$(product_code "$msi")" 64)" ] || fail "the upgrade leaves $version's entry"
    [ "$(listed_products)" = "$(product_code "$newer_msi")" ] ||
        fail "after the upgrade, Apps & Features lists $(listed_products | xargs), not the newer product alone"
    msi_uninstall "$newer_msi" "$dir" 64 "$path_before"
    echo "the upgrade from $version to $newer_version: ok"
}
