#!/usr/bin/env bash
# Runs already built suites again and again on a few cores while a busy loop
# holds each of those cores, to bring out the failures only a loaded machine
# shows. Every failing run keeps its whole ctest output and CTest's
# LastTest.log (each test's full output) in the log directory.
#   tests/soak.sh [--cores 0,1] [--runs 20] [--logs DIR] [--no-hog] [--fresh-wine] SUITE...
# SUITE is native, asan or win32: the build directories build/native,
# build/asan (configured with -DQUILLON_SANITIZE=address,undefined, as
# tests/hardening.sh does) and build/win32. The native and asan suites run at
# ctest -j twice the core count, the win32 suite under wine at the core count.
# --fresh-wine gives every win32 run a new wine prefix and server, as a CI
# machine's only run has; without it the runs after the first share one.
# The summary line per suite counts runs and failed runs; the exit status is
# 1 when any run failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cores=0,1
runs=20
logs="$root/build/soak"
hog=1
fresh_wine=0
suites=()
while [ $# -gt 0 ]; do
  case "$1" in
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --logs) logs=$2; shift 2 ;;
    --no-hog) hog=0; shift ;;
    --fresh-wine) fresh_wine=1; shift ;;
    native | asan | win32) suites+=("$1"); shift ;;
    *) echo "usage: $0 [--cores LIST] [--runs N] [--logs DIR] [--no-hog] [--fresh-wine] (native|asan|win32)..." >&2; exit 2 ;;
  esac
done
[ ${#suites[@]} -gt 0 ] || suites=(native asan win32)

# The cores of a list such as 0,1 or 0-3 or 0,2-3, one a line.
expand_cores() {
  local range
  for range in ${1//,/ }; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}
mapfile -t core_list < <(expand_cores "$cores")
count=${#core_list[@]}

hogs=()
stop_hogs() {
  local pid
  for pid in "${hogs[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${hogs[@]}"; do wait "$pid" 2>/dev/null || true; done
  hogs=()
}
trap stop_hogs EXIT
if [ "$hog" -eq 1 ]; then
  for core in "${core_list[@]}"; do
    taskset -c "$core" bash -c 'while :; do :; done' &
    hogs+=($!)
  done
fi

mkdir -p "$logs"
# Wine gets a prefix and a server of its own, started on these cores, so no
# other wine user's server serves (or slows) these runs.
export WINEPREFIX="$logs/wine-prefix"

run_suite() {
  local suite=$1 run=$2 log=$3
  local dir="$root/build/$suite"
  local pinned=(taskset -c "$cores")
  case "$suite" in
    native)
      "${pinned[@]}" ctest --test-dir "$dir" -j $((2 * count)) --output-on-failure --timeout 300 ;;
    asan)
      ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "${pinned[@]}" ctest --test-dir "$dir" -j $((2 * count)) --output-on-failure --timeout 600 -E '^Consumer\.' ;;
    win32)
      if [ "$fresh_wine" -eq 1 ] && [ -d "$WINEPREFIX" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        rm -rf "$WINEPREFIX" "$WINEPREFIX.lock"
      fi
      "${pinned[@]}" "$root/cmake/wine-run.sh" "$dir/bin/quillon_unit_tests.exe" --gtest_list_tests >/dev/null
      "${pinned[@]}" python3 "$root/tools/serve/real-servers.py" -- \
        ctest --test-dir "$dir" -j "$count" --output-on-failure --timeout 300 ;;
  esac >"$log" 2>&1
}

failed_any=0
for suite in "${suites[@]}"; do
  [ -d "$root/build/$suite" ] || { echo "$suite: no build in build/$suite" >&2; exit 2; }
  failures=0
  for run in $(seq 1 "$runs"); do
    log="$logs/$suite-$run.log"
    start=$(date +%s)
    if run_suite "$suite" "$run" "$log"; then
      result=passed
      rm -f "$log"
    else
      result=FAILED
      failures=$((failures + 1))
      cp "$root/build/$suite/Testing/Temporary/LastTest.log" "$logs/$suite-$run.LastTest.log" 2>/dev/null || true
    fi
    echo "$suite run $run/$runs on cores $cores: $result in $(($(date +%s) - start)) s"
    if [ "$result" = FAILED ]; then
      sed -n '/tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || tail -n 5 "$log"
    fi
  done
  echo "== $suite on cores $cores: $runs runs, $failures failed"
  [ "$failures" -eq 0 ] || failed_any=1
done
exit "$failed_any"
