# The signed apt, RPM and pacman repository, used as the README tells users
# to: served on 127.0.0.1, it installs the release with apt in a clean
# Debian 12 chroot, and with dnf, zypper and pacman in roots of their own
# (pacman's in tests/release/pacman.sh); after the higher
# version made in a scratch clone is added, each upgrades to it; each
# rejects a changed package and changed signed metadata, and dnf an
# unsigned package. For every architecture, the repository gives back the
# release's own package. piuparts installs, removes and purges the .deb as
# Debian's QA does.

# Serves $scratch/repo/public on $repo_port (chosen before the release, which
# writes the address into ten.sources and ten.repo) until stop_repository.
serve_repository() {
    python3 -m http.server --bind 127.0.0.1 "$repo_port" --directory "$scratch/repo/public" \
        >"$scratch/http.log" 2>&1 &
    repo_server=$!
    local i
    for i in $(seq 50); do
        curl -fsS -o /dev/null "http://127.0.0.1:$repo_port/ten.asc" 2>/dev/null && return
        sleep 0.1
    done
    fail "the repository's server did not start: $(cat "$scratch/http.log")"
}

stop_repository() {
    # Reaped, so that no later `wait -n` takes the server's death for a
    # job of its own; and once: a PID killed before may be another
    # process's by now.
    [ -z "${repo_server:-}" ] || kill "$repo_server" 2>/dev/null || true
    [ -z "${repo_server:-}" ] || wait "$repo_server" 2>/dev/null || true
    repo_server=""
    # dnf leaves a gpg-agent behind for each repository cache it made.
    local pid
    for pid in $(pgrep -f -- "gpg-agent --homedir $scratch" || true); do
        kill "$pid" 2>/dev/null || true
    done
}

# The Debian mirror that this machine's apt sources name first.
debian_mirror() {
    local mirror
    mirror=$(cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs: *//p' | head -1 || true)
    [ -n "$mirror" ] || mirror=$(sed -n 's/^deb  *\(http[^ ]*\) .*/\1/p' /etc/apt/sources.list 2>/dev/null | head -1 || true)
    [ -n "$mirror" ] || fail "this machine has no apt mirror"
    echo "$mirror"
}

# A clean Debian 12, made once by mmdebstrap from this machine's mirror,
# whatever Debian this machine runs, as a tarball for piuparts and a chroot
# for apt.
debian_base() {
    [ -f "$scratch/debian.tar.gz" ] && return
    mmdebstrap --quiet --variant=minbase bookworm "$scratch/debian.tar.gz" "deb $(debian_mirror) bookworm main"
}

in_chroot() { chroot "$scratch/chroot" "$@"; }

# Changes a byte in the middle of a file; put_back restores every file so changed.
spoil() {
    cp -p "$1" "$1.good"
    change_byte "$1" $(($(stat -c %s "$1") / 2))
}
put_back() { mv "$1.good" "$1"; }

check_apt() {
    step "apt, in a clean Debian 12 chroot"
    local arch deb
    rm -rf "$scratch/chroot" && mkdir "$scratch/chroot"
    tar -xzf "$scratch/debian.tar.gz" -C "$scratch/chroot"
    # Only the repository under test, so that apt's answers are its own.
    rm -f "$scratch/chroot"/etc/apt/sources.list "$scratch/chroot"/etc/apt/sources.list.d/*
    # As the README says.
    cp "$scratch/repo/public/ten.gpg" "$scratch/chroot/usr/share/keyrings/ten.gpg"
    cp "$scratch/repo/public/ten.sources" "$scratch/chroot/etc/apt/sources.list.d/ten.sources"
    in_chroot apt-get update -q --error-on=any >/dev/null || fail "apt-get update fails on the repository"
    in_chroot apt-get install -y -q ten >/dev/null || fail "apt-get install ten fails"
    [ "$(in_chroot ten)" = 10 ] || fail "the ten that apt installed does not write the line"
    [ "$(in_chroot dpkg-query -W -f='${Version}' ten)" = "$version-$revision" ] || fail "apt did not install $version"

    # Every architecture's package is the release's.
    for deb in $(artefact deb); do
        arch=$(dpkg-deb --field "dist/$deb" Architecture)
        [ "$arch" = "$(in_chroot dpkg --print-architecture)" ] || in_chroot dpkg --add-architecture "$arch"
    done
    in_chroot apt-get update -q --error-on=any >/dev/null || fail "apt-get update fails for every architecture"
    for deb in $(artefact deb); do
        arch=$(dpkg-deb --field "dist/$deb" Architecture)
        in_chroot sh -c "cd /tmp && apt-get download -q ten:$arch" >/dev/null || fail "apt cannot fetch ten:$arch"
        cmp -s "$scratch/chroot/tmp/$deb" "dist/$deb" || fail "apt gives another ten:$arch than the release's $deb"
    done
    echo "apt: installs $version, and gives each architecture's package: ok"
}

check_apt_upgrade() {
    local deb
    deb=$scratch/repo/public/deb/pool/main/t/ten/$(package_of deb "$(dpkg --print-architecture)" "$newer_root/build/dist/artefacts.tsv")
    in_chroot apt-get update -q --error-on=any >/dev/null || fail "apt-get update fails after $newer_version was added"
    in_chroot apt-get upgrade -y -q >/dev/null || fail "apt-get upgrade fails"
    [ "$(in_chroot dpkg-query -W -f='${Version}' ten)" = "$newer_version-$revision" ] ||
        fail "apt-get upgrade did not upgrade to $newer_version"

    # A changed package: its hash no longer matches the signed index.
    in_chroot apt-get clean
    spoil "$deb"
    if in_chroot apt-get install -y -q --reinstall ten >"$scratch/apt-out" 2>&1; then
        fail "apt installs a changed .deb"
    fi
    grep -q "Hash Sum mismatch" "$scratch/apt-out" || fail "apt refuses a changed .deb, but not for its hash: $(cat "$scratch/apt-out")"
    put_back "$deb"
    # A changed InRelease: its signature no longer holds. With the lists
    # cached that is only a warning, unless --error-on=any.
    local inrelease=$scratch/repo/public/deb/dists/stable/InRelease
    cp -p "$inrelease" "$inrelease.good"
    sed -i 's/^Label: ten$/Label: tea/' "$inrelease"
    # Later than the good one, as a server answers If-Modified-Since by the
    # second: a change within the same second would be "not modified".
    touch -d "@$(($(stat -c %Y "$inrelease.good") + 2))" "$inrelease"
    ! cmp -s "$inrelease" "$inrelease.good" || fail "the test did not change InRelease"
    if in_chroot apt-get update -q --error-on=any >"$scratch/apt-out" 2>&1; then
        fail "apt-get update takes a changed InRelease: $(cat "$scratch/apt-out")"
    fi
    put_back "$inrelease"
    echo "apt: upgrades to $newer_version, and rejects a changed .deb and a changed InRelease: ok"
}

# dnf as a user runs it, with ten.repo (or another .repo file, given as
# REPO=FILE), in a root of its own: user_repo_dnf ROOT ARGS...
user_repo_dnf() {
    local installroot=$1
    shift
    mkdir -p "$installroot/repos"
    cp "${REPO:-$scratch/repo/public/ten.repo}" "$installroot/repos/ten.repo"
    dnf -y -q --installroot="$installroot" --releasever=1 --setopt=reposdir="$installroot/repos" \
        --setopt=keepcache=0 "$@"
}

check_dnf() {
    step "dnf and zypper, in roots of their own"
    local r=$scratch/dnf arch rpm
    user_repo_dnf "$r" install ten >/dev/null || fail "dnf install ten fails"
    [ "$("$r/usr/bin/ten")" = 10 ] || fail "the ten that dnf installed does not write the line"
    for rpm in $(artefact rpm); do
        arch=$(rpm -qp --qf '%{ARCH}' "dist/$rpm")
        rm -rf "$scratch/dnf-$arch"
        user_repo_dnf "$scratch/dnf-$arch" --forcearch="$arch" install --downloadonly \
            --destdir="$scratch/dnf-$arch/got" ten >/dev/null || fail "dnf cannot fetch ten for $arch"
        cmp -s "$scratch/dnf-$arch/got/$rpm" "dist/$rpm" || fail "dnf gives another ten for $arch than the release's $rpm"
    done

    r=$scratch/zypper
    mkdir -p "$r"
    zypper --quiet --non-interactive --root "$r" addrepo "$scratch/repo/public/ten.repo" >/dev/null
    zypper --quiet --non-interactive --root "$r" --gpg-auto-import-keys refresh >/dev/null ||
        fail "zypper refresh fails on the repository"
    zypper --quiet --non-interactive --root "$r" install ten >/dev/null || fail "zypper install ten fails"
    [ "$("$r/usr/bin/ten")" = 10 ] || fail "the ten that zypper installed does not write the line"
    echo "dnf and zypper install $version, and dnf gives each architecture's package: ok"
}

check_dnf_upgrade() {
    local r=$scratch/dnf rpm repomd=$scratch/repo/public/rpm/repodata/repomd.xml
    rpm=$scratch/repo/public/rpm/$(package_of rpm amd64 "$newer_root/build/dist/artefacts.tsv")
    # As users run them, once the metadata that ten.repo lets them keep
    # (metadata_expire=6h; zypper's autorefresh, after its 10 minutes) is old.
    # NO_FAKE_STAT: the cache's own times stay real, as Debian 13's
    # libfaketime would move them on too, and keep the metadata fresh.
    NO_FAKE_STAT=1 faketime -f +7h dnf -y -q --installroot="$r" --releasever=1 --setopt=reposdir="$r/repos" \
        --setopt=keepcache=0 upgrade >/dev/null || fail "dnf upgrade fails"
    [ "$(rpm --root "$r" -q --qf '%{VERSION}' ten)" = "$newer_version" ] ||
        fail "a plain dnf upgrade, 7 hours on, did not upgrade to $newer_version"
    NO_FAKE_STAT=1 faketime -f +1h zypper --quiet --non-interactive --root "$scratch/zypper" update >/dev/null ||
        fail "zypper update fails"
    [ "$(rpm --root "$scratch/zypper" -q --qf '%{VERSION}' ten)" = "$newer_version" ] ||
        fail "a plain zypper update did not upgrade to $newer_version"

    # A changed package, and changed signed metadata, in a fresh root each.
    spoil "$rpm"
    if user_repo_dnf "$scratch/dnf-spoilt" install ten >/dev/null 2>&1; then fail "dnf installs a changed RPM"; fi
    if zypper --quiet --non-interactive --root "$scratch/zypper" install --force ten >/dev/null 2>&1; then
        fail "zypper installs a changed RPM"
    fi
    put_back "$rpm"
    cp -p "$repomd" "$repomd.good"
    sed -i 's|<revision>\([0-9]*\)</revision>|<revision>\11</revision>|' "$repomd"
    ! cmp -s "$repomd" "$repomd.good" || fail "the test did not change repomd.xml"
    if user_repo_dnf "$scratch/dnf-repomd" install ten >/dev/null 2>&1; then fail "dnf takes a changed repomd.xml"; fi
    if zypper --quiet --non-interactive --root "$scratch/zypper" --gpg-auto-import-keys refresh --force >/dev/null 2>&1; then
        fail "zypper takes a changed repomd.xml"
    fi
    put_back "$repomd"

    # An unsigned package, in a repository whose metadata is signed.
    local unsigned=$scratch/repo/public/unsigned
    mkdir -p "$unsigned"
    cp "dist/$(package_of rpm amd64)" "$unsigned/"
    rpmsign --delsign "$unsigned/$(package_of rpm amd64)" >/dev/null
    createrepo_c --quiet "$unsigned"
    gpg --batch --yes --armor --detach-sign --output "$unsigned/repodata/repomd.xml.asc" "$unsigned/repodata/repomd.xml"
    sed "s|/rpm$|/unsigned|" "$scratch/repo/public/ten.repo" >"$scratch/unsigned.repo"
    if REPO=$scratch/unsigned.repo user_repo_dnf "$scratch/dnf-unsigned" install ten >"$scratch/dnf-out" 2>&1; then
        fail "dnf installs an unsigned RPM from a repository that checks signatures"
    fi
    rm -rf "$unsigned"
    echo "dnf and zypper upgrade to $newer_version, and reject a changed RPM and repomd.xml; dnf an unsigned RPM: ok"
}

check_piuparts() {
    step "piuparts, as Debian's QA runs it"
    local deb
    deb=dist/$(package_of deb "$(dpkg --print-architecture)")
    local mirror
    mirror=$(debian_mirror)
    piuparts --basetgz "$scratch/debian.tar.gz" --distribution bookworm --mirror "$mirror main" \
        --install-remove-install --pedantic-purge-test "$deb" >"$scratch/piuparts.log" 2>&1 || {
        tail -40 "$scratch/piuparts.log"
        fail "piuparts fails $deb"
    }
    grep -q "PASS: All tests." "$scratch/piuparts.log" || fail "piuparts did not pass $deb"
    echo "piuparts: $deb: ok"
}

# Every address that a user or a package manager is given answers 200:
# those of ten.sources and ten.repo, and of the manifests of each release.
check_addresses() {
    local url v base
    base=$(sed -n 's|^baseurl=\(.*\)/rpm$|\1|p' "$scratch/repo/public/ten.repo")
    {
        sed -n 's|^URIs: \(.*\)|\1/dists/stable/InRelease|p' "$scratch/repo/public/ten.sources"
        sed -n 's|^baseurl=\(.*\)|\1/repodata/repomd.xml|p; s|^gpgkey=||p' "$scratch/repo/public/ten.repo"
        for v in $(ls "$scratch/repo/public/releases" | grep -v LATEST); do
            grep -ho 'https\?://[^"'"'"' ]*' "$scratch/repo/public/releases/$v"/ten.json "$scratch/repo/public/releases/$v"/*.yaml |
                sed "s/\\\$version/$v/g"
        done
    } | sort -u >"$scratch/addresses"
    [ "$(grep -c "^$base/releases/" "$scratch/addresses")" -ge 4 ] || fail "the manifests name no release files: $(cat "$scratch/addresses")"
    while read -r url; do
        curl -fsS -o /dev/null "$url" || fail "$url, which a user or a manifest is given, does not answer"
    done <"$scratch/addresses"
    echo "every address in ten.sources, ten.repo and the manifests answers: $(wc -l <"$scratch/addresses") ok"
    # What is served is only what clients fetch: the tooling's mark, lock,
    # notes and staging are beside public/, not in it.
    local hidden
    hidden=$(cd "$scratch/repo/public" && find . -name '.*' ! -name .)
    [ -z "$hidden" ] || fail "the served tree holds what only the tooling reads: $hidden"
    [ -f "$scratch/repo/.ten-repository" ] && [ -f "$scratch/repo/.ten-repository.lock" ] ||
        fail "the repository's own files are not beside public/"
    [ "$(curl -s -o "$scratch/served" -w '%{http_code}' "$release_url/../.ten-repository")" = 404 ] ||
        fail "the server gives the repository's mark"
    echo "the served tree holds only what clients fetch: ok"
}

# A new signing key, as docs/releasing.md rotates it: announced beside the
# old one first, then signing a release. apt, dnf, zypper and pacman, each
# having trusted the old key only, upgrade to the new key's release with
# the README's steps, and zypper and pacman refuse it before them; new
# roots of dnf and zypper install the old key's packages and the new
# key's.
check_key_rotation() {
    step "a new signing key, rotated as docs/releasing.md says"
    local next third=$scratch/third third_version r=$scratch/dnf-rotated
    gpg --batch --quiet --passphrase '' --faked-system-time 20210101T000000 \
        --quick-gen-key 'ten release test, next <release-next@ten.invalid>' ed25519 sign never 2>/dev/null
    next=$(gpg --list-keys --with-colons release-next@ten.invalid | awk -F: '/^fpr:/ { print $10; exit }')
    next_key=$next
    scripts/repository --repository "$scratch/repo" --signing-key "$signing_key" --next-signing-key "$next" >/dev/null
    [ "$(gpg --show-keys --with-colons "$scratch/repo/public/ten.gpg" | grep -c '^pub:')" = 2 ] || fail "ten.gpg does not hold the next key"
    cp "$scratch/repo/public/ten.gpg" "$scratch/chroot/usr/share/keyrings/ten.gpg"

    rm -rf "$third" && git clone --quiet "$newer_root" "$third"
    third_version=${newer_version%.*}.$((${newer_version##*.} + 1))
    bump_version "$third" "$newer_version" "$third_version"
    (cd "$third" && scripts/release --targets=musl --release-url="$release_url" --signing-key="$next" \
        --repository="$scratch/repo" >/dev/null)
    [ "$(gpg --show-keys --with-colons "$scratch/repo/public/ten.asc" | grep -c '^pub:')" = 2 ] || fail "ten.asc lost a key that signed packages"

    in_chroot apt-get update -q --error-on=any >/dev/null || fail "apt-get update fails after the new key signed"
    in_chroot apt-get upgrade -y -q >/dev/null || fail "apt-get upgrade fails after the new key signed"
    [ "$(in_chroot dpkg-query -W -f='${Version}' ten)" = "$third_version-$revision" ] || fail "apt did not upgrade to $third_version"
    in_chroot apt-get install -y -q --allow-downgrades "ten=$version-$revision" >/dev/null || fail "apt cannot install $version after the rotation"
    user_repo_dnf "$r" install "ten-$version" >/dev/null || fail "dnf cannot install the old key's ten-$version"
    user_repo_dnf "$r" upgrade >/dev/null || fail "dnf cannot upgrade to the new key's ten-$third_version"
    [ "$(rpm --root "$r" -q --qf '%{VERSION}' ten)" = "$third_version" ] || fail "dnf did not upgrade to $third_version"
    mkdir -p "$scratch/zypper-rotated"
    zypper --quiet --non-interactive --root "$scratch/zypper-rotated" addrepo "$scratch/repo/public/ten.repo" >/dev/null
    zypper --quiet --non-interactive --root "$scratch/zypper-rotated" --gpg-auto-import-keys install "ten-$version" >/dev/null &&
        zypper --quiet --non-interactive --root "$scratch/zypper-rotated" --gpg-auto-import-keys update >/dev/null ||
        fail "zypper cannot install the old key's package and update to the new key's"
    [ "$(rpm --root "$scratch/zypper-rotated" -q --qf '%{VERSION}' ten)" = "$third_version" ] || fail "zypper did not update to $third_version"
    echo "the old key's $version and the new key's $third_version install with apt, dnf and zypper: ok"

    # Users of the old key, as the README says when the key changes.
    local p=$scratch/pacman-user z=$scratch/zypper d=$scratch/dnf
    if pacman_in "$p" -Syu >"$scratch/pacman-out" 2>&1; then fail "pacman takes a database signed by a key it was not told of"; fi
    curl -fsSLo "$p/ten.asc" "$release_url/ten.asc"
    pacman-key --gpgdir "$p/gnupg" --add "$p/ten.asc" >/dev/null 2>&1 &&
        pacman-key --gpgdir "$p/gnupg" --lsign-key "$next" >/dev/null 2>&1 || fail "pacman-key cannot take the new key"
    pacman_in "$p" -Syu >"$scratch/pacman-out" 2>&1 || fail "pacman -Syu fails with the new key trusted: $(cat "$scratch/pacman-out")"
    [ "$(pacman_in "$p" -Q ten)" = "ten $third_version-$revision" ] || fail "pacman did not upgrade to $third_version"
    if zypper --quiet --non-interactive --root "$z" refresh >/dev/null 2>&1; then
        fail "zypper takes a repomd.xml signed by a key it was not told of"
    fi
    rpm --root "$z" --import "$release_url/ten.asc" || fail "rpm --import ten.asc fails"
    zypper --quiet --non-interactive --root "$z" refresh >/dev/null &&
        zypper --quiet --non-interactive --root "$z" update >/dev/null || fail "zypper cannot update once the new key is imported"
    [ "$(rpm --root "$z" -q --qf '%{VERSION}' ten)" = "$third_version" ] || fail "zypper did not update to $third_version"
    # dnf asks to import the new key from ten.asc; -y answers.
    dnf -y -q --installroot="$d" --releasever=1 --setopt=reposdir="$d/repos" --setopt=keepcache=0 --refresh upgrade \
        >"$scratch/dnf-out" 2>&1 </dev/null || fail "dnf --refresh upgrade fails after the rotation: $(cat "$scratch/dnf-out")"
    [ "$(rpm --root "$d" -q --qf '%{VERSION}' ten)" = "$third_version" ] || fail "dnf did not upgrade to $third_version"
    echo "apt, dnf, zypper and pacman, having trusted the old key, upgrade to $third_version with the README's steps: ok"
}

# A Release that nobody signs again expires: apt refuses it once its
# Valid-Until has passed, and takes it again once it is signed anew. On a
# repository of its own, of a release dated 2020 and added then, which apt
# reads as a file: URI.
check_valid_until() {
    step "Valid-Until: an old Release is refused, one signed again is taken"
    local copy=$scratch/chroot/srv/repo old=$scratch/old-release then=1600000000
    rm -rf "$copy" "$old" && mkdir -p "$scratch/chroot/srv"
    git clone --quiet "$root" "$old"
    (cd "$old" && SOURCE_DATE_EPOCH=$then scripts/release --targets=musl --signing-key="$signing_key" \
        >/dev/null)
    scripts/repository --repository "$copy" --signing-key "$signing_key" --dist "$old/dist" --time $then >/dev/null
    sed 's|^URIs: .*|URIs: file:/srv/repo/public/deb|' "$scratch/repo/public/ten.sources" >"$scratch/chroot/etc/apt/sources.list.d/ten.sources"
    cp "$copy/public/ten.gpg" "$scratch/chroot/usr/share/keyrings/ten.gpg"
    if in_chroot apt-get update -q --error-on=any >"$scratch/apt-out" 2>&1; then
        fail "apt takes a Release signed in 2020, past its Valid-Until"
    fi
    grep -q "is expired" "$scratch/apt-out" || fail "apt refuses the old Release, but not as expired: $(cat "$scratch/apt-out")"
    scripts/repository --repository "$copy" --signing-key "$signing_key" >/dev/null
    in_chroot apt-get update -q --error-on=any >"$scratch/apt-out" 2>&1 ||
        fail "apt refuses the Release signed again: $(cat "$scratch/apt-out")"
    echo "apt refuses an expired Release and takes it signed again: ok"
}

check_repository() {
    local f
    for f in deb/dists/stable/InRelease deb/dists/stable/Release.gpg rpm/repodata/repomd.xml.asc ten.gpg ten.asc ten.sources ten.repo \
        arch/x86_64/ten.db arch/x86_64/ten.db.sig arch/x86_64/ten.files arch/x86_64/ten.files.sig; do
        [ -s "$scratch/repo/public/$f" ] || fail "the repository has no $f"
    done
    debian_base
    serve_repository
    check_apt
    check_dnf
    check_pacman_repository
    need newer_release
    scripts/repository --repository "$scratch/repo" --signing-key "$signing_key" --release-url "$release_url" \
        --dist "$newer_root/dist" >/dev/null
    check_apt_upgrade
    check_dnf_upgrade
    check_pacman_repository_upgrade
    check_addresses
    check_key_rotation
    stop_repository
    check_valid_until
    check_piuparts
}
