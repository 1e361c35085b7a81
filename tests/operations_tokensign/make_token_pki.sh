#!/bin/bash
# The SM2 certificates of the token tests, made by the openssl command line
# once per folder (a lock lets test processes running at once share them):
#   sm2root      the SM2 root (SM2 with SM3)
#   user         "CN=Token User": signing key and certificate
#   userenc      "CN=Token User": encryption key and certificate
#   second       "CN=Second User": signing key and certificate
#   expired      "CN=Expired Token User": valid 2020 to 2021
#   recipient    "CN=Envelope Recipient": an envelope's recipient
#   rsarecipient an RSA certificate signed with SHA-256 (refused as recipient)
# <name>.key (PEM), <name>.pem and <name>.der for each.
set -euo pipefail
dir="$1"
mkdir -p "$dir"
cd "$dir"
umask 077
exec 8>"$dir/.lock"
flock 8
if [ ! -f "$dir/made" ]; then
distid="distid:1234567812345678"
cat > ca.cnf <<CNF
[ ca ]
default_ca = sm2ca
[ sm2ca ]
dir = $dir/ca
database = \$dir/index.txt
new_certs_dir = \$dir/newcerts
serial = \$dir/serial
default_md = sm3
policy = any
unique_subject = no
default_days = 365
x509_extensions = leaf
preserve = yes
[ any ]
commonName = optional
organizationName = optional
countryName = optional
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment
[ req ]
distinguished_name = dn
[ dn ]
CNF
mkdir -p ca/newcerts
: > ca/index.txt
echo 00F1E2D3C4 > ca/serial

openssl genpkey -algorithm SM2 -out sm2root.key
openssl req -x509 -new -key sm2root.key -sm3 -sigopt "$distid" -days 3650 \
  -subj "/CN=Corvane Token Root/O=Corvane Test" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out sm2root.pem
issue() {  # name subject [openssl ca date options...]
  local name="$1" subject="$2"
  shift 2
  openssl genpkey -algorithm SM2 -out "$name.key"
  openssl req -new -key "$name.key" -sm3 -sigopt "$distid" -subj "$subject" -out "$name.csr"
  openssl ca -batch -notext -config ca.cnf -cert sm2root.pem -keyfile sm2root.key -sigopt "$distid" -vfyopt "$distid" \
    "$@" -in "$name.csr" -out "$name.pem" 2>/dev/null
}
issue user "/CN=Token User/O=Corvane Test/C=CN"
issue userenc "/CN=Token User/O=Corvane Test/C=CN"
issue second "/CN=Second User/O=Corvane Test/C=CN"
issue expired "/CN=Expired Token User/O=Corvane Test/C=CN" -startdate 20200101000000Z -enddate 20210101000000Z
issue recipient "/CN=Envelope Recipient/O=Corvane Test/C=CN"
openssl req -x509 -newkey rsa:2048 -nodes -days 365 -sha256 -subj "/CN=RSA Recipient" \
  -keyout rsarecipient.key -out rsarecipient.pem 2>/dev/null
for name in sm2root user userenc second expired recipient rsarecipient; do
  openssl x509 -in "$name.pem" -outform DER -out "$name.der"
done
rm -f ./*.csr
touch "$dir/made"
fi
flock -u 8
echo done
