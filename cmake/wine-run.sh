#!/usr/bin/env bash
# Runs a Windows program under wine for CTest. The wine server is started once,
# detached and persistent, so that its background processes do not hold the
# test's output pipe open; each test then takes milliseconds, not seconds.
export WINEDEBUG=-all
export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.quillon-wine}"
export LC_ALL="${QUILLON_WINE_LOCALE:-C.UTF-8}"
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  setsid wineboot -i </dev/null >/dev/null 2>&1
fi
setsid wineserver -p </dev/null >/dev/null 2>&1
exec wine "$@"
