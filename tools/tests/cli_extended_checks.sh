# Sourced by cli_test.sh once the file server and the scripted server run:
# host names, redirects, what get writes where, -v, the progress bar's width,
# standard output that cannot be written, and Ctrl-C that leaves nothing.
# Uses run, expect_failure, interrupt, pass, fail, $url, $root, $size and
# $scripted_url from there.
base=${scripted_url%/r}

# --- by name: the file server through localhost.
local_url="http://localhost:$FILE_SERVER_PORT/data.bin"
run info "$local_url"
if [ "$status" -ne 0 ] || ! grep -qx "length      $size bytes (1.0 MiB)" "$SCRATCH/text"; then
  fail "info by localhost: $status $(cat "$SCRATCH/text") $err"
else pass; fi
run cat "$local_url" --offset 1000 --length 100
if [ "$status" -ne 0 ] || ! cmp -s "$SCRATCH/out" <(tail -c +1001 "$root/data.bin" | head -c 100); then
  fail "cat by localhost: $status $err"
else pass; fi

# --- where get puts the bytes: FILE, -o FILE, -O (the decoded last segment
# of the path, in the current folder), and - or -o - for standard output.
cp "$root/data.bin" "$root/two words.bin"
mkdir -p "$SCRATCH/cwd"
while read -r expected args; do
  rm -rf "$SCRATCH/cwd" && mkdir -p "$SCRATCH/cwd"
  # shellcheck disable=SC2086
  (cd "$SCRATCH/cwd" && "${quillon[@]}" get $args >"$SCRATCH/out" 2>"$SCRATCH/err" </dev/null)
  status=$?
  got="$SCRATCH/cwd/$expected"
  [ "$expected" = "-" ] && got="$SCRATCH/out"
  [ "$expected" = "absolute" ] && got="$SCRATCH/o.bin"
  if [ "$status" -ne 0 ] || ! cmp -s "$got" "$root/data.bin"; then
    fail "get $args: $status, $(cat "$SCRATCH/err"), in the folder: $(ls -A "$SCRATCH/cwd")"
  else pass; fi
done <<ROWS
data.bin $url -O -q
data.bin $url -sO
data.bin $local_url -sO
two%20words.bin $FILE_SERVER_URL/two%20words.bin?x=1#top -q -o two%20words.bin
absolute $url -q -o $SCRATCH/o.bin
- $url - -q
- $url -o - --quiet
ROWS
rm -f "$SCRATCH/o.bin"
# The one name a table cannot carry: -O decodes %20 into a space.
rm -rf "$SCRATCH/cwd" && mkdir -p "$SCRATCH/cwd"
(cd "$SCRATCH/cwd" && "${quillon[@]}" get "$FILE_SERVER_URL/two%20words.bin" -O -q >/dev/null 2>"$SCRATCH/err" </dev/null)
status=$?
if [ "$status" -ne 0 ] || ! cmp -s "$SCRATCH/cwd/two words.bin" "$root/data.bin"; then
  fail "get -O of two%20words.bin: $status $(cat "$SCRATCH/err"), in the folder: $(ls -A "$SCRATCH/cwd")"
else pass; fi

# -O refuses a name that is empty or not a plain file here, before any request.
rm -rf "$SCRATCH/cwd" && mkdir -p "$SCRATCH/cwd"
while read -r reason path; do
  (cd "$SCRATCH/cwd" && "${quillon[@]}" get "$FILE_SERVER_URL$path" -O >/dev/null 2>"$SCRATCH/err" </dev/null)
  status=$?
  err=$(tr -d '\r' <"$SCRATCH/err")
  if [ "$status" -ne 2 ] || [[ "$err" != *"-O finds $reason"* ]] || [ -n "$(ls -A "$SCRATCH/cwd")" ]; then
    fail "get $path -O: $status, $err, in the folder: $(ls -A "$SCRATCH/cwd")"
  else pass; fi
done <<ROWS
no file name /
no file name /dir/
no file name /dir/..
no file name /%2E%2E
a folder separator /a%2F..%2Fb
a folder separator /a%5Cb
a control character /x%0A.bin
a device name /CON.txt
ROWS

# --- usage errors of the new options, before any request: TEXT|ARGS.
while IFS='|' read -r text args; do
  # shellcheck disable=SC2086
  expect_failure 2 "$text" $args
done <<ROWS
unknown option '--foo'|info $url --foo
unknown option '--foo'|--foo
unknown option '-z'|cat $url -z
unknown option '-Z'|get $url out.bin -sZ
--connect-timeout does not apply with --classic|info $url --classic --connect-timeout 100
-L does not apply with --classic|info $url -L --classic
--max-redirs does not apply with --classic|cat $url --max-redirs 1 --classic
--connect-timeout takes seconds|info $url --connect-timeout soon
give one of FILE, -o FILE and -O|get $url -O -o x.bin
for wget's -O FILE give -o FILE|get $url x.bin -O
-O does not apply to cat|cat $url -O
-v does not apply to error|error -5 -v
ROWS

# --- a URL in a message is quoted, so that its stray spaces show.
spaced=" http://127.0.0.1:$unused_port/data.bin "
run info "$spaced"
if [ "$status" -eq 0 ] || [[ "$err" != *"'$spaced'"* ]]; then fail "a URL with spaces around it: $status $err"; else pass; fi

# --- standard output that cannot be written ends with 23, whatever the command.
if [ -w /dev/full ]; then
  while read -r args; do
    # shellcheck disable=SC2086
    "${quillon[@]}" $args >/dev/full 2>"$SCRATCH/err" </dev/null
    status=$?
    if [ "$status" -ne 23 ] || ! grep -q "cannot write to standard output" "$SCRATCH/err"; then
      fail "quillon $args into a full disk: $status $(cat "$SCRATCH/err")"
    else pass; fi
  done <<ROWS
info $url
cat $url
cat $url --classic
get $url - -q
error -5
--version
--help
ROWS
fi

# --- the progress bar fills the terminal's width and never wraps it. Here
# standard error is no terminal, so the width comes from COLUMNS.
for columns in 20 40 160; do
  COLUMNS=$columns run get "$url" "$SCRATCH/bar.bin" --progress
  widest=$(tr '\r' '\n' <"$SCRATCH/err" | awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }')
  last=$(tr '\r' '\n' <"$SCRATCH/err" | grep '^100%' | tail -n 1)
  if [ "$status" -ne 0 ] || [ "$widest" -gt $((columns - 1)) ] || [ "${#last}" -ne $((columns - 1)) ]; then
    fail "progress in $columns columns: widest $widest, last \"$last\""
  else pass; fi
done
rm -f "$SCRATCH/bar.bin"

# --- -v: what the library reports, on standard error; standard output as without it.
run info "$url" -v
if [ "$status" -ne 0 ] || [[ "$err" != *"* status 206 from '$url'"* ]] || [[ "$err" != *" request"*" on "*" connection"*" body bytes received"* ]] ||
   grep -q '^\*' "$SCRATCH/text"; then
  fail "info -v: $err"
else pass; fi
# -x names the proxy; --noproxy takes the URL's host around it; -v tells.
run info "$url" -v -x http://127.0.0.1:1 --noproxy 127.0.0.1
if [ "$status" -ne 0 ] || [[ "$err" != *"* no proxy"* ]]; then
  fail "info -x --noproxy: $err"
else pass; fi
expect_failure 7 "error 10061:" info "$url" -x http://127.0.0.1:1
run cat "$url" --classic -v --length 10
if [ "$status" -ne 0 ] || [[ "$err" != *"with QL_Open"* ]] || [[ "$err" != *"QL_Open reports no status"* ]]; then
  fail "cat --classic -v: $err"
else pass; fi

# --- redirects: followed by default (-L asks for the same), refused on demand.
for args in "" -L; do
  run info "$base/redirect" $args
  if [ "$status" -ne 0 ] || ! grep -qx "final url   $base/r" "$SCRATCH/text" || ! grep -qx "length      10 bytes" "$SCRATCH/text"; then
    fail "info of a redirect $args: $status $(cat "$SCRATCH/text") $err"
  else pass; fi
done
run cat "$base/redirect"
if [ "$status" -ne 0 ] || [ "$(cat "$SCRATCH/out")" != 0123456789 ]; then fail "cat of a redirect: $status $err"; else pass; fi
expect_failure 47 "error -1:" info "$base/redirect" --max-redirs 0
expect_failure 47 "error -1:" info "$base/redirect" --classic
expect_failure 47 "redirect not followed: too many redirects (302 to $base/loop)" info "$base/loop"
expect_failure 47 "error -14:" get "$base/loop" "$SCRATCH/loop.bin"
[ -e "$SCRATCH/loop.bin" ] && fail "a refused redirect left its file behind"

# --- a read refused after the open names the status, and the URL after a redirect.
expect_failure 22 "error -104: HTTP 404 Not Found (the server answered 404)" cat "$base/gone"
expect_failure 22 "error -104: HTTP 404 Not Found (the server answered 404 at '$base/gone')" cat "$base/to-gone"

# --- no length: info says so, cat and get read in order to the end.
run info "$base/nolength"
if [ "$status" -ne 0 ] || ! grep -qx "length      unknown" "$SCRATCH/text" || ! grep -qx "seekable    no" "$SCRATCH/text"; then
  fail "info without a length: $status $(cat "$SCRATCH/text") $err"
else pass; fi
for args in "cat $base/nolength" "cat $base/nolength --stream" "get $base/nolength - -q"; do
  # shellcheck disable=SC2086
  run $args
  if [ "$status" -ne 0 ] || [ "$(wc -c <"$SCRATCH/out")" -ne 3000 ]; then fail "$args: $status $err"; else pass; fi
done
run get "$base/nolength" "$SCRATCH/nolength.bin" -q
if [ "$status" -ne 0 ] || [ "$(wc -c <"$SCRATCH/nolength.bin")" -ne 3000 ]; then fail "get without a length: $status $err"; else pass; fi
expect_failure 1 "neither a length nor byte ranges" info "$base/nolength" --classic

# --- cat hands each block over as it arrives: while the body stalls before
# byte 70000, the 70 blocks of 1000 before it are all out (a buffered copy
# would hold back the last few until the end).
python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(200000)))' >"$SCRATCH/late.expected"
for mode in "" --classic; do
  "${quillon[@]}" cat "$base/late" --block 1000 $mode >"$SCRATCH/early" 2>/dev/null </dev/null &
  pid=$!
  seen=no
  for _ in $(seq 1000); do
    [ "$(wc -c <"$SCRATCH/early")" -eq 70000 ] && { seen=yes; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.01
  done
  wait "$pid"
  status=$?
  if [ "$status" -ne 0 ] || [ "$seen" != yes ] || ! cmp -s "$SCRATCH/early" "$SCRATCH/late.expected"; then
    fail "cat $mode --block 1000 through a stall: status $status, the 70000 bytes before it seen in time: $seen"
  else pass; fi
done

# --- Ctrl-C twice while the library waits in a stalled receive: the tool
# stays to the end, so the library still removes what the download wrote;
# an existing target stays as it was.
for mode in "" --classic; do
  rm -rf "$SCRATCH/cut" "$SCRATCH/heads.stalling" && mkdir -p "$SCRATCH/cut"
  "${quillon[@]}" get "$base/stall" "$SCRATCH/cut/s.bin" --timeout 10000 -q $mode >/dev/null 2>"$SCRATCH/err" </dev/null &
  pid=$!
  for _ in $(seq 200); do [ -e "$SCRATCH/heads.stalling" ] && break; sleep 0.05; done
  kill -INT "$pid"; sleep 0.2; kill -INT "$pid"
  wait "$pid"
  status=$?
  if [ "$status" -ne 130 ] || [ -n "$(ls -A "$SCRATCH/cut")" ] || ! grep -q "interrupted" "$SCRATCH/err"; then
    fail "two Ctrl-Cs during get $mode: status $status, left: $(ls -A "$SCRATCH/cut"): $(cat "$SCRATCH/err")"
  else pass; fi
done
rm -rf "$SCRATCH/cut" && mkdir -p "$SCRATCH/cut"
echo "kept" >"$SCRATCH/cut/kept.bin"
interrupt "$SCRATCH/cut" 2 "$url" "$SCRATCH/cut/kept.bin" --limit-rate 128K
if [ "$status" -ne 130 ] || [[ "$err" != *interrupted* ]] || [ "$(cat "$SCRATCH/cut/kept.bin")" != kept ] || [ "$(ls -A "$SCRATCH/cut")" != kept.bin ]; then
  fail "Ctrl-C during get over an existing file: status $status, folder: $(ls -A "$SCRATCH/cut"): $err"
else pass; fi
rm -rf "$SCRATCH/cut"
