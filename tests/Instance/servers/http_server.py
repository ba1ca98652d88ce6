#!/usr/bin/env python3
"""Loopback HTTP server for the HTTP client and download tests.

Prints "PORT <n>" once it listens; "--tls CERT KEY" makes it HTTPS. Paths:
  /echo                   JSON of method, path, headers and body
  /status/<code>          that status with the body "failure <code>"
  /redirect?to=U          302 to U (default /echo)
  /data/<n>?mode=M&gate=G n pattern bytes; M is "length" (default), "chunked" or
                          "close" (neither length nor chunking); with a gate the
                          first half is sent at once and the rest only after
                          /release/<G> was requested
  /release/<G>            opens a gate
  /rss?url=U              an RSS feed whose first item's enclosure is U
                          (no item without url)
  /appcast.php            an appcast offering version 999.0.0.1 ("999.0")
  /tone/<ms>              a WAV file: <ms> ms of a 1 kHz sine, 44.1 kHz mono
"""
import json
import math
import struct
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlparse

gates = {}
gates_lock = threading.Lock()


def gate(name):
    with gates_lock:
        return gates.setdefault(name, threading.Event())


def tone(ms):
    frames = 44100 * ms // 1000
    samples = b"".join(struct.pack("<h", int(16000 * math.sin(2 * math.pi * 1000 * i / 44100)))
                       for i in range(frames))
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(samples), b"WAVE", b"fmt ", 16, 1, 1,
                         44100, 88200, 2, 16, b"data", len(samples))
    return header + samples


def pattern(n):
    return bytes((i * 7 + i // 256) & 0xFF for i in range(n))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, content_type="application/octet-stream"):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        url = urlparse(self.path)
        parts = url.path.strip("/").split("/")
        query = parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        if parts[0] == "echo":
            headers = [[k, v] for k, v in self.headers.items()]
            text = json.dumps({"method": self.command, "path": self.path, "headers": headers,
                               "body": body.decode("latin-1")})
            self.answer(200, text.encode(), "application/json")
        elif parts[0] == "status":
            code = int(parts[1])
            self.answer(code, b"failure %d" % code, "text/plain")
        elif parts[0] == "redirect":
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/echo"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif parts[0] == "latin1":
            self.answer(200, "caf\u00e9".encode("latin-1"), "text/plain; charset=ISO-8859-1")
        elif parts[0] == "release":
            gate(parts[1]).set()
            self.answer(200, b"ok", "text/plain")
        elif parts[0] == "rss":
            items = "".join('<item><title>t</title><enclosure url="%s" type="audio/mpeg"/></item>' % u
                            for u in query.get("url", []))
            text = '<?xml version="1.0"?><rss version="2.0"><channel><title>c</title>%s</channel></rss>' % items
            self.answer(200, text.encode(), "application/rss+xml")
        elif parts[0] == "appcast.php":
            text = ('<?xml version="1.0"?><rss version="2.0"><channel><item><version>999.0.0.1</version>'
                    '<shortVersionString>999.0</shortVersionString></item></channel></rss>')
            self.answer(200, text.encode(), "application/rss+xml")
        elif parts[0] == "tone":
            self.answer(200, tone(int(parts[1])), "audio/wav")
        elif parts[0] == "data":
            self.send_data(int(parts[1]), query.get("mode", ["length"])[0], query.get("gate", [None])[0])
        else:
            self.answer(404, b"unknown", "text/plain")

    def send_data(self, n, mode, gate_name):
        data = pattern(n)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "length":
            self.send_header("Content-Length", str(n))
        elif mode == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Connection", "close")
            self.close_connection = True
        self.end_headers()
        pieces = [data[: n // 2], data[n // 2:]] if gate_name else [data]
        for index, piece in enumerate(pieces):
            if index == 1:
                gate(gate_name).wait(60)
            if mode == "chunked":
                if piece:
                    self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            else:
                self.wfile.write(piece)
            self.wfile.flush()
        if mode == "chunked":
            self.wfile.write(b"0\r\n\r\n")

    do_GET = do_POST = do_PUT = handle_any


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if len(sys.argv) == 4 and sys.argv[1] == "--tls":
    import ssl
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
server.serve_forever()
