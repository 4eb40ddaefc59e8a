# The SLSA provenance, made with a throwaway Ed25519 key whose passphrase
# is in a file: provenance.py holds the statement to its shapes and to the
# release; the release's own ten-verify-provenance.sh, run as the README
# says, calls it good, also when the statement is laid out anew and when
# only some files were downloaded, and Sigstore's verifier (@sigstore/verify,
# pinned in tests/release/node) verifies the bundle; and a table of
# tamperings, each of which both must reject.

# Makes the key in $scratch/attestation, with a passphrase, and a second
# key, an adversary's.
make_attestation_key() {
    local d=$scratch/attestation
    [ ! -f "$d/key.pem" ] || return 0
    mkdir -p "$d"
    printf 'ten attestation test' >"$d/passphrase"
    openssl genpkey -algorithm ed25519 -aes-256-cbc -pass "file:$d/passphrase" -out "$d/key.pem" 2>/dev/null
    openssl genpkey -algorithm ed25519 -out "$d/other.pem" 2>/dev/null
}

# sign_statement STATEMENT KEY ENVELOPE: what an adversary with KEY would
# publish: the statement, signed over its DSSE encoding.
sign_statement() {
    local type=application/vnd.in-toto+json pae=$scratch/pae
    printf 'DSSEv1 %s %s %s ' ${#type} "$type" "$(wc -c <"$1")" >"$pae"
    cat "$1" >>"$pae"
    openssl pkeyutl -sign -rawin -inkey "$2" -in "$pae" -out "$pae.sig"
    printf '{"payloadType":"%s","payload":"%s","signatures":[{"keyid":"%s","sig":"%s"}]}\n' "$type" \
        "$(openssl base64 -A -in "$1")" "$(jq -r '.signatures[0].keyid' "dist/ten-$version.intoto.jsonl")" \
        "$(openssl base64 -A -in "$pae.sig")" >"$3"
}

# The envelope's statement, decoded.
statement_of() { jq -r .payload "$1" | openssl base64 -d -A; }

# verified DIR: the README's command, in DIR, then Sigstore's verifier on
# a bundle of the same envelope.
verified() {
    jq -c '{mediaType: "application/vnd.dev.sigstore.bundle.v0.3+json",
        verificationMaterial: {publicKey: {hint: .signatures[0].keyid}, tlogEntries: []}, dsseEnvelope: .}' \
        "$1/ten-$version.intoto.jsonl" >"$scratch/provenance-bundle.json"
    (cd "$1" && sh ten-verify-provenance.sh ten-attestation.pub "ten-$version.intoto.jsonl") >"$scratch/provenance-out" 2>&1 &&
        node tests/release/node/verify-bundle.js "$scratch/provenance-bundle.json" "$1/ten-attestation.pub" >>"$scratch/provenance-out" 2>&1
}

# The README's cosign command, as written, with Debian 13's cosign, which
# Debian 12 lacks: fetched by apt-get download, with an apt configuration
# of the check's own that names only Debian 13's archive (apt checks its
# signature and the package's digest), and unpacked. It verifies an
# archive, and refuses a changed one and another key.
check_cosign() {
    local d=$scratch/cosign command archive bin
    rm -rf "$d" && mkdir -p "$d/lists/partial" "$d/cache/archives/partial" "$d/parts" "$d/run"
    touch "$d/status" "$d/main.conf"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $(debian_mirror) trixie main" >"$d/sources.list"
    printf 'Dir::Etc::main "%s/main.conf";\nDir::Etc::parts "%s/parts";\n' "$d" "$d" >"$d/apt.conf"
    apt_trixie() {
        APT_CONFIG=$d/apt.conf apt-get -q -o Dir::Etc::sourcelist="$d/sources.list" -o Dir::Etc::sourceparts=- \
            -o Dir::State="$d" -o Dir::State::Lists="$d/lists" -o Dir::Cache="$d/cache" -o Dir::State::status="$d/status" \
            -o APT::Sandbox::User=root "$@"
    }
    apt_trixie update >"$d/log" 2>&1 && (cd "$d" && apt_trixie download cosign) >>"$d/log" 2>&1 ||
        fail "cannot fetch Debian 13's cosign: $(tail -3 "$d/log")"
    dpkg-deb -x "$d"/cosign_*.deb "$d/root"
    bin=$d/root/usr/bin
    command=$(sed -n '/^```sh$/{n;/^cosign verify-blob-attestation/{N;p}}' "$root/README.md" | sed 's/\\$//' | tr -d '\n' |
        sed "s/1\.0\.0/$version/g")
    [ -n "$command" ] || fail "the README has no cosign command"
    # The file that it verifies is its last word, an archive of the release.
    archive=${command##* }
    artefact archive | grep -qxF "$archive" && [ -f "dist/$archive" ] ||
        fail "the README's cosign command names no archive of the release: $command"
    (cd dist && PATH=$bin:$PATH bash -c "$command") >"$d/out" 2>&1 ||
        fail "the README's cosign command does not verify $archive: $(tail -3 "$d/out")"
    grep -q "^Verified OK" "$d/out" || fail "cosign did not say Verified OK: $(cat "$d/out")"
    cp -r dist "$d/changed" && change_byte "$d/changed/$archive" 100
    if (cd "$d/changed" && PATH=$bin:$PATH bash -c "$command") >"$d/out" 2>&1; then
        fail "the README's cosign command verifies a changed $archive"
    fi
    openssl genpkey -algorithm ed25519 -out "$d/other.pem" 2>/dev/null &&
        openssl pkey -in "$d/other.pem" -pubout -out "$d/changed/ten-attestation.pub" && cp "dist/$archive" "$d/changed/"
    if (cd "$d/changed" && PATH=$bin:$PATH bash -c "$command") >"$d/out" 2>&1; then
        fail "the README's cosign command verifies with another key"
    fi
    echo "the README's cosign command, with Debian 13's cosign $(dpkg-deb -f "$d"/cosign_*.deb Version):" \
        "verifies $archive, and refuses a changed one and another key: ok"
}

check_provenance() {
    step "SLSA provenance"
    local copy=$scratch/provenance case
    /usr/bin/python3 tests/release/provenance.py dist || fail "the provenance does not hold"
    (cd dist && sh ten-verify-provenance.sh ten-attestation.pub "ten-$version.intoto.jsonl") ||
        fail "ten-verify-provenance.sh, as the README runs it, does not call the provenance good"
    node tests/release/node/verify-bundle.js "dist/ten-$version.sigstore.json" dist/ten-attestation.pub ||
        fail "Sigstore's verifier rejects the bundle"

    openssl pkey -in "$scratch/attestation/key.pem" -passin "file:$scratch/attestation/passphrase" \
        -out "$scratch/attestation/open.pem"
    check_cosign

    # The same statement laid out anew, as JSON tools write it, and signed
    # again with the key: the layout is no part of it.
    rm -rf "$copy" && cp -r dist "$copy"
    statement_of "dist/ten-$version.intoto.jsonl" | jq -c . >"$scratch/statement"
    sign_statement "$scratch/statement" "$scratch/attestation/open.pem" "$copy/ten-$version.intoto.jsonl"
    verified "$copy" || fail "the provenance checks reject the statement laid out by jq -c: $(cat "$scratch/provenance-out")"
    echo "the statement laid out by jq -c, signed again: accepted: ok"

    # A partial download: one archive, SHA256SUMS and the provenance's files.
    # What is here is checked, what is not is named, and a changed archive
    # is still found.
    local partial=$scratch/partial archive
    archive=$(artefact archive | head -1)
    rm -rf "$partial" && mkdir "$partial"
    cp "dist/$archive" dist/SHA256SUMS "dist/ten-$version.intoto.jsonl" dist/ten-attestation.pub \
        dist/ten-verify-provenance.sh "$partial/"
    (cd "$partial" && sh ten-verify-provenance.sh ten-attestation.pub "ten-$version.intoto.jsonl") \
        >"$scratch/provenance-out" 2>&1 || fail "the provenance check rejects a partial download: $(cat "$scratch/provenance-out")"
    grep -q "^provenance: not here, so not checked: .*ten-$version.tar.gz " "$scratch/provenance-out" ||
        fail "the provenance check of a partial download does not name what is absent: $(cat "$scratch/provenance-out")"
    # The archive, the key and the script are subjects; the envelope is not.
    grep -q "^provenance: good: the 3 of [0-9]* subjects that are here" "$scratch/provenance-out" ||
        fail "the provenance check of a partial download: $(cat "$scratch/provenance-out")"
    change_byte "$partial/$archive" 100
    if (cd "$partial" && sh ten-verify-provenance.sh ten-attestation.pub "ten-$version.intoto.jsonl") >"$scratch/provenance-out" 2>&1; then
        fail "the provenance check of a partial download accepts a changed archive"
    fi
    echo "a partial download: what is here checked, what is not named: ok"

    while IFS='|' read -r case; do
        rm -rf "$copy" && cp -r dist "$copy"
        case "$case" in
        "a changed artefact")
            change_byte "$copy/$(package_of deb amd64)" 100 ;;
        "a changed statement")
            statement_of "dist/ten-$version.intoto.jsonl" | sed 's/"version":"[^"]*"/"version":"9.9.9"/' >"$scratch/statement"
            jq -c --arg p "$(openssl base64 -A -in "$scratch/statement")" '.payload = $p' \
                "dist/ten-$version.intoto.jsonl" >"$copy/ten-$version.intoto.jsonl" ;;
        "a signature by another key")
            statement_of "dist/ten-$version.intoto.jsonl" >"$scratch/statement"
            sign_statement "$scratch/statement" "$scratch/attestation/other.pem" "$copy/ten-$version.intoto.jsonl" ;;
        "a subject left out")
            statement_of "dist/ten-$version.intoto.jsonl" | jq -c 'del(.subject[] | select(.name == "ten.json"))' \
                >"$scratch/statement"
            sign_statement "$scratch/statement" "$scratch/attestation/open.pem" "$copy/ten-$version.intoto.jsonl" ;;
        esac
        ! cmp -s "dist/ten-$version.intoto.jsonl" "$copy/ten-$version.intoto.jsonl" ||
            [ "$case" = "a changed artefact" ] || fail "$case: the test did not change the envelope"
        if verified "$copy"; then
            fail "the provenance checks accept $case"
        fi
        # Sigstore's verifier alone must see a changed statement and another key.
        case "$case" in "a changed statement" | "a signature by another key")
            ! node tests/release/node/verify-bundle.js "$scratch/provenance-bundle.json" "$copy/ten-attestation.pub" \
                >/dev/null 2>&1 || fail "Sigstore's verifier accepts $case" ;;
        esac
        echo "$case: rejected ($(tail -1 "$scratch/provenance-out")): ok"
    done <<'CASES'
a changed artefact
a changed statement
a signature by another key
a subject left out
CASES
    echo "provenance: ok"
}
