#!/usr/bin/env python3
"""A Shoutcast 1 source: sends the MP3 bytes of its standard input to a server.

Usage: shoutcast_source.py HOST PORT PASSWORD. Logs in with the password
line, waits for "OK2", sends the stream headers, then copies its input.
"""
import socket
import sys


def main():
    host, port, password = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    sock = socket.create_connection((host, port))
    sock.sendall(password.encode() + b"\r\n")
    answer = b""
    while not answer.endswith(b"\n"):
        chunk = sock.recv(1)
        if not chunk:
            sys.exit("the server closed the connection")
        answer += chunk
    if not answer.startswith(b"OK2"):
        sys.exit("refused: %r" % answer)
    sock.sendall(b"icy-name:Skarvel test\r\ncontent-type:audio/mpeg\r\nicy-pub:0\r\n\r\n")
    while True:
        data = sys.stdin.buffer.read(4096)
        if not data:
            break
        sock.sendall(data)


if __name__ == "__main__":
    main()
