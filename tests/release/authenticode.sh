# Authenticode, with a throwaway CA and code-signing certificate whose key
# has a passphrase: the release of the Windows targets, signed, made twice
# (the passphrase once from the environment, once from a file) gives the
# same bytes; osslsigncode verifies every program and MSI against the CA and
# rejects one with a byte changed; the signed program runs and the signed
# MSI installs under wine; and with its signature removed, each program is
# the unsigned release's.

# Makes the CA and the certificate in $scratch/authenticode, dated in the
# past: a signature made at SOURCE_DATE_EPOCH must fall in their validity.
make_code_signing_certificate() {
    local d=$scratch/authenticode
    [ ! -f "$d/sign.pem" ] || return 0
    mkdir -p "$d"
    (
        cd "$d"
        printf 'ten test passphrase' >passphrase
        faketime '2001-01-01 00:00:00' openssl req -x509 -newkey rsa:2048 -nodes -days 36500 \
            -subj '/CN=ten test CA' -keyout ca.key -out ca.pem \
            -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign' 2>/dev/null
        faketime '2001-01-01 00:00:00' openssl req -newkey rsa:2048 -subj '/CN=ten test code signing' \
            -passout file:passphrase -keyout sign.key -out sign.csr 2>/dev/null
        printf 'keyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >sign.ext
        faketime '2001-01-01 00:00:00' openssl x509 -req -in sign.csr -CA ca.pem -CAkey ca.key \
            -CAcreateserial -days 36500 -extfile sign.ext -out sign.pem 2>/dev/null
    )
}

check_authenticode() {
    step "Authenticode signatures, with a throwaway certificate"
    local d=$scratch/authenticode signed=$scratch/signed again=$scratch/signed-again f changed zip top at
    need signed_release
    # Again, with the passphrases from files rather than the environment.
    git clone --quiet "$root" "$again"
    (cd "$again" && scripts/release "${signed_options[@]}" --authenticode-password-file="$d/passphrase" \
        --attestation-password-file="$scratch/attestation/passphrase" >/dev/null)
    same_release "$signed/dist/SHA256SUMS" "$again/dist/SHA256SUMS" "signing again with the same key"
    rm -rf "$again"

    local files=("$signed"/dist/*.msi)
    for zip in "$signed"/dist/ten-"$version"-*-windows.zip; do
        top=$(basename "$zip" .zip)
        unzip -q -o "$zip" -d "$scratch/signed-zip"
        unzip -q -o "dist/$top.zip" -d "$scratch/unsigned-zip"
        f=$scratch/signed-zip/$top/ten.exe
        files+=("$f")
        writes_line "$f" 31300d0a
        rm -f "$scratch/removed.exe"
        osslsigncode remove-signature -in "$f" -out "$scratch/removed.exe" >/dev/null
        cmp -s "$scratch/removed.exe" "$scratch/unsigned-zip/$top/ten.exe" ||
            fail "$zip: its program without the signature is not the unsigned release's"
        cmp -s <(unzip -p "$signed/dist/$(artefact wheel "${top#ten-"$version"-}" "$signed/build/dist/artefacts.tsv")" \
            '*.data/scripts/ten.exe') "$f" || fail "the ${top#ten-"$version"-} wheel does not hold the signed program"
    done
    for f in "${files[@]}"; do
        osslsigncode verify -CAfile "$d/ca.pem" -in "$f" >/dev/null || fail "$f: the signature does not verify"
        changed=$scratch/changed-${f##*/}
        cp "$f" "$changed"
        # A byte that the signature covers: in a program, its code; in an
        # MSI, whose unused sectors it does not cover, a text of its tables.
        at=$(($(stat -c %s "$f") / 3))
        [[ $f != *.msi ]] || at=$(grep -obUa 'the ten authors' "$f" | head -1 | cut -d: -f1)
        change_byte "$changed" "$at"
        if osslsigncode verify -CAfile "$d/ca.pem" -in "$changed" >/dev/null 2>&1; then
            fail "$f: the signature verifies with a byte changed"
        fi
        echo "$f: signed: ok"
    done
    # What the MSI installs is the signed program.
    local dir="$scratch/msi-prefix/drive_c/Program Files/ten" before
    before=$(system_path)
    msi_install "$signed/dist/ten-$version-x86_64.msi" "$dir" 64 "$version" "$scratch/signed-zip/ten-$version-x86_64-windows/ten.exe"
    msi_uninstall "$signed/dist/ten-$version-x86_64.msi" "$dir" 64 "$before"
    echo "the signed MSI installs and uninstalls: ok"
}
