#!/usr/bin/python3
"""A hosted picture that falls back to plain TCP, as the controlling side meets
it: `quenlo desk-host` without the relay's CA beside it (QUIC cannot be
trusted, so the stream goes over plain TCP) → the loopback relay → a desk tab
of the `corvix` desktop window, with the scene of desk_e2e_test.py.

Checks, each with a bounded wait: the agent logs its fallback; the tab shows
the agent's screen; the viewer marks its window ZembrikDeskPlainPicture; the
pane and the tab's name say that the picture is not encrypted, and still say
so a while later.

Usage: desk_plain_picture_test.py CORVIX QUENLO (inside with-xvfb.sh and with-relay.sh).
"""

import os
import re
import time

from desk_e2e_test import ROOM, TICKET, Scene, fail, picture_in_tab, relay_control, wait_for

# What the pane and the tab's name say, in either of the complete catalogues.
NOT_ENCRYPTED = ("Not encrypted: the picture comes over plain TCP | Not encrypted", "未加密：画面走明文 TCP | 未加密")


def plain_property(scene, window):
    shown = scene.x(scene.viewer_display, "xprop", "-id", window, "ZembrikDeskPlainPicture")
    found = re.search(r"= (\d+)", shown)
    return found is not None and found.group(1) == "1"


def main():
    scene = Scene()
    try:
        relay_control("ticket", ROOM, TICKET)
        scene.start_agent_display()
        # The hosting folder as an install without the relay's CA leaves it.
        os.remove(os.path.join(scene.agent_folder, "_proto_relay_ca.pem"))
        scene.start_agent()
        scene.start_app()

        wait_for("the agent's plain-TCP fallback", lambda: "回退明文 TCP" in scene.run_log(),
                 on_fail=lambda: scene.run_log()[-3000:])
        picture_in_tab(scene, 1)
        wait_for("the viewer's mark of a plain picture", lambda: plain_property(scene, scene.viewer),
                 on_fail=lambda: scene.x(scene.viewer_display, "xprop", "-id", scene.viewer) + scene.app_tail())
        said = lambda: re.findall(r"desk-e2e: not encrypted: (.*)", scene.app_log())
        wait_for("the tab's word on a plain picture", said, on_fail=scene.app_tail)
        if said()[0].strip() not in NOT_ENCRYPTED:
            fail("the tab says %r" % said()[0])
        # It stays up over the pane's next polls (one each 2 s) while the session runs.
        end = time.monotonic() + 7
        while time.monotonic() < end:
            if len(said()) != 1 or scene.app.poll() is not None:
                fail("the word on a plain picture went: %s\n%s" % (said(), scene.app_tail()))
            time.sleep(0.5)
        print("desk plain picture: ok")
    finally:
        scene.close()


if __name__ == "__main__":
    main()
