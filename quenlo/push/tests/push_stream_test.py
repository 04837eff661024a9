#!/usr/bin/python3
"""The agent's push session against real peers: the loopback relay (QUIC and
its TCP fallback), a stand-in viewer that records the stream, ffmpeg as a plain
push receiver, ffprobe to check what was recorded.

Usage: push_stream_test.py CASE, with CASE one of quic, fallback, reconnect,
refused, stall, plain, notice, direct, settle, held. Runs under tests/peers/with-xvfb.sh and, but for plain,
tests/fixtures/relay/with-relay.sh; QUENLO_BINARY, QUENLO_PUSH_PROBE and
QUENLO_DIRECT_VIEWER name the programs.
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "tests", "support"))
from held_input import held_input  # noqa: E402

QUENLO = os.environ.get("QUENLO_BINARY", "")
PROBE = os.environ.get("QUENLO_PUSH_PROBE", "")
DIRECT_VIEWER = os.environ.get("QUENLO_DIRECT_VIEWER", "")
LIMIT = 40  # seconds for any one condition, generous for a loaded machine


def fail(message):
    sys.exit("FAIL: " + message)


def wait_for(what, condition, limit=LIMIT, on_fail=None):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.1)
    fail("no " + what + " within %d s" % limit + ("\n" + on_fail() if on_fail else ""))


def keyframes(data):
    """H.264 IDR NAL units (type 5) in an Annex-B stream, in order of their start."""
    count, at = 0, 0
    while True:
        at = data.find(b"\x00\x00\x01", at)
        if at < 0 or at + 3 >= len(data):
            return count
        if data[at + 3] & 0x1F == 5 and (at + 4 >= len(data) or data[at + 4] & 0x80):
            count += 1  # first slice of an IDR picture (first_mb_in_slice 0)
        at += 3


def probe_frames(path):
    """(frames decoded, key flags in order) as ffprobe reads the file."""
    run = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "frame=key_frame",
                          "-of", "csv=p=0", path], capture_output=True, text=True, timeout=LIMIT)
    if run.returncode != 0:
        fail("ffprobe cannot read %s: %s" % (path, run.stderr[-500:]))
    keys = [line.split(",")[0] == "1" for line in run.stdout.splitlines() if line.strip(", ")]
    return keys


class Painter:
    """Changes the root window's colour every 100 ms until stopped."""

    def __init__(self):
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        shade = 0
        while not self.stop.is_set():
            shade = (shade + 17) % 256
            subprocess.run(["xsetroot", "-solid", "#%02x60%02x" % (shade, 255 - shade)], timeout=LIMIT)
            self.stop.wait(0.1)

    def close(self):
        self.stop.set()
        self.thread.join(LIMIT)


class Viewer:
    """The viewer's end of one relay channel; records what the host sends."""

    def __init__(self, room, channel="stream"):
        self.sock = socket.create_connection(("127.0.0.1", int(os.environ["ZEMBRIK_TEST_RELAY_TCP"])), timeout=LIMIT)
        self.sock.sendall(("DESK/1 %s client %s\n" % (room, channel)).encode())
        self.data = bytearray()
        self.marks = []  # (when, bytes received by then)
        self.closed = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                self.data += chunk
                self.marks.append((time.monotonic(), len(self.data)))
        except OSError:
            pass
        self.closed.set()

    def close(self):
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.sock.close()
        self.thread.join(LIMIT)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(bytes(self.data))
        return path


class InputViewer(Viewer):
    """The viewer's input channel, kept alive with a harmless command (cursor
    drawn by the agent) every second: a host whose input stays silent for
    15 seconds ends its session."""

    KEEPALIVE = bytes([0xA5, 6, 0, 0, 0, 0, 0, 0])

    def __init__(self, room):
        super().__init__(room, "input")
        self.beat = threading.Thread(target=self.keep_alive, daemon=True)
        self.beat.start()

    def keep_alive(self):
        while not self.closed.is_set():
            try:
                self.sock.sendall(self.KEEPALIVE)
            except OSError:
                return
            self.closed.wait(1)

    def close(self):
        super().close()
        self.beat.join(LIMIT)


def clip_frames(data):
    """The (type, payload) of every whole "ZKC1" frame in a clip channel's bytes."""
    at = data.find(b"ZKC1")
    while 0 <= at and at + 10 <= len(data):
        kind, length = data[at + 4], int.from_bytes(data[at + 6:at + 10], "little")
        payload = data[at + 10:at + 10 + length]
        if len(payload) < length:
            return
        yield kind, payload
        at = data.find(b"ZKC1", at + 10 + length)


def caps_state_flags(data):
    """The state flags of every Caps frame (type 5) in a clip channel's bytes."""
    return [payload[5] for kind, payload in clip_frames(data) if kind == 5 and len(payload) >= 6]


class Agent:
    """A copy of quenlo in a folder of its own, with its settings files."""

    def __init__(self, settings, trust_relay=True):
        self.folder = tempfile.mkdtemp(prefix="quenlo-push-")
        self.binary = os.path.join(self.folder, "quenlo")
        shutil.copy(QUENLO, self.binary)
        with open(os.path.join(self.folder, "_proto_enc.txt"), "w") as f:
            f.write("gop_sec = 2\n" + settings)
        if trust_relay:
            shutil.copy(os.environ["ZEMBRIK_TEST_RELAY_CA"], os.path.join(self.folder, "_proto_relay_ca.pem"))
        self.ready = os.path.join(self.folder, "ready")
        self.process = None
        self.terminated = False

    def host(self, room, ticket, seconds=60, environment=None):
        relay = "127.0.0.1:" + os.environ["ZEMBRIK_TEST_RELAY_TCP"]
        # The ticket comes on standard input, never on the command line.
        self.process = subprocess.Popen(
            [self.binary, "desk-host", "--relay", relay, "--room", room, "--token", "-", "--secs", str(seconds),
             "--ready-file", self.ready], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=dict(os.environ, **(environment or {})))
        self.process.stdin.write((ticket + "\n").encode())
        self.process.stdin.close()

    def log(self):
        try:
            with open(os.path.join(self.folder, "_proto_desk_host.log"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self):
        """Ends the host; one that already ended must have ended well."""
        if not self.process or self.terminated:
            return
        if self.process.poll() is None:
            self.terminated = True
            self.process.terminate()
            self.process.wait(LIMIT)
        elif self.process.returncode not in (0, 77):
            fail("the host ended by itself with %d:\n%s" % (self.process.returncode, self.log()[-3000:]))

    def cleanup(self):
        try:
            self.stop()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)


def events():
    with open(os.environ["ZEMBRIK_TEST_RELAY_EVENTS"], encoding="utf-8") as f:
        return f.read()


def check_recording(path, least_keyframes):
    keys = probe_frames(path)
    if not keys:
        fail("nothing decodable in " + path)
    if not keys[0]:
        fail("the stream does not begin with a keyframe")
    if sum(keys) < least_keyframes:
        fail("%d keyframes in %d frames, want at least %d" % (sum(keys), len(keys), least_keyframes))
    return keys


def case_quic():
    agent, painter = Agent(""), Painter()
    try:
        viewer, controls, clip = Viewer("roomq"), InputViewer("roomq"), Viewer("roomq", "clip")
        agent.host("roomq", "ticket-q")
        wait_for("ready marker", lambda: os.path.exists(agent.ready))
        wait_for("three keyframes", lambda: keyframes(bytes(viewer.data)) >= 3,
                 on_fail=lambda: "%d keyframes in %d bytes\n%s" % (keyframes(bytes(viewer.data)), len(viewer.data), agent.log()[-4000:]))
        if "QUIC 出画面（加密）" not in agent.log():
            fail("the stream did not go over QUIC:\n" + agent.log())
        if "quic open" not in events() or "回退明文" in agent.log():
            fail("the relay saw no QUIC connection")
        if "ticket-q" in agent.log():
            fail("the ticket stands in the log")
        wait_for("a Caps frame", lambda: caps_state_flags(bytes(clip.data)))
        if any(f & 0x08 for f in caps_state_flags(bytes(clip.data))):
            fail("a QUIC picture is told as unencrypted")
        clip.close()
        # The viewer leaves its input channel: the host ends as stopped by the user.
        controls.close()
        agent.process.wait(LIMIT)
        if agent.process.returncode != 77:
            fail("exit code %s after the viewer left, want 77" % agent.process.returncode)
        viewer.close()
        keys = check_recording(viewer.save(os.path.join(agent.folder, "quic.h264")), 3)
        print("quic: %d frames, %d keyframes" % (len(keys), sum(keys)))
    finally:
        painter.close()
        agent.cleanup()


def case_fallback():
    # The relay runs without a UDP listener (--no-udp): each QUIC try gives up.
    agent, painter = Agent("plain_fallback = yes\n"), Painter()
    try:
        viewer, controls, clip = Viewer("roomf"), InputViewer("roomf"), Viewer("roomf", "clip")
        agent.host("roomf", "ticket-f")
        wait_for("ready marker", lambda: os.path.exists(agent.ready))
        wait_for("two keyframes", lambda: keyframes(bytes(viewer.data)) >= 2)
        if "★ 推流第 1 次回退明文 TCP" not in agent.log():
            fail("no fallback line:\n" + agent.log())
        # The controlled side is told too: the notice says the picture is not encrypted.
        wait_for("the notice's word on the plain picture",
                 lambda: "「正在被控」提示：画面改走明文 TCP（未加密）→ 提示里已写明" in agent.log(),
                 on_fail=lambda: agent.log()[-3000:])
        # And the controlling side: the Caps state flags carry bit 3.
        wait_for("Caps telling the plain picture", lambda: any(f & 0x08 for f in caps_state_flags(bytes(clip.data))),
                 on_fail=lambda: "flags %s" % caps_state_flags(bytes(clip.data)))
        agent.stop()
        viewer.close()
        controls.close()
        clip.close()
        check_recording(viewer.save(os.path.join(agent.folder, "fallback.h264")), 2)
    finally:
        painter.close()
        agent.cleanup()
    # Forbidden: no stream reaches the relay.
    agent = Agent("# plain_fallback = on\n  PLAIN_FALLBACK=1\n plain_fallback =  OFF \n")
    try:
        agent.host("roomo", "ticket-o")
        wait_for("refusal line", lambda: "★ 推流拒绝明文回退（plain_fallback=off）" in agent.log())
        if "hello host stream roomo" in events() or os.path.exists(agent.ready):
            fail("a stream went out although the fallback is forbidden")
    finally:
        agent.cleanup()


def case_reconnect():
    agent, painter = Agent(""), Painter()
    control = socket.create_connection(("127.0.0.1", int(os.environ["ZEMBRIK_TEST_RELAY_TCP"])), timeout=LIMIT)
    try:
        control.sendall(b"CTL fault roomr stream cut=150000\n")
        if control.recv(64) != b"+OK\n":
            fail("the relay refused the fault switch")
        first, controls = Viewer("roomr"), InputViewer("roomr")
        agent.host("roomr", "ticket-r")
        wait_for("the cut", lambda: "cut after" in events())
        first.closed.wait(LIMIT)
        clear = socket.create_connection(("127.0.0.1", int(os.environ["ZEMBRIK_TEST_RELAY_TCP"])), timeout=LIMIT)
        clear.sendall(b"CTL clear roomr stream\n")
        clear.recv(64)
        clear.close()
        second = Viewer("roomr")
        wait_for("reconnect line", lambda: "推流已重连" in agent.log())
        wait_for("a keyframe after the reconnect", lambda: keyframes(bytes(second.data)) >= 1)
        wait_for("pictures after it", lambda: len(second.data) > 20000)
        agent.stop()
        second.close()
        controls.close()
        keys = check_recording(second.save(os.path.join(agent.folder, "second.h264")), 1)
        print("reconnect: %d frames after the reconnect" % len(keys))
    finally:
        control.close()
        painter.close()
        agent.cleanup()


def control(line):
    with socket.create_connection(("127.0.0.1", int(os.environ["ZEMBRIK_TEST_RELAY_TCP"])), timeout=LIMIT) as c:
        c.sendall(line.encode())
        if c.recv(64) != b"+OK\n":
            fail("the relay refused " + line.strip())


def case_refused():
    # The relay refuses the room's ticket ("-ERR", then it closes): every
    # connection the sender makes fails at its next writes, so the sender
    # counts false reconnections and backs off.
    control("CTL ticket roomx right-ticket\n")
    agent, painter = Agent(""), Painter()
    try:
        agent.host("roomx", "wrong-ticket")
        wait_for("a refusal", lambda: "refused host stream roomx -ERR" in events())
        wait_for("a false reconnection", lambda: "那条连接是假的（连续 1 次）" in agent.log(), on_fail=agent.log)
        if "quic open" not in events():
            fail("the refused stream did not come over QUIC")
        if "wrong-ticket" in agent.log():
            fail("the ticket stands in the log")
    finally:
        painter.close()
        agent.cleanup()


def case_stall():
    # The relay's QUIC side runs with --quic-stall: it stops reading each
    # stream after 200 kB, the stream runs out of credit, the write time-out
    # (10 s) fails the sender's write and it reconnects.
    agent, painter = Agent(""), Painter()
    try:
        viewer, controls = Viewer("rooms"), InputViewer("rooms")
        agent.host("rooms", "ticket-s")
        wait_for("the stall", lambda: "quic stall" in events())
        wait_for("a failed write", lambda: "推流写入失败 → 开始自动重连" in agent.log(), limit=LIMIT + 20,
                 on_fail=agent.log)
        wait_for("the reconnect", lambda: "推流已重连" in agent.log(), on_fail=agent.log)
        viewer.close()
        controls.close()
    finally:
        painter.close()
        agent.cleanup()


def listening(port):
    with open("/proc/net/tcp") as f:
        return any(line.split()[1].endswith(":%04X" % port) and line.split()[3] == "0A" for line in f.readlines()[1:])


def case_plain():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    folder = tempfile.mkdtemp(prefix="quenlo-plain-")
    out = os.path.join(folder, "plain.h264")
    receiver = subprocess.Popen(["ffmpeg", "-v", "error", "-y", "-f", "h264", "-i", "tcp://127.0.0.1:%d?listen=1" % port,
                                 "-c", "copy", "-f", "h264", out], stdin=subprocess.DEVNULL)
    painter = Painter()
    try:
        wait_for("ffmpeg listening", lambda: listening(port))
        run = subprocess.run([PROBE, "127.0.0.1:%d" % port, "20"], capture_output=True, text=True, timeout=LIMIT + 30)
        if run.returncode != 0 or "推流已连接 → 127.0.0.1:%d" % port not in run.stdout:
            fail("the plain push did not connect:\n" + run.stdout[-3000:])
        receiver.wait(LIMIT)
        keys = check_recording(out, 1)
        print("plain: %d frames" % len(keys))
    finally:
        painter.close()
        if receiver.poll() is None:
            receiver.kill()
            receiver.wait()
        shutil.rmtree(folder, ignore_errors=True)


def case_direct():
    # The viewer dials the agent through the relay's STUN answer and "rv"
    # pairing; the stream then goes over the direct link, the side channels
    # still over the relay.
    direct = {"ZEMBRIK_VORLINK": "on"}
    agent, painter = Agent(""), Painter()
    recording = os.path.join(agent.folder, "direct.h264")
    dialler = subprocess.Popen([DIRECT_VIEWER, "127.0.0.1:" + os.environ["ZEMBRIK_TEST_RELAY_TCP"], "roomd", recording,
                                str(LIMIT)], stdout=subprocess.PIPE, text=True)
    try:
        controls = InputViewer("roomd")
        agent.host("roomd", "ticket-d", environment=direct)
        wait_for("the direct link", lambda: "推流：打洞直连已建立（" in agent.log(), on_fail=lambda: agent.log()[-3000:])
        wait_for("two keyframes over it", lambda: os.path.exists(recording) and keyframes(open(recording, "rb").read()) >= 2,
                 on_fail=lambda: agent.log()[-3000:])
        if not os.path.exists(agent.ready):
            fail("no ready marker after pictures went over the direct link")
        agent.stop()
        dialler.terminate()  # what it recorded is on disk already
        said = dialler.communicate(timeout=LIMIT)[0]
        if not said.startswith("connected "):
            fail("the viewer's side: " + said)
        if "hello host stream roomd" in events() or "quic open" in events():
            fail("the stream went to the relay although the direct link stood:\n" + events())
        if "stun answered" not in events() or "paired rv roomd" not in events():
            fail("the link was not made through the relay's STUN and rv:\n" + events())
        keys = check_recording(recording, 2)
        print("direct: %d frames, %d keyframes" % (len(keys), sum(keys)))
        controls.close()
    finally:
        if dialler.poll() is None:
            dialler.kill()
            dialler.wait()
        painter.close()
        agent.cleanup()

    # The relay refuses the agent's rendezvous: the stream takes the relay.
    control("CTL fault roomv rv refuse@host\n")
    agent, painter = Agent(""), Painter()
    try:
        viewer, controls = Viewer("roomv"), InputViewer("roomv")
        agent.host("roomv", "ticket-v", environment=direct)
        wait_for("two keyframes over the relay", lambda: keyframes(bytes(viewer.data)) >= 2,
                 on_fail=lambda: agent.log()[-3000:])
        if "推流：直连未成（候选交换失败: rv 被拒：-ERR）→ 照常走中继" not in agent.log():
            fail("no fallback line for the refused rendezvous:\n" + agent.log()[-3000:])
        if "QUIC 出画面（加密）" not in agent.log():
            fail("the stream did not take the relay's QUIC side:\n" + agent.log()[-3000:])
        agent.stop()
        viewer.close()
        controls.close()
        check_recording(viewer.save(os.path.join(agent.folder, "relayed.h264")), 2)
    finally:
        painter.close()
        agent.cleanup()


def x_output(*command):
    return subprocess.run(list(command), capture_output=True, text=True, timeout=LIMIT).stdout


def screen_size():
    found = re.search(r"dimensions:\s+(\d+)x(\d+) pixels", x_output("xdpyinfo"))
    return (int(found.group(1)), int(found.group(2))) if found else None


def notice_window():
    ids = x_output("xdotool", "search", "--class", "ZembrikShellBeingControlled").split()
    return ids[0] if ids else None


def window_geometry(window):
    shown = x_output("xwininfo", "-id", window)
    return tuple(int(re.search(key + r":\s+(-?\d+)", shown).group(1))
                 for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"))


def in_order(text, parts):
    at = 0
    for part in parts:
        at = text.find(part, at)
        if at < 0:
            return part
    return None


def case_notice():
    # Session 1: the notice at the top right, the viewer's explicit resolution
    # kept for the next session, Stop sharing ends the host with 77 after the
    # session's report. Session 2 in the same folder switches the desktop to
    # it before the capture opens, its notice keeps to the new top right, and
    # the native mode comes back when the viewer leaves.
    for command in (["--newmode", "1024x768_z", "63.5", "1024", "1072", "1176", "1328", "768", "771", "775", "798"],
                    ["--addmode", "screen", "1024x768_z"]):
        subprocess.run(["xrandr"] + command, check=True, timeout=LIMIT)
    agent, painter = Agent(""), Painter()
    try:
        viewer, controls = Viewer("roomn"), InputViewer("roomn")
        agent.host("roomn", "ticket-n")
        wait_for("ready marker", lambda: os.path.exists(agent.ready), on_fail=lambda: agent.log()[-3000:])
        wait_for("the notice window", notice_window, on_fail=lambda: agent.log()[-3000:])
        x, y, width, height = window_geometry(notice_window())
        if (x, y, width, height) != (1280 - 448, 18, 430, 118):
            fail("the notice stands at %d,%d %dx%d" % (x, y, width, height))
        controls.sock.sendall(bytes([0xA5, 10]) + (1024).to_bytes(2, "little") + (768).to_bytes(2, "little") + bytes(2))
        pick = os.path.join(agent.folder, "_proto_display_pick.txt")
        wait_for("the explicit pick", lambda: os.path.exists(pick) and open(pick).read().strip() == "1024x768",
                 on_fail=lambda: agent.log()[-3000:])
        if screen_size() != (1280, 900):
            fail("the desktop changed during the session: %s" % (screen_size(),))
        # Stop sharing: the button's middle.
        subprocess.run(["xdotool", "mousemove", "--sync", str(x + 358), str(y + 83), "click", "1"], check=True,
                       timeout=LIMIT)
        agent.process.wait(LIMIT)
        log = agent.log()
        if agent.process.returncode != 77:
            fail("exit code %s after Stop sharing, want 77:\n%s" % (agent.process.returncode, log[-3000:]))
        missing = in_order(log, ["★ 被控端点了「停止共享」", "抓屏：有效帧 ", "脏矩形：", "编码：新帧 ",
                                 "编码路径：显式回读 + CPU 样本", "推流：送出 ", "NAL 分布：type",
                                 "──────── DeskAgent 结束 ────────",
                                 "DeskHost 是被控端点「停止共享」结束的 ⇒ 退出码 77"])
        if missing:
            fail("the log lacks, in its place, " + missing + ":\n" + log[-4000:])
        viewer.close()
        controls.close()

        viewer, controls = Viewer("roomn2"), InputViewer("roomn2")
        agent.host("roomn2", "ticket-n2")
        switched = "开工前跟随显示区：桌面分辨率 1280×900 切到 1024×768（消黑边）"
        wait_for("the switch", lambda: switched in agent.log() and "已打开 duplication：1024x768" in agent.log(),
                 on_fail=lambda: agent.log()[-3000:])
        wait_for("the notice at the new top right",
                 lambda: notice_window() and window_geometry(notice_window())[:2] == (1024 - 448, 18))
        if not os.path.exists(os.path.join(agent.folder, "_proto_display_orig.txt")):
            fail("the native mode was not written down before the switch")
        controls.close()  # the viewer leaves
        agent.process.wait(LIMIT)
        if "桌面分辨率 1024×768 还回基准 1280×900" not in agent.log() or screen_size() != (1280, 900):
            fail("the native mode did not come back: %s\n%s" % (screen_size(), agent.log()[-3000:]))
        if os.path.exists(os.path.join(agent.folder, "_proto_display_orig.txt")):
            fail("the native mode's file outlived the restore")
        viewer.close()
    finally:
        painter.close()
        agent.cleanup()


def case_held():
    # The viewer holds a key (A) and the left button down; each way a host's
    # session ends releases both, in its teardown, before the agent is gone.
    display = os.environ["DISPLAY"]
    key_a = 38  # the X key code of A
    press = bytes([0xA5, 4, 0x41, 0, 1, 0, 0, 0]) + bytes([0xA5, 2, 1, 0, 0, 0, 0, 0])
    endings = [("the viewer leaves", 77, 60), ("SIGTERM", 0, 60), ("SIGINT", 0, 60), ("SIGHUP", 0, 60),
               ("the time limit", 0, 30)]
    for nth, (ending, code, seconds) in enumerate(endings):
        agent = Agent("")
        room = "roomh%d" % nth
        try:
            viewer, controls = Viewer(room), InputViewer(room)
            agent.host(room, "ticket-h", seconds=seconds)
            wait_for("%s: ready marker" % ending, lambda: os.path.exists(agent.ready), on_fail=lambda: agent.log()[-3000:])
            wait_for("%s: the input channel" % ending, lambda: "paired input %s\n" % room in events())
            controls.sock.sendall(press)
            wait_for("%s: A and the left button held" % ending,
                     lambda: held_input(display) == ({key_a}, {1}), on_fail=lambda: "held %s\n%s" % (
                         held_input(display), agent.log()[-3000:]))
            if ending == "the viewer leaves":
                controls.close()
            elif ending != "the time limit":
                agent.process.send_signal(getattr(signal, ending))
            try:
                agent.process.wait(seconds + LIMIT)
            except subprocess.TimeoutExpired:
                fail("%s: the host went on:\n%s" % (ending, agent.log()[-3000:]))
            if agent.process.returncode != code:
                fail("%s: exit code %s, want %d:\n%s" % (ending, agent.process.returncode, code, agent.log()[-3000:]))
            wait_for("%s: nothing held" % ending, lambda: held_input(display) == (set(), set()),
                     on_fail=lambda: "held %s" % (held_input(display),))
            missing = in_order(agent.log(), ["输入通道结束：松开控制端还按着的 2 个键/鼠标键",
                                             "──────── DeskAgent 结束 ────────"])
            if missing:
                fail("%s: the log lacks, in its place, %s:\n%s" % (ending, missing, agent.log()[-3000:]))
            controls.close()
            viewer.close()
        finally:
            agent.cleanup()


WIDTH, HEIGHT = 1280, 900  # the screen of tests/peers/with-xvfb.sh


def bitmap_files(folder, name, rows):
    """An XBM for xsetroot and a PPM of the same picture (set bits black on white)."""
    xbm, ppm = os.path.join(folder, name + ".xbm"), os.path.join(folder, name + ".ppm")
    data = bytearray()
    for row in rows:
        for x in range(0, WIDTH, 8):
            byte = 0
            for bit in range(8):
                byte |= row[x + bit] << bit
            data.append(byte)
    with open(xbm, "w") as f:
        f.write("#define p_width %d\n#define p_height %d\nstatic unsigned char p_bits[] = {\n" % (WIDTH, HEIGHT))
        f.write(",".join("0x%02x" % b for b in data) + "};\n")
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (WIDTH, HEIGHT))
        for row in rows:
            f.write(b"".join(b"\x00\x00\x00" if bit else b"\xff\xff\xff" for bit in row))
    return xbm, ppm


def text_rows(seed):
    """Lines of made-up 5x7 glyphs in 8x12 cells: fine detail, as a page of text has."""
    state, glyphs = seed, []
    for _ in range(64):
        rows = []
        for _ in range(7):
            state = (1103515245 * state + 12345) % 2 ** 31
            rows.append([(state >> (8 + i)) & 1 for i in range(5)])
        glyphs.append(rows)
    picture = [[0] * WIDTH for _ in range(HEIGHT)]
    for cy in range(HEIGHT // 16):
        state = (1103515245 * state + 12345) % 2 ** 31
        length = (state >> 16) % (WIDTH // 8)  # lines of differing length, as a terminal shows
        for cx in range(length):
            state = (1103515245 * state + 12345) % 2 ** 31
            glyph = glyphs[(state >> 16) % 64]
            for gy in range(7):
                for gx in range(5):
                    picture[cy * 16 + 4 + gy][cx * 8 + 1 + gx] = glyph[gy][gx]
    return picture


def show_bitmap(xbm):
    subprocess.run(["xsetroot", "-bitmap", xbm, "-fg", "black", "-bg", "white"], timeout=LIMIT, check=True)


def last_frame_psnr(recording, reference, folder):
    """PSNR (dB) of the recording's last decoded picture against the reference picture, below the top quarter
    (where the being-controlled notice stands)."""
    # Each decoded picture overwrites the one before it: as a bitmap, which costs
    # nothing to write, since coding every picture of a long recording as PNG
    # outlasted the limit on two loaded cores.
    last = os.path.join(folder, "last.bmp")
    run = subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", recording, "-update", "1", last],
                         capture_output=True, text=True, timeout=LIMIT)
    if run.returncode != 0 or not os.path.exists(last):
        fail("the last picture of %s cannot be decoded: %s" % (recording, run.stderr[-500:]))
    run = subprocess.run(["ffmpeg", "-v", "info", "-i", last, "-i", reference, "-lavfi",
                          "[1:v][0:v]scale2ref[ref][shown];[shown]crop=iw:ih*3/4:0:ih/4[a];[ref]crop=iw:ih*3/4:0:ih/4[b];[a][b]psnr", "-f", "null", "-"],
                         capture_output=True, text=True, timeout=LIMIT)
    found = re.search(r"PSNR .* average:([0-9.]+|inf)", run.stderr)
    if not found:
        fail("no PSNR for %s: %s" % (recording, run.stderr[-800:]))
    return float(found.group(1)) if found.group(1) != "inf" else 99.0


class StillSession:
    """One hosted session recorded by a stand-in viewer; `psnr()` rates the last picture it has shown."""

    def __init__(self, room, folder, reference):
        self.room, self.folder, self.reference = room, folder, reference
        self.agent = Agent("")
        self.viewer, self.controls = Viewer(room), InputViewer(room)
        self.agent.host(room, "ticket-" + room)
        wait_for("a first keyframe", lambda: keyframes(bytes(self.viewer.data)) >= 1,
                 on_fail=lambda: self.agent.log()[-3000:])

    def psnr(self, by=None):
        """(PSNR of the last picture received so far, or by the instant `by`; when it was received)."""
        received, at = bytes(self.viewer.data), time.monotonic()
        if by is not None:
            marks = [mark for mark in list(self.viewer.marks) if mark[0] <= by]
            at, length = marks[-1] if marks else (by, 0)
            received = received[:length]
        recording = os.path.join(self.folder, self.room + ".h264")
        with open(recording, "wb") as f:
            f.write(received)
        return last_frame_psnr(recording, self.reference, self.folder), at

    def close(self):
        try:
            self.agent.stop()
            self.viewer.close()
            self.controls.close()
        finally:
            self.agent.cleanup()


# This text picture comes out near 27 dB once the encoder has refined it, and
# near 13 dB as one picture coded within a frame's bit budget.
REFINED_DB = 22.0
# What arrives this long after the motion must be sharp. On two starved cores the
# agent may force a keyframe while it refines (its stuck-picture rescue), which
# starts the refinement again from a picture coded within one frame's budget.
SETTLE_SECONDS = 40


def case_settle():
    """A still screen after motion sharpens within seconds; a fresh session on that screen is shown beside it."""
    folder = tempfile.mkdtemp(prefix="quenlo-settle-")
    try:
        still_xbm, still_ppm = bitmap_files(folder, "still", text_rows(7))
        noise = [bitmap_files(folder, "noise%d" % i, [[b & 1 for b in os.urandom(WIDTH)] for _ in range(HEIGHT)])[0]
                 for i in range(4)]

        # A fresh session on the still screen: its picture once it stops getting better.
        show_bitmap(still_xbm)
        fresh = StillSession("rooms1", folder, still_ppm)
        try:
            readings = [fresh.psnr()[0]]
            end = time.monotonic() + LIMIT
            while time.monotonic() < end and (len(readings) < 4 or abs(readings[-1] - readings[-2]) > 0.3):
                time.sleep(1)
                readings.append(fresh.psnr()[0])
        finally:
            fresh.close()
        fresh_db = readings[-1]

        # The same screen after four seconds of full-screen motion.
        moving = StillSession("rooms2", folder, still_ppm)
        try:
            end, i = time.monotonic() + 4, 0
            while time.monotonic() < end:
                show_bitmap(noise[i % len(noise)])
                i += 1
            show_bitmap(still_xbm)
            settled = time.monotonic()
            after_db, at = moving.psnr()
            while after_db < fresh_db - 2.0 and time.monotonic() < settled + SETTLE_SECONDS:
                time.sleep(0.5)
                after_db, at = moving.psnr()
            # Polls decode the whole recording and come late on a loaded machine: rate what had arrived in time.
            timely_db, _ = moving.psnr(by=settled + SETTLE_SECONDS)
            log = moving.agent.log()
        finally:
            moving.close()
        print("settle: fresh session %.1f dB; after motion %.1f dB in what arrived within %d s, %.1f dB %.1f s after"
              % (fresh_db, timely_db, SETTLE_SECONDS, after_db, at - settled))
        if timely_db < REFINED_DB:
            fail("the still picture after motion stays blurred: %.1f dB in what arrived within %d s, want %.1f "
                 "(a fresh session has %.1f)\n%s" % (timely_db, SETTLE_SECONDS, REFINED_DB, fresh_db, log[-3000:]))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    cases = {"quic": case_quic, "fallback": case_fallback, "reconnect": case_reconnect, "plain": case_plain,
             "refused": case_refused, "stall": case_stall, "notice": case_notice, "direct": case_direct,
             "settle": case_settle, "held": case_held}
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        sys.exit("usage: push_stream_test.py " + "|".join(cases))
    cases[sys.argv[1]]()
    print("ok")
