#!/usr/bin/env bash
# The library under hostile conditions, for CI after the README's test
# command: the whole native suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the threaded tests under ThreadSanitizer, the
# interface tests under valgrind memcheck, and every fuzz target for a
# bounded time from its seed corpus. Any report fails the run.
#   tests/hardening.sh            (QUILLON_FUZZ_SECONDS=30 per target by default)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
fuzz_seconds=${QUILLON_FUZZ_SECONDS:-30}

"$root/tools/setup-debian.sh" sanitize fuzz

mkdir -p "$root/build"
configure() {
  local dir=$1
  shift
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; return 1; }
}

# Halt at the first report, with the stack that led to it.
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== asan+ubsan: configure and build"
configure "$root/build/asan" -DQUILLON_SANITIZE=address,undefined
cmake --build "$root/build/asan" -j "$jobs"
echo "== asan+ubsan: the whole native suite"
# The consumer project is built without the sanitizer runtime and so cannot
# load the instrumented library; the plain build checks the packaging.
ctest --test-dir "$root/build/asan" -j "$jobs" --output-on-failure --timeout 600 -E '^Consumer\.'

echo "== tsan: configure and build the test programs"
configure "$root/build/tsan" -DQUILLON_SANITIZE=thread
cmake --build "$root/build/tsan" -j "$jobs" --target quillon_unit_tests quillon_api_tests
echo "== tsan: every test of both programs but the long single-threaded runs"
# Ten thousand sequential cycles and a download of hundreds of megabytes
# race with nothing; the sanitizer would only make them slow.
"$root/build/tsan/bin/quillon_unit_tests" >"$root/build/tsan-unit.log" 2>&1 &
unit=$!
"$root/build/tsan/bin/quillon_api_tests" --gtest_filter='-Leaks.*:LargeOn*' >"$root/build/tsan-api.log" 2>&1 &
api=$!
tsan_failed=0
wait "$unit" || { tail -n 200 "$root/build/tsan-unit.log"; tsan_failed=1; }
wait "$api" || { tail -n 200 "$root/build/tsan-api.log"; tsan_failed=1; }
[ "$tsan_failed" -eq 0 ] || { echo "tsan: a test failed or a race was reported"; exit 1; }
grep -h -E '^\[  PASSED  \]' "$root/build/tsan-unit.log" "$root/build/tsan-api.log" || true

echo "== valgrind memcheck: the interface tests"
configure "$root/build/native"
cmake --build "$root/build/native" -j "$jobs" --target quillon_api_tests
# Leaks.* measures memory itself and takes minutes under valgrind; LargeOn*
# streams hundreds of megabytes. Valgrind runs one thread at a time; its fair
# scheduling hands the turn round, so a thread that spins on a lock cannot
# starve the ones it races with for minutes.
valgrind --fair-sched=yes --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite --show-leak-kinds=definite \
  --quiet "$root/build/native/bin/quillon_api_tests" --gtest_filter='-Leaks.*:LargeOn*' \
  >"$root/build/valgrind.log" 2>&1 || { tail -n 200 "$root/build/valgrind.log"; exit 1; }
grep -h -E '^\[  PASSED  \]' "$root/build/valgrind.log" || true

echo "== fuzzing: every target for ${fuzz_seconds} s from its seeds"
export QUILLON_FUZZ_BUILD="$root/build/fuzz"
for target in parse_url response_feed request_compose source web_url proxy_config chunked_decoder keep_alive_framing; do
  log="$root/build/fuzz-$target.log"
  bash "$root/fuzz/run.sh" "$target" "$fuzz_seconds" >"$log" 2>&1 ||
    { tail -n 100 "$log"; echo "fuzz: $target did not build, or found an input that breaks a property"; exit 1; }
  echo "$target: $(grep -E '^stat::number_of_executed_units' "$log" | awk '{print $2}') executions," \
    "$(grep -E '^#[0-9]+.*cov:' "$log" | tail -n 1 | sed -E 's/.*cov: ([0-9]+).*/\1/') edges"
done

echo "== hardening: no sanitizer, valgrind or fuzzer report"
