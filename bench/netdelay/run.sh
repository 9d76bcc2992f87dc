#!/usr/bin/env bash
# Quillon, libcurl and the plain-socket bound across a link with real delay,
# between two network namespaces of this run's own (client and server,
# 198.18.0.1 and .2, a benchmarking range; no default route, so nothing can
# leave them), joined through vde_switch and wirefilter in a third. Writes
# bench/netdelay/RESULTS.md (or $QUILLON_NETDELAY_RESULTS). Needs root; as
# root it installs what it needs. Without root, or when the packages cannot be
# had, it says so in one line and exits 0.
# Usage: sudo bash bench/netdelay/run.sh [--quick] [--rows 0,10,20,10-lossy] [--runs N]
#                                        [--sample-cap S] [--capture] [--jobs LIST]
#   --quick       one run per job, smaller jobs (random reads 50, in order 16 MiB, 10 runs, 10 files,
#                 download 16 MiB): a smoke test
#   --rows LIST   the row sets: 0, 10, 20 (ms of delay each way), 10-lossy (10 ms, 100 Mbit/s, 0.5 % loss)
#   --runs N      samples per client and job (default 5; --quick 1)
#   --sample-cap S  one sample stops after S seconds and its time is extrapolated (default 8)
#   --jobs LIST   only these jobs (open4k, random, inorder, runs, files, download)
#   QUILLON_NETDELAY_FLAGS=0x80 (say) adds QL_OPEN_* bits to every QL_OpenEx client, for experiments
#   --capture     also records one https open of QL_OpenEx, libcurl and the bound at 10 ms with
#                 tcpdump inside the client namespace (bench/netdelay/CAPTURE.txt)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)

quick=()
jobs=()
rows=0,10,20,10-lossy
runs=5
cap=8
capture=0
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=(--quick); runs=1 ;;
    --rows) rows=${2:?--rows needs a list}; shift ;;
    --runs) runs=${2:?--runs needs a number}; shift ;;
    --sample-cap) cap=${2:?--sample-cap needs seconds}; shift ;;
    --capture) capture=1 ;;
    --jobs) jobs=(--jobs "${2:?--jobs needs a list}"); shift ;;
    *) echo "unknown option $1 (see the head of bench/netdelay/run.sh)" >&2; exit 2 ;;
  esac
  shift
done

if [ "$(id -u)" -ne 0 ]; then
  echo "netdelay bench: skipped: it needs root (network namespaces, tap devices)"
  exit 0
fi
if ! "$top/tools/setup-debian.sh" netbench >/tmp/quillon-netdelay-setup.$$.log 2>&1; then
  echo "netdelay bench: skipped: its Debian packages could not be installed (tools/setup-debian.sh netbench):"
  tail -3 /tmp/quillon-netdelay-setup.$$.log
  rm -f /tmp/quillon-netdelay-setup.$$.log
  exit 0
fi
rm -f /tmp/quillon-netdelay-setup.$$.log
modprobe tun 2>/dev/null || true
if [ ! -c /dev/net/tun ]; then
  echo "netdelay bench: skipped: no /dev/net/tun on this machine"
  exit 0
fi

build=${QUILLON_BENCH_BUILD:-$top/build-bench}
results=${QUILLON_NETDELAY_RESULTS:-$here/RESULTS.md}
bin=$build/bin/quillon_netdelay
only=()
[ -f "$build/CMakeCache.txt" ] || only=(-DQUILLON_TESTS=OFF -DQUILLON_TOOLS=OFF)
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON "${only[@]}" >/dev/null
cmake --build "$build" -j4 --target quillon_netdelay >/dev/null

client_ip=198.18.0.1
server_ip=198.18.0.2
id=$$
ns_c=qlnd$id-c
ns_s=qlnd$id-s
ns_w=qlnd$id-w
tmp=$(mktemp -d /dev/shm/quillon-netdelay.XXXXXX)
nginx_pid=
vde_pid=
wire_pgid=
dump_pid=

stop_wire() {
  if [ -n "$wire_pgid" ]; then
    kill -- "-$wire_pgid" 2>/dev/null || true
    wire_pgid=
  fi
}

cleanup() {
  set +e
  if [ -n "$dump_pid" ]; then kill "$dump_pid" 2>/dev/null; fi
  stop_wire
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null
    wait "$nginx_pid" 2>/dev/null
  fi
  if [ -n "$vde_pid" ]; then kill "$vde_pid" 2>/dev/null; fi
  sleep 0.2
  for dev in tapa tapb; do ip -n "$ns_w" link del "$dev" 2>/dev/null; done
  for dev in bra brb c0 s0; do ip -n "$ns_w" link del "$dev" 2>/dev/null; done
  for ns in "$ns_c" "$ns_s" "$ns_w"; do ip netns del "$ns" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

in_ns() { local ns=$1; shift; ip netns exec "$ns" "$@"; }

# ---- the files, served from tmpfs, and a certificate for the server's address
big_size=$([ ${#quick[@]} -gt 0 ] && echo 16 || echo 100)
file_count=$([ ${#quick[@]} -gt 0 ] && echo 10 || echo 50)
mkdir -p "$tmp/www" "$tmp/work" "$tmp/nginx" "$tmp/tls"
head -c "${big_size}M" /dev/urandom >"$tmp/www/big.bin"
head -c 1M /dev/urandom >"$tmp/www/1m.bin"
for i in $(seq 0 $((file_count - 1))); do head -c 256K /dev/urandom >"$tmp/www/f$(printf %02d "$i").bin"; done
(
  cd "$tmp/tls"
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out ca.key 2>/dev/null
  openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out server.key 2>/dev/null
  openssl req -new -x509 -key ca.key -out ca.pem -days 2 -subj "/CN=Quillon netdelay test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:%s\n' \
    "$server_ip" >server.ext
  openssl req -new -key server.key -subj "/CN=$server_ip" -out server.csr 2>/dev/null
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile server.ext \
    -out server.pem 2>/dev/null
)

# ---- the namespaces: client -- bra [tapa = vde_switch --hub] ... wirefilter ... [tapb] brb -- server
for ns in "$ns_c" "$ns_s" "$ns_w"; do
  ip netns add "$ns"
  ip -n "$ns" link set lo up
done
ip -n "$ns_w" link add c0 type veth peer name eth0 netns "$ns_c"
ip -n "$ns_w" link add s0 type veth peer name eth0 netns "$ns_s"
ip -n "$ns_w" link add bra type bridge
ip -n "$ns_w" link add brb type bridge
ip -n "$ns_w" tuntap add dev tapa mode tap
ip -n "$ns_w" tuntap add dev tapb mode tap
for pair in c0:bra tapa:bra s0:brb tapb:brb; do ip -n "$ns_w" link set "${pair%:*}" master "${pair#*:}"; done
for dev in bra brb c0 s0 tapa tapb; do ip -n "$ns_w" link set "$dev" up; done
ip -n "$ns_c" addr add "$client_ip/24" dev eth0
ip -n "$ns_s" addr add "$server_ip/24" dev eth0
ip -n "$ns_c" link set eth0 up
ip -n "$ns_s" link set eth0 up
mac_c=$(in_ns "$ns_c" cat /sys/class/net/eth0/address)
mac_s=$(in_ns "$ns_s" cat /sys/class/net/eth0/address)
ip -n "$ns_c" neigh replace "$server_ip" lladdr "$mac_s" dev eth0 nud permanent
ip -n "$ns_s" neigh replace "$client_ip" lladdr "$mac_c" dev eth0 nud permanent

in_ns "$ns_w" vde_switch --daemon --hub --tap tapa --sock "$tmp/vde" --pidfile "$tmp/vde.pid" \
  </dev/null >"$tmp/vde.log" 2>&1
for _ in $(seq 1 50); do [ -s "$tmp/vde.pid" ] && break; sleep 0.1; done
vde_pid=$(cat "$tmp/vde.pid")

# wirefilter between the switch and tapb: its arguments delay (and thin and
# drop) both directions. It reads commands on standard input, kept open by
# sleep; the session it leads is stopped as one process group.
start_wire() {
  stop_wire
  rm -f "$tmp/wire.pgid"
  in_ns "$ns_w" setsid -f sh -c 'echo $$ >"$0"; sleep infinity | wirefilter -v "$1:tap://tapb" $2' \
    "$tmp/wire.pgid" "$tmp/vde" "$*" </dev/null >"$tmp/wire.log" 2>&1
  for _ in $(seq 1 50); do [ -s "$tmp/wire.pgid" ] && break; sleep 0.1; done
  wire_pgid=$(cat "$tmp/wire.pgid")
  for _ in $(seq 1 50); do
    in_ns "$ns_c" ping -c 1 -W 1 -q "$server_ip" >/dev/null 2>&1 && return 0
  done
  echo "no answer from $server_ip through wirefilter $*:" >&2
  cat "$tmp/wire.log" >&2
  return 1
}

# ---- nginx in the server namespace: HTTP and HTTPS, an access log per request
cat >"$tmp/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $tmp/nginx/error.log;
pid $tmp/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  log_format netdelay '\$connection \$connection_requests \$status \$body_bytes_sent "\$request" "\$http_range"';
  access_log $tmp/nginx/access.log netdelay;
  sendfile on;
  keepalive_requests 100000;
  keepalive_timeout 60s;
  default_type application/octet-stream;
  client_body_temp_path $tmp/nginx/client_body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  # 81 and 444 serve the same for QL_OpenEx without read-ahead (see main.cpp).
  server {
    listen $server_ip:80;
    listen $server_ip:81;
    root $tmp/www;
  }
  server {
    listen $server_ip:443 ssl;
    listen $server_ip:444 ssl;
    root $tmp/www;
    ssl_certificate $tmp/tls/server.pem;
    ssl_certificate_key $tmp/tls/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
  }
}
CONF
# ip netns exec runs nginx in its own process, so $! is nginx itself.
ip netns exec "$ns_s" /usr/sbin/nginx -c "$tmp/nginx/nginx.conf" -p "$tmp/nginx/" </dev/null >"$tmp/nginx/stdout.log" 2>&1 &
nginx_pid=$!

start_wire -d 0
for _ in $(seq 1 100); do
  in_ns "$ns_c" bash -c "exec 3<>/dev/tcp/$server_ip/80 && exec 4<>/dev/tcp/$server_ip/443" 2>/dev/null && break
  kill -0 "$nginx_pid" 2>/dev/null || { cat "$tmp/nginx/error.log" >&2; exit 1; }
  sleep 0.1
done

wire_args() {
  case "$1" in
    0) echo "-d 0" ;;
    10) echo "-d 10" ;;
    20) echo "-d 20" ;;
    10-lossy) echo "-d 10 -b 12500000 -l 0.5" ;;
    *) echo "unknown row set $1 (0, 10, 20, 10-lossy)" >&2; return 1 ;;
  esac
}
row_title() {
  case "$1" in
    0) echo "0 ms each way (the switch and wirefilter alone)" ;;
    10) echo "10 ms each way" ;;
    20) echo "20 ms each way" ;;
    10-lossy) echo "10 ms each way, 100 Mbit/s, 0.5 % loss each way" ;;
  esac
}

started=$(date -u '+%Y-%m-%d %H:%M UTC')
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
fragments=()
IFS=, read -r -a row_list <<<"$rows"
for row in "${row_list[@]}"; do
  args=$(wire_args "$row")
  start_wire $args
  ping_line=$(in_ns "$ns_c" ping -c 10 -i 0.2 -q "$server_ip" | tail -1)
  echo "row set $row: wirefilter $args; ping: $ping_line" >&2
  # A whole row set stops by itself: the program's limit, then timeout's.
  limit=$([ ${#quick[@]} -gt 0 ] && echo 240 || echo 1500)
  timeout --kill-after=10 $((limit + 60)) ip netns exec "$ns_c" "$bin" --host "$server_ip" --port 80 --tls-port 443 \
    --ca-file "$tmp/tls/ca.pem" --root "$tmp/www" --work "$tmp/work" --access-log "$tmp/nginx/access.log" \
    --row "r$row" --runs "$runs" --sample-cap "$cap" --time-limit "$limit" --out "$tmp/row-$row.md" "${quick[@]}" "${jobs[@]}"
  {
    echo "## $(row_title "$row")"
    echo
    echo "wirefilter \`$args\`; ping (10 × 56 bytes): \`$ping_line\`."
    cat "$tmp/row-$row.md"
    echo
  } >"$tmp/row-$row.section.md"
  fragments+=("$tmp/row-$row.section.md")
done

if [ "$capture" = 1 ]; then
  start_wire -d 10
  ip netns exec "$ns_c" tcpdump -i eth0 -n -s 128 -w "$tmp/capture.pcap" "host $server_ip and tcp port 443" \
    </dev/null >"$tmp/tcpdump.log" 2>&1 &
  dump_pid=$!
  sleep 1
  for client in ex curlnew socket; do
    in_ns "$ns_c" "$bin" --host "$server_ip" --port 80 --tls-port 443 --ca-file "$tmp/tls/ca.pem" --root "$tmp/www" \
      --work "$tmp/work" --access-log "$tmp/nginx/access.log" --row capture --runs 1 --jobs open4k \
      --schemes https --clients "$client" --out "$tmp/capture-$client.md" >/dev/null 2>&1
    sleep 0.5
  done
  kill "$dump_pid"; wait "$dump_pid" 2>/dev/null || true; dump_pid=
  {
    echo "One https open + first 4 KiB at 10 ms each way, in order: QL_OpenEx (defaults), libcurl (new handle),"
    echo "the plain socket (TCP_NODELAY); tcpdump inside the client namespace, times relative to the previous packet."
    echo "Each client's TLS handshake is 1 RTT; the GET should follow the client's Finished at once."
    echo
    tcpdump -r "$tmp/capture.pcap" -n -ttt 2>/dev/null
  } >"$here/CAPTURE.txt"
  echo "wrote $here/CAPTURE.txt"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

{
  echo "# Delayed-link benchmark results"
  echo
  echo "Run of $started${quick:+ (--quick: one sample per client, smaller jobs)}: \`sudo bash bench/netdelay/run.sh$([ ${#quick[@]} -gt 0 ] && echo ' --quick') --rows $rows --runs $runs --sample-cap $cap\`."
  echo "See bench/README.md, \"Across a delayed link\", for the jobs and their bounds."
  echo
  echo "- CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -1), $(nproc) cores online (shared with other work)"
  echo "- load average (1, 5, 15 min): $load_before at the start, $load_after at the end"
  echo "- kernel: $(uname -sr); vde-wirefilter $(dpkg-query -W -f='${Version}' vde-wirefilter 2>/dev/null); nginx $(/usr/sbin/nginx -v 2>&1 | sed 's/^nginx version: nginx\///'); libcurl $(curl-config --version 2>/dev/null | cut -d' ' -f2); $(openssl version | cut -d' ' -f1-2)"
  echo "- tree measured: $(git -C "$top" log -1 --format=%h 2>/dev/null || echo unknown)$(git -C "$top" diff --quiet HEAD -- src include 2>/dev/null || echo ' with uncommitted changes to src or include'); the library's sources last changed in $(git -C "$top" log -1 --format='%h' -- src include 2>/dev/null || echo '?')"
  echo
  cat "${fragments[@]}"
} >"$results.tmp"
mv "$results.tmp" "$results"
echo "wrote $results"
