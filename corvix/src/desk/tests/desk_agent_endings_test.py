#!/usr/bin/python3
"""How a hosted session's other endings meet the controlling side: `quenlo
desk-host` on its own Xvfb → the loopback relay → a desk tab of the `corvix`
desktop window, with the scene of desk_e2e_test.py.

Checks, each with a bounded wait, each end told by the tab in a sentence and
followed by the tab's Reconnect (pressed by the page) and a new hosting run:
a relay blip of two seconds (the tab marks the picture as interrupted before
it says that the session ended; the agent ends with 77 and logs the relay
connection that closed); SIGINT to the agent (exit 0, the tab says the other
side ended it); an agent whose starting program is gone before its first
look, its parent being 1 (it ends at once and the tab says the hosting
program has closed); and, last, the agent's X server going away (exit 1, the
tab says the other side's desktop went away).

Usage: desk_agent_endings_test.py CORVIX QUENLO (inside with-xvfb.sh and with-relay.sh).
"""

import os
import re
import signal
import subprocess

from desk_e2e_test import (ENDED, LIMIT, ROOM, TICKET, Scene, agent_ends, clip_paired, fail, gone, picture_in_tab,
                           read, reconnected, relay_control, tab_says_ended, wait_for)

ENDED["peerDesktopGone"] = ("The other side's desktop went away (its display server ended).",
                            "对方的桌面已不在（显示服务已退出）。")
# An agent that ends before its clip channel could tell the viewer why leaves
# the viewer's wait for a first picture to end as one where nothing came.
ENDED["nothingCame"] = ("Nothing came from the other side; it may be offline or no longer sharing its screen.",
                        "对方什么画面都没有发过来，它可能已离线或不再共享屏幕。")
# The pane's mark on a picture whose stream stopped, in either of the complete catalogues.
INTERRUPTED = ("Picture interrupted: the stream has stopped, this is the last picture that came",
               "画面已中断：画面流停了，这是最后收到的一帧")


def start_orphan(scene):
    """A hosting run whose starting program has ended before the agent's first
    look: the agent waits for its ticket, which comes only once it has been
    reparented. The agent's pid, or none where orphans go to a subreaper."""
    folder = scene.agent_folder
    scene.log_mark = len(read(os.path.join(folder, "_proto_desk_host.log")))
    pidfile = os.path.join(folder, "orphan.pid")
    relay = "127.0.0.1:" + os.environ["ZEMBRIK_TEST_RELAY_TCP"]
    reader, writer = os.pipe()
    starter = subprocess.Popen(
        ["sh", "-c", '"$0" "$@" <&%d %d<&- >/dev/null 2>&1 & echo $! >"%s"' % (reader, reader, pidfile),
         os.path.join(folder, "quenlo"), "desk-host", "--relay", relay, "--room", ROOM, "--token", "-", "--secs",
         "300", "--ready-file", os.path.join(folder, "ready")],
        pass_fds=(reader,), stdin=subprocess.DEVNULL, env=scene.env(scene.agent_display))
    os.close(reader)
    starter.wait(LIMIT)
    pid = int(read(pidfile).strip())
    parent = lambda: int(read("/proc/%d/stat" % pid).rsplit(") ", 1)[1].split()[1])
    wait_for("the agent reparented", lambda: parent() != starter.pid)
    if parent() != 1:
        print("orphan: skipped, an orphan's parent here is %d (a subreaper), not 1" % parent())
        os.close(writer)
        os.kill(pid, signal.SIGKILL)
        return None
    os.write(writer, (TICKET + "\n").encode())
    os.close(writer)
    return pid


def main():
    scene = Scene()
    try:
        relay_control("ticket", ROOM, TICKET)
        scene.start_agent_display()
        scene.start_app()
        wait_for("the tab's viewer launch", lambda: "[desk] 控制端 dev:desk-e2e-device 已启动" in scene.app_log(),
                 limit=90, on_fail=scene.app_tail)
        scene.start_agent()
        picture_in_tab(scene, 1)
        ends = pictures = 1

        # A relay blip: the pane marks the picture interrupted (a product goal of
        # 3 s; here: before the session's end is said), then the session ends.
        relay_control("outage", "2")
        marked = wait_for("the interrupted mark", lambda: re.search(r"desk-e2e: interrupted: (.*)", scene.app_log()),
                          on_fail=scene.app_tail)
        if marked.group(1).strip() not in INTERRUPTED:
            fail("the pane marks an interrupted picture with %r" % marked.group(1))
        agent_ends(scene, scene.agent, 77, "DeskHost 是输入通道的中继连接关闭结束的 ⇒ 退出码 77")
        # The log names the relay connection that closed, never a controller that left, and promises
        # no reconnect once it has seen the input channel close (one it began before that is what it saw).
        run = scene.run_log()
        promised, closed = run.find("开始自动重连"), run.find("输入通道的中继连接已关闭")
        if "控制端断开" in run or closed < 0 or promised > closed:
            fail("the agent's log after the blip names a controller that left, or promises a reconnect after the "
                 "input channel closed:\n" + run[-3000:])
        tab_says_ended(scene, ends, ("peerGone", "relayUnreachable"))
        log = scene.app_log()
        if log.find("desk-e2e: interrupted: ") > log.find("desk-e2e: ended "):
            fail("the tab said the session ended before it marked the picture interrupted:\n" + scene.app_tail())
        if not re.search(r"desk-e2e: interrupted: no longer said", log):
            fail("the interrupted mark stayed past the session's end:\n" + scene.app_tail())
        reconnected(scene, ends)

        # SIGINT: the regular end, told to the tab.
        scene.start_agent()
        pictures += 1
        picture_in_tab(scene, pictures)
        clip_paired(pictures)
        scene.agent.send_signal(signal.SIGINT)
        agent_ends(scene, scene.agent, 0, "DeskHost 收到 SIGINT")
        ends += 1
        tab_says_ended(scene, ends, ("peerStopped",))
        reconnected(scene, ends)

        # Its starting program gone before its first look: it ends at once and says so.
        orphan = start_orphan(scene)
        if orphan is not None:
            wait_for("the orphaned agent's end", lambda: gone(orphan), on_fail=lambda: scene.run_log()[-3000:])
            agent_ends(scene, None, None, "DeskHost 的宿主程序已退出 ⇒ 跟着退出")
            ends += 1
            tab_says_ended(scene, ends, ("peerHostEnded", "nothingCame"))
            reconnected(scene, ends)

        # The agent's X server goes away under the stream: exit 1, and the tab says why.
        scene.start_agent()
        pictures += 1
        picture_in_tab(scene, pictures)
        clip_paired(pictures + (1 if orphan is not None else 0))
        server = next(p for p in scene.children if p.args[0] == "Xvfb")
        server.terminate()
        server.wait(LIMIT)
        agent_ends(scene, scene.agent, 1, "desk-host 失败：X 服务已不在")
        ends += 1
        tab_says_ended(scene, ends, ("peerDesktopGone",))
        print("desk agent endings: ok")
    finally:
        scene.close()


if __name__ == "__main__":
    main()
