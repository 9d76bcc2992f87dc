#!/usr/bin/env bash
# Runs one example host against the project's file server: the block it
# prints must be the file's bytes at the offset, the file it saves the file.
#   test_host.sh HOST...   (the program, after an emulator for the DLL build)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../tools/lib/file-server.sh"

mkdir -p "$SCRATCH/root"
head -c 200000 /dev/urandom >"$SCRATCH/root/data.bin"
start_file_server "$SCRATCH/root"

"$@" "$FILE_SERVER_URL/data.bin" 70000 "$SCRATCH/saved.bin" | tr -d '\r' >"$SCRATCH/out"
expected="16 bytes at 70000:$(od -An -tx1 -j 70000 -N 16 "$SCRATCH/root/data.bin" | tr -s ' \n' ' ' | sed 's/ $//')"
grep -qx "length 200000, capability 3" "$SCRATCH/out" || { echo "FAIL: no length line: $(cat "$SCRATCH/out")"; exit 1; }
grep -qx "$expected" "$SCRATCH/out" || { echo "FAIL: block differs: $(cat "$SCRATCH/out") / $expected"; exit 1; }
cmp "$SCRATCH/saved.bin" "$SCRATCH/root/data.bin"
echo "1 passed, 0 failed"
