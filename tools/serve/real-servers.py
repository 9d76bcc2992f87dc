#!/usr/bin/env python3
"""Starts the interoperability tests' real HTTP servers natively and runs a
command with them, for test runs that cannot start programs themselves (the
Windows build under wine).

    python3 tools/serve/real-servers.py [--root DIR] [--kinds nginx,lighttpd,...]
                                        [--env-file FILE] [-- COMMAND ...]

Every server listens on its own free port on 127.0.0.1 and serves the same
directory (--root, or a new temporary one). The command runs with
QUILLON_TEST_<KIND>_URL and QUILLON_TEST_<KIND>_ROOT set for each server that
came up, QUILLON_TEST_<KIND>_LOGS (the directory of its output, request and
error logs), and QUILLON_TEST_<KIND>_IDENTITY ("PATH TOKEN"): a file written for
that server alone, which it must serve with exactly that token. A server
counts as up only once it has served it, never because something accepts on
its port (under parallel runs that may be another program's server). Kinds
whose program is not installed are left out, and the tests that need them
skip. Without a command the variables are printed as shell
exports and the servers run until interrupted. The configurations are the
ones tests/support/real_server_configs.cpp writes; keep the two in step.

apache is Apache httpd with its stock file handling, except that files whose
names start with "no-etag-" are served with no ETag (FileETag None); its
request log shows each request's Range and If-Range and each answer's ETag
and Last-Modified. Started by root it serves as user and group 65534, so the
directories are opened to others for reading.

nginx-tls is nginx serving the same directory over TLS, one port per
certificate of tools/serve/make-test-certs.sh, made afresh for the run; its
URL is a plain HTTP port of the same nginx, which proves its identity. It
also sets QUILLON_TEST_NGINX_TLS_CA (the test CA's PEM file) and
QUILLON_TEST_NGINX_TLS_<ENDPOINT>_PORT for TRUSTED, TLS12, EXPIRED,
OTHER_NAME and SELF_SIGNED.

squid and tinyproxy are the real proxies, each logging every request it
passes to access.log in QUILLON_TEST_<KIND>_LOGS (squid also the
Proxy-Authorization it was sent). Neither serves files, so a proxy proves
itself another way: asked through it for TOKEN.invalid, a host only its own
configuration knows, squid redirects to proven-TOKEN.invalid and tinyproxy
answers with its statistics page. Their QUILLON_TEST_<KIND>_IDENTITY is that
TOKEN alone, and they have no _ROOT. Started by root, both serve as an
unprivileged user, so their directory is writable by everyone. Their
configurations are the ones tests/support/real_proxies.cpp writes.
"""

import argparse
import os
import secrets
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = ("nginx", "lighttpd", "lighttpd-stock", "apache", "python", "quillon-serve", "nginx-tls",
         "squid", "tinyproxy")
PROXY_KINDS = ("squid", "tinyproxy")
# The TLS endpoints of nginx-tls: the variable's part, the certificate, the protocols.
TLS_ENDPOINTS = (("TRUSTED", "trusted", "TLSv1.2 TLSv1.3"),
                 ("TLS12", "trusted", "TLSv1.2"),
                 ("EXPIRED", "expired", "TLSv1.2 TLSv1.3"),
                 ("OTHER_NAME", "other-name", "TLSv1.2 TLSv1.3"),
                 ("SELF_SIGNED", "self-signed", "TLSv1.2 TLSv1.3"))
STARTUP_SECONDS = 30
IDENTITY_FETCH_SECONDS = 2
ATTEMPTS = 3


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def find(program, fixed):
    for candidate in fixed:
        if os.path.isfile(candidate):
            return candidate
    return shutil.which(program)


def nginx_tls_servers(ports, root, certs):
    servers = ""
    for port, (_, certificate, protocols) in zip(ports, TLS_ENDPOINTS):
        servers += (
            "  server {\n    listen 127.0.0.1:%(p)d ssl;\n"
            "    ssl_certificate %(c)s/%(n)s.pem;\n    ssl_certificate_key %(c)s/server.key;\n"
            "    ssl_protocols %(v)s;\n    keepalive_timeout 60s;\n"
            "    location = /to-plain-http { return 302 http://127.0.0.1:1/x; }\n"
            "    root %(r)s;\n  }\n"
            % {"p": port, "c": certs, "n": certificate, "v": protocols, "r": root})
    return servers


def make_certificates(certs):
    """The test CA's file, or None when the certificates cannot be made."""
    if os.path.isfile(os.path.join(certs, "complete")):
        return os.path.join(certs, "ca.pem")
    openssl = find("openssl", ["/usr/bin/openssl"])
    if not openssl:
        return None
    with open(os.path.join(os.path.dirname(certs), "certificates.log"), "ab") as log:
        made = subprocess.call(["bash", os.path.join(HERE, "make-test-certs.sh"), certs, openssl],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log, timeout=60)
    return os.path.join(certs, "ca.pem") if made == 0 else None


def nginx_command(port, root, work, extra, tls=False):
    program = find("nginx", ["/usr/sbin/nginx"])
    if not program:
        return None
    servers = ""
    if tls:
        certs = os.path.join(work, "certs")
        ca = make_certificates(certs)
        if ca is None:
            return None
        ports = []
        while len(ports) < len(TLS_ENDPOINTS):
            candidate = free_port()
            if candidate != port and candidate not in ports:
                ports.append(candidate)
        servers = nginx_tls_servers(ports, root, certs)
        extra["CA"] = ca
        for candidate, (name, _, _) in zip(ports, TLS_ENDPOINTS):
            extra[name + "_PORT"] = str(candidate)
    config = os.path.join(work, "nginx.conf")
    with open(config, "w") as out:
        out.write(
            "daemon off;\nmaster_process off;\nworker_processes 1;\n"
            "error_log %(w)s/error.log;\npid %(w)s/nginx.pid;\n"
            "events { worker_connections 512; }\n"
            "http {\n"
            # The combined format, and whether a TLS session was resumed ("r").
            "  log_format quillon '$remote_addr - $remote_user [$time_local] \"$request\" $status "
            "$body_bytes_sent \"$http_referer\" \"$http_user_agent\" tls=$ssl_session_reused';\n"
            "  access_log %(w)s/access.log quillon;\n  sendfile on;\n  default_type application/octet-stream;\n"
            "  client_body_temp_path %(w)s/client_body;\n  proxy_temp_path %(w)s/proxy;\n"
            "  fastcgi_temp_path %(w)s/fastcgi;\n  uwsgi_temp_path %(w)s/uwsgi;\n"
            "  scgi_temp_path %(w)s/scgi;\n"
            "  server {\n    listen 127.0.0.1:%(p)d;\n    root %(r)s;\n  }\n%(s)s}\n"
            % {"w": work, "p": port, "r": root, "s": servers})
    return [program, "-c", config, "-p", work + "/"]


def lighttpd_command(port, root, work, http10_ranges):
    program = find("lighttpd", ["/usr/sbin/lighttpd"])
    if not program:
        return None
    config = os.path.join(work, "lighttpd.conf")
    with open(config, "w") as out:
        if http10_ranges:
            out.write('server.feature-flags = ( "http10.range" => "enable" )\n')
        out.write(
            'server.document-root = "%(r)s"\nserver.bind = "127.0.0.1"\nserver.port = %(p)d\n'
            'server.modules = ( "mod_accesslog" )\naccesslog.filename = "%(w)s/access.log"\n'
            'server.errorlog = "%(w)s/error.log"\nserver.upload-dirs = ( "%(w)s" )\n'
            'server.max-connections = 512\nmimetype.assign = ( "" => "application/octet-stream" )\n'
            % {"w": work, "p": port, "r": root})
    return [program, "-D", "-f", config]


APACHE_MODULES = os.environ.get("QUILLON_TEST_APACHE_MODULES", "/usr/lib/apache2/modules")


def apache_command(port, root, work):
    program = find("apache2", ["/usr/sbin/apache2"])
    if not program or not os.path.isfile(os.path.join(APACHE_MODULES, "mod_mpm_event.so")):
        return None
    # work is beside root, in the run's directory.
    for directory in (os.path.dirname(work), work, root):
        os.chmod(directory, os.stat(directory).st_mode | 0o005)
    config = os.path.join(work, "apache.conf")
    with open(config, "w") as out:
        out.write(
            'ServerRoot "%(w)s"\nDefaultRuntimeDir "%(w)s"\nPidFile "%(w)s/apache.pid"\n'
            'LoadModule mpm_event_module "%(m)s/mod_mpm_event.so"\n'
            'LoadModule authz_core_module "%(m)s/mod_authz_core.so"\n'
            'LoadModule mime_module "%(m)s/mod_mime.so"\n'
            'User #65534\nGroup #65534\nServerName 127.0.0.1\nListen 127.0.0.1:%(p)d\n'
            'ThreadLimit 64\nThreadsPerChild 64\nMaxRequestWorkers 64\nErrorLog "%(w)s/error.log"\n'
            'LogFormat "%%h %%t \\"%%r\\" %%>s %%b range=\\"%%{Range}i\\" if-range=\\"%%{If-Range}i\\" '
            'etag=\\"%%{ETag}o\\" last-modified=\\"%%{Last-Modified}o\\"" ranges\n'
            'CustomLog "%(w)s/access.log" ranges\nTypesConfig /dev/null\nDocumentRoot "%(r)s"\n'
            '<Directory "/">\n  AllowOverride None\n  Require all denied\n</Directory>\n'
            '<Directory "%(r)s">\n  Require all granted\n  ForceType application/octet-stream\n'
            '  <FilesMatch "^no-etag-">\n    FileETag None\n  </FilesMatch>\n</Directory>\n'
            % {"w": work, "m": APACHE_MODULES, "p": port, "r": root})
    return [program, "-X", "-f", config]


def identity_host(token):
    return token + ".invalid"


def squid_command(port, work, token):
    program = find("squid", ["/usr/sbin/squid"])
    if not program:
        return None
    config = os.path.join(work, "squid.conf")
    with open(config, "w") as out:
        out.write(
            "http_port 127.0.0.1:%(p)d\npid_filename %(w)s/squid.pid\ncache_log %(w)s/cache.log\n"
            "coredump_dir %(w)s\nlogformat quillon %%rm %%ru %%>Hs auth=%%{Proxy-Authorization}>h\n"
            "access_log stdio:%(w)s/access.log quillon\n"
            "logfile_rotate 0\ncache deny all\ncache_mem 8 MB\npinger_enable off\nshutdown_lifetime 0 seconds\n"
            "icp_port 0\nhtcp_port 0\nsnmp_port 0\n"
            "acl loopback src 127.0.0.0/8\nacl identity dstdomain %(h)s\n"
            "deny_info 302:http://proven-%(t)s.invalid/ identity\n"
            "http_access deny identity\nhttp_access allow loopback\nhttp_access deny all\n"
            % {"p": port, "w": work, "h": identity_host(token), "t": token})
    return [program, "-N", "-d", "1", "-f", config]


def tinyproxy_command(port, work, token):
    program = find("tinyproxy", ["/usr/bin/tinyproxy", "/usr/sbin/tinyproxy"])
    if not program:
        return None
    config = os.path.join(work, "tinyproxy.conf")
    with open(config, "w") as out:
        out.write(
            'Port %(p)d\nListen 127.0.0.1\nBind 127.0.0.1\nTimeout 30\nUser nobody\nGroup nogroup\n'
            'LogFile "%(w)s/access.log"\nLogLevel Connect\nPidFile "%(w)s/tinyproxy.pid"\n'
            'MaxClients 20\nAllow 127.0.0.1\nStatHost "%(h)s"\n'
            % {"p": port, "w": work, "h": identity_host(token)})
    return [program, "-d", "-c", config]


def command_for(kind, port, root, work, extra, token):
    """The command that serves root on port; fills extra with the kind's
    further variables (their names after QUILLON_TEST_<KIND>_)."""
    if kind in ("nginx", "nginx-tls"):
        return nginx_command(port, root, work, extra, tls=kind == "nginx-tls")
    if kind in ("lighttpd", "lighttpd-stock"):
        return lighttpd_command(port, root, work, kind == "lighttpd")
    if kind == "apache":
        return apache_command(port, root, work)
    if kind == "squid":
        return squid_command(port, work, token)
    if kind == "tinyproxy":
        return tinyproxy_command(port, work, token)
    if kind == "python":
        return [sys.executable, "-m", "http.server", "--bind", "127.0.0.1", "--directory", root,
                "--protocol", "HTTP/1.0", str(port)]
    if kind == "quillon-serve":
        return [sys.executable, os.path.join(HERE, "quillon-serve.py"), "--root", root,
                "--bind", "127.0.0.1", "--port", str(port)]
    raise ValueError(kind)


def exchange(port, request):
    """What the server on port answered request with, to the end, or an
    OSError."""
    with socket.create_connection(("127.0.0.1", port), timeout=IDENTITY_FETCH_SECONDS) as connection:
        connection.sendall(request.encode("ascii"))
        answer = b""
        while True:
            piece = connection.recv(65536)
            if not piece:
                return answer
            answer += piece


def status_and_head(answer):
    head = answer.partition(b"\r\n\r\n")[0]
    lines = head.split(b"\r\n")
    status = lines[0].split(b" ")[1:2]
    return (status[0] if status else b""), lines[1:]


def ask_identity(port, path, token):
    """(True, "") when the server on port serves path with exactly token, else
    (False, what it answered instead)."""
    try:
        answer = exchange(port, "GET %s HTTP/1.0\r\nhost:127.0.0.1:%d\r\n\r\n" % (path, port))
    except OSError as error:
        return False, "no answer (%s)" % error
    status, _ = status_and_head(answer)
    if status == b"200" and answer.partition(b"\r\n\r\n")[2] == token.encode("ascii"):
        return True, ""
    return False, "%d bytes: %r" % (len(answer), answer[:200])


def ask_proxy_identity(kind, port, token):
    """(True, "") when the proxy on port knows the host only its own
    configuration names: squid redirects it to proven-TOKEN, tinyproxy
    answers it with its statistics page. Else (False, what it answered)."""
    host = identity_host(token)
    try:
        answer = exchange(port, "GET http://%s/ HTTP/1.0\r\nHost: %s\r\n\r\n" % (host, host))
    except OSError as error:
        return False, "no answer (%s)" % error
    status, fields = status_and_head(answer)
    if kind == "squid":
        proof = ("proven-" + token).encode("ascii")
        proven = status == b"302" and any(
            field.partition(b":")[0].strip().lower() == b"location" and proof in field for field in fields)
    else:
        proven = status == b"200"
    if proven:
        return True, ""
    return False, "%d bytes: %r" % (len(answer), answer[:200])


def server_log(work):
    text = ""
    for title, name in (("output", "output.log"), ("requests", "access.log"), ("errors", "error.log"),
                        ("cache", "cache.log")):
        try:
            with open(os.path.join(work, name), errors="replace") as log:
                content = log.read()
        except OSError:
            continue
        if content:
            text += "--- %s\n%s\n" % (title, content.rstrip("\n"))
    return text or "(the server logged nothing)"


def start(kind, root, base):
    """The running process, its port, its identity ("PATH TOKEN", a proxy's
    TOKEN alone) and its further variables, or None when the kind is missing
    or does not come up."""
    work = os.path.join(base, kind)
    os.makedirs(work, exist_ok=True)
    proxy = kind in PROXY_KINDS
    if proxy:
        # A proxy's token is a host name's first label. Run as root, the
        # proxy logs as an unprivileged user into work.
        token = "q" + secrets.token_hex(16)
        os.chmod(base, os.stat(base).st_mode | 0o001)
        os.chmod(work, 0o777)
        identity = token
        prove = lambda port: ask_proxy_identity(kind, port, token)
    else:
        path = "/quillon-identity-%s.txt" % kind
        token = "%s-%s" % (kind, secrets.token_hex(16))
        with open(os.path.join(root, path.lstrip("/")), "w") as out:
            out.write(token)
        identity = "%s %s" % (path, token)
        prove = lambda port: ask_identity(port, path, token)
    seen = "nothing"
    for _ in range(ATTEMPTS):
        port = free_port()
        extra = {}
        command = command_for(kind, port, root, work, extra, token)
        if command is None:
            return None
        log = open(os.path.join(work, "output.log"), "ab")
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                   close_fds=True)
        log.close()
        deadline = time.monotonic() + STARTUP_SECONDS
        while process.poll() is None and time.monotonic() < deadline:
            proven, answer = prove(port)
            if proven:
                return process, port, identity, extra
            seen = "port %d: %s" % (port, answer)
            time.sleep(0.02)
        exited = process.poll() is not None
        stop(process)
        if not exited:
            break  # it ran for the whole startup time without proving itself
    print("real-servers: %s did not prove itself within %d s (last seen %s); its log:\n%s"
          % (kind, STARTUP_SECONDS, seen, server_log(work)), file=sys.stderr)
    return None


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def variable(kind):
    return "QUILLON_TEST_" + kind.upper().replace("-", "_")


def main(argv):
    if "--" in argv:
        split = argv.index("--")
        argv, command = argv[:split], argv[split + 1:]
    else:
        command = []
    parser = argparse.ArgumentParser(description="Run a command with the real test servers started.")
    parser.add_argument("--root", help="directory all servers serve (default: a new temporary one)")
    parser.add_argument("--kinds", default=",".join(KINDS), help="comma-separated, of " + ", ".join(KINDS))
    parser.add_argument("--env-file", help="also write the variables to this file as shell exports")
    args = parser.parse_args(argv)
    kinds = [kind for kind in args.kinds.split(",") if kind]
    for kind in kinds:
        if kind not in KINDS:
            parser.error("unknown kind " + kind)

    base = tempfile.mkdtemp(prefix="quillon-real-servers-")
    root = os.path.abspath(args.root) if args.root else os.path.join(base, "root")
    os.makedirs(root, exist_ok=True)
    running = []
    environment = {}
    try:
        for kind in kinds:
            started = start(kind, root, base)
            if started is None:
                continue
            process, port, identity, extra = started
            running.append(process)
            environment[variable(kind) + "_URL"] = "http://127.0.0.1:%d" % port
            if kind not in PROXY_KINDS:
                environment[variable(kind) + "_ROOT"] = root
            environment[variable(kind) + "_IDENTITY"] = identity
            environment[variable(kind) + "_LOGS"] = os.path.join(base, kind)
            for name, value in extra.items():
                environment[variable(kind) + "_" + name] = value
        exports = "".join("export %s=%s\n" % (name, shlex.quote(value))
                          for name, value in sorted(environment.items()))
        if args.env_file:
            with open(args.env_file, "w") as out:
                out.write(exports)
        if command:
            return subprocess.call(command, env=dict(os.environ, **environment))
        sys.stdout.write(exports)
        sys.stdout.flush()
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
        try:
            signal.pause()
        except KeyboardInterrupt:
            pass
        return 0
    finally:
        for process in running:
            stop(process)
        shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
