#!/usr/bin/env python3
"""A one-purpose loopback server for the command-line tests, for what the
file server cannot show: the exact request heads, and a body that stalls.

    scripted_server.py PORT_FILE RECORD_FILE

Answers HEAD with 200 and a length of 10, and the range probe with 206 and
one byte. A GET for the whole resource gets its head and 5 bytes at once and
the other 5 after 1.2 s. Every request head is appended to RECORD_FILE.
"""

import os
import socket
import sys
import threading
import time

BODY = b"0123456789"


def read_head(connection):
    head = b""
    while not head.endswith(b"\r\n\r\n"):
        byte = connection.recv(1)
        if not byte:
            break
        head += byte
    return head


def serve(connection, record):
    with connection:
        head = read_head(connection)
        with open(record, "ab") as out:
            out.write(head)
        lower = head.lower()
        try:
            if head.startswith(b"HEAD "):
                connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n")
            elif b"range:" in lower:
                connection.sendall(b"HTTP/1.0 206 Partial Content\r\nContent-Length: 1\r\n"
                                   b"Content-Range: bytes 0-0/10\r\n\r\n0")
            else:
                connection.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: 10\r\n\r\n" + BODY[:5])
                time.sleep(1.2)
                connection.sendall(BODY[5:])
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
