#!/usr/bin/env python3
"""An HTTP peer for the network tests, on 127.0.0.1 and a port the system
picks (printed on the first line of standard output). With --cert and --key
it serves https.

  /hello          "hello" with a Content-Length
  /nolength?n=N&parts=P   N bytes of 'x' without a Content-Length (the
                  connection closes), in P writes 50 ms apart; with hold=1
                  the writes after the first wait for /release
  /dup            two X-Dup headers: "first", then "second"
  /block          waits until /release has been asked for, then "released"
  /release        lets every /block answer
  /slow           a body sent slowly (1000 chunks of 64 KiB, 10 ms apart)
  /big?n=N        N bytes with a Content-Length
  /redirect       a 302 to /hello
  /stall          reads the request and never answers
  /partial?n=N&first=K   headers with a Content-Length of N and K bytes of
                  'p', then nothing until /release, then the rest
  /trickle?n=N&every=MS  N bytes with a Content-Length, one byte every MS ms
  /file/NAME      the file NAME of the folder given with --files
  POST/PUT /echo  the request body back, with the method in X-Method
  POST/PUT /block the same once /release has been asked for
"""
import argparse
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

released = threading.Event()
never = threading.Event()
files_dir = None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def send_body(self, body, content_type="text/plain", headers=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urlparse(self.path)
        query = parse_qs(url.query)
        if url.path == "/hello":
            self.send_body(b"hello")
        elif url.path == "/nolength":
            n = int(query.get("n", ["200000"])[0])
            parts = int(query.get("parts", ["1"])[0])
            hold = query.get("hold", ["0"])[0] == "1"
            self.protocol_version = "HTTP/1.0"
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            sent = 0
            for i in range(parts):
                size = n // parts if i < parts - 1 else n - sent
                self.wfile.write(b"x" * size)
                self.wfile.flush()
                sent += size
                if i == 0 and hold:
                    released.wait(60)
                elif i < parts - 1:
                    time.sleep(0.05)
            self.close_connection = True
        elif url.path == "/dup":
            self.send_body(b"dup", headers=[("X-Dup", "first"), ("X-Dup", "second")])
        elif url.path == "/block":
            released.wait(60)
            self.send_body(b"released")
        elif url.path == "/release":
            released.set()
            self.send_body(b"ok")
        elif url.path == "/slow":
            self.send_response(200)
            self.send_header("Content-Length", str(1000 * 65536))
            self.end_headers()
            try:
                for _ in range(1000):
                    self.wfile.write(b"s" * 65536)
                    time.sleep(0.01)
            except (BrokenPipeError, ConnectionResetError):
                pass
        elif url.path == "/big":
            n = int(query.get("n", ["1000"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            chunk = b"b" * 1048576
            left = n
            while left > 0:
                part = chunk[: min(left, len(chunk))]
                self.wfile.write(part)
                left -= len(part)
        elif url.path == "/stall":
            never.wait()
        elif url.path == "/partial":
            n = int(query.get("n", ["1000"])[0])
            first = int(query.get("first", ["0"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.write(b"p" * first)
            self.wfile.flush()
            released.wait(60)
            self.wfile.write(b"p" * (n - first))
        elif url.path == "/trickle":
            n = int(query.get("n", ["10"])[0])
            every = int(query.get("every", ["100"])[0])
            self.send_response(200)
            self.send_header("Content-Length", str(n))
            self.end_headers()
            self.wfile.flush()
            for _ in range(n):
                time.sleep(every / 1000.0)
                self.wfile.write(b"t")
                self.wfile.flush()
        elif url.path == "/redirect":
            self.send_response(302)
            self.send_header("Location", "/hello")
            self.send_header("X-Hop", "redirect")
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif url.path.startswith("/file/") and files_dir:
            name = os.path.basename(url.path[6:])
            with open(os.path.join(files_dir, name), "rb") as f:
                self.send_body(f.read(), "application/octet-stream")
        else:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()

    def do_echo(self):
        if self.path.startswith("/block"):
            released.wait(60)
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length) if length > 0 else b""
        self.send_body(body, headers=[("X-Method", self.command),
                                      ("X-Content-Type", self.headers.get("Content-Type", "")),
                                      ("X-Test", self.headers.get("X-Test", ""))])

    do_POST = do_echo
    do_PUT = do_echo


def main():
    global files_dir
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--files")
    args = parser.parse_args()
    files_dir = args.files
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    # Ends when the test closes standard input (or kills the process).
    sys.stdin.read()
    released.set()
    server.shutdown()


main()
