#!/usr/bin/env bash
# The tool as a curl or wget user calls it: each spelling against the file
# server and the scripted server, with its exit status and its words;
# failures explained, passwords never printed, server texts escaped, and
# bytes that reach a pipe while the server still trickles.
#   cli_curl_test.sh QUILLON...   (the program, after an emulator for the DLL build)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/file-server.sh"
quillon=("$@")
source "$here/tool_harness.sh"

root="$SCRATCH/root"
mkdir -p "$root"
head -c 1048593 /dev/urandom >"$root/data.bin"
size=1048593
start_file_server "$root" --redirect /cycle=/cycle || exit 1
url="$FILE_SERVER_URL/data.bin"
python3 "$here/scripted_server.py" "$SCRATCH/scripted.port" "$SCRATCH/heads" &
scripted=$!
trap 'kill "$scripted" 2>/dev/null; file_server_cleanup' EXIT
for _ in $(seq 100); do [ -s "$SCRATCH/scripted.port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(cat "$SCRATCH/scripted.port")"
port=${base##*:}
secret=pa55word
refused="http://127.0.0.1:1/data.bin"

# --- spellings that succeed: OFFSET COUNT ARGS, COUNT bytes of data.bin at
# OFFSET must come out on standard output.
while read -r offset count args; do
  # shellcheck disable=SC2086
  run $args
  if [ "$status" -ne 0 ]; then
    fail "quillon $args ended with $status: $err"
  elif ! cmp -s "$SCRATCH/out" <(tail -c +$((offset + 1)) "$root/data.bin" | head -c "$count"); then
    fail "quillon $args gave other bytes than the file's $count at $offset"
  else pass; fi
done <<ROWS
0 $size $url
0 $size -s $url
0 $size -sS -f $url
0 10 -r 0-9 $url
1000 1 cat $url -r 1000-1000
1048000 593 cat $url --range 1048000-
0 100 get $url - -r 0-99 -q
5 10 get $url - -r 5-14 --classic -q
0 $size get $url - -q --retry 0
0 $size --retry 5 -L $url
0 $size --connect-timeout 2.5 -m 30 $url
0 $size --max-time=30 --connect-timeout=0.5 $url
0 $size -A quillon-test/1 $url
0 $size -o - $url
ROWS
# -I is the info view, for a command or in place of one.
for args in "-I $url" "cat --head $url"; do
  # shellcheck disable=SC2086
  run $args
  if [ "$status" -ne 0 ] || ! grep -qx "length      $size bytes (1.0 MiB)" "$SCRATCH/text"; then
    fail "quillon $args: $status $(cat "$SCRATCH/text") $err"
  else pass; fi
done
# -o FILE in place of a command, -c (wget's), and -r into a file.
while read -r offset count file args; do
  rm -f "$SCRATCH/$file"
  # shellcheck disable=SC2086
  run $args
  if [ "$status" -ne 0 ] || ! cmp -s "$SCRATCH/$file" <(tail -c +$((offset + 1)) "$root/data.bin" | head -c "$count"); then
    fail "quillon $args: $status $err"
  elif [ -n "$(ls -A "$SCRATCH" | grep 'ql-range\|\.part')" ]; then
    fail "quillon $args left a temporary file: $(ls -A "$SCRATCH")"
  else pass; fi
done <<ROWS
0 $size o.bin -o $SCRATCH/o.bin -q $url
0 $size c.bin get $url $SCRATCH/c.bin -c -q
0 $size c.bin get $url $SCRATCH/c.bin -C - -q
100 100 r.bin get $url $SCRATCH/r.bin -r 100-199 -q
1048500 93 r.bin get $url $SCRATCH/r.bin -r 1048500- -q
ROWS

# -A and -u reach the server as headers, -u as Basic credentials.
: >"$SCRATCH/heads"
run cat "$base/auth" -u "user:$secret" -A "quillon-test/2"
heads=$(tr -d '\r' <"$SCRATCH/heads")
if [ "$status" -ne 0 ] || [ "$(cat "$SCRATCH/out")" != 0123456789 ] || ! grep -qx "User-Agent: quillon-test/2" <<<"$heads"; then
  fail "-u and -A: $status $err, the server saw: $heads"
else pass; fi

# --- failures: STATUS|WORDS|ARGS: the exit status, and the words of the line.
while IFS='|' read -r want words args; do
  # shellcheck disable=SC2086
  run $args
  if [ "$status" -ne "$want" ]; then
    fail "quillon $args ended with $status, not $want: $err"
  elif [[ "$err" != *"$words"* ]]; then
    fail "quillon $args did not say \"$words\": $err"
  else pass; fi
done <<ROWS
22|the server answered with an HTTP error status: error -104: HTTP 404 Not Found: HTTP/1.0 404 Not Found|cat $FILE_SERVER_URL/missing.bin -f
22|error -104|-f $FILE_SERVER_URL/missing.bin
22|error -102: HTTP 401 Unauthorized|cat $base/auth
22|error -1: the server answered with an HTTP status the library does not accept: HTTP/1.0 403|info $base/forbidden
47|redirect not followed: too many redirects (302 to $FILE_SERVER_URL/cycle)|-L $FILE_SERVER_URL/cycle
47|redirect not followed: too many redirects|get $FILE_SERVER_URL/cycle $SCRATCH/cycle.bin
47|redirect not followed: redirects turned off (302 to $base/r)|info $base/redirect --max-redirs 0
7|no connection to the server: error 10061: connection refused|-sS $refused
3|the URL cannot be used as written: error -18|info ftp://127.0.0.1/x
28|timed out: the whole transfer took longer than -m 0.5 s|cat $base/stall -m 0.5
28|timed out: the whole transfer took longer than -m 0.5 s|get $base/stall - -m 0.5
28|timed out: the whole transfer took longer than -m 0.5 s|get $base/stall $SCRATCH/m.bin -m .5 -q
28|took longer than -m 0.5 s|get $base/stall $SCRATCH/m.bin -m 0.5 -q --classic
33|that range cannot be read: error -10|cat $url -r 2000000-2000010
2|-r takes A-B or A-|cat $url -r 5
2|-r takes A-B with B at least A|cat $url -r 9-5
2|-r and -c cannot be combined|get $url $SCRATCH/x.bin -r 0-9 -c
2|unknown option '--conect-timeout'; did you mean --connect-timeout?|info $url --conect-timeout 3
2|unknown option '--max-tim'; did you mean --max-time?|--max-tim 3 $url
2|unknown option '-z'|cat $url -z
2|-4 is not supported: the library resolves the host name itself|-4 $url
2|-6 is not supported|cat $url -6
2|--ipv4 is not supported|info $url --ipv4
2|-k is refused: the library always verifies the server's certificate; give the certificate of the CA that signed it with --cacert FILE|-k $url
2|--insecure is refused|get $url $SCRATCH/x.bin --insecure
2|-O names the file after the URL, as curl's does; for wget's -O FILE give -o FILE|get $url -O out.bin
2|--connect-timeout takes seconds|info $url --connect-timeout 1,5
2|-m takes seconds|cat $url -m -1
2|-u takes user:password|cat $url -u nobody
2|-I does not apply to get|get $url $SCRATCH/x.bin -I
ROWS
[ -e "$SCRATCH/cycle.bin" ] && fail "a redirect loop left its file behind"
[ -e "$SCRATCH/m.bin" ] && fail "a download stopped by -m left its file behind"

# -s keeps the failure line back (the status still tells), -sS shows it.
run -s "$refused"
if [ "$status" -ne 7 ] || [ -n "$err" ]; then fail "-s on a failure: $status, said: $err"; else pass; fi

# --- error CODE: every code the library gives has words and its exit
# status; a number that is none says so, never "Windows Sockets error".
while IFS='|' read -r code want words; do
  run error "$code"
  text=$(cat "$SCRATCH/text")
  if [ "$status" -ne "$want" ] || [[ "$text" != *"$words"* ]]; then
    fail "error $code: $status: $text"
  else pass; fi
done <<ROWS
11002|0|(WSATRY_AGAIN)
11003|0|exit status of a command that fails with it: 6
-17|0|the proxy refused
-18|0|exit status of a command that fails with it: 3
-14|0|exit status of a command that fails with it: 47
10060|0|exit status of a command that fails with it: 28
-4|0|no source for the parameter block
404|1|404: not a library code (HTTP 404 is reported as -104)
403|1|not a library code (HTTP 403 is reported as -1, with the status line in the detail)
10999|1|not a library code
7|1|not a library code
ROWS

# --- a password in a URL never shows: not in -v lines, not in failure lines.
auth_url="http://user:$secret@127.0.0.1:$port/auth"
: >"$SCRATCH/all"
for args in "cat $auth_url -v" "info $auth_url -v" "get $auth_url - -v" "get $auth_url $SCRATCH/a.bin -v" \
            "info http://user:$secret@127.0.0.1:$port/forbidden -v" "cat http://user:$secret@127.0.0.1:1/x -v" \
            "get http://user:$secret@127.0.0.1:1/x $SCRATCH/a.bin -v" "-v -u user:$secret $base/auth" \
            "cat http://user:$secret@127.0.0.1:$port/loop -v" "info $auth_url -v --classic"; do
  # shellcheck disable=SC2086
  run $args
  cat "$SCRATCH/out" "$SCRATCH/err" >>"$SCRATCH/all"
done
if grep -q "$secret" "$SCRATCH/all"; then
  fail "a password was printed: $(grep "$secret" "$SCRATCH/all" | head -n 3)"
elif ! grep -q "user:\*\*\*@127.0.0.1:1/x" "$SCRATCH/all" || ! grep -q "0123456789" "$SCRATCH/all"; then
  fail "the runs with a password did not show it as *** or did not read: $(head -c 2000 "$SCRATCH/all")"
elif grep -q "redirected from '[^']*/auth'" "$SCRATCH/all"; then
  # The library reports the URL it reads without the user info: no move.
  fail "a URL with user info was reported as redirected: $(grep "redirected from" "$SCRATCH/all")"
else pass; fi

# --- the server's texts never reach the terminal as control bytes.
hostile=$(printf '[\001-\010\013-\037\177]')
for args in "info $base/hostile" "info $base/hostile -v" "cat $base/hostile -v"; do
  # shellcheck disable=SC2086
  run $args
  # Windows ends each line with CR LF: the CRs before the line ends go.
  sed 's/\r$//' "$SCRATCH/err" >"$SCRATCH/err.lines"
  sed 's/\r$//' "$SCRATCH/out" >"$SCRATCH/out.lines"
  if LC_ALL=C grep -q "$hostile" "$SCRATCH/out.lines" "$SCRATCH/err.lines"; then
    fail "quillon $args printed a control byte: $(od -c "$SCRATCH/err" | head -n 5)"
  elif ! grep -qF '\x1b' "$SCRATCH/text" "$SCRATCH/err"; then
    fail "quillon $args did not show the escape as \\x1b: $(cat "$SCRATCH/text") $err"
  else pass; fi
done

# --- -v tells the engine, the status, the URL after redirects and the
# counts, after get too.
for args in "info $base/redirect -v" "cat $base/redirect -v" "get $base/redirect - -v" "get $base/redirect $SCRATCH/v.bin -v"; do
  # shellcheck disable=SC2086
  run $args
  if [ "$status" -ne 0 ] || [[ "$err" != *"* engine: extended"* ]] || [[ "$err" != *"* status 206 from '$base/r'"* ]] ||
     [[ "$err" != *"* redirected from '$base/redirect' to '$base/r'"* ]] || [[ "$err" != *" request"*" on "*" connection"*" received"* ]]; then
    fail "quillon $args: $err"
  else pass; fi
done

# --- bytes reach a pipe as they arrive: the server sends 10 bytes every
# 100 ms for 10 s, and the first 20 are read long before it has done.
for args in "cat $base/trickle" "get $base/trickle - -q" "$base/trickle"; do
  rm -f "$SCRATCH/heads.trickled"
  # shellcheck disable=SC2086
  ("${quillon[@]}" $args 2>/dev/null </dev/null || true) | head -c 20 >"$SCRATCH/early"
  if [ -e "$SCRATCH/heads.trickled" ]; then
    fail "quillon $args: nothing reached the pipe before the trickle ended"
  elif [ "$(cat "$SCRATCH/early")" != 01234567891234567890 ]; then
    fail "quillon $args: the first 20 bytes were $(od -c "$SCRATCH/early" | head -n 2)"
  else pass; fi
done

# --- the progress: a bar's first paint already shows the length; a log gets
# a plain line now and then, never one of 0 bytes.
run get "$url" "$SCRATCH/p.bin" --progress --limit-rate 512K
first=$(tr '\r' '\n' <"$SCRATCH/err" | sed -n '2p')
if [ "$status" -ne 0 ] || [[ "$first" != *" / 1.0 MiB"* ]]; then fail "the bar's first paint: \"$first\" ($err)"; else pass; fi
run get "$url" "$SCRATCH/p.bin" --limit-rate 400K
lines=$(grep -c "^quillon: [1-9][0-9]* bytes of $size ([0-9]*%)" <<<"$err")
if [ "$status" -ne 0 ] || [ "$lines" -lt 1 ] || grep -q "^quillon: 0 bytes" <<<"$err" || [[ "$err" == *$'\r'* ]]; then
  fail "the progress lines in a log: $err"
else pass; fi

echo "$passed passed, $failures failed"
[ "$failures" -eq 0 ]
