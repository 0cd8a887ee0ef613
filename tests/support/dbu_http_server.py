#!/usr/bin/env python3
"""HTTP server for the database update tests: serves a folder on 127.0.0.1.

usage: dbu_http_server.py ROOT [options]

Prints the port it listens on as the first line of stdout, then serves until killed.
  --status PATH=CODE    answer every request for PATH with that HTTP status
  --cut PATH=BYTES      the first GET of PATH sends only BYTES of the body, then drops the connection
  --log FILE            append "METHOD PATH RANGE" for every request
  --sent FILE           append "PATH BYTES" for every GET: the body bytes the client took before
                        it ended the transfer
  --rate BPS            send bodies at about BPS bytes per second
  --delay MS            answer each request MS later, and the first one on a connection another MS
                        later (its handshake): a link of that round trip
  --connections FILE    append a line for every connection the server accepts
Misbehaving modes, as servers and the networks in front of them do:
  --page PATH           answer PATH with "200 OK" and a web page (a portal or a maintenance notice)
  --reset PATH=BYTES    the first GET of PATH sends BYTES of the body, then resets the connection
  --no-ranges           ignore Range headers: every GET gets "200 OK" with the whole file
  --redirect PATH=TO    answer PATH with "302 Found" and Location TO (a path or a whole URL)
  --stall PATH=BYTES    the first GET of PATH sends BYTES of the body, then nothing while the
                        connection stays open
HEAD and GET are supported, GET with a single "bytes=N-" or "bytes=N-M" range.
"""
import argparse
import os
import re
import socket
import struct
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import unquote, urlsplit

args = None
lock = threading.Lock()
cuts = {}
resets = {}
stalls = {}

PAGE = (b"<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>\n"
        b"<body><h1>Service temporarily unavailable</h1><p>Please try again later.</p></body></html>\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and a short body go out at once, as web servers send them: with Nagle's algorithm
    # the body would wait for the client's delayed acknowledgement of the headers (40 ms).
    disable_nagle_algorithm = True

    def log_message(self, fmt, *a):
        pass

    def setup(self):
        super().setup()
        self.fresh = True
        if args.connections:
            with lock, open(args.connections, "a") as f:
                f.write("%s:%d\n" % self.client_address)

    def record(self):
        if args.log:
            with lock, open(args.log, "a") as f:
                f.write("%s %s %s\n" % (self.command, self.path, self.headers.get("Range", "-")))

    def fail(self, code, headers=()):
        body = b"<html><body>error %d</body></html>" % code
        self.send_response(code)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def serve(self):
        self.record()
        if args.delay:
            time.sleep(args.delay / 1000.0 * (2 if self.fresh else 1))
            self.fresh = False
        path = unquote(urlsplit(self.path).path)
        if path in args.status_map:
            return self.fail(args.status_map[path])
        if path in args.redirect_map:
            return self.fail(302, [("Location", args.redirect_map[path])])
        if path in args.page:
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(PAGE)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(PAGE)
            return
        full = os.path.realpath(os.path.join(args.root, path.lstrip("/")))
        if not full.startswith(args.root + os.sep) or not os.path.isfile(full):
            return self.fail(404)
        size = os.path.getsize(full)
        start, end = 0, size - 1
        partial = False
        rng = None if args.no_ranges else self.headers.get("Range")
        if rng and self.command == "GET":
            m = re.fullmatch(r"bytes=(\d+)-(\d*)", rng.strip())
            if not m:
                return self.fail(416)
            start = int(m.group(1))
            if m.group(2):
                end = min(int(m.group(2)), size - 1)
            if start >= size:
                self.send_response(416)
                self.send_header("Content-Range", "bytes */%d" % size)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            partial = True
        length = max(0, end - start + 1)
        self.send_response(206 if partial else 200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        if not args.no_ranges:
            self.send_header("Accept-Ranges", "bytes")
        if partial:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        self.end_headers()
        if self.command == "HEAD":
            return
        self.wfile.flush()
        send = length
        ending = None
        with lock:
            for kind, table in (("cut", cuts), ("reset", resets), ("stall", stalls)):
                if path in table:
                    send = min(send, table.pop(path))
                    ending = kind
        with open(full, "rb") as f:
            if send > 0 and args.rate:
                # Paced against the clock, so the time spent writing does not slow the rate.
                chunk = max(1, args.rate // 20)
                f.seek(start)
                left = send
                began = time.monotonic()
                while left > 0:
                    data = f.read(min(chunk, left))
                    self.wfile.write(data)
                    self.wfile.flush()
                    left -= len(data)
                    ahead = began + (send - left) / args.rate - time.monotonic()
                    if ahead > 0:
                        time.sleep(ahead)
                if args.sent:
                    with lock, open(args.sent, "a") as log:
                        log.write("%s %d\n" % (path, send))
            elif send > 0 and args.sent:
                f.seek(start)
                taken = 0
                try:
                    while taken < send:
                        data = f.read(min(65536, send - taken))
                        self.wfile.write(data)
                        taken += len(data)
                    self.wfile.flush()
                except (BrokenPipeError, ConnectionResetError):
                    self.close_connection = True
                with lock, open(args.sent, "a") as log:
                    log.write("%s %d\n" % (path, taken))
            elif send > 0:
                self.connection.sendfile(f, start, send)
        if ending == "stall":
            time.sleep(3600)  # ended with the server process
        elif ending == "reset":
            # SO_LINGER with a zero time: close() sends RST instead of FIN.
            self.wfile.flush()
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.close_connection = True
            self.connection.close()
        elif send < length:
            self.close_connection = True
            self.connection.shutdown(2)

    def do_GET(self):
        self.serve()

    def do_HEAD(self):
        self.serve()


def main():
    global args
    p = argparse.ArgumentParser()
    p.add_argument("root")
    p.add_argument("--status", action="append", default=[])
    p.add_argument("--redirect", action="append", default=[])
    p.add_argument("--cut", action="append", default=[])
    p.add_argument("--log")
    p.add_argument("--sent")
    p.add_argument("--rate", type=int, default=0)
    p.add_argument("--delay", type=int, default=0)
    p.add_argument("--connections")
    p.add_argument("--page", action="append", default=[])
    p.add_argument("--reset", action="append", default=[])
    p.add_argument("--no-ranges", action="store_true")
    p.add_argument("--stall", action="append", default=[])
    args = p.parse_args()
    args.root = os.path.realpath(args.root)
    args.status_map = {k: int(v) for k, v in (s.rsplit("=", 1) for s in args.status)}
    args.redirect_map = dict(r.split("=", 1) for r in args.redirect)
    for option, table in ((args.cut, cuts), (args.reset, resets), (args.stall, stalls)):
        for c in option:
            k, v = c.rsplit("=", 1)
            table[k] = int(v)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
