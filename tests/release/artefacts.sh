# The artefact list (build/dist/artefacts.tsv): dist/ holds exactly what it
# names, SHA256SUMS lists them all, each target has the kinds of artefact
# that the table of targets gives it, what signs what, and the README's
# install table names each.

# kinds_of LIST TARGET: the kinds of LIST's artefacts of TARGET, on one line.
kinds_of() { awk -F'\t' -v t="$2" '$3 == t { print $2 }' "$1" | sort | xargs; }

check_artefacts() {
    local list=build/dist/artefacts.tsv name want f kind target arch row
    step "checksums and the artefact list"
    (cd dist && sha256sum --check --strict --quiet SHA256SUMS)
    [ "$(cd dist && ls)" = "$(cut -f1 "$list")" ] || fail "dist/ does not hold exactly what $list names: $(cd dist && ls)"
    [ "$(cut -d' ' -f3 dist/SHA256SUMS)" = "$(awk -F'\t' '$2 != "checksums" && $2 != "signature" { print $1 }' "$list")" ] ||
        fail "SHA256SUMS does not list exactly the release's artefacts"
    # By kind, as the table of targets says: each target's archive and SBOM, and
    # its .deb, .rpm, pacman package, wheel, MSI, npm package and module where
    # it has them; one of each of the rest.
    for name in $(released_targets); do
        want=(archive sbom)
        [ "${target_deb[$name]}" = - ] || want+=(deb)
        [ "${target_rpm[$name]}" = - ] || want+=(rpm)
        [ "${target_pacman[$name]}" = - ] || want+=(pacman)
        [ "${target_python[$name]}" = - ] || want+=(wheel)
        [ "${target_os[$name]}" != windows ] || want+=(msi)
        [ "${target_npm[$name]}" = - ] || want+=(npm)
        # The WebAssembly module, and `ten` on npm, which carries it.
        [ "${target_os[$name]}" != wasi ] || want+=(wasm npm)
        [ "$(kinds_of "$list" "${target_release[$name]}")" = "$(printf '%s\n' "${want[@]}" | sort | xargs)" ] ||
            fail "$list: ${target_release[$name]} has $(kinds_of "$list" "${target_release[$name]}"), not ${want[*]}"
    done
    [ "$(kinds_of "$list" -)" = "buildinfo checksums image key provenance provenance scoop script signature signature source winget winget winget" ] ||
        fail "$list: the release's own artefacts are $(kinds_of "$list" -)"
    # What vouches for each: the signing key, Authenticode and the RPMs' own.
    [ "$(awk -F'\t' '$4 != "-" { print $1 ":" $4 }' "$list" | sed 's/^[^:]*\.\(rpm\|msi\|zip\|whl\|tgz\):/\1:/' | sort -u | xargs)" = \
        "SHA256SUMS:SHA256SUMS.asc rpm:openpgp ten-$version.tar.gz:ten-$version.tar.gz.asc" ] ||
        fail "$list does not say what signs what: $(awk -F'\t' '$4 != "-"' "$list")"

    step "the README's install table names every artefact"
    while IFS=$'\t' read -r f kind target _; do
        arch=""
        case "$kind" in
        deb) arch=$(dpkg-deb --field "dist/$f" Architecture) row=$(grep '^| `ten_[^`]*_ARCH\.deb`' README.md || true) ;;
        rpm) arch=$(rpm -qp --qf '%{ARCH}' "dist/$f") row=$(grep '^| `ten-[^`]*\.ARCH\.rpm`' README.md || true) ;;
        pacman) arch=$(pacman_arch "dist/$f") row=$(grep '^| `ten-[^`]*-ARCH\.pkg\.tar\.zst`' README.md || true) ;;
        wheel) arch=${f#*-py3-none-} arch=${arch%.whl} row=$(grep '^| `ten-[^`]*-py3-none-PLATFORM\.whl`' README.md || true) ;;
        sbom) row=$(grep '^| `ten-[^`]*-TARGET\.cdx\.json`' README.md || true) ;;
        npm)
            row=$(grep '^| `ten-[^`]*\.tgz`, `ten-PLATFORM-[^`]*\.tgz`' README.md || true)
            [ "$f" = "ten-$version.tgz" ] || { arch=${f#ten-} arch=${arch%-"$version".tgz}; }
            ;;
        signature) continue ;;
        *) row=$(grep '^| ' README.md | grep -F "\`$f\`" || true) ;;
        esac
        [ -n "$row" ] && { [ -z "$arch" ] || [[ $row == *"\`$arch\`"* ]]; } ||
            fail "README.md's install table does not name $f ($kind${target:+ of $target})"
    done <"$list"
}
