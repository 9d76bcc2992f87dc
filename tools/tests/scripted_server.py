#!/usr/bin/env python3
"""A one-purpose loopback server for the command-line tests, for what the
file server cannot show: the exact request heads, a body that stalls,
redirects, a resource that goes away or changes, and one without a length.

    scripted_server.py PORT_FILE RECORD_FILE

Every answer is HTTP/1.0 on a connection of its own; every request head is
appended to RECORD_FILE. Ranges (bytes=a-b, bytes=a-) get a 206 with an exact
Content-Range. Paths:

  /r          "0123456789"; a body that holds byte 5 sends the bytes before
              it at once and the rest after 1.2 s
  /stall      200000 bytes that stall 2 s (within the default timeout)
              at byte 5, creating RECORD_FILE.stalling as the stall begins
  /late       200000 bytes that stall 1.5 s before byte 70000
  /redirect   302 to /r (a relative Location); /to-gone 302 to /gone
  /loop       302 to itself, for ever
  /gone       200000 bytes; any ranged request not starting at byte 0 is 404
  /changing   200000 bytes whose ETag is "v1" for the first request and "v2"
              after; an If-Range that no longer matches gets the whole 200
  /nolength   3000 bytes with no Content-Length, ended by closing
  /trickle    1000 bytes, 10 every 100 ms, creating RECORD_FILE.trickled
              just before the last 10 are sent
  /forbidden  403 with an escape sequence in its reason phrase
  /hostile    "0123456789" whose Content-Type, ETag and Last-Modified hold
              control bytes (ESC, BEL, DEL)
  /auth       "0123456789" for Authorization: Basic of user:pa55word, else 401
"""

import os
import re
import socket
import sys
import threading
import time

SHORT = b"0123456789"
LARGE = bytes(i % 251 for i in range(200000))
RANGE = re.compile(rb"^range:\s*bytes=(\d+)-(\d*)\s*$", re.IGNORECASE | re.MULTILINE)
IF_RANGE = re.compile(rb"^if-range:\s*(.*?)\s*$", re.IGNORECASE | re.MULTILINE)
REDIRECTS = {b"/redirect": b"/r", b"/to-gone": b"/gone", b"/loop": b"/loop"}
STALLS = {b"/r": (5, 1.2), b"/stall": (5, 2.0), b"/late": (70000, 1.5)}  # where, how long
changing_served = 0
lock = threading.Lock()


def read_head(connection):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = connection.recv(1)
        if not byte:
            break
        head += byte
    return head


def send_body(connection, body, first, path, record):
    """Sends body (which starts at byte first of the resource), stalling where the path says."""
    at, stall = STALLS.get(path, (None, 0))
    if at is None or not first <= at < first + len(body):
        connection.sendall(body)
        return
    split = at - first
    connection.sendall(body[:split])
    if path == b"/stall":
        open(record + ".stalling", "w").close()
    time.sleep(stall)
    connection.sendall(body[split:])


def answer(connection, head, record):
    global changing_served
    request_line = head.split(b"\r\n", 1)[0].split(b" ")
    method, path = request_line[0], request_line[1].split(b"?", 1)[0]
    wanted = RANGE.search(head)
    if path in REDIRECTS:
        connection.sendall(b"HTTP/1.0 302 Found\r\nLocation: " + REDIRECTS[path] + b"\r\nContent-Length: 0\r\n\r\n")
        return
    if path == b"/nolength":
        connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")
        if method != b"HEAD":
            connection.sendall(b"x" * 3000)
        return
    if path == b"/trickle":
        connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n")
        if method != b"HEAD":
            for i in range(100):
                # Marked before the last piece, so a reader that waits for
                # the whole body always finds the mark.
                if i == 99:
                    open(record + ".trickled", "w").close()
                connection.sendall(bytes(48 + (i + j) % 10 for j in range(10)))
                time.sleep(0.1)
        return
    if path == b"/forbidden":
        connection.sendall(b"HTTP/1.0 403 \x1b[31mForbidden\x07\r\nContent-Length: 0\r\n\r\n")
        return
    if path == b"/auth" and not re.search(rb"^authorization: *basic dXNlcjpwYTU1d29yZA==\s*$", head,
                                          re.IGNORECASE | re.MULTILINE):
        connection.sendall(b"HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n")
        return
    if path == b"/hostile":
        extra = (b"Content-Type: text/plain\x1b]0;owned\x07\r\nETag: \"\x1b[2J\"\r\n"
                 b"Last-Modified: Mon\x7f, 01 Jan 2001 00:00:00 GMT\r\n")
    resource = SHORT if path in (b"/r", b"/hostile", b"/auth") else LARGE
    if path != b"/hostile":
        extra = b""
    if path == b"/gone" and wanted and int(wanted.group(1)) > 0:
        connection.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")
        return
    if path == b"/changing":
        with lock:
            tag = b'"v1"' if changing_served == 0 else b'"v2"'
            changing_served += 1
        extra = b"ETag: " + tag + b"\r\n"
        validator = IF_RANGE.search(head)
        if validator and validator.group(1) != tag:
            wanted = None
    if wanted:
        first = int(wanted.group(1))
        last = int(wanted.group(2)) if wanted.group(2) else len(resource) - 1
        last = min(last, len(resource) - 1)
        body = resource[first:last + 1]
        connection.sendall(b"HTTP/1.0 206 Partial Content\r\nContent-Length: %d\r\n"
                           b"Content-Range: bytes %d-%d/%d\r\n%s\r\n" % (len(body), first, last, len(resource), extra))
    else:
        first, body = 0, resource
        connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n%s\r\n" % (len(body), extra))
    if method != b"HEAD":
        send_body(connection, body, first, path, record)


def serve(connection, record):
    with connection:
        head = read_head(connection)
        with open(record, "ab") as out:
            out.write(head)
        try:
            if head:
                answer(connection, head, record)
        except OSError:
            pass  # the client gave up, as a timed-out read does


def main(port_file, record):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    with open(port_file + ".tmp", "w") as out:
        out.write("%d\n" % listener.getsockname()[1])
    os.replace(port_file + ".tmp", port_file)
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=serve, args=(connection, record), daemon=True).start()


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
