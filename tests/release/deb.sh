# The Debian packages: lintian-clean at pedantic level, no dependencies,
# the program of the archive of their architecture, a manual page that
# renders, and the fields and copyright that name what the program holds,
# the copyright read by python-debian's parser of its format.
check_debs() {
    step "Debian packages"
    # (Its working files in the scratch, not in /tmp.)
    TMPDIR=$scratch lintian --fail-on error,warning --display-level '>=pedantic' dist/*.deb
    local row deb_arch target deb tree field built static
    for row in "${release_architectures[@]}"; do
        read -r deb_arch _ target <<<"$row"
        deb=dist/$(artefact deb "$target")
        tree=$scratch/deb/$deb_arch
        [ -f "$deb" ] || fail "no $deb"
        mkdir -p "$tree"
        dpkg-deb -x "$deb" "$tree"
        for field in Depends Pre-Depends Recommends; do
            [ -z "$(dpkg-deb --field "$deb" "$field")" ] || fail "$deb has $field"
        done
        cmp -s "$tree/usr/bin/ten" "$(program_of "$target")" || fail "$deb: not the program of the $target archive"
        [ "$(elf_architecture "$tree/usr/bin/ten")" = "$deb_arch" ] || fail "$deb: a program for another architecture"
        writes_line "$tree/usr/bin/ten" 31300a
        page_renders "$tree/usr/share/man/man1/ten.1.gz"
        # glibc's licence asks that its source be kept (Built-Using); the
        # rest is only linked in (Static-Built-Using).
        built=$(dpkg-deb --field "$deb" Built-Using)
        static=$(dpkg-deb --field "$deb" Static-Built-Using)
        case "$target" in
        *-gnu) [[ $built == *"(= "* ]] || fail "$deb: no Built-Using for the glibc it holds" ;;
        *) [ -z "$built" ] || fail "$deb: Built-Using ($built) for a musl program" ;;
        esac
        [[ $static == *"gcc"*"(= "* ]] || fail "$deb: no Static-Built-Using for libgcc"
        [[ $target == *-gnu || $static == *"musl (= "* ]] || fail "$deb: no Static-Built-Using for musl"
        zcat "$tree/usr/share/doc/ten/THIRD-PARTY-NOTICES.gz" >"$scratch/notices"
        notices_match "$tree/usr/bin/ten" "$scratch/notices"
        grep -q "^  - $(libc_shown_by "$tree/usr/bin/ten") (" "$tree/usr/share/doc/ten/copyright" ||
            fail "$deb: its copyright does not name its C library"
        # The program's own paragraph names the licences that its SBOM does.
        /usr/bin/python3 tests/release/dep5.py "$tree/usr/share/doc/ten/copyright" "dist/$(artefact sbom "$target")" ||
            fail "$deb: its copyright, read as its format says, does not name what the program holds"
        echo "$deb: ok"
    done
}
