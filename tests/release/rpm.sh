# The RPMs: rpmlint-clean with the project's settings, a header that
# matches the file name, good digests, the program of the Debian package of
# their architecture, and an install into an empty root with dnf, the
# user's own command, after which the program runs, its manual page renders,
# rpm verifies it, and erasing it leaves nothing behind, not even an empty
# directory.
# dnf as a user runs it, on an empty root of its own with no repositories:
# user_dnf ROOT ARCH COMMAND...
user_dnf() {
    local installroot=$1 arch=$2
    shift 2
    dnf -y -q --installroot="$installroot" --releasever=1 --setopt=reposdir=/nonexistent \
        --disablerepo='*' --forcearch="$arch" "$@" >/dev/null
}

# Every file and directory of an install root, but rpm's and dnf's state
# (Debian 12's rpm keeps its database in the root's ~/.rpmdb, Debian 13's in
# /var/lib/rpm).
tree_of() {
    (cd "$1" && find . \( -path ./var -o -path ./etc -o -path ./root \) -prune -o -print | sort)
}

check_rpms() {
    step "RPM packages"
    # rpm and rpmlint check the signatures against the release's key, in a
    # database of their own, which a home of their own names.
    mkdir -p "$scratch/rpmhome/.rpmdb"
    echo "%_dbpath $scratch/rpmhome/.rpmdb" >"$scratch/rpmhome/.rpmmacros"
    rpmkeys --dbpath "$scratch/rpmhome/.rpmdb" --import "$scratch/key.asc"
    HOME=$scratch/rpmhome rpmlint --strict -c packaging/rpm/rpmlint.toml dist/*.rpm
    local row deb_arch rpm_arch rpm name installroot
    for row in "${release_architectures[@]}"; do
        read -r deb_arch rpm_arch target <<<"$row"
        [ "$rpm_arch" != - ] || continue
        name=$(artefact rpm "$target")
        rpm=dist/$name
        [ -f "$rpm" ] || fail "no $rpm"
        [ "$(rpm -qp --qf '%{NAME}-%{VERSION}-%{RELEASE}.%{ARCH}.rpm' "$rpm")" = "$name" ] ||
            fail "$rpm: its header names another package"
        [ "$(rpm -qp --qf '%{URL}' "$rpm")" = "$release_url/" ] || fail "$rpm: its URL is not the repository's page"
        # Signed with the release's key, which rpm checks once it has it.
        rpmkeys --dbpath "$scratch/rpmhome/.rpmdb" -K "$rpm" | grep -qx "$rpm: digests signatures OK" ||
            fail "$rpm: $(rpmkeys --dbpath "$scratch/rpmhome/.rpmdb" -K "$rpm")"
        # Only what rpm itself provides: one package serves every distribution.
        ! rpm -qp --requires "$rpm" | grep -v '^rpmlib(' || fail "$rpm requires more than rpm"

        installroot=$scratch/rpm-root/$rpm_arch
        # The directories that a distribution's filesystem package owns;
        # everything else that the package makes is its own to remove.
        mkdir -p "$installroot"/usr/{bin,share/doc,share/licenses,share/man/man1}
        tree_of "$installroot" >"$scratch/tree-before"
        user_dnf "$installroot" "$rpm_arch" install "./$rpm"
        [ "$(elf_architecture "$installroot/usr/bin/ten")" = "$deb_arch" ] ||
            fail "$rpm: a program for another architecture"
        cmp -s "$installroot/usr/bin/ten" "$(program_of "$target")" ||
            fail "$rpm: not the program of the $target archive"
        writes_line "$installroot/usr/bin/ten" 31300a
        page_renders "$installroot/usr/share/man/man1/ten.1.gz"
        notices_match "$installroot/usr/bin/ten" "$installroot/usr/share/licenses/ten/THIRD-PARTY-NOTICES"
        rpm --root "$installroot" -V ten || fail "$rpm: rpm -V fails once installed"
        user_dnf "$installroot" "$rpm_arch" remove ten
        tree_of "$installroot" | diff "$scratch/tree-before" - >"$scratch/tree-diff" ||
            fail "$rpm: erasing it leaves $(grep '^>' "$scratch/tree-diff" | tr '\n' ' ')"
        echo "$rpm: ok"
    done
}
