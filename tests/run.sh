#!/usr/bin/env bash
# Builds the library and every test twice, natively and as the 32-bit Windows
# DLL, and runs the whole suite on both (the DLL's under wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/setup-debian.sh"

run_build() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "== $name: configure and build"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 ||
    { mkdir -p "$root/build"; cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
  echo "== $name: test"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure --timeout 300
}

mkdir -p "$root/build"
run_build native
run_build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
echo "== every test passed, natively and under wine"
