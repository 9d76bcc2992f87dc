#!/usr/bin/env python3
"""Writes the seed corpus of the source target (fuzz/corpus/source/).

Each seed is a plan in the input format described at the top of
source_fuzzer.cpp: a flag byte, then records for the server's answers and
the host's calls. Run from anywhere; existing seeds are overwritten.
"""
import os
import struct

CLOSE, RESET, SILENT, HANG_UP = range(4)
ANY, WITHIN, FROM_END, SMALL = range(4)  # position kinds

DOWNLOAD = 1
SPLIT = 2
EXTENDED = 4
KEEP = 4  # added to CLOSE: the connection serves the next request


def chunks(size_power):
    """An ending that sends the body in chunks of 2**size_power bytes."""
    return 8 | (size_power << 4)


def answer(head, body=0, ending=CLOSE):
    head = head.encode("latin-1")
    return b"A" + bytes([ending]) + struct.pack("<I", body)[:3] + struct.pack("<H", len(head)) + head


def read_ex(position, length, to_end=0, kind=ANY):
    return b"R" + bytes([kind]) + struct.pack("<q", position) + struct.pack("<I", length)[:3] + bytes([to_end])


def read(length, to_end=0):
    return b"N" + struct.pack("<I", length)[:3] + bytes([to_end])


def seek(position, kind=ANY):
    return b"P" + bytes([kind]) + struct.pack("<q", position)


def timeout(value):
    return b"T" + bytes([value])


def callback(receives):
    return b"C" + bytes([receives])


def close_socket():
    return b"K"


def cancel(blocks):
    return b"D" + bytes([blocks])


def head(status, length=None, extra="", version="HTTP/1.0"):
    text = "%s %s\r\n" % (version, status)
    if length is not None:
        text += "Content-Length: %s\r\n" % length
    return text + extra + "\r\n"


def head11(status, length=None, extra=""):
    return head(status, length, extra, "HTTP/1.1")


def ranged(first, last, total):
    return head11(PARTIAL, last - first + 1, "Content-Range: bytes %d-%d/%s\r\n" % (first, last, total))


OK = "200 OK"
PARTIAL = "206 Partial Content"
OPEN_5000 = [answer(head(OK, 5000)), answer(head(PARTIAL, 1), 1)]

SEEDS = {
    "exact_blocks": OPEN_5000
    + [answer(head(PARTIAL, 100), 100)] * 3
    + [read_ex(0, 100), read_ex(100, 100), read(100), seek(4000), read_ex(4950, 100)],
    "streaming": OPEN_5000
    + [answer(head(OK, 5000), 5000)]
    + [read_ex(0, 1000, 1), read(1000, 1), read(1000, 0), read(3000, 1), read(10, 0)],
    "without_ranges": [answer(head(OK, 3000)), answer(head(OK, 3000), 3000)]
    + [answer(head(OK, 3000), 3000)]
    + [read_ex(0, 500), read(500), seek(2000), read_ex(1000, 10), read(2000)],
    "cut_and_asked_again": OPEN_5000
    + [answer(head(OK, 5000), 150, RESET), answer(head(PARTIAL, 4900), 4900)]
    + [read_ex(0, 100, 1), read(100, 1), read(100, 1)],
    "silent_inside_the_body": OPEN_5000
    + [answer(head(PARTIAL, 100), 40, SILENT), answer(head(PARTIAL, 100), 100)]
    + [timeout(30), read_ex(0, 100), read_ex(0, 100)],
    "odd_statuses": OPEN_5000
    + [answer("garbage\r\n\r\n", 10), answer(head("0 Zero"), 10), answer(head("99999 Big"), 10),
       answer(head("-1 Minus"), 10), answer(head("416 Range Not Satisfiable")), answer("HTTP/1.0 206", 0, HANG_UP)]
    + [read_ex(0, 100)] * 6,
    "huge_length": [answer(head(OK, "9223372036854775807")), answer(head(PARTIAL, 1), 1)]
    + [answer(head(PARTIAL), 100), answer(head(PARTIAL), 10)]
    + [read_ex(0, 100), read_ex(10, 100, 0, FROM_END), seek(0, FROM_END), read(100)],
    "negative_length": [answer(head(OK, "-5")), answer(head(PARTIAL, 1), 1)] + [read_ex(0, 100), read(10)],
    "length_with_letters": [answer(head(OK, "12abc")), answer(head(PARTIAL, 1), 1), answer(head(OK), 100)]
    + [read_ex(0, 100), read(100)],
    "wrapped_length": [answer(head(OK, "18446744073709551617")), answer(head(PARTIAL, 1), 1), answer(head(OK), 1)]
    + [read_ex(0, 100)],
    "head_at_the_limit": OPEN_5000
    + [answer("HTTP/1.0 206 P\r\nX-Pad: " + "p" * (10240 - 27) + "\r\n\r\n", 100),
       answer("HTTP/1.0 206 P\r\nX-Pad: " + "p" * 10300, 100)]
    + [read_ex(0, 100), read_ex(0, 100)],
    "probe_faults": [answer(head(OK, 2000)), answer("HTTP/1.0 206 Part", 0, RESET), answer(head(OK, 2000), 2000)]
    + [read_ex(0, 700, 1), read(700), read(700)],
    "head_faults": [answer("HTTP/1.0 200 OK\r\nContent-Len", 0, CLOSE), answer(head(PARTIAL, 1), 1)]
    + [read_ex(0, 10)],
    "callback_stops": OPEN_5000
    + [answer(head(PARTIAL, 3000), 3000), answer(head(PARTIAL, 3000), 3000)]
    + [callback(0), read_ex(0, 3000), callback(255), read_ex(0, 3000)],
    "close_socket_between_reads": OPEN_5000
    + [answer(head(OK, 5000), 5000), answer(head(PARTIAL), 4900)]
    + [read_ex(0, 100, 1), close_socket(), read(100, 1), close_socket(), read_ex(300, 50)],
    "split_answers": bytes([SPLIT]) + b"".join(OPEN_5000 + [answer(head(PARTIAL, 100), 100)] + [read_ex(0, 100)]),
    "download": bytes([DOWNLOAD]) + b"".join(
        [answer(head(OK, 70000)), answer(head(PARTIAL, 1), 1), answer(head(OK, 70000), 70000)]),
    "download_unknown_length": bytes([DOWNLOAD]) + b"".join(
        [answer(head(OK)), answer(head(PARTIAL, 1), 1), answer(head(OK), 3000)]),
    "download_cut_and_resumed": bytes([DOWNLOAD]) + b"".join(
        [answer(head(OK, 70000)), answer(head(PARTIAL, 1), 1), answer(head(OK, 70000), 66000, RESET),
         answer(head(PARTIAL), 4464)]),
    "content_ranges": OPEN_5000
    + [answer(head(PARTIAL, 100, "Content-Range: bytes 0-99/5000\r\n"), 100),
       answer(head(PARTIAL, 100, "Content-Range: bytes 0-99/5000\r\n"), 100),
       answer(head(PARTIAL, 100, "Content-Range: bytes 200-299/*\r\n"), 100),
       answer(head(PARTIAL, 100, "Content-Range: bytes 300-399/4000\r\n"), 100)]
    + [read_ex(0, 100), read_ex(100, 100), read_ex(200, 100), read_ex(300, 100), read(0)],
    "probe_range_elsewhere": [answer(head(OK, 2000)), answer(head(PARTIAL, 1, "Content-Range: bytes 7-7/2000\r\n"), 1)]
    + [answer(head(OK, 2000), 2000), read_ex(0, 100), read(0), seek(0), read(100)],
    "download_length_in_hex": bytes([DOWNLOAD]) + b"".join(
        [answer(head(OK, "0x3e8")), answer(head(PARTIAL, 1), 1), answer(head(OK, "0x3e8"), 1000)]),
    "download_cancelled": bytes([DOWNLOAD]) + b"".join(
        [answer(head(OK, 140000)), answer(head(PARTIAL, 1), 1), answer(head(OK), 140000), cancel(1)]),
    # The extended engine: one opening GET of 64 KiB whose bytes serve the
    # first reads, later requests on the same kept connection.
    "ext_opening_bytes": bytes([EXTENDED]) + b"".join(
        [answer(ranged(0, 4999, 5000), 5000, CLOSE + KEEP)]
        + [read_ex(0, 100), read(100), read_ex(4000, 1000), read_ex(4999, 10), read(10)]),
    "ext_kept_connection": bytes([EXTENDED]) + b"".join(
        [answer(ranged(0, 65535, 200000), 65536, CLOSE + KEEP),
         answer(head11(PARTIAL, 1000), 1000, CLOSE + KEEP),
         answer(head11(PARTIAL, 134464), 134464, CLOSE + KEEP)]
        + [read_ex(0, 1000), read_ex(100000, 1000), read_ex(150000, 1000, 1), read(5000)]),
    "ext_whole_resource": bytes([EXTENDED]) + b"".join(
        [answer(head11(OK, 3000), 3000, CLOSE + KEEP)] + [read_ex(0, 1000), read(1000), read(2000), read(10)]),
    "ext_unknown_length": bytes([EXTENDED]) + b"".join(
        [answer(head11(OK), 3000, CLOSE)] + [read(1000), read(1000), read(2000), read(10)]),
    "ext_chunked": bytes([EXTENDED]) + b"".join(
        [answer(head11(PARTIAL, None, "Content-Range: bytes 0-9999/10000\r\n"), 10000, CLOSE + KEEP + chunks(7))]
        + [read_ex(0, 3000), read(3000), read_ex(9000, 2000)]),
    "ext_cut_and_retried": bytes([EXTENDED]) + b"".join(
        [answer(ranged(0, 65535, 100000), 30000, RESET),
         answer(head11(PARTIAL, 35536, "Content-Range: bytes 30000-65535/100000\r\n"), 35536, CLOSE + KEEP),
         answer(head11("503 Busy", 0, "Retry-After: 0\r\n"), 0, CLOSE + KEEP),
         answer(head11(PARTIAL, 34464, "Content-Range: bytes 65536-99999/100000\r\n"), 34464, CLOSE + KEEP)]
        + [read_ex(0, 60000), read(6000), read_ex(70000, 1000)]),
    "ext_silent_then_retried": bytes([EXTENDED]) + b"".join(
        [answer(ranged(0, 65535, 100000), 100, SILENT), answer(ranged(100, 65535, 100000), 65436, CLOSE + KEEP)]
        + [read_ex(0, 1000), read_ex(50000, 100)]),
    "ext_redirected": bytes([EXTENDED]) + b"".join(
        [answer(head11("302 Found", 0, "Location: http://example.invalid/x\r\n"), 0, CLOSE + KEEP),
         answer(ranged(0, 1999, 2000), 2000, CLOSE + KEEP)] + [read_ex(0, 2000)]),
    "ext_changed": bytes([EXTENDED]) + b"".join(
        [answer(head11(PARTIAL, 65536, 'Content-Range: bytes 0-65535/100000\r\nETag: "a"\r\n'), 65536, CLOSE + KEEP),
         answer(head11(PARTIAL, 34464, 'Content-Range: bytes 65536-99999/100000\r\nETag: "b"\r\n'), 34464,
                CLOSE + KEEP),
         answer(head11(OK, 100000, 'ETag: "b"\r\n'), 100000, CLOSE)] + [read_ex(70000, 100), read_ex(0, 100)]),
    "ext_past_the_end": bytes([EXTENDED]) + b"".join(
        [answer(ranged(0, 999, 1000), 1000, CLOSE + KEEP),
         answer(head11("416 Range Not Satisfiable", 0, "Content-Range: bytes */1000\r\n"), 0, CLOSE + KEEP)]
        + [read_ex(0, 500), read_ex(1000, 10), seek(0, FROM_END), read(100)]),
    "ext_download": bytes([EXTENDED | DOWNLOAD]) + b"".join(
        [answer(head11(OK, 70000), 40000, RESET), answer(head11(PARTIAL, 30000, "Content-Range: bytes 40000-69999/70000\r\n"), 30000, CLOSE + KEEP)]),
    "ext_download_chunked_unknown_length": bytes([EXTENDED | DOWNLOAD]) + b"".join(
        [answer(head11(OK), 70000, CLOSE + KEEP + chunks(12)), cancel(255)]),
    "ext_download_stopped": bytes([EXTENDED | DOWNLOAD]) + b"".join(
        [answer(head11(OK, 140000), 140000, CLOSE + KEEP), cancel(2)]),
}


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "source")
    os.makedirs(out, exist_ok=True)
    for name, seed in SEEDS.items():
        data = seed if isinstance(seed, bytes) else b"\x00" + b"".join(seed)
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
