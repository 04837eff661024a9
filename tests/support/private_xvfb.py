"""An Xvfb of a test's own, on the display number the server chooses (-displayfd)."""

import os
import select
import subprocess
import time


def start_xvfb(size, limit, **popen):
    """Starts an Xvfb of `size` (width, height) at 24 bits: (process, ":N").
    `popen` goes to subprocess.Popen (stdout, env, ...). When the server names
    no display within `limit` seconds, it is ended and the display is None."""
    reader, writer = os.pipe()
    try:
        server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "%dx%dx24" % size, "-nolisten",
                                   "tcp", "-noreset"], pass_fds=(writer,), **popen)
    finally:
        os.close(writer)
    number, end = b"", time.monotonic() + limit
    try:
        while not number.endswith(b"\n"):
            left = end - time.monotonic()
            if left <= 0 or not select.select([reader], [], [], left)[0]:
                break
            got = os.read(reader, 16)
            if not got:
                break
            number += got
    finally:
        os.close(reader)
    if not number.strip():
        server.kill()
        server.wait()
        return server, None
    return server, ":" + number.decode().strip()
