#!/bin/sh
# Checks ten's build provenance with openssl and sha256sum alone, in the
# directory that holds a release's files:
#
#   sh ten-verify-provenance.sh ten-attestation.pub ten-<version>.intoto.jsonl
#
# Compare the key's fingerprint with the README's first
# (openssl pkey -pubin -in ten-attestation.pub -outform DER | sha256sum).
# It checks the envelope's signature over its DSSE pre-authentication
# encoding, that the statement is SLSA provenance, that every file that
# SHA256SUMS lists (but the provenance's own) is one of its subjects, and
# each subject's SHA-256.
set -eu
if [ $# -ne 2 ]; then
    echo "usage: sh ten-verify-provenance.sh ten-attestation.pub ten-<version>.intoto.jsonl" >&2
    exit 2
fi
key=$1 envelope=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bad() {
    echo "provenance: BAD: $*" >&2
    exit 1
}

line=$(head -n 1 "$envelope")
field() { printf '%s\n' "$line" | sed -n "s/.*\"$1\":\"\([^\"]*\)\".*/\1/p"; }
type=$(field payloadType)
[ "$type" = application/vnd.in-toto+json ] || bad "$envelope is not an in-toto DSSE envelope"
field payload | openssl base64 -d -A >"$work/payload"
field sig | openssl base64 -d -A >"$work/sig"
printf 'DSSEv1 %s %s %s ' "${#type}" "$type" "$(wc -c <"$work/payload" | tr -d ' ')" >"$work/pae"
cat "$work/payload" >>"$work/pae"
openssl pkeyutl -verify -pubin -inkey "$key" -rawin -in "$work/pae" -sigfile "$work/sig" >/dev/null 2>&1 ||
    bad "the signature is not $key's, or the statement was changed"

grep -q '^"predicateType":"https://slsa.dev/provenance/v1",$' "$work/payload" || bad "not SLSA provenance v1"
sed -n '/^"subject":\[$/,/^\],$/p' "$work/payload" |
    sed -n 's/^{"name":"\([^"/]*\)","digest":{"sha256":"\([0-9a-f]*\)"}},*$/\2  \1/p' >"$work/subjects"
[ -s "$work/subjects" ] || bad "the statement has no subjects"
[ -f SHA256SUMS ] || bad "no SHA256SUMS here, whose files the subjects must cover"
cut -c67- SHA256SUMS | grep -v '\.intoto\.jsonl$' | grep -v '\.sigstore\.json$' | while read -r name; do
    cut -c67- "$work/subjects" | grep -qxF -- "$name" || bad "$name is in SHA256SUMS, but not a subject"
done
sha256sum --check --strict --quiet "$work/subjects" || bad "a subject's file is not the one that was built"
echo "provenance: good: $(wc -l <"$work/subjects" | tr -d ' ') subjects, signed by $key"
