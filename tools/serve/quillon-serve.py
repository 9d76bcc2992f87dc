#!/usr/bin/env python3
"""A small HTTP/1.0 file server that honours byte ranges.

Serves the files under --root on 127.0.0.1 (by default) and answers HEAD and
GET, with "Range: bytes=a-b", "bytes=a-" and "bytes=-n" answered by 206 and
Content-Range. Every answer is HTTP/1.0 with Connection: close, one connection
per request, as Quillon reads. Large files are streamed, never held in memory.

    python3 tools/serve/quillon-serve.py --root DIR [--port 0] [--bind 127.0.0.1]
                                         [--port-file FILE] [--quiet]
                                         [--redirect FROM=TO ...] [--tls CERT KEY]

--redirect answers the path FROM with "302 Found" and Location TO; --tls
serves https with the PEM certificate chain CERT and its key KEY.

The port actually bound (useful with --port 0) is printed on the first line of
standard output and, with --port-file, written to FILE followed by a newline.
"""

import argparse
import email.utils
import errno
import http.server
import mimetypes
import os
import re
import signal
import socket
import ssl
import sys
import urllib.parse

CHUNK = 1 << 20
RANGE_PATTERN = re.compile(r"^\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*$", re.IGNORECASE)


def parse_range(value, size):
    """The (first, last) pair a Range value asks for; None for the whole file
    (absent, malformed or several ranges); "unsatisfiable" when no byte of
    the file is in the range."""
    if value is None:
        return None
    match = RANGE_PATTERN.match(value)
    if not match:
        return None
    first_text, last_text = match.groups()
    if first_text == "":
        if last_text == "":
            return None
        suffix = int(last_text)
        if suffix == 0 or size == 0:
            return "unsatisfiable"
        return (max(0, size - suffix), size - 1)
    first = int(first_text)
    if last_text != "" and int(last_text) < first:
        return None
    if first >= size:
        return "unsatisfiable"
    last = int(last_text) if last_text != "" else size - 1
    return (first, min(last, size - 1))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    server_version = "quillon-serve/1.0"

    def version_string(self):
        return self.server_version

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_GET(self):
        self.answer(send_body=True)

    def log_message(self, format, *args):
        if not self.server.quiet:
            super().log_message(format, *args)

    def resolve(self):
        """The file the request names, or an HTTP status explaining why not."""
        path = urllib.parse.urlsplit(self.path).path
        path = urllib.parse.unquote(path, errors="surrogateescape")
        if "\x00" in path:
            return 400
        # Anything that climbs out of the root is refused outright, rather
        # than quietly clamped to it as a browser-facing server would.
        parts = [part for part in path.split("/") if part not in ("", ".")]
        if ".." in parts or any("\\" in part for part in parts):
            return 403
        root = self.server.root
        candidate = os.path.realpath(os.path.join(root, *parts))
        if candidate != root and not candidate.startswith(root + os.sep):
            return 403
        if not os.path.isfile(candidate):
            return 404
        return candidate

    def answer(self, send_body):
        moved = self.server.redirects.get(urllib.parse.urlsplit(self.path).path)
        if moved is not None:
            self.send_empty(302, {"Location": moved})
            return
        target = self.resolve()
        if isinstance(target, int):
            self.send_empty(target)
            return
        try:
            handle = open(target, "rb")
        except OSError:
            self.send_empty(404)
            return
        with handle:
            stat = os.fstat(handle.fileno())
            size = stat.st_size
            wanted = parse_range(self.headers.get("Range"), size)
            if wanted == "unsatisfiable":
                self.send_empty(416, {"Content-Range": "bytes */%d" % size})
                return
            if wanted is None:
                status, first, count = 200, 0, size
                extra = {}
            else:
                first, last = wanted
                status, count = 206, last - first + 1
                extra = {"Content-Range": "bytes %d-%d/%d" % (first, last, size)}
            self.send_response(status)
            self.send_header("Content-Type", mimetypes.guess_type(target)[0] or "application/octet-stream")
            self.send_header("Content-Length", str(count))
            self.send_header("Accept-Ranges", "bytes")
            self.send_header("Last-Modified", email.utils.formatdate(stat.st_mtime, usegmt=True))
            for name, value in extra.items():
                self.send_header(name, value)
            self.send_header("Connection", "close")
            self.end_headers()
            if send_body:
                self.stream(handle, first, count)

    def send_empty(self, status, extra=None):
        self.send_response(status)
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", "0")
        self.send_header("Connection", "close")
        self.end_headers()

    def stream(self, handle, offset, count):
        self.wfile.flush()
        # A TLS connection's bytes must pass through its session.
        use_sendfile = hasattr(os, "sendfile") and self.server.tls is None
        try:
            while count > 0:
                piece = min(count, CHUNK)
                if use_sendfile:
                    try:
                        sent = os.sendfile(self.connection.fileno(), handle.fileno(), offset, piece)
                    except OSError as error:
                        if error.errno not in (errno.EINVAL, errno.ENOSYS, errno.EOPNOTSUPP):
                            raise
                        use_sendfile = False
                        continue
                else:
                    handle.seek(offset)
                    data = handle.read(piece)
                    self.connection.sendall(data)
                    sent = len(data)
                if sent == 0:
                    break  # the file shrank under us; the client sees a short body
                offset += sent
                count -= sent
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            pass  # the client went away, as readers of partial blocks do

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            self.close_connection = True


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False
    request_queue_size = 128

    def __init__(self, address, root, quiet, redirects=None, tls=None):
        self.root = os.path.realpath(root)
        self.quiet = quiet
        self.redirects = redirects or {}
        self.tls = tls
        if ":" in address[0]:
            self.address_family = socket.AF_INET6
        super().__init__(address, Handler)

    def finish_request(self, request, client_address):
        # The handshake runs on the connection's own thread, so a client that
        # never speaks holds only its own connection.
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def main(argv):
    parser = argparse.ArgumentParser(description="Range-capable HTTP/1.0 file server.")
    parser.add_argument("--root", required=True, help="directory to serve")
    parser.add_argument("--port", type=int, default=0, help="port to listen on; 0 picks a free one")
    parser.add_argument("--bind", default="127.0.0.1", help="address to listen on (default 127.0.0.1)")
    parser.add_argument("--port-file", help="write the bound port to this file")
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    parser.add_argument("--redirect", action="append", default=[], metavar="FROM=TO",
                        help="answer the path FROM with 302 and Location TO")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="serve https with this certificate and key")
    args = parser.parse_args(argv)
    redirects = {}
    for pair in args.redirect:
        source, equals, target = pair.partition("=")
        if not equals or not source.startswith("/"):
            parser.error("--redirect takes FROM=TO with FROM a path, got %s" % pair)
        redirects[source] = target
    tls = None
    if args.tls:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls[0], args.tls[1])

    if not os.path.isdir(args.root):
        parser.error("--root %s is not a directory" % args.root)
    try:
        server = Server((args.bind, args.port), args.root, args.quiet, redirects, tls)
    except OSError as error:
        # A taken port or a foreign address is the user's to fix: say which, no traceback.
        print("quillon-serve: cannot listen on %s port %d: %s" % (args.bind, args.port, error.strerror),
              file=sys.stderr)
        return 1
    port = server.server_address[1]
    if args.port_file:
        temporary = args.port_file + ".tmp"
        with open(temporary, "w") as out:
            out.write("%d\n" % port)
        os.replace(temporary, args.port_file)
    print(port, flush=True)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
