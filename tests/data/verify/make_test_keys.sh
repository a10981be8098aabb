#!/usr/bin/env bash
# Makes the TEST-ONLY key material of resources/keys/ for module
# verification (run once; the outputs are kept in the repository):
#   TEST-ONLY-trustlist-key-<N>.pem   ten RSA-1024 private keys (N = 0..9)
#                                     that sign trust lists in tests
#   TEST-ONLY-trustlist-keys.txt      their public keys, one line each:
#                                     Base64 of the DER SubjectPublicKeyInfo
#   TEST-ONLY-codesign-root.pem       the code-signing root (2020..2050)
#   TEST-ONLY-codesign-root.key.pem   its private key
# A production build names its own keys file and roots file
# (TAVRIX_TRUST_LIST_KEYS, TAVRIX_CODE_SIGNING_ROOTS).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=${1:-$here/../../../resources/keys}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

: > "$out/TEST-ONLY-trustlist-keys.txt"
for n in 0 1 2 3 4 5 6 7 8 9; do
  key="$out/TEST-ONLY-trustlist-key-$n.pem"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out "$key" 2>/dev/null
  openssl pkey -in "$key" -pubout -outform DER | base64 -w0 >> "$out/TEST-ONLY-trustlist-keys.txt"
  echo >> "$out/TEST-ONLY-trustlist-keys.txt"
done

export CA_DIR=$work
mkdir -p "$work/issued" && : > "$work/index.txt" && echo 01 > "$work/serial"
openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$out/TEST-ONLY-codesign-root.key.pem" 2>/dev/null
openssl req -new -config "$here/ca.cnf" -key "$out/TEST-ONLY-codesign-root.key.pem" \
  -subj "/O=Tavrix TEST ONLY/CN=Tavrix TEST ONLY Code Signing Root" -out "$work/root.csr"
openssl ca -batch -notext -config "$here/ca.cnf" -selfsign -keyfile "$out/TEST-ONLY-codesign-root.key.pem" \
  -extensions root_ext -startdate 20200101000000Z -enddate 20500101000000Z \
  -in "$work/root.csr" -out "$out/TEST-ONLY-codesign-root.pem" 2>/dev/null
