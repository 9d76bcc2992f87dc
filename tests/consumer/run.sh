#!/usr/bin/env bash
# Installs a native build into a temporary prefix, then builds the consumer
# against that tree twice, by find_package and by pkg-config, and runs both.
#   run.sh BUILD_DIR CMAKE C_COMPILER
set -euo pipefail
build=$1 cmake=$2 cc=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/quillon-consumer.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }

echo "== find_package(Quillon)"
"$cmake" -S "$here" -B "$work/by-cmake" -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_C_COMPILER="$cc" \
  >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
"$cmake" --build "$work/by-cmake"
"$work/by-cmake/consumer"

echo "== pkg-config quillon"
if ! command -v pkg-config >/dev/null; then
  echo "pkg-config is not installed"
  exit 77
fi
pc=$(find "$prefix" -name quillon.pc)
export PKG_CONFIG_PATH=$(dirname "$pc")
libdir=$(pkg-config --variable=libdir quillon)
# shellcheck disable=SC2046
"$cc" -std=c11 -Wall -Wextra -Werror "$here/consumer.c" -o "$work/consumer-pc" \
  $(pkg-config --cflags --libs quillon) -Wl,-rpath,"$libdir"
"$work/consumer-pc"
