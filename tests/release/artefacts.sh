# The artefact list (build/dist/artefacts.tsv): dist/ holds exactly what it
# names, SHA256SUMS lists them all, each target has the files that its
# formats give it, what signs what, and the README's install table names
# each.

# kinds_of LIST TARGET: the kinds of LIST's artefacts of TARGET, on one line.
kinds_of() { awk -F'\t' -v t="$2" '$3 == t { print $2 }' "$1" | sort | xargs; }

check_artefacts() {
    local list=build/dist/artefacts.tsv f kind target
    step "checksums and the artefact list"
    (cd dist && sha256sum --check --strict --quiet SHA256SUMS)
    [ "$(cd dist && ls)" = "$(cut -f1 "$list")" ] || fail "dist/ does not hold exactly what $list names: $(cd dist && ls)"
    [ "$(cut -d' ' -f3 dist/SHA256SUMS)" = "$(awk -F'\t' '$2 != "checksums" && $2 != "signature" { print $1 }' "$list")" ] ||
        fail "SHA256SUMS does not list exactly the release's artefacts"
    # Each target's files, and the README's install table, as the formats
    # that the release asked (tenrelease.formats) give them: by kind and
    # name, and in the README's rows by each architecture, no more.
    step "each target's files, and the README's install table, as the formats give them"
    /usr/bin/python3 -m tenrelease.formats check --list "$list" --readme README.md --version "$version" \
        --revision "$revision" $(released_targets) ||
        fail "$list or README.md is not what the formats give (tenrelease.formats, above)"
    [ "$(kinds_of "$list" -)" = "buildinfo checksums image key provenance provenance scoop script signature signature source winget winget winget" ] ||
        fail "$list: the release's own artefacts are $(kinds_of "$list" -)"
    # What vouches for each: the signing key, Authenticode and the RPMs' own.
    [ "$(awk -F'\t' '$4 != "-" { print $1 ":" $4 }' "$list" | sed 's/^[^:]*\.\(rpm\|msi\|zip\|whl\|tgz\):/\1:/' | sort -u | xargs)" = \
        "SHA256SUMS:SHA256SUMS.asc rpm:openpgp ten-$version.tar.gz:ten-$version.tar.gz.asc" ] ||
        fail "$list does not say what signs what: $(awk -F'\t' '$4 != "-"' "$list")"

    # The rest of the install table: each file of the release's own.
    while IFS=$'\t' read -r f kind target _; do
        [ "$target" = - ] && [ "$kind" != signature ] || continue
        grep '^| ' README.md | grep -qF "\`$f\`" || fail "README.md's install table does not name $f ($kind)"
    done <"$list"
}
