#!/usr/bin/env bash
# Runs a Windows program under wine for CTest. One wine server serves every
# test: detached, so that its background processes do not hold a test's
# output pipe open, and persistent, so that each test takes milliseconds, not
# seconds, and no test meets a server that is shutting down. It is started
# before the prefix is made: the server wineboot would start by itself ends
# when its last program does, and a test starting or exiting while it ends
# can crash. Tests that start at the same moment make the prefix once, and
# a mark of ours says it is made: the server writes the registry files only
# every half minute or so, and a check on those made each program started in
# that time boot the prefix again, every boot with service processes of its
# own starting beside the tests.
# QUILLON_WINEDEBUG turns wine's own messages back on (e.g. err+all) to look into a crash.
export WINEDEBUG="${QUILLON_WINEDEBUG:--all}"
export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.quillon-wine}"
export LC_ALL="${QUILLON_WINE_LOCALE:-C.UTF-8}"
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
{
  flock -w 300 9 || echo "wine-run: $WINEPREFIX.lock stayed busy for 300 s; going on" >&2
  # Returns at once when the server is already running. Neither it nor
  # wineboot's background programs may keep the lock.
  setsid wineserver -p </dev/null >/dev/null 2>&1 9>&-
  if [ ! -f "$WINEPREFIX/.quillon-booted" ]; then
    setsid wineboot -i </dev/null >/dev/null 2>&1 9>&- && touch "$WINEPREFIX/.quillon-booted"
  fi
} 9>"$WINEPREFIX.lock"
exec wine "$@"
