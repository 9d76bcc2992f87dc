#!/usr/bin/env bash
# Runs Quillon, libcurl and the plain-socket bound side by side against nginx
# on loopback and writes bench/RESULTS.md (or the file given in
# QUILLON_BENCH_RESULTS). Usage: bash bench/run.sh [--quick]
set -euo pipefail
source "$(dirname "$0")/serve.sh"

quick=()
[ "${1:-}" = "--quick" ] && quick=(--quick)
results=${QUILLON_BENCH_RESULTS:-$bench_dir/RESULTS.md}

"$top_dir/tools/setup-debian.sh" bench
build_bench
start_server

fragment=$tmp_dir/results.md
started=$(date -u '+%Y-%m-%d %H:%M UTC')
record "$bench_bin" run --root "$www_dir" --work "$out_dir" --port "$port" --out "$fragment" "${quick[@]}"

{
  echo "# Benchmark results"
  echo
  echo "Run of $started${quick:+ (quick: a smoke test, too few samples to judge by)}: Quillon, libcurl and a"
  echo "plain-socket lower bound side by side against one nginx on loopback, in rotated order. See"
  echo "bench/README.md for what each job measures."
  echo
  echo "## Machine"
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores online (shared with other work)"
  echo "- kernel: $(uname -sr)"
  echo "- compiler: $(g++ --version | head -1)"
  echo "- libcurl: $(curl-config --version 2>/dev/null || echo unknown); nginx: $(/usr/sbin/nginx -v 2>&1 | sed 's/^nginx version: //')"
  echo
  cat "$fragment"
  echo
  echo "## Commands"
  echo
  echo "\`bash bench/run.sh${quick:+ --quick}\` ran, with \$tmp a fresh folder under /dev/shm:"
  echo
  echo '```'
  for c in "${commands[@]}"; do echo "${c//$tmp_dir/\$tmp}"; done
  echo '```'
} >"$results.tmp"
mv "$results.tmp" "$results"
echo "wrote $results"
