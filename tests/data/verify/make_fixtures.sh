#!/usr/bin/env bash
# Builds the module-verification fixtures into <out-dir>: setup-like PE
# files carrying the "TRUSTED.JSON" and "SIGNATURE.DAT" resources, linked by
# the mingw-w64 binutils and signed by osslsigncode with certificates issued
# here from the TEST-ONLY code-signing root (resources/keys/) or from
# throw-away CAs. Trust lists are signed with `openssl dgst` and the TEST-ONLY
# trust-list keys, independently of the project's own tools.
#
#   make_fixtures.sh <out-dir>
#
# Outputs (in <out-dir>):
#   root.pem                  the code-signing root (trust anchor for osslsigncode)
#   certs/<name>.crt|.key     issued certificates
#   <fixture>.exe             one file per fixture (list in fixtures.txt)
#   fixtures.txt              "<fixture> <signature count>" per line
#   big-unsigned.exe          (only with BIG_MB=<n>) a setup with an n MB payload
#   big-dual.exe              ... signed SHA-1 + nested SHA-256
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
keys=$(cd "$here/../../../resources/keys" && pwd)
out=$1
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
mkdir -p certs work
: > fixtures.txt

# `openssl req` reads the whole configuration, CA section included.
export CA_DIR=$out/work

quiet() { "$@" >"$out/work/last.log" 2>&1 || { cat "$out/work/last.log" >&2; echo "failed: $*" >&2; exit 1; }; }

# ---- certificates ------------------------------------------------------------

cp "$keys/TEST-ONLY-codesign-root.pem" root.pem
cp "$keys/TEST-ONLY-codesign-root.pem" certs/root.crt
cp "$keys/TEST-ONLY-codesign-root.key.pem" certs/root.key

# new_ca_dir <issuer>: the `openssl ca` working directory of an issuer.
new_ca_dir() {
  mkdir -p "work/ca-$1/issued"
  : > "work/ca-$1/index.txt"
}

# issue <issuer> <name> <extensions> <serial hex> <start> <end> <md> <subject>
issue() {
  local issuer=$1 name=$2 ext=$3 serial=$4 start=$5 end=$6 md=$7 subject=$8
  [[ -f certs/$name.key ]] || quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "certs/$name.key"
  quiet openssl req -new -config "$here/ca.cnf" -key "certs/$name.key" -subj "$subject" -out "work/$name.csr"
  echo "$serial" > "work/ca-$issuer/serial"
  CA_DIR="$out/work/ca-$issuer" quiet openssl ca -batch -notext -config "$here/ca.cnf" \
    -cert "certs/$issuer.crt" -keyfile "certs/$issuer.key" -extensions "$ext" \
    -startdate "$start" -enddate "$end" -md "$md" -in "work/$name.csr" -out "certs/$name.crt"
}

new_ca_dir root
always_start=20200101000000Z
always_end=20491231000000Z
# The maker's signers: a SHA-256 certificate whose serial has its high bit
# set (so its DER content starts with a zero byte), and a legacy SHA-1 one.
issue root signer-a codesign_ext 8F0102030405 $always_start $always_end sha256 "/CN=Tavrix Test Signer A"
issue root signer-legacy codesign_ext 01A2 $always_start $always_end sha1 "/CN=Tavrix Test Signer Legacy"
issue root signer-b codesign_ext 0B0B $always_start $always_end sha256 "/CN=Tavrix Test Signer B"
issue root signer-expired codesign_ext 0E0E $always_start 20210101000000Z sha256 "/CN=Tavrix Test Signer Expired"
issue root signer-server server_ext 5E5E $always_start $always_end sha256 "/CN=Tavrix Test Server"
issue root tsa tsa_ext 7A7A $always_start $always_end sha256 "/CN=Tavrix Test Time Stamping"
issue root intermediate intermediate_ext 1111 $always_start $always_end sha256 "/CN=Tavrix Test Intermediate"
new_ca_dir intermediate
issue intermediate signer-c codesign_ext 0C0C $always_start $always_end sha256 "/CN=Tavrix Test Signer C"

# A root the build does not know, and a signer under it.
quiet openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out certs/unknown-root.key
new_ca_dir unknown-root
quiet openssl req -new -config "$here/ca.cnf" -key certs/unknown-root.key -subj "/CN=Unknown Root" -out work/unknown-root.csr
echo 01 > work/ca-unknown-root/serial
CA_DIR="$out/work/ca-unknown-root" quiet openssl ca -batch -notext -config "$here/ca.cnf" -selfsign \
  -keyfile certs/unknown-root.key -extensions root_ext -startdate $always_start -enddate $always_end \
  -in work/unknown-root.csr -out certs/unknown-root.crt
issue unknown-root signer-u codesign_ext 0D0D $always_start $always_end sha256 "/CN=Tavrix Test Signer U"

cat certs/signer-c.crt certs/intermediate.crt > certs/signer-c-chain.crt
cat certs/signer-u.crt certs/unknown-root.crt > certs/signer-u-chain.crt
cat certs/tsa.crt certs/root.crt > certs/tsa-chain.crt

# ---- trust lists -------------------------------------------------------------

# The list entry of a certificate: "id" is Base64 of the DER INTEGER content
# of its serial; "pub_key" the SHA-256 of its public key bits.
serial_base64() {
  local hex
  hex=$(openssl x509 -in "certs/$1.crt" -noout -serial | cut -d= -f2)
  ((${#hex} % 2)) && hex=0$hex
  [[ ${hex:0:1} =~ [89A-Fa-f] ]] && hex=00$hex
  printf "$(echo "$hex" | sed 's/../\\x&/g')" | base64 -w0
}
pub_key_sha256() {
  openssl x509 -in "certs/$1.crt" -noout -pubkey | openssl pkey -pubin -outform DER > work/spki.der
  local at
  at=$(openssl asn1parse -inform DER -in work/spki.der | awk -F: '/BIT STRING/ {print $1; exit}' | tr -d ' ')
  openssl asn1parse -inform DER -in work/spki.der -strparse "$at" -noout -out work/bits.der
  sha256sum work/bits.der | cut -d' ' -f1
}
entry() {  # entry <cert> [with|without|wrong]
  local mode=${2:-with}
  case $mode in
    with) printf '{"id": "%s", "pub_key": "%s"}' "$(serial_base64 "$1")" "$(pub_key_sha256 "$1")" ;;
    without) printf '{"id": "%s"}' "$(serial_base64 "$1")" ;;
    wrong) printf '{"id": "%s", "pub_key": "%s"}' "$(serial_base64 "$1")" "$(echo wrong | sha256sum | cut -d' ' -f1)" ;;
  esac
}
trust_list() {  # trust_list <name> <entries...>
  local name=$1
  shift
  {
    echo '// Certificates the maker signs setup modules with.'
    echo '{"trusted_info": {"certificates": ['
    local first=1
    for e in "$@"; do
      ((first)) || echo ','
      first=0
      echo -n "  $e"
    done
    echo
    echo ']}}'
  } > "work/$name.json"
}

trust_list main "$(entry signer-legacy)" "$(entry signer-a)" "$(entry signer-c)" "$(entry signer-u)" \
  "$(entry signer-expired)" "$(entry signer-server)"
trust_list legacy-only "$(entry signer-legacy)"
trust_list a-wrong-key "$(entry signer-a wrong)"
trust_list a-no-key "$(entry signer-a without)"
echo '{"trusted_info": {"certificates": []}}' > work/empty.json

# signature_dat <json> <key index to sign with> <index to store> <out>
signature_dat() {
  quiet openssl dgst -sha1 -sign "$keys/TEST-ONLY-trustlist-key-$2.pem" -out work/sig.bin "$1"
  printf "\\x$(printf %02x $(($3 & 255)))\\x$(printf %02x $(($3 >> 8)))" > "$4"
  cat work/sig.bin >> "$4"
}

# ---- modules -----------------------------------------------------------------

printf '.text\n.globl _start\n_start:\n  ret\n' > work/entry.s
quiet i686-w64-mingw32-as work/entry.s -o work/entry32.o
quiet x86_64-w64-mingw32-as work/entry.s -o work/entry64.o

# module <name> <json> <signature.dat> [64]: an unsigned setup-like module.
module() {
  local name=$1 json=$2 sigdat=$3 arch=${4:-32}
  local dir=work/mod-$name
  mkdir -p "$dir"
  cp "$here/setup.rc" "$dir/setup.rc"
  if [[ -n $json ]]; then cp "$json" "$dir/trusted.json"; else sed -i '/TRUSTED_JSON/d' "$dir/setup.rc"; fi
  if [[ -n $sigdat ]]; then cp "$sigdat" "$dir/signature.dat"; else sed -i '/SIGNATURE_DAT/d' "$dir/setup.rc"; fi
  local prefix=i686-w64-mingw32-
  [[ $arch == 64 ]] && prefix=x86_64-w64-mingw32-
  (cd "$dir" && quiet ${prefix}windres --preprocessor=cpp setup.rc -O coff -o res.o)
  quiet ${prefix}ld -e _start --subsystem windows "work/entry$arch.o" "$dir/res.o" -o "work/$name.unsigned.exe"
}

# sign <in> <out> <hash> <signer> [extra osslsigncode arguments...]
sign() {
  local in=$1 to=$2 hash=$3 signer=$4
  shift 4
  local certs=certs/$signer.crt
  [[ -f certs/$signer-chain.crt ]] && certs=certs/$signer-chain.crt
  quiet osslsigncode sign -certs "$certs" -key "certs/$signer.key" -h "$hash" "$@" -in "$in" -out "$to"
}

fixture() { echo "$1 $2" >> fixtures.txt; }

signature_dat work/main.json 3 3 work/main.sig
module main work/main.json work/main.sig
module main64 work/main.json work/main.sig 64

sign work/main.unsigned.exe sha1.exe sha1 signer-legacy && fixture sha1 1
sign work/main.unsigned.exe sha256.exe sha256 signer-a && fixture sha256 1
sign work/main64.unsigned.exe sha256-pe32plus.exe sha256 signer-a && fixture sha256-pe32plus 1
sign sha1.exe nested-sha1-sha256.exe sha256 signer-a -nest && fixture nested-sha1-sha256 2
sign sha256.exe nested-sha256-sha1.exe sha1 signer-legacy -nest && fixture nested-sha256-sha1 2
sign work/main.unsigned.exe intermediate.exe sha256 signer-c && fixture intermediate 1
sign work/main.unsigned.exe not-listed.exe sha256 signer-b && fixture not-listed 1
sign work/main.unsigned.exe expired.exe sha256 signer-expired && fixture expired 1
# Signed and timestamped in mid-2020, while the signer was valid.
sign work/main.unsigned.exe expired-timestamped.exe sha256 signer-expired -time 1590969600 \
  -TSA-certs certs/tsa-chain.crt -TSA-key certs/tsa.key -TSA-time 1590969600 && fixture expired-timestamped 1
sign work/main.unsigned.exe unknown-root.exe sha256 signer-u && fixture unknown-root 1
sign work/main.unsigned.exe wrong-usage.exe sha256 signer-server && fixture wrong-usage 1
cp work/main.unsigned.exe unsigned.exe && fixture unsigned 0

# One byte flipped inside the signed region (in the code section).
cp sha256.exe flipped-code.exe
text_offset=$(x86_64-w64-mingw32-objdump -h flipped-code.exe | awk '$2 == ".text" {print $6}')
at=$((16#$text_offset))
byte=$((16#$(od -An -tx1 -j "$at" -N1 flipped-code.exe | tr -d ' ') ^ 0x40))
printf "\\x$(printf %02x $byte)" | dd of=flipped-code.exe bs=1 seek="$at" conv=notrunc status=none
fixture flipped-code 1

# Trust-list faults, each in an otherwise valid, signed module.
signature_dat work/legacy-only.json 0 0 work/legacy-only.sig
module legacy-only work/legacy-only.json work/legacy-only.sig
sign work/legacy-only.unsigned.exe work/legacy-only-sha1.exe sha1 signer-legacy
sign work/legacy-only-sha1.exe unlisted-sha256-nested.exe sha256 signer-b -nest && fixture unlisted-sha256-nested 2
sign work/legacy-only.unsigned.exe work/legacy-only-sha256b.exe sha256 signer-b
sign work/legacy-only-sha256b.exe unlisted-sha256-primary.exe sha1 signer-legacy -nest &&
  fixture unlisted-sha256-primary 2

signature_dat work/a-wrong-key.json 9 9 work/a-wrong-key.sig
module a-wrong-key work/a-wrong-key.json work/a-wrong-key.sig
sign work/a-wrong-key.unsigned.exe pub-key-mismatch.exe sha256 signer-a && fixture pub-key-mismatch 1

signature_dat work/a-no-key.json 9 9 work/a-no-key.sig
module a-no-key work/a-no-key.json work/a-no-key.sig
sign work/a-no-key.unsigned.exe no-pub-key.exe sha256 signer-a && fixture no-pub-key 1

# A signer under an unknown root, listed by serial only.
trust_list u-no-key "$(entry signer-u without)"
signature_dat work/u-no-key.json 5 5 work/u-no-key.sig
module u-no-key work/u-no-key.json work/u-no-key.sig
sign work/u-no-key.unsigned.exe unknown-root-no-pub-key.exe sha256 signer-u && fixture unknown-root-no-pub-key 1

signature_dat work/empty.json 0 0 work/empty.sig
module empty work/empty.json work/empty.sig
sign work/empty.unsigned.exe empty-list.exe sha256 signer-a && fixture empty-list 1

# TRUSTED.JSON changed after its signature was made.
sed 's/Certificates the maker/Certificates The maker/' work/main.json > work/main-flipped.json
module json-flipped work/main-flipped.json work/main.sig
sign work/json-flipped.unsigned.exe json-flipped.exe sha256 signer-a && fixture json-flipped 1

signature_dat work/main.json 3 10 work/key10.sig
module key10 work/main.json work/key10.sig
sign work/key10.unsigned.exe key-index-10.exe sha256 signer-a && fixture key-index-10 1

signature_dat work/main.json 1 2 work/wrong-key.sig
module wrong-key work/main.json work/wrong-key.sig
sign work/wrong-key.unsigned.exe wrong-key.exe sha256 signer-a && fixture wrong-key 1

printf '\x03\x00' > work/short.sig
module short-sig work/main.json work/short.sig
sign work/short-sig.unsigned.exe signature-2-bytes.exe sha256 signer-a && fixture signature-2-bytes 1

module no-sig-resource work/main.json ""
sign work/no-sig-resource.unsigned.exe no-signature-resource.exe sha256 signer-a && fixture no-signature-resource 1
module no-list-resource "" work/main.sig
sign work/no-list-resource.unsigned.exe no-trust-list-resource.exe sha256 signer-a && fixture no-trust-list-resource 1

# ---- a large dual-signed setup for the benchmark ----------------------------

if [[ -n ${BIG_MB:-} ]]; then
  cp work/main.unsigned.exe big-unsigned.exe
  head -c $((BIG_MB * 1024 * 1024)) /dev/urandom >> big-unsigned.exe
  sign big-unsigned.exe work/big-sha1.exe sha1 signer-legacy
  sign work/big-sha1.exe big-dual.exe sha256 signer-a -nest
  rm -f work/big-sha1.exe
fi
rm -rf work
