#!/usr/bin/env bash
# Makes a small PKI with the openssl command line in folder $1 and puts it
# into the current user's stores (XDG_DATA_HOME, XDG_CONFIG_HOME and
# CORVANE_MACHINE_DIR name the user) with corvane-certmgr ($2):
#   ROOT  root.pem (RSA root), sm2root.pem (SM2 root)
#   CA    sub.pem (intermediate CA under the root)
#   MY    sign.pem (RSA 2048, AT_SIGNATURE), exchange.pem (RSA 2048,
#         AT_KEYEXCHANGE), sm2.pem (SM2, key in the SM2 CSP), expired.pem,
#         revoked.pem (revoked in the sub CA's CRL), nokey.pem (no key: the
#         listing leaves it out of MY)
#   ADDRESSBOOK  peer.pem (no key)
# and the sub CA's CRL into the user's CRL folder. The PKI is made once per
# folder (key generation is the slow part) and reused by later calls; a lock
# lets test processes running at once share it.
set -euo pipefail
dir="$1"
certmgr="$2"
mkdir -p "$dir"
cd "$dir"
umask 077
exec 8>"$dir/.lock"
flock 8
if [ ! -f "$dir/made" ]; then
distid="distid:1234567812345678"

cat > ca.cnf <<CNF
[ ca ]
default_ca = sub
[ sub ]
dir = $dir/subca
database = \$dir/index.txt
new_certs_dir = \$dir/newcerts
serial = \$dir/serial
crlnumber = \$dir/crlnumber
default_md = sha256
policy = any
unique_subject = no
default_days = 365
default_crl_days = 30
x509_extensions = leaf
preserve = yes
[ any ]
commonName = optional
organizationName = optional
countryName = optional
[ leaf ]
basicConstraints = CA:FALSE
keyUsage = digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid,issuer
[ req ]
distinguished_name = dn
[ dn ]
CNF
mkdir -p subca/newcerts
: > subca/index.txt
echo 1A2B3C4D5E > subca/serial
echo 01 > subca/crlnumber

printf 'basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\nsubjectKeyIdentifier=hash\nauthorityKeyIdentifier=keyid:always\n' > ca.ext

openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -sha256 -subj "/CN=Corvane Test Root/O=Corvane Test" \
  -keyout root.key -out root.pem -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=Corvane Test Sub CA/O=Corvane Test" -keyout subca/ca.key \
  -out sub.csr 2>/dev/null
openssl x509 -req -in sub.csr -CA root.pem -CAkey root.key -set_serial 0x0BADCAFE -days 3000 -sha256 \
  -extfile ca.ext -out sub.pem 2>/dev/null

issue() {  # name subject [openssl ca date options...]
  local name="$1" subject="$2"
  shift 2
  openssl req -newkey rsa:2048 -nodes -subj "$subject" -keyout "$name.key" -out "$name.csr" 2>/dev/null
  openssl ca -batch -notext -config ca.cnf -cert sub.pem -keyfile subca/ca.key "$@" -in "$name.csr" \
    -out "$name.pem" 2>/dev/null
}
issue sign "/CN=Sign User/O=Corvane Test/C=CN"
issue exchange "/CN=Exchange User/O=Corvane Test/C=CN"
issue expired "/CN=Expired User/O=Corvane Test/C=CN" -startdate 20200101000000Z -enddate 20210101000000Z
issue revoked "/CN=Revoked User/O=Corvane Test/C=CN"
issue nokey "/CN=Keyless User/O=Corvane Test/C=CN"
issue peer "/CN=Address Book Peer/O=Other Firm/C=CN"
openssl ca -config ca.cnf -cert sub.pem -keyfile subca/ca.key -revoke revoked.pem 2>/dev/null
openssl ca -gencrl -config ca.cnf -cert sub.pem -keyfile subca/ca.key -out sub.crl 2>/dev/null

openssl genpkey -algorithm SM2 -out sm2root.key
openssl req -x509 -new -key sm2root.key -sm3 -sigopt "$distid" -days 3650 \
  -subj "/CN=Corvane Test SM2 Root/O=Corvane Test" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" -out sm2root.pem
openssl genpkey -algorithm SM2 -out sm2.key
openssl req -new -key sm2.key -sm3 -sigopt "$distid" -subj "/CN=SM2 User/O=Corvane Test/C=CN" -out sm2.csr
openssl x509 -req -in sm2.csr -CA sm2root.pem -CAkey sm2root.key -set_serial 0x5A5A01 -days 825 -sm3 \
  -sigopt "$distid" -vfyopt "$distid" -out sm2.pem 2>/dev/null
rm -f ./*.csr
touch "$dir/made"
fi
flock -u 8

"$certmgr" import --store ROOT --trust-root root.pem >/dev/null
"$certmgr" import --store ROOT --trust-root sm2root.pem >/dev/null
"$certmgr" import --store CA sub.pem >/dev/null
"$certmgr" import --key sign.key --key-spec signature sign.pem >/dev/null
"$certmgr" import --key exchange.key --key-spec exchange exchange.pem >/dev/null
"$certmgr" import --key sm2.key --key-spec signature sm2.pem >/dev/null
"$certmgr" import --key expired.key --key-spec signature expired.pem >/dev/null
"$certmgr" import --key revoked.key --key-spec signature revoked.pem >/dev/null
"$certmgr" import nokey.pem >/dev/null
"$certmgr" import --store ADDRESSBOOK peer.pem >/dev/null
crls="${XDG_DATA_HOME:-$HOME/.local/share}/corvane/capi/crl"
mkdir -p "$crls"
cp sub.crl "$crls/sub.crl"
echo done
