#!/bin/sh
# Checks ten's build provenance with openssl, jq and sha256sum, in the
# directory that holds a release's files, all of them or some:
#
#   sh ten-verify-provenance.sh ten-attestation.pub ten-<version>.intoto.jsonl
#
# Compare the key's fingerprint with the README's first
# (openssl pkey -pubin -in ten-attestation.pub -outform DER | sha256sum).
# It checks the envelope's signature over its DSSE pre-authentication
# encoding, that the statement is SLSA provenance, that every file that
# SHA256SUMS lists (but the provenance's own) is one of its subjects, and
# the SHA-256 of each subject that is here. Subjects that were not
# downloaded are named, and are no fault; a subject here that differs is.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: sh ten-verify-provenance.sh ten-attestation.pub ten-<version>.intoto.jsonl" >&2
    exit 2
fi
key=$1 envelope=$2
for tool in openssl jq sha256sum; do
    command -v "$tool" >/dev/null || { echo "provenance: needs $tool" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad() {
    echo "provenance: BAD: $*" >&2
    exit 1
}

# The envelope is JSON, read as JSON: its layout is no part of it.
type=$(jq -er '.payloadType | strings' "$envelope") || bad "$envelope is not a DSSE envelope"
[ "$type" = application/vnd.in-toto+json ] || bad "$envelope is not an in-toto DSSE envelope"
jq -er '.payload | strings' "$envelope" | openssl base64 -d -A >"$work/payload" || bad "$envelope has no payload"
printf 'DSSEv1 %s %s %s ' "${#type}" "$type" "$(wc -c <"$work/payload" | tr -d ' ')" >"$work/pae"
cat "$work/payload" >>"$work/pae"
# Good if any of its signatures is the key's.
count=$(jq -er '.signatures | arrays | length' "$envelope") || bad "$envelope has no signatures"
i=0 signed=no
while [ "$i" -lt "$count" ]; do
    jq -r ".signatures[$i].sig | strings" "$envelope" | openssl base64 -d -A >"$work/sig" 2>/dev/null || true
    if openssl pkeyutl -verify -pubin -inkey "$key" -rawin -in "$work/pae" -sigfile "$work/sig" >/dev/null 2>&1; then
        signed=yes
        break
    fi
    i=$((i + 1))
done
[ "$signed" = yes ] || bad "the signature is not $key's, or the statement was changed"

jq -e '._type == "https://in-toto.io/Statement/v1" and .predicateType == "https://slsa.dev/provenance/v1"' \
    "$work/payload" >/dev/null 2>&1 || bad "not SLSA provenance v1"
# Each subject as sha256sum reads it; a name that is not a plain file name
# here, or a digest that is not a SHA-256, makes the statement bad.
jq -r '.subject[] | "\(.digest.sha256)  \(.name)"' "$work/payload" >"$work/subjects" 2>/dev/null ||
    bad "the statement's subjects are not a list of names and digests"
[ -s "$work/subjects" ] || bad "the statement has no subjects"
if grep -v '^[0-9a-f]\{64\}  [^/]\{1,\}$' "$work/subjects" | grep -q . ||
    [ "$(jq '[.subject[].name | select(test("[\\n\\r]"))] | length' "$work/payload")" != 0 ]; then
    bad "a subject's name or digest is not a file's name and SHA-256"
fi
[ -f SHA256SUMS ] || bad "no SHA256SUMS here, whose files the subjects must cover"
cut -c67- SHA256SUMS | grep -v '\.intoto\.jsonl$' | grep -v '\.sigstore\.json$' | while read -r name; do
    cut -c67- "$work/subjects" | grep -qxF -- "$name" || bad "$name is in SHA256SUMS, but not a subject"
done

: >"$work/here"
: >"$work/absent"
while read -r sum name; do
    if [ -e "$name" ]; then
        printf '%s  %s\n' "$sum" "$name" >>"$work/here"
    else
        printf '%s\n' "$name" >>"$work/absent"
    fi
done <"$work/subjects"
[ -s "$work/here" ] || bad "none of the statement's subjects is here"
sha256sum --check --strict --quiet "$work/here" || bad "a subject's file here is not the one that was built"
total=$(wc -l <"$work/subjects" | tr -d ' ')
here=$(wc -l <"$work/here" | tr -d ' ')
if [ "$here" != "$total" ]; then
    echo "provenance: not here, so not checked: $(tr '\n' ' ' <"$work/absent")"
    echo "provenance: good: the $here of $total subjects that are here, signed by $key"
else
    echo "provenance: good: $total subjects, signed by $key"
fi
