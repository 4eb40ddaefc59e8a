# The build record: covered by SHA256SUMS; a deb-buildinfo(5) file, as
# python-debian's BuildInfo reads it; names the commit, the source
# tarball's digest and SOURCE_DATE_EPOCH; and names, at the versions
# installed here, the package of every compiler, C library, binutils and
# packer that the release ran.
# The package that holds the file behind a path (a compiler's name is often
# a link that another package owns), which dpkg may know by its name before
# /usr was merged.
owner_of() {
    local real name
    real=$(realpath "$1")
    for name in "$real" "${real#/usr}" "$1" "${1#/usr}"; do
        dpkg -S "$name" 2>/dev/null | sed -n '1s/: .*//p' | grep . && return
    done
    fail "no package holds $1"
}

check_buildinfo() {
    step "build record"
    local record=dist/ten-$version.buildinfo line package wanted v tool
    [ -f "$record" ] || fail "no $record"
    grep -q " ten-$version.buildinfo\$" dist/SHA256SUMS || fail "SHA256SUMS does not cover $record"
    grep -qx "Git-Commit: $(git rev-parse HEAD)" "$record" || fail "$record: not this commit"
    grep -qx "Source-Tarball-SHA256: $(sha256sum "dist/ten-$version.tar.gz" | cut -d' ' -f1)" "$record" ||
        fail "$record: not the source tarball's digest"
    grep -qx "Source-Date-Epoch: $(git log -1 --format=%ct)" "$record" || fail "$record: not the commit's date"

    # deb-buildinfo(5): every field that it requires, and its checksums of
    # the same files as the Artefacts field, by each digest.
    /usr/bin/python3 - "$record" <<'EOF_PY' || fail "$record is not the deb-buildinfo(5) file it says it is"
import hashlib, os, sys
from debian.deb822 import BuildInfo
path = sys.argv[1]
info = BuildInfo(open(path))
faults = [f"no {f}" for f in ("Format", "Source", "Binary", "Architecture", "Version", "Checksums-Md5",
                              "Checksums-Sha1", "Checksums-Sha256", "Build-Architecture", "Installed-Build-Depends",
                              "Environment") if f not in info]
directory = os.path.dirname(path)
artefacts = sorted(line.split()[2] for line in info.get("Artefacts", "").splitlines() if line.strip())
for field, algorithm in (("Checksums-Md5", "md5"), ("Checksums-Sha1", "sha1"), ("Checksums-Sha256", "sha256")):
    entries = info.get(field, [])
    if sorted(e["name"] for e in entries) != artefacts:
        faults.append(f"{field} does not list the Artefacts' files")
    for e in entries:
        data = open(os.path.join(directory, e["name"]), "rb").read()
        if e[algorithm] != hashlib.new(algorithm, data).hexdigest() or int(e["size"]) != len(data):
            faults.append(f"{field}: not {e['name']}'s")
debs = sorted(n.rsplit("_", 1)[1].removesuffix(".deb") for n in artefacts if n.endswith(".deb"))
if "Architecture" in info and info.get_architecture() != ["source", *debs]:
    faults.append(f"Architecture {info.get_architecture()} is not source and the .debs' {debs}")
if "Environment" in info and info.get_environment().get("SOURCE_DATE_EPOCH") != info.get("Source-Date-Epoch"):
    faults.append("Environment's SOURCE_DATE_EPOCH is not the record's")
print("\n".join(faults), file=sys.stderr)
sys.exit(1 if faults else 0)
EOF_PY

    # Its Artefacts are the list's records of every file made before it,
    # with their digests and sizes: what publishing places files by.
    local made_after='^(buildinfo|provenance|key|script|checksums|signature)$' listed recorded
    listed=$(awk -F'\t' -v after="$made_after" '$2 !~ after { print $1, $2, $3 }' "$root/build/dist/artefacts.tsv" |
        while read -r name kind target; do
            echo "$name $kind $target $(sha256sum "dist/$name" | cut -d' ' -f1) $(stat -c %s "dist/$name")"
        done | sort)
    # As publishing reads it, with tenrelease.record, which also refuses a
    # kind that does not exist.
    recorded=$(cd "$root" && /usr/bin/python3 -m tenrelease.record "$record" | sort) || fail "$record cannot be read"
    [ -n "$listed" ] && [ "$recorded" = "$listed" ] ||
        fail "$record: its Artefacts are not the list's: $(diff <(echo "$recorded") <(echo "$listed") || true)"

    # Every version is the one installed.
    while read -r line; do
        [[ $line =~ ^([^ ]+)\ \(=\ ([^\)]+)\),?$ ]] || continue
        package=${BASH_REMATCH[1]}
        v=$(dpkg-query -W -f='${Version}' "$package")
        [ "$v" = "${BASH_REMATCH[2]}" ] || fail "$record: $package ${BASH_REMATCH[2]}, but $v is installed"
    done < <(sed -n '/^Installed-Build-Depends:/,$p' "$record")

    # What must be there: every component that a program's notices name,
    # the libraries that xz and zstd compress with, the packages of the
    # compilers and linkers of each target that ships, and of every tool
    # that cmake/tools.txt says shapes the bytes, but Authenticode's, which
    # this release did not run, found as the release finds them.
    local archive name prefix row
    wanted=("liblzma5:$(dpkg --print-architecture)" "libzstd1:$(dpkg --print-architecture)")
    for archive in dist/ten-"$version"-*.tar.gz dist/ten-"$version"-*.zip; do
        case "$archive" in
        *.zip) unzip -p "$archive" '*/THIRD-PARTY-NOTICES' ;;
        *) tar -xOzf "$archive" --wildcards '*/THIRD-PARTY-NOTICES' ;;
        esac >"$scratch/notices"
        wanted+=($(sed -n 's/^  from the Debian package \([^ ]*\) .*/\1/p' "$scratch/notices"))
    done
    local tools=()
    for row in "${tool_rows[@]}"; do
        [ "${tool_record[row]}" != - ] && [ "${tool_stages[row]}" != sign_program ] || continue
        # A row without a command is its package.
        if [ "${tool_command[row]}" = - ]; then
            wanted+=("${tool_packages[row]%%,*}")
        else
            tools+=("${tool_command[row]}")
        fi
    done
    local compiler
    for name in $(released_targets); do
        if [ "${target_os[$name]}" = wasi ]; then
            # clang, as the build found it, and the linker that its driver runs.
            compiler=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' \
                "build/dist/${target_release[$name]}"/CMakeFiles/*/CMakeCXXCompiler.cmake)
            tools+=("$compiler" "$("$compiler" --target="${target_triple[$name]}" -nostdlib++ '-###' -x none \
                /dev/null -o "$scratch/linked" 2>&1 | sed -n '$s/^ "\([^"]*\)".*/\1/p')")
            continue
        fi
        prefix=${target_tools[$name]}
        [ "$prefix" = - ] && prefix="" || prefix+=-
        tools+=("${prefix}gcc" "${prefix}ld")
    done
    for tool in "${tools[@]}"; do
        [[ $tool == /* ]] || tool=$(PATH=/usr/bin:/bin:/usr/sbin:/sbin command -v "$tool") ||
            fail "$tool, which a release runs, is not installed"
        wanted+=("$(owner_of "$tool")")
    done
    for package in "${wanted[@]}"; do
        grep -q "^ $package (= " "$record" || fail "$record does not name $package"
    done
    echo "$record: ok"
}
