#!/usr/bin/python3
"""`quenlo clipdemo` through the loopback relay under Xvfb: the self-test line,
texts both ways between the desktop's clipboard (xclip) and a viewer that
joins the room, the ticket read from standard input, a refused ticket.

Usage: clipdemo_test.py QUENLO (inside with-xvfb.sh and with-relay.sh)."""

import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

QUENLO = sys.argv.pop(1)
PORT = int(os.environ["ZEMBRIK_TEST_RELAY_TCP"])
LIMIT = 20  # seconds for any one wait
TEXT, VIEWER_READY = 1, 4


def frame(frame_type, payload):
    return b"ZKC1" + bytes([frame_type, 0]) + struct.pack("<I", len(payload)) + payload


def control(*words):
    with socket.create_connection(("127.0.0.1", PORT), timeout=LIMIT) as s:
        s.sendall(("CTL " + " ".join(words) + "\n").encode())
        assert s.makefile("rb").readline() == b"+OK\n"


def eventually(condition, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    return condition()


def xclip_read():
    done = subprocess.run(["timeout", "10", "xclip", "-quiet", "-selection", "clipboard", "-t", "UTF8_STRING", "-o"],
                          capture_output=True)
    return done.stdout.decode("utf-8", "replace") if done.returncode == 0 else None


class Agent:
    """quenlo clipdemo, and every line it printed."""

    def __init__(self, *arguments, stdin=b""):
        self.folder = tempfile.mkdtemp(prefix="zembrik-clipdemo-")
        self.process = subprocess.Popen([QUENLO, "clipdemo", *arguments], cwd=self.folder, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.process.stdin.write(stdin)
        self.process.stdin.close()
        self.lines = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            with self.lock:
                self.lines.append(line.decode("utf-8", "replace").rstrip("\n"))

    def said(self, text):
        def look():
            with self.lock:
                return any(text in line for line in self.lines)
        if not eventually(look):
            with self.lock:
                raise AssertionError("clipdemo never said " + text + "; it said:\n" + "\n".join(self.lines))

    def stop(self):
        self.process.terminate()
        self.process.wait(LIMIT)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)


class Viewer:
    """The viewer's end of the room's clip channel, reading frames on a thread."""

    def __init__(self, room, ticket):
        self.socket = socket.create_connection(("127.0.0.1", PORT), timeout=LIMIT)
        self.socket.sendall(("DESK/1 %s client clip %s\n" % (room, ticket)).encode())
        self.frames = []
        self.lock = threading.Lock()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        buffer = b""
        while True:
            try:
                chunk = self.socket.recv(65536)
            except OSError:
                return
            if not chunk:
                return
            buffer += chunk
            while len(buffer) >= 10 and buffer.startswith(b"ZKC1"):
                length = struct.unpack("<I", buffer[6:10])[0]
                if len(buffer) < 10 + length:
                    break
                with self.lock:
                    self.frames.append((buffer[4], buffer[10:10 + length]))
                buffer = buffer[10 + length:]

    def text_received(self, text):
        def look():
            with self.lock:
                return (TEXT, text.encode()) in self.frames
        return eventually(look)

    def close(self):
        self.socket.close()


class Clipdemo(unittest.TestCase):
    def test_texts_cross_the_relay_both_ways_with_the_ticket_from_standard_input(self):
        control("ticket", "room-a", "T1CKET")
        agent = Agent("127.0.0.1:%d" % PORT, "room-a", "-", "--selftest=abc", stdin=b"T1CKET\n")
        try:
            agent.said("剪贴板自检：写入「abc」成功，回读 Some(3) → 一致")
            agent.said("剪贴板通道已连中继 → 127.0.0.1:%d 房间 room-a" % PORT)
            with open("/proc/%d/cmdline" % agent.process.pid, "rb") as cmdline:
                self.assertNotIn(b"T1CKET", cmdline.read())
            viewer = Viewer("room-a", "T1CKET")
            try:
                viewer.socket.sendall(frame(TEXT, "经由中继 ✓".encode()))
                self.assertEqual(eventually(lambda: xclip_read() == "经由中继 ✓" and "ok"), "ok")
                agent.said("剪贴板：收到控制端 6 字符 → 写入本机成功，回读一致（6 字符）")
                with subprocess.Popen(["timeout", "30", "xclip", "-quiet", "-selection", "clipboard", "-i"],
                                      stdin=subprocess.PIPE) as owner:
                    owner.stdin.write("desktop text".encode())
                    owner.stdin.close()
                    self.assertTrue(viewer.text_received("desktop text"))
                    owner.terminate()
                viewer.socket.sendall(frame(VIEWER_READY, b""))
                agent.said("控制端已就位")
            finally:
                viewer.close()
        finally:
            agent.stop()

    def test_a_refused_ticket_is_reported(self):
        control("ticket", "room-b", "RIGHT")
        agent = Agent("127.0.0.1:%d" % PORT, "room-b", "-", stdin=b"WRONG\n")
        try:
            agent.said("剪贴板通道：中继拒绝 → -ERR（查一下房间名和票据）")
        finally:
            agent.stop()


if __name__ == "__main__":
    unittest.main()
