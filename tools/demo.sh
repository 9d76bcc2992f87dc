#!/usr/bin/env bash
# Quillon in one minute, on this machine and with no outside network: builds
# the library and its command-line host, serves a generated file over HTTP/1.0
# on a free loopback port, and reads it back three ways.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# What the demonstration itself runs: a compiler, cmake and python3.
"$root/tools/setup-debian.sh" demo || exit 1

build="$root/build/demo"
echo "== building the library and the quillon tool in build/demo"
mkdir -p "$build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF >"$build.configure.log" 2>&1 ||
  { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j "$(nproc)" --target quillon_cli >"$build.build.log" 2>&1 ||
  { cat "$build.build.log"; exit 1; }
quillon="$build/bin/quillon"

source "$root/tools/lib/file-server.sh"
mkdir -p "$SCRATCH/www"
served="$SCRATCH/www/demo.bin"
head -c $((6 * 1024 * 1024)) /dev/urandom >"$served"
start_file_server "$SCRATCH/www"
url="$FILE_SERVER_URL/demo.bin"
echo "== serving a 6 MiB file of random bytes at $url"
echo "   (tools/serve/quillon-serve.py, pid $FILE_SERVER_PID)"

show() {
  echo
  echo "\$ $*"
}

show quillon info "$url"
"$quillon" info "$url"

offset=4000000
show quillon cat "$url" --offset $offset --length 32 "| od -A d -t x1"
"$quillon" cat "$url" --offset $offset --length 32 | od -A d -t x1
if cmp -s <("$quillon" cat "$url" --offset $offset --length 32) <(tail -c +$((offset + 1)) "$served" | head -c 32); then
  echo "   the same 32 bytes as the served file has at offset $offset"
else
  echo "FAILED: cat gave other bytes than the file has at offset $offset" >&2
  exit 1
fi

saved="$SCRATCH/downloaded.bin"
show quillon get "$url" -o downloaded.bin --progress --limit-rate 3M
"$quillon" get "$url" -o "$saved" --progress --limit-rate 3M
if cmp "$saved" "$served"; then
  echo "   downloaded.bin is byte for byte the served file"
else
  echo "FAILED: the downloaded file differs from the served one" >&2
  exit 1
fi

echo
echo "== demo passed; the server is stopped and the files removed. Try: $quillon --help"
