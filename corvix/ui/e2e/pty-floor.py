#!/usr/bin/env python3
"""The floor of the terminal-output benchmarks: the same command as their
rounds, read from a bare pseudo terminal as fast as it comes, with no program
in between. Prints the median of three runs in milliseconds.

    pty-floor.py <megabytes>
"""
import os
import pty
import statistics
import sys
import time

LINE = 100


def one_run(command):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("bash", ["bash", "--norc", "-c", command])
    started = time.monotonic()
    try:
        while os.read(fd, 1 << 20):
            pass
    except OSError:  # EIO once the child has gone
        pass
    elapsed = time.monotonic() - started
    os.close(fd)
    os.waitpid(pid, 0)
    return elapsed * 1000


def main():
    lines = int(float(sys.argv[1]) * 1024 * 1024) // (LINE + 1)
    command = f"head -c {lines * LINE} /dev/zero | tr '\\0' x | fold -w {LINE} | cat"
    print(round(statistics.median(one_run(command) for _ in range(3))))


if __name__ == "__main__":
    main()
