#!/usr/bin/env python3
"""Loopback HTTP server that keeps every request it gets, byte for byte.

Prints "PORT <n>" once it listens; "--tls CERT KEY" makes it HTTPS. Every
request is answered 200 "OK" and kept, except GET /__captured, which answers
the kept requests as a JSON array of objects with "method", "target" (the
request target as sent), "headers" ([name, value] pairs in order) and "body"
(Base64 of the body bytes). "--status N" answers N instead of 200.
"""
import base64
import json
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

captured = []
lock = threading.Lock()
status = 200


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, code, body, content_type):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def handle_any(self):
        if self.command == "GET" and self.path == "/__captured":
            with lock:
                text = json.dumps(captured)
            self.answer(200, text.encode(), "application/json")
            return
        body = b""
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                body += self.rfile.read(size)
                self.rfile.readline()
        else:
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
        with lock:
            captured.append({"method": self.command, "target": self.path,
                             "headers": [[k, v] for k, v in self.headers.items()],
                             "body": base64.b64encode(body).decode()})
        self.answer(status, b"OK", "text/plain")

    do_GET = do_POST = do_PUT = do_DELETE = handle_any


def main():
    global status
    args = sys.argv[1:]
    context = None
    if "--status" in args:
        i = args.index("--status")
        status = int(args[i + 1])
    if "--tls" in args:
        i = args.index("--tls")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args[i + 1], args[i + 2])
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
