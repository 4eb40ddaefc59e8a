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

# docs/releasing.md's commands that make the signing key and print its
# fingerprint, as written, twice on one day, as a rotation after a
# compromise may: in a keyring of their own that asks no passphrase, and
# under script(1), since gpg asks on the terminal.
check_key_commands() {
    local home=$scratch/gnupg-docs commands made newest i
    commands=$(sed -n '/^### Making the signing key$/,/^```$/{/^```sh$/,/^```$/p}' "$root/docs/releasing.md" | grep -v '^```')
    [ "$(wc -l <<<"$commands")" = 3 ] || fail "docs/releasing.md's commands that make the key are not the three lines expected: $commands"
    mkdir -m 700 "$home"
    printf 'pinentry-mode loopback\npassphrase \n' >"$home/gpg.conf"
    for i in 1 2; do
        GNUPGHOME=$home script -qec "$(head -1 <<<"$commands")" "$home/typescript" </dev/null >"$scratch/key-commands.log" 2>&1 ||
            fail "docs/releasing.md's command that makes the key fails, the $i time: $(tail -3 "$scratch/key-commands.log")"
        sleep 1.1 # so that the second is the newer by its creation, which gpg keeps in seconds
    done
    made=$(GNUPGHOME=$home gpg --list-keys --with-colons | grep -c '^pub:')
    newest=$(GNUPGHOME=$home gpg --list-keys --with-colons | awk -F: '/^fpr:/ { fpr = $10 } END { print fpr }')
    [ "$made" = 2 ] || fail "docs/releasing.md's command, run twice, made $made keys"
    [ "$(GNUPGHOME=$home bash -c "$(tail -2 <<<"$commands")")" = "$newest" ] ||
        fail "docs/releasing.md's command does not print the newest key's fingerprint, $newest"
    GNUPGHOME=$home gpgconf --kill gpg-agent 2>/dev/null || true
    echo "docs/releasing.md's key commands, twice in a day: two keys, and the newest's fingerprint: ok"
}

check_signatures() {
    step "signatures"
    check_key_commands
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
