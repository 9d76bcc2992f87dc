#!/usr/bin/env bash
# Makes the certificates of the TLS test servers in DIR with the openssl
# command, fresh for every run so that no key is ever checked in:
#   ca.pem                the test's own certificate authority (the caFile)
#   trusted.pem           localhost (DNS) and 127.0.0.1 (IP), signed by the CA
#   expired.pem           the same names, signed by the CA, valid only in 2020
#   other-name.pem        other.invalid only, signed by the CA
#   self-signed.pem       localhost and 127.0.0.1, signed by its own key
#   server.key            the key of every server certificate
#   make-test-certs.sh DIR [OPENSSL]   (OPENSSL: the program, default openssl)
set -euo pipefail
dir=${1:?usage: make-test-certs.sh DIR [OPENSSL]}
mkdir -p "$dir"
cd "$dir"
openssl=${2:-openssl}

# One key for the CA and one for every server: key generation is the slow
# part, and nothing here needs the servers' keys to differ.
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key 2>/dev/null
"$openssl" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server.key 2>/dev/null
"$openssl" req -new -x509 -key ca.key -out ca.pem -days 30 -subj "/CN=Quillon Test CA" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  -addext "subjectKeyIdentifier=hash"

# leaf NAME SUBJECT_ALT_NAMES: the extensions a server certificate carries.
leaf_extensions() {
  cat <<EOF
[leaf]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = $1
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EOF
}

leaf_extensions "DNS:localhost,IP:127.0.0.1" >trusted.ext
leaf_extensions "DNS:other.invalid" >other-name.ext
"$openssl" req -new -key server.key -subj "/CN=localhost" -out localhost.csr
"$openssl" req -new -key server.key -subj "/CN=other.invalid" -out other-name.csr
"$openssl" x509 -req -in localhost.csr -CA ca.pem -CAkey ca.key -set_serial 2 -days 30 \
  -extfile trusted.ext -extensions leaf -out trusted.pem 2>/dev/null
"$openssl" x509 -req -in other-name.csr -CA ca.pem -CAkey ca.key -set_serial 3 -days 30 \
  -extfile other-name.ext -extensions leaf -out other-name.pem 2>/dev/null

# openssl x509 dates a certificate from now; openssl ca takes any dates, so
# the expired certificate comes from a throw-away CA database.
mkdir -p ca-db
: >ca-db/index.txt
echo 04 >ca-db/serial
cat >ca-db/ca.cnf <<EOF
[ca]
default_ca = test
[test]
database = $PWD/ca-db/index.txt
serial = $PWD/ca-db/serial
new_certs_dir = $PWD/ca-db
default_md = sha256
policy = anything
unique_subject = no
[anything]
commonName = supplied
EOF
cat trusted.ext >>ca-db/ca.cnf
"$openssl" ca -batch -config ca-db/ca.cnf -cert ca.pem -keyfile ca.key -in localhost.csr -out expired.pem \
  -startdate 20200101000000Z -enddate 20200201000000Z -extensions leaf -notext 2>/dev/null

"$openssl" req -new -x509 -key server.key -out self-signed.pem -days 30 -subj "/CN=localhost" \
  -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" -addext "basicConstraints=critical,CA:FALSE"

rm -rf ca-db ./*.csr ./*.ext ca.key
# Written last: its presence says every file above is complete.
echo done >complete
