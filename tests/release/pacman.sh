# The pacman packages, as Arch's pacman installs them: each in a root of
# its own for its architecture (the program run under qemu-user where it is
# not the host's), holding the archive's program, with -Qkk clean, a
# .BUILDINFO of every field, and a changed file found; upgraded to the
# newer release's and removed, leaving nothing. And the signed repository
# over 127.0.0.1, added as the README says (check_pacman_repository, run by
# check_repository): it installs and upgrades, and refuses a changed
# database, a changed package and a key that nobody trusted.

# pacman_in ROOT ARGS...: pacman on ROOT alone: its configuration, database,
# cache, log and keyring (ROOT/gnupg) are ROOT's.
pacman_in() {
    local r=$1
    shift
    pacman --config "$r/pacman.conf" --root "$r" --dbpath "$r/var/lib/pacman" --cachedir "$r/cache" \
        --logfile "$r/pacman.log" --gpgdir "$r/gnupg" --noconfirm "$@"
}

# pacman_root ROOT ARCH [STANZA]: a new root whose pacman.conf is for ARCH,
# then STANZA.
pacman_root() {
    rm -rf "$1" && mkdir -p "$1/var/lib/pacman" "$1/cache"
    printf '[options]\nArchitecture = %s\n\n%s' "$2" "${3:-}" >"$1/pacman.conf"
}

# What is left in a root besides pacman's own files.
pacman_leftovers() {
    (cd "$1" && find . -mindepth 1 \( -path ./var -o -path ./cache -o -path ./gnupg -o -name 'pacman.*' \) -prune -o -print)
    find "$1/var/lib/pacman/local" -mindepth 1 -maxdepth 1 -name 'ten-*'
}

# buildinfo_faults PKG: what its .BUILDINFO lacks of BUILDINFO(5)'s format 2,
# one line each: every field, the single ones once, values of their form,
# the package's own name, version and architecture, and no build path.
buildinfo_faults() {
    local info pkginfo key fields
    local single=(format pkgname pkgbase pkgver pkgarch pkgbuild_sha256sum packager builddate builddir startdir
        buildtool buildtoolver)
    local many=(buildenv options installed)
    info=$(bsdtar -xOf "$1" .BUILDINFO)
    pkginfo=$(bsdtar -xOf "$1" .PKGINFO)
    for key in "${single[@]}"; do
        [ "$(grep -c "^$key = " <<<"$info")" = 1 ] || echo "$key is not there once"
    done
    for key in "${many[@]}"; do
        grep -q "^$key = " <<<"$info" || echo "no $key"
    done
    fields=$(IFS='|' && echo "${single[*]}|${many[*]}")
    grep -Ev "^($fields) = " <<<"$info" | sed 's/^/not a field: /' || true
    grep -qx 'format = 2' <<<"$info" || echo "not format 2"
    grep -qx 'pkgbuild_sha256sum = [0-9a-f]\{64\}' <<<"$info" || echo "pkgbuild_sha256sum is not a SHA-256"
    grep -qx 'builddate = [0-9]\+' <<<"$info" || echo "builddate is not a time"
    grep -qx 'builddir = /build' <<<"$info" || echo "builddir is not /build"
    grep -v '^installed = [a-z0-9@._+-]\+-[^ -]\+-[^ -]\+-[a-z0-9_]\+$' <<<"$info" | grep '^installed' |
        sed 's/^/not name-version-release-architecture: /' || true
    for key in pkgname pkgver; do
        [ "$(grep "^$key = " <<<"$info")" = "$(grep "^$key = " <<<"$pkginfo")" ] || echo "$key is not .PKGINFO's"
    done
    [ "$(sed -n 's/^pkgarch = //p' <<<"$info")" = "$(sed -n 's/^arch = //p' <<<"$pkginfo")" ] || echo "pkgarch is not .PKGINFO's arch"
    grep -e "$root" -e "$scratch" -e /tmp/ <<<"$info" | sed 's/^/a path of the build: /' || true
}

check_pacman() {
    step "pacman packages, in roots of their own"
    local pkg arch target r
    for pkg in $(artefact pacman); do
        arch=$(pacman_arch "dist/$pkg")
        target=$(artefact_target "$pkg")
        r=$scratch/pacman-$arch
        pacman_root "$r" "$arch"
        pacman_in "$r" -U "dist/$pkg" >"$scratch/pacman-out" 2>&1 || fail "pacman -U $pkg fails: $(cat "$scratch/pacman-out")"
        cmp -s "$r/usr/bin/ten" "$(program_of "$target")" || fail "$pkg installs another program than the $target archive's"
        writes_line "$r/usr/bin/ten" 31300a
        page_renders "$r/usr/share/man/man1/ten.1.gz"
        cmp -s "$r/usr/share/licenses/ten/LICENSE" LICENSE || fail "$pkg does not install the licence"
        pacman_in "$r" -Qkk ten >"$scratch/pacman-out" 2>&1 || fail "pacman -Qkk ten is not clean: $(cat "$scratch/pacman-out")"
        buildinfo_faults "dist/$pkg" >"$scratch/buildinfo-faults"
        [ ! -s "$scratch/buildinfo-faults" ] || fail "$pkg's .BUILDINFO: $(xargs -d '\n' <"$scratch/buildinfo-faults")"
        echo "$pkg: installs the $target program, with -Qkk clean and every .BUILDINFO field: ok"
    done

    r=$scratch/pacman-$(uname -m)
    [ -d "$r" ] || fail "the release has no pacman package for this machine, $(uname -m)"
    spoil "$r/usr/share/licenses/ten/LICENSE"
    if pacman_in "$r" -Qkk ten >"$scratch/pacman-out" 2>&1; then fail "pacman -Qkk finds no changed file"; fi
    grep -q "SHA256 checksum mismatch" "$scratch/pacman-out" || fail "pacman -Qkk: $(cat "$scratch/pacman-out")"
    put_back "$r/usr/share/licenses/ten/LICENSE"
    need newer_release
    pkg=$(artefact pacman "" "$newer_root/build/dist/artefacts.tsv")
    pacman_in "$r" -U "$newer_root/dist/$pkg" >"$scratch/pacman-out" 2>&1 || fail "pacman -U $pkg fails: $(cat "$scratch/pacman-out")"
    [ "$(pacman_in "$r" -Q ten)" = "ten $newer_version-$revision" ] || fail "pacman -U did not upgrade to $newer_version"
    pacman_in "$r" -Qkk ten >/dev/null 2>&1 || fail "pacman -Qkk ten is not clean after the upgrade"
    pacman_in "$r" -R ten >/dev/null || fail "pacman -R ten fails"
    [ -z "$(pacman_leftovers "$r")" ] || fail "pacman -R ten leaves $(pacman_leftovers "$r")"
    echo "pacman: a changed file is found, $newer_version upgrades, and removal leaves nothing: ok"
}

# The README's pacman.conf stanza, for the repository at $1.
pacman_stanza() {
    sed -n '/^```ini$/,/^```$/p' "$root/README.md" | grep -v '^```' | grep -A2 '^\[ten\]$' | sed "s|REPO|$1|"
}

# pacman_user ROOT [KEY]: a root that has added the repository as the README
# says, having trusted KEY (the release's key where none is given, or
# "none").
pacman_user() {
    local r=$1 key=${2:-$signing_key}
    pacman_root "$r" "$(uname -m)" "$(pacman_stanza "$release_url")"
    grep -q '^SigLevel = Required$' "$r/pacman.conf" || fail "the README's pacman.conf stanza does not require signatures"
    pacman-key --gpgdir "$r/gnupg" --init >/dev/null 2>&1 || fail "pacman-key --init fails"
    [ "$key" = none ] && return
    curl -fsSLo "$r/ten.asc" "$release_url/ten.asc"
    gpg --show-keys --with-colons "$r/ten.asc" | grep -q "^fpr:::::::::$key:" || fail "ten.asc does not hold $key"
    pacman-key --gpgdir "$r/gnupg" --add "$r/ten.asc" >/dev/null 2>&1 || fail "pacman-key --add ten.asc fails"
    pacman-key --gpgdir "$r/gnupg" --lsign-key "$key" >/dev/null 2>&1 || fail "pacman-key --lsign-key fails"
}

check_pacman_repository() {
    step "pacman, from the repository, added as the README says"
    local r=$scratch/pacman-user
    pacman_user "$r"
    pacman_in "$r" -Syu ten >"$scratch/pacman-out" 2>&1 || fail "pacman -Syu ten fails: $(cat "$scratch/pacman-out")"
    [ "$("$r/usr/bin/ten")" = 10 ] || fail "the ten that pacman installed does not write the line"
    [ "$(pacman_in "$r" -Q ten)" = "ten $version-$revision" ] || fail "pacman did not install $version"
    # Every architecture's database names the release's package, which
    # pacman fetches and checks; -yy, as the other database may be as new.
    local pkg arch
    for pkg in $(artefact pacman); do
        arch=$(pacman_arch "dist/$pkg")
        [ "$arch" != "$(uname -m)" ] || continue
        sed -i "s/^Architecture = .*/Architecture = $arch/" "$r/pacman.conf"
        pacman_in "$r" -Syyw ten >/dev/null 2>&1 || fail "pacman cannot fetch ten for $arch"
        cmp -s "$r/cache/$pkg" "dist/$pkg" || fail "pacman gives another ten for $arch than the release's $pkg"
    done
    sed -i "s/^Architecture = .*/Architecture = $(uname -m)/" "$r/pacman.conf"
    pacman_in "$r" -Syy >/dev/null 2>&1 || fail "pacman cannot read this machine's database again"
    # A key that nobody trusted: the database's signature is refused.
    pacman_user "$scratch/pacman-untrusting" none
    if pacman_in "$scratch/pacman-untrusting" -Sy ten >"$scratch/pacman-out" 2>&1; then
        fail "pacman installs from a repository signed by a key that it was not told to trust"
    fi
    grep -q 'key ".*" is unknown' "$scratch/pacman-out" ||
        fail "pacman refuses the repository, but not for its unknown key: $(cat "$scratch/pacman-out")"
    # pacman -U from a release's files, as the README says, with Arch's
    # default SigLevel: the .sig beside the package is fetched and checked.
    local u=$scratch/pacman-u mine=""
    pacman_user "$u"
    sed -i 's/^Architecture = .*/&\nSigLevel = Required DatabaseOptional/' "$u/pacman.conf"
    for pkg in $(artefact pacman); do
        [ "$(pacman_arch "dist/$pkg")" != "$(uname -m)" ] || mine=$pkg
    done
    pacman_in "$u" -U "$release_url/releases/$version/$mine" >"$scratch/pacman-out" 2>&1 ||
        fail "pacman -U $release_url/releases/$version/$mine fails: $(cat "$scratch/pacman-out")"
    [ "$(pacman_in "$u" -Q ten)" = "ten $version-$revision" ] || fail "pacman -U did not install $version"
    echo "pacman: installs $version, gives each architecture's package, refuses an unknown key, and -U from releases/$version/ checks its .sig: ok"
}

check_pacman_repository_upgrade() {
    local r=$scratch/pacman-user db pkg
    db=$scratch/repo/public/arch/$(uname -m)/ten.db
    pacman_in "$r" -Syu >"$scratch/pacman-out" 2>&1 || fail "pacman -Syu fails: $(cat "$scratch/pacman-out")"
    [ "$(pacman_in "$r" -Q ten)" = "ten $newer_version-$revision" ] || fail "pacman -Syu did not upgrade to $newer_version"
    # A changed database: its signature no longer holds.
    spoil "$db"
    if pacman_in "$r" -Syy >"$scratch/pacman-out" 2>&1; then fail "pacman takes a changed database"; fi
    grep -q "signature .* is invalid" "$scratch/pacman-out" || fail "pacman refuses a changed database, but not for its signature: $(cat "$scratch/pacman-out")"
    put_back "$db"
    # A changed package: the signature that the database gives no longer holds.
    pkg=$(dirname "$db")/$(artefact pacman "" "$newer_root/build/dist/artefacts.tsv")
    spoil "$pkg"
    rm -rf "$r/cache" && mkdir "$r/cache"
    if pacman_in "$r" -Syy ten >"$scratch/pacman-out" 2>&1; then fail "pacman installs a changed package"; fi
    # pacman 6 (Debian 12's) and 7 (Debian 13's) word it differently.
    grep -Eq 'invalid or corrupted package \(PGP signature\)|signature from ".*" is invalid' "$scratch/pacman-out" ||
        fail "pacman refuses a changed package, but not for its signature: $(cat "$scratch/pacman-out")"
    put_back "$pkg"
    echo "pacman: upgrades to $newer_version, and refuses a changed database and a changed package: ok"
}
