#!/usr/bin/env bash
# Builds the fuzz targets if needed and runs one of them for a bounded time.
#   fuzz/run.sh TARGET SECONDS [libFuzzer options...]
# TARGET: parse_url, response_feed, request_compose, source, web_url, proxy_config,
# chunked_decoder or keep_alive_framing. New inputs go to a working corpus in the build directory;
# the seeds in fuzz/corpus/TARGET are only read. A finding is written to the
# build directory's artifacts/ and the script exits non-zero.
set -euo pipefail

if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${QUILLON_FUZZ_BUILD:-$root/build-fuzz}
seeds=$here/corpus/$target

case $target in
  parse_url | response_feed) max_len=10300 ;;
  request_compose) max_len=4096 ;;
  web_url) max_len=4096 ;;
  proxy_config) max_len=4096 ;;
  # Long enough for a size line or a trailer past the 10240-byte limit.
  chunked_decoder) max_len=24000 ;;
  # Several answers, a head past the limit among them.
  keep_alive_framing) max_len=140000 ;;
  # Several heads of up to 10240 bytes; each run waits on sockets, so a slow
  # input is one that stalls, reported after 30 s.
  source) max_len=24000; set -- -timeout=30 "$@" ;;
  *)
    echo "unknown target: $target (parse_url, response_feed, request_compose, source, web_url, chunked_decoder, keep_alive_framing, proxy_config)" >&2
    exit 2
    ;;
esac

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER="${CC:-clang-14}" -DCMAKE_CXX_COMPILER="${CXX:-clang++-14}" \
    -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF >/dev/null
fi
# A target that does not build says why, instead of leaving an empty log.
cmake --build "$build" --target "${target}_fuzzer" -j8 >"$build/build-$target.log" 2>&1 ||
  { tail -n 40 "$build/build-$target.log" >&2; exit 1; }

work=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$work" "$artifacts"

export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exec "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -max_len="$max_len" \
  -dict="$here/http.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
  "$@" "$work" "$seeds"
