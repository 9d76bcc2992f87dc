# Sourced by the demo and the tests: a scratch directory, and the project's
# range-capable file server (tools/serve/quillon-serve.py) on a free loopback
# port, both cleaned up when the sourcing shell exits.
#
#   source tools/lib/file-server.sh
#   start_file_server DIR [ARG...]  # serves DIR, the ARGs passed on to the server
#                                   # (--redirect, --tls); sets FILE_SERVER_PORT,
#                                   # FILE_SERVER_URL and FILE_SERVER_PID
#   $SCRATCH                   # a temporary directory, removed at exit

FILE_SERVER_SCRIPT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/serve/quillon-serve.py"
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/quillon.XXXXXX")
FILE_SERVER_PID=

stop_file_server() {
  if [ -n "$FILE_SERVER_PID" ]; then
    kill "$FILE_SERVER_PID" 2>/dev/null || true
    wait "$FILE_SERVER_PID" 2>/dev/null || true
    FILE_SERVER_PID=
  fi
}

file_server_cleanup() {
  stop_file_server
  rm -rf "$SCRATCH"
}
trap file_server_cleanup EXIT

start_file_server() {
  local root=$1 portFile="$SCRATCH/server.port"
  shift
  rm -f "$portFile"
  python3 "$FILE_SERVER_SCRIPT" --root "$root" --port 0 --port-file "$portFile" --quiet "$@" \
    >/dev/null 2>"$SCRATCH/server.log" &
  FILE_SERVER_PID=$!
  # The server writes the port file once it is listening.
  for _ in $(seq 100); do
    [ -s "$portFile" ] && break
    if ! kill -0 "$FILE_SERVER_PID" 2>/dev/null; then
      cat "$SCRATCH/server.log" >&2
      echo "the file server did not start" >&2
      return 1
    fi
    sleep 0.1
  done
  [ -s "$portFile" ] || { echo "the file server did not report its port" >&2; return 1; }
  FILE_SERVER_PORT=$(cat "$portFile")
  FILE_SERVER_URL="http://127.0.0.1:$FILE_SERVER_PORT"
}
