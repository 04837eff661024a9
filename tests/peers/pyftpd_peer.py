#!/usr/bin/python3
"""One pyftpdlib server on 127.0.0.1 for the front end's file manager runs.

Usage: pyftpd_peer.py ROOT USER [CERTFILE]

Serves ROOT to USER, whose password is read from the environment variable
FTP_PEER_PASSWORD, with every permission. With CERTFILE (certificate and key
in one PEM file) TLS is required on control and data connections (explicit
"AUTH TLS"). Prints the port on one line once it listens. Ends when killed,
when its parent ends, or after ten minutes.
"""

import ctypes
import os
import signal
import sys
import threading

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

LIFETIME_S = 600


def main():
    try:
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass
    root, user = sys.argv[1], sys.argv[2]
    certfile = sys.argv[3] if len(sys.argv) > 3 else None
    authorizer = DummyAuthorizer()
    authorizer.add_user(user, os.environ["FTP_PEER_PASSWORD"], root, perm="elradfmwMT")
    if certfile:
        attributes = dict(certfile=certfile, tls_control_required=True, tls_data_required=True)
        handler = type("PeerHandler", (TLS_FTPHandler,), attributes)
    else:
        handler = type("PeerHandler", (FTPHandler,), {})
    handler.authorizer = authorizer
    handler.banner = "ready"
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    threading.Timer(LIFETIME_S, lambda: os._exit(0)).start()
    print(server.socket.getsockname()[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
