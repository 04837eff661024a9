#!/usr/bin/python3
"""The wait for a desk tab's first picture, as a user meets it, with the scene
of desk_e2e_test.py: `quenlo desk-host` → the loopback relay → a desk tab of
the `corvix` desktop window.

Checks, each with a bounded wait: while the relay lets one byte of the
picture through and then stalls it, the viewer window is cut away whole (its
shape is empty), so the pane's card shows, and the card says what it waits
for in the page's language; when the viewer's reconnect after that silence
is refused by the relay, the tab says that nothing came from the other side,
not that the relay refused the session. Then the tab's Reconnect meets a
relay that refuses the picture at once: that the tab tells as a refusal.

Usage: desk_first_picture_test.py CORVIX QUENLO (inside with-xvfb.sh and with-relay.sh).
"""

import re

from desk_e2e_test import ROOM, TICKET, Scene, fail, relay_control, relay_events, wait_for

# What the card and the tab say, in either of the complete catalogues.
WAITING = ("Connected, waiting for the first picture", "已连接，正在等待第一帧画面")
NOTHING_CAME = ("Nothing came from the other side; it may be offline or no longer sharing its screen.",
                "对方什么画面都没有发过来，它可能已离线或不再共享屏幕。")
REFUSED = ("The relay refused this session; it may have expired.", "中继拒绝了本次会话，它可能已过期。")


def viewer_shape(scene):
    """The shape extents of the tab's viewer window ("WxH+X+Y"), or None before one."""
    found = scene.x(scene.viewer_display, "xdotool", "search", "--class", "ZembrikDeskViewW").split()
    if not found:
        return None
    shape = re.search(r"Window shape extents:\s+(\S+)", scene.x(scene.viewer_display, "xwininfo", "-shape", "-id",
                                                              found[-1]))
    return shape.group(1) if shape else None


def tab_end(scene, nth):
    said = lambda: re.findall(r"desk-e2e: ended (.*)", scene.app_log())
    wait_for("the tab's end #%d" % nth, lambda: len(said()) >= nth, limit=90, on_fail=scene.app_tail)
    return said()[nth - 1].strip()


def main():
    scene = Scene()
    try:
        relay_control("ticket", ROOM, TICKET)
        # One byte of the picture, then nothing: the stream stalls from the first pairing on.
        relay_control("fault", ROOM, "stream", "stall=1@down")
        scene.start_agent_display()
        scene.start_app()
        wait_for("the tab's viewer launch", lambda: "[desk] 控制端 dev:desk-e2e-device 已启动" in scene.app_log(),
                 limit=90, on_fail=scene.app_tail)
        scene.start_agent()
        wait_for("the stalled stream's pairing", lambda: "fault stream %s stall after 1 bytes down" % ROOM in
                 relay_events(), limit=90, on_fail=lambda: relay_events()[-2000:] + scene.app_tail())

        # The card says what the tab waits for, and no part of the viewer covers it.
        said = wait_for("the card's sentence", lambda: re.findall(r"desk-e2e: waiting says (.*)", scene.app_log()),
                        on_fail=scene.app_tail)
        if not said[0].startswith(WAITING):
            fail("the card says %r while it waits" % said[0])
        wait_for("the viewer window cut away", lambda: viewer_shape(scene) == "0x0+0+0",
                 on_fail=lambda: "shape %s\n%s" % (viewer_shape(scene), scene.app_tail()))
        if "desk-e2e: pane connected waiting" not in scene.app_log() or "desk-e2e: ended" in scene.app_log():
            fail("the tab is not waiting for its first picture:\n" + scene.app_tail())

        # The viewer heals the silent stream by reconnecting; the relay refuses that.
        relay_control("fault", ROOM, "stream", "refuse@client")
        text = tab_end(scene, 1)
        if text not in NOTHING_CAME:
            fail("after a silent stream the tab says %r, want that nothing came" % text)

        # Reconnect (pressed by the page) meets the refusal at once: told as one.
        wait_for("the Reconnect", lambda: "desk-e2e: pressed Reconnect" in scene.app_log(), on_fail=scene.app_tail)
        text = tab_end(scene, 2)
        if text not in REFUSED:
            fail("a refused stream makes the tab say %r" % text)
        print("desk first picture: ok")
    finally:
        scene.close()


if __name__ == "__main__":
    main()
