#!/usr/bin/env bash
# The command-line host end to end, against the project's file server on a
# loopback port: what each command prints and writes, and the exit status of
# each kind of failure.
#   cli_test.sh QUILLON...   (the program, after an emulator for the DLL build)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
header="$here/../../include/quillon.h"
source "$here/../lib/file-server.sh"
quillon=("$@")
source "$here/tool_harness.sh"

root="$SCRATCH/root"
mkdir -p "$root"
# Not a whole number of 64 KiB blocks, so downloads end on a short block.
head -c 1048593 /dev/urandom >"$root/data.bin"
: >"$root/empty.bin"
size=1048593
start_file_server "$root" || exit 1
url="$FILE_SERVER_URL/data.bin"

# --- info
run info "$url"
if [ "$status" -ne 0 ] || ! grep -qx "length      $size bytes (1.0 MiB)" "$SCRATCH/text" ||
   ! grep -qx "seekable    yes" "$SCRATCH/text" || ! grep -qx "capability  3 (length known, seekable)" "$SCRATCH/text"; then
  fail "info of a seekable file: $(cat "$SCRATCH/text") $err"
else pass; fi
# An empty file has a length, but no byte 0 for QL_Open to prove ranges
# with; the one-request open takes the 416 for an empty resource.
run info "$FILE_SERVER_URL/empty.bin" --classic
if [ "$status" -ne 0 ] || ! grep -qx "length      0 bytes" "$SCRATCH/text" || ! grep -qx "seekable    no" "$SCRATCH/text"; then
  fail "info --classic of an empty file: $(cat "$SCRATCH/text") $err"
else pass; fi
run info "$FILE_SERVER_URL/empty.bin"
if [ "$status" -ne 0 ] || ! grep -qx "length      0 bytes" "$SCRATCH/text"; then
  fail "info of an empty file: $(cat "$SCRATCH/text") $err"
else pass; fi

# --- cat: each row is OFFSET COUNT then the options; COUNT is what must come out.
while read -r offset count options; do
  # shellcheck disable=SC2086
  run cat "$url" $options
  if [ "$status" -ne 0 ]; then
    fail "cat $options ended with $status: $err"
  elif ! cmp -s "$SCRATCH/out" <(tail -c +$((offset + 1)) "$root/data.bin" | head -c "$count"); then
    fail "cat $options gave other bytes than the file's $count at $offset"
  else pass; fi
done <<ROWS
0 $size
0 $size --stream --block 4K
1000 100 --offset 1000 --length 100
1000 100 --offset 1000 --length 100 --stream
65530 20 --offset 65530 --length 20 --block 7
1048000 593 --offset 1048000
1048000 593 --offset 1048000 --length 5000 --stream
$size 0 --offset $size
ROWS
run cat "$FILE_SERVER_URL/empty.bin"
if [ "$status" -ne 0 ] || [ -s "$SCRATCH/out" ]; then fail "cat of an empty file: $status $err"; else pass; fi

# --- get: the file, and how its progress shows in each style.
run get "$url" "$SCRATCH/got.bin"
if [ "$status" -ne 0 ] || ! cmp -s "$SCRATCH/got.bin" "$root/data.bin"; then fail "get: $status $err"
elif [[ "$err" != *"$size bytes in "* ]]; then fail "get without a terminal printed no summary line: $err"
else pass; fi
run get "$url" "$SCRATCH/bar.bin" --progress
if [ "$status" -ne 0 ] || ! cmp -s "$SCRATCH/bar.bin" "$root/data.bin"; then fail "get --progress: $status $err"
elif ! grep -q $'\r100% \[#*\] *1.0 MiB / 1.0 MiB' "$SCRATCH/err"; then fail "get --progress drew no full bar: $err"
else pass; fi
run get "$url" "$SCRATCH/quiet.bin" --quiet
if [ "$status" -ne 0 ] || [ -n "$err" ] || ! cmp -s "$SCRATCH/quiet.bin" "$root/data.bin"; then
  fail "get --quiet: $status, said: $err"
else pass; fi
run get "$FILE_SERVER_URL/empty.bin" "$SCRATCH/empty.bin" --quiet
if [ "$status" -ne 0 ] || [ ! -f "$SCRATCH/empty.bin" ] || [ -s "$SCRATCH/empty.bin" ]; then
  fail "get of an empty file: $status $err"
else pass; fi

# Ctrl-C: the download stops, nothing partial is left, the status says so.
# The extended download writes a temporary file beside the target, so the
# test waits for anything to appear in the target's folder.
# interrupt DIR PRESSES ARGS...: starts get ARGS in the background, waits until
# DIR holds one more file than before, sends PRESSES Ctrl-Cs a little apart,
# and waits for the end. The tool's own word "interrupted" shows that it
# was not simply killed by the signal, which also gives 130.
interrupt() {
  local dir=$1 presses=$2 before
  shift 2
  before=$(ls -A "$dir" | wc -l)
  "${quillon[@]}" get "$@" >/dev/null 2>"$SCRATCH/err" </dev/null &
  local pid=$!
  for _ in $(seq 200); do [ "$(ls -A "$dir" | wc -l)" -gt "$before" ] && break; sleep 0.05; done
  for _ in $(seq "$presses"); do kill -INT "$pid" 2>/dev/null; sleep 0.2; done
  wait "$pid"
  status=$?
  err=$(tr -d '\r' <"$SCRATCH/err")
}
for mode in "" --classic; do
  mkdir -p "$SCRATCH/cut"
  interrupt "$SCRATCH/cut" 1 "$url" "$SCRATCH/cut/cut.bin" --limit-rate 128K $mode
  if [ "$status" -ne 130 ] || [[ "$err" != *interrupted* ]] || [ -n "$(ls -A "$SCRATCH/cut")" ]; then
    fail "Ctrl-C during get $mode: status $status, left: $(ls -A "$SCRATCH/cut"): $err"
  else pass; fi
  rm -rf "$SCRATCH/cut"
done

# --- failures, each with its exit status and the code it names.
# Port 1 of loopback: nothing listens there. A port bound and released to
# find a free one may be taken by another test's server while the library
# retries the refused connect.
unused_port=1
expect_failure 7 "no connection to the server: error 10061: connection refused" info "http://127.0.0.1:$unused_port/data.bin"
expect_failure 7 "error 10061" get "http://127.0.0.1:$unused_port/data.bin" "$SCRATCH/never.bin"
expect_failure 22 "error -104: HTTP 404 Not Found: HTTP/1.0 404 Not Found" info "$FILE_SERVER_URL/missing.bin"
expect_failure 22 "error -104" cat "$FILE_SERVER_URL/missing.bin"
expect_failure 22 "error -104" get "$FILE_SERVER_URL/missing.bin" "$SCRATCH/missing.bin"
[ -e "$SCRATCH/missing.bin" ] && fail "a failed get left its file behind"
expect_failure 23 "error -6:" get "$url" "$SCRATCH/no/such/dir/x.bin"
expect_failure 33 "error -10:" cat "$url" --offset $((size + 1))
expect_failure 1 "numeric IPv4" info "http://localhost/data.bin" --classic
expect_failure 2 "no command" --timeout 5
expect_failure 2 "unknown command" fetch "$url"
expect_failure 2 "usage: quillon get URL FILE" get "$url"
expect_failure 2 "--quiet does not apply to cat" cat "$url" --quiet
expect_failure 2 "--block must be" cat "$url" --block 0
expect_failure 2 "--offset takes a count" cat "$url" --offset -5
expect_failure 2 "--header takes" info "$url" --header "no colon"
expect_failure 2 "error takes a decimal code" error 12abc

# --- what only a scripted server shows: the request heads, and the timeout.
# (tools/tests/scripted_server.py describes every path it answers.)
python3 "$here/scripted_server.py" "$SCRATCH/scripted.port" "$SCRATCH/heads" &
scripted=$!
for _ in $(seq 100); do [ -s "$SCRATCH/scripted.port" ] && break; sleep 0.1; done
scripted_url="http://127.0.0.1:$(cat "$SCRATCH/scripted.port")/r"
# Every request of the open carries every extra header: two requests with
# --classic (HEAD and the byte-0 probe), one otherwise.
while read -r requests mode; do
  : >"$SCRATCH/heads"
  # shellcheck disable=SC2086
  run info "$scripted_url" --header "X-One: 1" -H "X-Two: 2" $mode
  heads=$(tr -d '\r' <"$SCRATCH/heads" | tr 'A-Z' 'a-z')
  sent=$(grep -c '^\(head\|get\) ' <<<"$heads")
  if [ "$status" -ne 0 ] || [ "$sent" -ne "$requests" ] || [ "$(grep -c '^x-one: *1$' <<<"$heads")" -ne "$sent" ] ||
     [ "$(grep -c '^x-two: *2$' <<<"$heads")" -ne "$sent" ]; then
    fail "info $mode: the header lines did not reach each of $requests requests: $heads"
  else pass; fi
done <<ROWS
2 --classic
1
ROWS
# The body stalls 1.2 s: far longer than --timeout, well within the default 2.5 s.
for mode in "" --classic; do
  expect_failure 28 "timed out: error 10060" cat "$scripted_url" --timeout 200 $mode
  run cat "$scripted_url" $mode
  if [ "$status" -ne 0 ] || [ "$(cat "$SCRATCH/out")" != 0123456789 ]; then
    fail "cat $mode through a stall within the default timeout: $err"
  else pass; fi
done

# --- every code the header names has a text of its own, and so has -17,
# which a header older than proxies does not name.
for code in $(sed -n 's/^#define QL_\(OK\|ERR_[A-Z0-9_]*\) *(\{0,1\}\(-\{0,1\}[0-9]*\))\{0,1\}.*/\2/p' "$header") 10060 10061 -17; do
  run error "$code"
  if [ "$status" -ne 0 ] || grep -q "unknown error\|Windows Sockets error$\|not a library code" "$SCRATCH/text"; then
    fail "error $code has no text of its own: $(cat "$SCRATCH/text")"
  else pass; fi
done
# The header's version, then the loaded library's.
run --version
version=$(sed -n 's/^#define QUILLON_VERSION_STRING "\(.*\)"/\1/p' "$header")
if [ "$status" -ne 0 ] || [ "$(head -n 1 "$SCRATCH/text")" != "quillon $version" ] ||
   ! grep -qx "library [0-9][0-9.]*" "$SCRATCH/text"; then
  fail "--version: $(cat "$SCRATCH/text")"
else pass; fi

# --- the extended interface's behaviour and the curl-style conventions.
source "$here/cli_extended_checks.sh"
kill "$scripted" 2>/dev/null; wait "$scripted" 2>/dev/null

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
