#!/usr/bin/python3
"""How a hosted session (`quenlo desk-host`) ends, against real peers: the
loopback relay, an Xvfb desktop, and stand-in viewer channels (those of
quenlo/push/tests/push_stream_test.py) that record what the agent sends.

Cases, each on a streaming agent (its ready marker written):
  sigint  SIGINT ends the session the regular way: the viewer gets its end
          frame, the log its line and the session's report; exit 0.
  xgone   the agent's X server goes away: the viewer is told why, the log
          says so, the exit code is not 0.
  orphan  the program that started the agent is gone before the agent's
          first look (its parent is 1): the session ends as when that
          program ends later, and the viewer is told.
  blip    the relay goes away for two seconds: the session ends with 77 (its
          input channel closed), and the log says so in the order things
          happened, names the relay connection that closed, and promises no
          reconnection it then breaks.

Usage: desk_host_endings_test.py CASE (under tests/peers/with-xvfb.sh and
tests/fixtures/relay/with-relay.sh); QUENLO_BINARY names the agent.
"""

import os
import signal
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "push", "tests"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tests", "support"))
from private_xvfb import start_xvfb  # noqa: E402
from push_stream_test import LIMIT, Agent, InputViewer, Painter, Viewer, clip_frames, control, fail, wait_for  # noqa: E402

SESSION_END = 11  # the clip frame that tells the viewer why the session ends
# Its reasons, as the agent sends them.
STOPPED, HOST_ENDED, DESKTOP_GONE = 4, 3, 5


def session_ends(data):
    """The reason bytes of every session-end frame in a clip channel's bytes."""
    return [payload[0] for kind, payload in clip_frames(data) if kind == SESSION_END and payload]


class Session:
    """A viewer's stream, input and clip channels in a room, and the agent hosting it."""

    def __init__(self, room, agent=None):
        self.room = room
        self.agent = agent or Agent("")
        self.stream, self.input, self.clip = Viewer(room), InputViewer(room), Viewer(room, "clip")

    def streaming(self):
        wait_for("the ready marker", lambda: os.path.exists(self.agent.ready),
                 on_fail=lambda: self.agent.log()[-3000:])
        # The clip channel is paired: the agent's word on the end can reach the viewer.
        wait_for("the agent's clip frames", lambda: b"ZKC1" in bytes(self.clip.data),
                 on_fail=lambda: self.agent.log()[-3000:])

    def ended(self, code):
        try:
            self.agent.process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            fail("the agent went on:\n" + self.agent.log()[-3000:])
        self.agent.terminated = True  # its end is this test's to judge
        if self.agent.process.returncode != code:
            fail("the agent ended with %s, want %s:\n%s" % (self.agent.process.returncode, code,
                                                          self.agent.log()[-3000:]))

    def told(self, reason):
        wait_for("the viewer told the end (reason %d)" % reason, lambda: session_ends(bytes(self.clip.data)),
                 on_fail=lambda: self.agent.log()[-3000:])
        if session_ends(bytes(self.clip.data)) != [reason]:
            fail("the viewer was told %s, want [%d]:\n%s" % (session_ends(bytes(self.clip.data)), reason,
                                                           self.agent.log()[-3000:]))

    def close(self):
        for channel in (self.stream, self.input, self.clip):
            channel.close()
        self.agent.cleanup()


def in_order(text, parts):
    """The first of `parts` not found after the one before it; none when all are there in order."""
    at = 0
    for part in parts:
        at = text.find(part, at)
        if at < 0:
            return part
        at += len(part)
    return None


def case_sigint():
    painter = Painter()
    session = Session("rooment")
    try:
        session.agent.host(session.room, "ticket-int")
        session.streaming()
        session.agent.process.send_signal(signal.SIGINT)
        session.ended(0)
        session.told(STOPPED)
        missing = in_order(session.agent.log(), ["抓屏：有效帧 ", "──────── DeskAgent 结束 ────────", "DeskHost 收到 SIGINT"])
        if missing:
            fail("the regular end's lines are not all there (%s):\n%s" % (missing, session.agent.log()[-3000:]))
    finally:
        painter.close()
        session.close()


def private_display():
    """An Xvfb of the test's own, which it can end: (process, display)."""
    server, display = start_xvfb((800, 600), LIMIT, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if display is None:
        fail("the private Xvfb did not start")
    return server, display


def case_xgone():
    server, display = private_display()
    session = Session("roomxg")
    try:
        session.agent.host(session.room, "ticket-xg", environment={"DISPLAY": display})
        session.streaming()
        server.terminate()
        server.wait(LIMIT)
        session.ended(1)
        session.told(DESKTOP_GONE)
        log = session.agent.log()
        missing = in_order(log, ["──────── DeskAgent 结束 ────────", "desk-host 失败：X 服务"])
        if missing or "DeskHost 到时退出" in log:
            fail("the log does not say the X server went away (%s):\n%s" % (missing, log[-3000:]))
    finally:
        if server.poll() is None:
            server.kill()
            server.wait()
        session.close()


def case_orphan():
    painter = Painter()
    session = Session("roomor")
    try:
        agent = session.agent
        relay = "127.0.0.1:" + os.environ["ZEMBRIK_TEST_RELAY_TCP"]
        pidfile = os.path.join(agent.folder, "agent.pid")
        reader, writer = os.pipe()
        # The starting program runs the agent in the background and is gone at
        # once; the agent waits for its ticket, sent only after that.
        starter = subprocess.Popen(
            ["sh", "-c", '"$0" "$@" <&%d %d<&- >/dev/null 2>&1 & echo $! >"%s"' % (reader, reader, pidfile),
             agent.binary, "desk-host", "--relay", relay, "--room", session.room, "--token", "-", "--secs", "60",
             "--ready-file", agent.ready], pass_fds=(reader,), stdin=subprocess.DEVNULL)
        os.close(reader)
        starter.wait(LIMIT)
        pid = int(open(pidfile).read().strip())
        parent = lambda: int(open("/proc/%d/stat" % pid).read().rsplit(") ", 1)[1].split()[1])
        wait_for("the agent reparented", lambda: parent() != starter.pid)
        if parent() != 1:
            print("orphan: skipped, an orphan's parent here is %d (a subreaper), not 1" % parent())
            os.close(writer)
            os.kill(pid, signal.SIGKILL)
            return
        os.write(writer, b"ticket-or\n")
        os.close(writer)
        wait_for("the orphaned agent's end", lambda: not os.path.exists("/proc/%d" % pid)
                 or open("/proc/%d/stat" % pid).read().rsplit(") ", 1)[1].startswith("Z"),
                 on_fail=lambda: agent.log()[-3000:])
        session.told(HOST_ENDED)
        if "DeskHost 的宿主程序已退出 ⇒ 跟着退出" not in agent.log():
            fail("the orphan does not say its host is gone:\n" + agent.log()[-3000:])
    finally:
        painter.close()
        session.close()


def case_blip():
    painter = Painter()
    session = Session("roombl")
    try:
        session.agent.host(session.room, "ticket-bl")
        session.streaming()
        # Pictures flow, so the sender is writing when the relay goes.
        wait_for("pictures flowing", lambda: len(session.stream.data) > 100000,
                 on_fail=lambda: session.agent.log()[-3000:])
        mark = len(session.agent.log())
        control("CTL outage 2\n")
        session.ended(77)
        log = session.agent.log()[mark:]
        missing = in_order(log, ["输入通道的中继连接已关闭 ⇒ 结束本轮托管会话",
                                 "──────── DeskAgent 结束 ────────",
                                 "DeskHost 是输入通道的中继连接关闭结束的 ⇒ 退出码 77"])
        if missing:
            fail("the log lacks, in its place, %s:\n%s" % (missing, log[-4000:]))
        for broken in ("开始自动重连", "控制端已断开", "控制端断开", "推流已重连"):
            if broken in log:
                fail("the log says %r of a session its relay connection ended:\n%s" % (broken, log[-4000:]))
    finally:
        painter.close()
        session.close()


if __name__ == "__main__":
    {"sigint": case_sigint, "xgone": case_xgone, "orphan": case_orphan, "blip": case_blip}[sys.argv[1]]()
    print("desk-host endings %s: ok" % sys.argv[1])
