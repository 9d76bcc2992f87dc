#!/usr/bin/env bash
# Runs Quillon, libcurl and the plain-socket bound side by side against nginx
# on loopback (plain HTTP and TLS) and writes bench/RESULTS.md (or the file
# given in QUILLON_BENCH_RESULTS).
# Usage: bash bench/run.sh [--quick] [--large SIZE] [--random SIZE]
#   --quick          a few samples per job: a smoke test
#   --large SIZE     the large file (streams, downloads) instead of 1G
#   --random SIZE    the file of random block reads instead of 100M
set -euo pipefail
source "$(dirname "$0")/serve.sh"

quick=()
large_size=1G
random_size=100M
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick) ;;
    --large) large_size=${2:?--large needs a size}; shift ;;
    --random) random_size=${2:?--random needs a size}; shift ;;
    *) echo "unknown option $1 (usage: bash bench/run.sh [--quick] [--large SIZE] [--random SIZE])" >&2; exit 2 ;;
  esac
  shift
done
results=${QUILLON_BENCH_RESULTS:-$bench_dir/RESULTS.md}
options="${quick[*]:+ --quick}$([ "$large_size" = 1G ] || echo " --large $large_size")$([ "$random_size" = 100M ] || echo " --random $random_size")"

"$top_dir/tools/setup-debian.sh" bench
build_bench
start_server

fragment=$tmp_dir/results.md
started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
record "$bench_bin" run --root "$www_dir" --work "$out_dir" --port "$port" --tls-port "$tls_port" \
  --ca-file "$ca_file" --time-limit 900 --out "$fragment" "${quick[@]}" \
  ${QUILLON_BENCH_JOBS:+--jobs "$QUILLON_BENCH_JOBS"}
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "# Benchmark results"
  echo
  echo "Run of $started${options:+ ($options: too few samples or smaller files than the goals name)}: Quillon, libcurl and a"
  echo "plain-socket lower bound side by side against one nginx on loopback, in rotated order. See"
  echo "bench/README.md for what each job measures."
  echo
  echo "## Machine"
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores online (shared with other work)"
  echo "- load average (1, 5, 15 min): $load_before at the start, $load_after at the end"
  echo "- kernel: $(uname -sr)"
  echo "- compiler: $(g++ --version | head -1)"
  echo "- libcurl: $(curl-config --version 2>/dev/null || echo unknown); nginx: $(/usr/sbin/nginx -v 2>&1 | sed 's/^nginx version: //'); $(openssl version | cut -d' ' -f1-2)"
  echo "- files: large $large_size, random $random_size, in tmpfs"
  echo "- tree measured: $(git -C "$top_dir" log -1 --format=%h 2>/dev/null || echo unknown)$(git -C "$top_dir" diff --quiet HEAD 2>/dev/null || echo ' with uncommitted changes'); the library's sources (src, include) last changed in $(git -C "$top_dir" log -1 --format='%h "%s"' -- src include 2>/dev/null || echo '?')"
  echo
  cat "$fragment"
  echo
  echo "## Commands"
  echo
  echo "\`bash bench/run.sh$options\` ran, with \$tmp a fresh folder under /dev/shm:"
  echo
  echo '```'
  for c in "${commands[@]}"; do echo "${c//$tmp_dir/\$tmp}"; done
  echo '```'
} >"$results.tmp"
mv "$results.tmp" "$results"
echo "wrote $results"
