#!/usr/bin/env python3
"""The account stand-in of tests/fixtures/service_fixture.py over plain HTTP on loopback.

Usage: account_service.py DIR

The browser runs point the desktop program's sign-on and service addresses here,
so the program needs no test trust anchor. Prints "ready PORT"; ends when its
standard input closes, or after ten minutes at most.
"""
import os
import sys
import threading
from http.server import ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "fixtures"))
import service_fixture  # noqa: E402


def main():
    folder = sys.argv[1]
    service_fixture.Handler.folder = folder
    service_fixture.Handler.account = service_fixture.Account(folder)
    server = ThreadingHTTPServer(("127.0.0.1", 0), service_fixture.Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("ready", server.server_address[1], flush=True)
    deadline = threading.Timer(service_fixture.LIFETIME_SECONDS, lambda: os._exit(0))
    deadline.daemon = True
    deadline.start()
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
