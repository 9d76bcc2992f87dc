#!/usr/bin/env bash
# A host built on the original fourteen functions alone, run beside a copy of
# the library in a folder of its own, as an installer would lay them out.
# Without settings it keeps the classic engine (https and host names
# refused); with "engine = extended" in a quillon.ini beside the library, or
# in QUILLON_OPTIONS, the same binary opens https://localhost with the CA given
# as caFile and follows a redirect; QUILLON_OPTIONS overrides the file key by
# key; a line the library cannot read keeps the classic engine, and the tool
# built beside it names that line.
#   run.sh LIBRARY HOST TOOL [EMULATOR...]    (the emulator runs the DLL build's programs)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tools/lib/file-server.sh"
library=$1 host=$2 tool=$3
shift 3
emulator=("$@")

bash "$here/../../tools/serve/make-test-certs.sh" "$SCRATCH/certs"
mkdir -p "$SCRATCH/root"
head -c 300000 /dev/urandom >"$SCRATCH/root/data.bin"
start_file_server "$SCRATCH/root" --redirect /moved=/data.bin \
  --tls "$SCRATCH/certs/trusted.pem" "$SCRATCH/certs/server.key"
url="https://localhost:$FILE_SERVER_PORT/moved"
expected="16 bytes at 70000:$(od -An -tx1 -j 70000 -N 16 "$SCRATCH/root/data.bin" | tr -s ' \n' ' ' | sed 's/ $//')"

failures=0
passes=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# install NAME [INI]: a folder with copies of the library, the host and the
# tool, and the settings file when given.
install() {
  local folder="$SCRATCH/$1"
  mkdir -p "$folder"
  cp "$library" "$host" "$tool" "$folder/"
  if [ $# -gt 1 ]; then printf '%s\n' "$2" >"$folder/quillon.ini"; fi
  echo "$folder"
}

# run FOLDER [VARIABLE]: the host from its folder, with the library beside it
# (LD_LIBRARY_PATH natively; a Windows program loads the DLL beside it).
run() {
  local folder=$1 variable=${2-}
  rm -f "$SCRATCH/saved.bin"
  env ${variable:+QUILLON_OPTIONS="$variable"} LD_LIBRARY_PATH="$folder" \
    "${emulator[@]}" "$folder/$(basename "$host")" "$url" 70000 "$SCRATCH/saved.bin" 2>&1 | tr -d '\r'
}

settings() {
  local folder=$1 variable=${2-}
  env ${variable:+QUILLON_OPTIONS="$variable"} LD_LIBRARY_PATH="$folder" \
    "${emulator[@]}" "$folder/$(basename "$tool")" settings 2>&1 | tr -d '\r'
}

extended_answers() {
  local name=$1 out=$2
  if grep -qx "$expected" <<<"$out" && cmp -s "$SCRATCH/saved.bin" "$SCRATCH/root/data.bin"; then
    passes=$((passes + 1))
  else
    fail "$name: the extended engine should have read and downloaded $url: $out"
  fi
}

classic_refuses() {
  local name=$1 out=$2
  if grep -q "error" <<<"$out" && [ ! -s "$SCRATCH/saved.bin" ]; then
    passes=$((passes + 1))
  else
    fail "$name: the classic engine should have refused $url: $out"
  fi
}

ca="$SCRATCH/certs/ca.pem"

folder=$(install unset)
classic_refuses "no settings" "$(run "$folder")"
out=$(settings "$folder")
grep -q "^engine=classic (no settings)" <<<"$out" || fail "settings without any: $out"

folder=$(install file "$(printf '[quillon]\n# for the media host\nengine = extended\ncaFile = %s\nretries = 3' "$ca")")
extended_answers "quillon.ini" "$(run "$folder")"
out=$(settings "$folder")
grep -q "^engine=extended; caFile=.*retries=3 (from .*quillon.ini" <<<"$out" || fail "settings from the file: $out"
classic_refuses "the variable overriding the file" "$(run "$folder" "engine=classic")"

folder=$(install variable)
extended_answers "QUILLON_OPTIONS" "$(run "$folder" "engine=extended;caFile=$ca")"

folder=$(install bad "$(printf 'engine = extended\ncaFile = %s\nretries = many' "$ca")")
classic_refuses "a line that cannot be read" "$(run "$folder")"
out=$(settings "$folder")
grep -q 'quillon.ini line 3: "retries = many": not a whole number' <<<"$out" || fail "the bad line is not named: $out"
passes=$((passes + 1))

echo "$passes passed, $failures failed"
[ "$failures" -eq 0 ]
