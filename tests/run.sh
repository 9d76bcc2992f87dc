#!/usr/bin/env bash
# Builds the library and every test twice, natively and as the 32-bit Windows
# DLL, and runs the whole suite on both (the DLL's under wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

"$root/tools/setup-debian.sh"

build() {
  local name=$1; shift
  local dir="$root/build/$name"
  echo "== $name: configure and build"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
  cmake --build "$dir" -j "$jobs"
}

mkdir -p "$root/build"
build native
echo "== native: test"
ctest --test-dir "$root/build/native" -j "$jobs" --output-on-failure --timeout 300

# A Windows program under wine cannot start the real servers itself: they
# run natively for the length of the wine suite and are handed over through
# the environment.
build win32 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
echo "== win32: test under wine"
# The first program to run makes the wine prefix; do that once, before many
# tests start at the same moment.
"$root/cmake/wine-run.sh" "$root/build/win32/bin/quillon_unit_tests.exe" --gtest_list_tests >/dev/null
# The prefix is the suite's own, and its user's proxy settings are read by
# every extended source: a run stopped inside the suite that sets them (or a
# prefix copied from elsewhere) would send every request to a proxy that is
# gone. No proxy, as the suite expects.
settings='HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings'
"$root/cmake/wine-run.sh" reg add "$settings" /v ProxyEnable /t REG_DWORD /d 0 /f >/dev/null
"$root/cmake/wine-run.sh" reg delete "$settings\Connections" /v DefaultConnectionSettings /f >/dev/null 2>&1 || true
python3 "$root/tools/serve/real-servers.py" -- \
  ctest --test-dir "$root/build/win32" -j "$jobs" --output-on-failure --timeout 300
echo "== every test passed, natively and under wine"
