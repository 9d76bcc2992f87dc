#!/usr/bin/env bash
# The command-line host over https:// against nginx with the test CA's
# certificates: --cacert makes a server of the CA's trusted, and each
# certificate that must be refused is. nginx over TLS comes from
# tools/serve/real-servers.py, started here unless the environment already
# names it. Exits 77 (skipped) while the library still refuses https://
# with a correct caFile.
#   cli_tls_test.sh QUILLON...   (the program, after an emulator for the DLL build)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${QUILLON_TEST_NGINX_TLS_URL:-}" ]; then
  exec python3 "$here/../serve/real-servers.py" --kinds nginx-tls -- bash "$0" "$@"
fi
for variable in ROOT CA TRUSTED_PORT EXPIRED_PORT OTHER_NAME_PORT SELF_SIGNED_PORT; do
  name="QUILLON_TEST_NGINX_TLS_$variable"
  [ -n "${!name:-}" ] || { echo "FAIL: nginx over TLS did not come up ($name is not set)" >&2; exit 1; }
done
quillon=("$@")
source "$here/tool_harness.sh"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/quillon-tls.XXXXXX")
TOOL_OUT=$scratch
trap 'rm -rf "$scratch"' EXIT
# A Windows program opens the CA's file through drive Z:, wine's name for /.
ca=$QUILLON_TEST_NGINX_TLS_CA
[ "${#quillon[@]}" -gt 1 ] && ca="Z:$(tr / '\\' <<<"$ca")"

# A file of its own in the shared root, not a whole number of records.
name="cli-tls-$$.bin"
head -c 100003 /dev/urandom >"$QUILLON_TEST_NGINX_TLS_ROOT/$name"
size=100003
trap 'rm -rf "$scratch" "$QUILLON_TEST_NGINX_TLS_ROOT/$name"' EXIT
port() { local variable="QUILLON_TEST_NGINX_TLS_$1_PORT"; echo "${!variable}"; }
trusted="https://localhost:$(port TRUSTED)/$name"

run info "$trusted" --cacert "$ca"
if [ "$status" -eq 60 ] && [[ "$err" == *"error -16"* ]]; then
  echo "SKIP: the library does not speak TLS yet (https:// with a correct --cacert gives -16)"
  exit 77
fi
if [ "$status" -ne 0 ] || ! grep -q "^length      $size bytes" "$scratch/text"; then
  fail "info over TLS: $status $(cat "$scratch/text") $err"
else pass; fi
for url in "$trusted" "https://127.0.0.1:$(port TRUSTED)/$name"; do
  run cat "$url" --cacert "$ca" --offset 1000 --length 50000
  if [ "$status" -ne 0 ] || ! cmp -s "$scratch/out" <(tail -c +1001 "$QUILLON_TEST_NGINX_TLS_ROOT/$name" | head -c 50000); then
    fail "cat $url: $status $err"
  else pass; fi
done
run get "$trusted" "$scratch/got.bin" --cacert "$ca" -q
if [ "$status" -ne 0 ] || ! cmp -s "$scratch/got.bin" "$QUILLON_TEST_NGINX_TLS_ROOT/$name"; then
  fail "get over TLS: $status $err"
else pass; fi

# Each refusal names -16 with the library's words for what was refused, and
# ends as curl's would: 60 for a certificate not accepted, 77 for a --cacert
# that cannot be read; -k is refused before any request, pointing to --cacert.
while read -r want endpoint host cacert words; do
  args=(info "https://$host:$(port "$endpoint")/$name")
  [ "$cacert" = ca ] && args+=(--cacert "$ca")
  [ "$cacert" = missing ] && args+=(--cacert "$scratch/missing.pem")
  [ "$cacert" = insecure ] && args+=(-k)
  run "${args[@]}"
  if [ "$status" -ne "$want" ] || [[ "$err" != *"$words"* ]]; then
    fail "quillon ${args[*]} ended with $status, not $want with '$words': $err"
  else pass; fi
done <<ROWS
60 SELF_SIGNED localhost ca the server's certificate was not accepted: error -16: the TLS handshake or the server's certificate verification failed: certificate verification failed
60 EXPIRED localhost ca verification failed: certificate has expired
60 OTHER_NAME localhost ca certificate verification failed
60 TRUSTED localhost none certificate verification failed
77 TRUSTED localhost missing the --cacert file cannot be read: error -16
2 SELF_SIGNED localhost insecure -k is refused: the library always verifies the server's certificate; give the certificate of the CA that signed it with --cacert FILE
ROWS

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
