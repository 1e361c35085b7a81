#!/usr/bin/env bash
# Adds to the test user of make_store_user.sh (its folder $1, corvane-certmgr
# $2) the certificates the envelope and DefaultDN tests need besides:
#   SIGNONLY  signonly.pem (RSA, key usage without keyEncipherment, no key)
#   SM2STORE  sm2only.pem (SM2 under the SM2 root, key in the SM2 CSP)
# Made once per folder, like the rest of the PKI.
set -euo pipefail
dir="$1"
certmgr="$2"
cd "$dir"
umask 077
exec 8>"$dir/.lock-extra"
flock 8
if [ ! -f "$dir/made-extra" ]; then
distid="distid:1234567812345678"
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,nonRepudiation\n' > signonly.ext
openssl req -newkey rsa:2048 -nodes -subj "/CN=Signature Only User/O=Corvane Test/C=CN" -keyout signonly.key \
  -out signonly.csr 2>/dev/null
openssl x509 -req -in signonly.csr -CA sub.pem -CAkey subca/ca.key -set_serial 0x51A0 -days 825 -sha256 \
  -extfile signonly.ext -out signonly.pem 2>/dev/null
openssl genpkey -algorithm SM2 -out sm2only.key
openssl req -new -key sm2only.key -sm3 -sigopt "$distid" -subj "/CN=SM2 Store User/O=Corvane Test/C=CN" \
  -out sm2only.csr
openssl x509 -req -in sm2only.csr -CA sm2root.pem -CAkey sm2root.key -set_serial 0x5A5A02 -days 825 -sm3 \
  -sigopt "$distid" -vfyopt "$distid" -out sm2only.pem 2>/dev/null
rm -f ./*.csr
touch "$dir/made-extra"
fi
flock -u 8

"$certmgr" import --store SIGNONLY signonly.pem >/dev/null
"$certmgr" import --store SM2STORE --key sm2only.key --key-spec signature sm2only.pem >/dev/null
echo done
