#!/usr/bin/env python3
"""Loopback FTP server for the FTP download tests: serves the folder given
as the first argument to the user "skarvel" (password "secret") and to
anonymous logins, and prints "PORT <n>" once it listens."""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

logging.disable(logging.CRITICAL)
authorizer = DummyAuthorizer()
authorizer.add_user("skarvel", "secret", sys.argv[1], perm="elr")
authorizer.add_anonymous(sys.argv[1], perm="elr")
handler = FTPHandler
handler.authorizer = authorizer
handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), handler)
print("PORT %d" % server.address[1], flush=True)
server.serve_forever()
