# The OpenPGP signatures, made with a throwaway key: exactly SHA256SUMS.asc
# and the source tarball's, each verified by gpgv and by sqv against the
# exported key, and each rejected for a file with one byte changed.

# new_key HOME UID [GPG-OPTION...]: makes a signing key without a
# passphrase in a new GNUPGHOME, and prints its fingerprint.
new_key() {
    local home=$1 uid=$2
    shift 2
    mkdir -m 700 "$home"
    GNUPGHOME=$home gpg --batch --quiet --passphrase '' "$@" --quick-gen-key "$uid" ed25519 sign never 2>/dev/null
    GNUPGHOME=$home gpg --list-keys --with-colons | awk -F: '/^fpr:/ { print $10; exit }'
}

# Makes the key in a GNUPGHOME of its own and sets signing_key to its
# fingerprint; stop_signing_key ends its agent.
make_signing_key() {
    # Made at a time before the commit, so that the RPMs are signed at
    # SOURCE_DATE_EPOCH (a younger key signs at its own creation).
    signing_key=$(new_key "$scratch/gnupg" 'ten release test <release-test@ten.invalid>' \
        --faked-system-time 20200101T000000)
    export GNUPGHOME=$scratch/gnupg
    gpg --export "$signing_key" >"$scratch/key.gpg"
    gpg --armor --export "$signing_key" >"$scratch/key.asc"
}

stop_signing_key() {
    [ -z "${GNUPGHOME:-}" ] || gpgconf --kill gpg-agent 2>/dev/null || true
}

check_signatures() {
    step "signatures"
    local signed=(SHA256SUMS "ten-$version.tar.gz") f changed
    [ "$(cd dist && ls ./*.asc | sort)" = "$(printf './%s.asc\n' "${signed[@]}" | sort)" ] ||
        fail "dist/ holds other signatures than those of ${signed[*]}: $(cd dist && ls ./*.asc)"
    for f in "${signed[@]}"; do
        gpgv --quiet --keyring "$scratch/key.gpg" "dist/$f.asc" "dist/$f" 2>/dev/null ||
            fail "gpgv rejects dist/$f.asc"
        sqv --keyring "$scratch/key.asc" "dist/$f.asc" "dist/$f" >/dev/null || fail "sqv rejects dist/$f.asc"
        changed=$scratch/changed-$f
        cp "dist/$f" "$changed"
        change_byte "$changed" 10
        ! gpgv --quiet --keyring "$scratch/key.gpg" "dist/$f.asc" "$changed" 2>/dev/null ||
            fail "gpgv accepts dist/$f.asc for a changed $f"
        ! sqv --keyring "$scratch/key.asc" "dist/$f.asc" "$changed" >/dev/null 2>&1 ||
            fail "sqv accepts dist/$f.asc for a changed $f"
        echo "dist/$f.asc: ok"
    done
}
