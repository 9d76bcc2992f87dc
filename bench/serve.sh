# Sourced by run.sh and profile.sh (which first install what the benchmarks
# need through tools/setup-debian.sh): builds them, generates the served files in tmpfs, makes a
# test CA and a certificate for 127.0.0.1 signed by it, and starts nginx on two free loopback
# ports (plain HTTP and TLS). Everything it starts or makes is stopped and
# removed by the EXIT trap it sets. Set large_size and random_size (e.g. 64M)
# before start_server for smaller files than 1 GiB and 100 MiB.

bench_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top_dir=$(dirname "$bench_dir")
build_dir=${QUILLON_BENCH_BUILD:-$top_dir/build-bench}
bench_bin=$build_dir/bin/quillon_bench
commands=()  # every command that shapes the results, for RESULTS.md

# Runs a command and records it.
record() {
  commands+=("$*")
  "$@"
}

# A new build folder gets the benchmarks alone; an existing one keeps its
# other settings (tests, tools), so the same folder can run the test suite.
build_bench() {
  local only=()
  [ -f "$build_dir/CMakeCache.txt" ] || only=(-DQUILLON_TESTS=OFF -DQUILLON_TOOLS=OFF)
  record cmake -S "$top_dir" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON "${only[@]}" >/dev/null
  record cmake --build "$build_dir" -j4 --target quillon_bench >/dev/null
}

free_port() {
  if command -v python3 >/dev/null; then
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
    return
  fi
  local port
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 20000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
  return 1
}

stop_everything() {
  if [ -n "${nginx_pid:-}" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  [ -n "${tmp_dir:-}" ] && rm -rf "$tmp_dir"
}

# A CA made for this run alone and a server certificate it signs, for
# 127.0.0.1 (an IP subjectAltName, which both clients check the address
# against). Sets ca_file, cert_file and key_file.
make_certificates() {
  local dir=$tmp_dir/tls
  mkdir -p "$dir"
  ca_file=$dir/ca.pem
  cert_file=$dir/server.pem
  key_file=$dir/server.key
  local ca_ext='basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n'
  local server_ext='subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n'
  printf "$ca_ext" >"$dir/ca.ext"
  printf "$server_ext" >"$dir/server.ext"
  commands+=("printf '$ca_ext' >\$tmp/tls/ca.ext; printf '$server_ext' >\$tmp/tls/server.ext")
  record openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/ca.key" -out "$dir/ca.csr" -subj "/CN=Quillon bench test CA" 2>/dev/null
  record openssl x509 -req -in "$dir/ca.csr" -signkey "$dir/ca.key" -days 2 -extfile "$dir/ca.ext" -out "$ca_file" 2>/dev/null
  record openssl req -new -newkey rsa:2048 -nodes -keyout "$key_file" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  record openssl x509 -req -in "$dir/server.csr" -CA "$ca_file" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/server.ext" -out "$cert_file" 2>/dev/null
}

# Sets tmp_dir, www_dir, out_dir, port, tls_port, ca_file and nginx_pid.
start_server() {
  tmp_dir=$(mktemp -d /dev/shm/quillon-bench.XXXXXX)
  trap stop_everything EXIT
  trap 'exit 130' INT TERM
  www_dir=$tmp_dir/www
  out_dir=$tmp_dir/out
  mkdir -p "$www_dir" "$out_dir" "$tmp_dir/nginx"
  record "$bench_bin" generate --root "$www_dir" --large "${large_size:-1G}" --random "${random_size:-100M}"
  make_certificates
  port=$(free_port)
  tls_port=$(free_port)
  while [ "$tls_port" = "$port" ]; do tls_port=$(free_port); done
  cat >"$tmp_dir/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
error_log $tmp_dir/nginx/error.log;
pid $tmp_dir/nginx/nginx.pid;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  client_body_temp_path $tmp_dir/nginx/client_body;
  proxy_temp_path $tmp_dir/nginx/proxy;
  fastcgi_temp_path $tmp_dir/nginx/fastcgi;
  uwsgi_temp_path $tmp_dir/nginx/uwsgi;
  scgi_temp_path $tmp_dir/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    root $www_dir;
    # The open through one redirect, and the totals that count requests and
    # connections around one operation.
    location = /redirect/1m.bin { return 302 /1m.bin; }
    location = /nginx-status { stub_status; }
  }
  # The same files over TLS, connections kept alive as on the plain port.
  server {
    listen 127.0.0.1:$tls_port ssl;
    root $www_dir;
    ssl_certificate $cert_file;
    ssl_certificate_key $key_file;
    ssl_protocols TLSv1.2 TLSv1.3;
  }
}
CONF
  commands+=("/usr/sbin/nginx -c \$tmp/nginx/nginx.conf -p \$tmp/nginx/ &  # daemon off, master_process off, worker_processes 1, listen 127.0.0.1:$port, access_log off, sendfile on, root \$tmp/www, /redirect/1m.bin: return 302 /1m.bin, /nginx-status: stub_status; listen 127.0.0.1:$tls_port ssl with \$tmp/tls/server.pem, TLSv1.2 TLSv1.3")
  /usr/sbin/nginx -c "$tmp_dir/nginx/nginx.conf" -p "$tmp_dir/nginx/" &
  nginx_pid=$!
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null; then
      return 0
    fi
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "nginx did not start on 127.0.0.1:$port and :$tls_port:" >&2
  cat "$tmp_dir/nginx/error.log" >&2 || true
  return 1
}
