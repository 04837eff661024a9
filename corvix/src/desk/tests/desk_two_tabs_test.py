#!/usr/bin/python3
"""Two desk tabs in one window, to two machines, with the scene of
desk_e2e_test.py: a second `quenlo desk-host` on an Xvfb of its own, a desktop
of another colour, hosting a second room on the loopback relay; the page
opens a second desk tab for it once the first tab's picture is live. A window
manager runs on the viewer's screen, as on a desktop.

Checks, each with a bounded wait: only the shown tab's viewer is mapped and
its own machine's colour fills the tab, also a while later; the first click
into the new session's picture, made while another program has the focus,
focuses it, so that typing with the pointer elsewhere arrives there; a click in each tab reaches only that tab's machine;
switching tabs by their items in the tab bar, back and forth, shows each
tab's own machine; closing the first tab by its close button (which first
disconnects it, then closes it) leaves the second tab showing and controlling
its own machine.

Usage: desk_two_tabs_test.py CORVIX QUENLO (inside with-xvfb.sh, with-openbox.sh and with-relay.sh).
"""

import os
import re
import time

from desk_e2e_test import (AGENT_COLOUR, LIMIT, ROOM, TARGET, TICKET, Scene, fail, geometry, inside, pointer, read,
                           relay_control, share_of_colour, typed_keys, wait_for)

ROOM_2, TICKET_2 = "e2eroom2", "e2e-ticket-8"
COLOUR_2 = (0xCC, 0x33, 0x99)
TYPED = "tabtwo"
STEADY = 1.5  # seconds a shown picture must stay its own machine's


class Tab:
    """One desk tab: its machine (a scene with an agent), colour, room and viewer window."""

    def __init__(self, nth, machine, colour, room):
        self.nth, self.machine, self.colour, self.room = nth, machine, colour, room
        self.viewer = None

    def presses(self):
        return read(os.path.join(self.machine.scratch, "xev.log")).count("ButtonPress event")


def viewer_of(app, room):
    """The viewer window whose process views `room`."""
    for window in app.x(app.viewer_display, "xdotool", "search", "--class", "ZembrikDeskViewW").split():
        owner = re.search(r"= (\d+)", app.x(app.viewer_display, "xprop", "-id", window, "_NET_WM_PID"))
        if owner and room in read("/proc/%s/cmdline" % owner.group(1)).split("\0"):
            return window
    return None


def mapped(app, window):
    return "IsViewable" in app.x(app.viewer_display, "xwininfo", "-id", window)


def places(app):
    """The page's last word on where the tab items and their close buttons lie, with the
    shown pane's corner as last told (no pane is shown between two tabs' lives)."""
    said = re.findall(r"desk-e2e: places (.*)", app.app_log())
    found = {}
    for line in said:
        words = line.split()
        now = {words[i]: tuple(map(int, words[i + 1].split(","))) for i in range(0, len(words) - 1, 2)
               if words[i + 1] != "-"}
        found = dict(now, pane=now.get("pane", found.get("pane")))
    return found or None


def click_in_page(app, tab_box, name):
    """A click on a page element (`name` of places), found from the shown tab's viewer at `tab_box`."""
    found = wait_for("the page's places with " + name, lambda: (lambda p: p if p and p.get("pane") and p.get(name)
                                                               else None)(places(app)), on_fail=app.app_tail)
    x = tab_box[0] - found["pane"][0] + found[name][0]
    y = tab_box[1] - found["pane"][1] + found[name][1]
    app.x(app.viewer_display, "xdotool", "mousemove", "--sync", str(x), str(y), "click", "1", check=True)


def shows_only(app, tab, others):
    """The tab's viewer is the one mapped and its machine's colour fills it, steadily."""
    def own_picture():
        box = geometry(app, app.viewer_display, tab.viewer)
        if not box or not mapped(app, tab.viewer) or any(mapped(app, o.viewer) for o in others):
            return None
        if share_of_colour(app, app.viewer_display, box, tab.colour) <= 0.25:
            return None
        return box if all(share_of_colour(app, app.viewer_display, box, o.colour) < 0.02 for o in others) else None

    def say():
        box = geometry(app, app.viewer_display, tab.viewer) or (0, 0, 1, 1)
        return "tab %d: mapped %s, others %s, shares %s\n%s" % (
            tab.nth, mapped(app, tab.viewer), [mapped(app, o.viewer) for o in others],
            ["%.2f" % share_of_colour(app, app.viewer_display, box, t.colour) for t in [tab] + others], app.app_tail())

    box = wait_for("tab %d showing its own machine" % tab.nth, own_picture, on_fail=say)
    end = time.monotonic() + STEADY
    while time.monotonic() < end:
        if not own_picture():
            fail("tab %d stopped showing its own machine: %s" % (tab.nth, say()))
        time.sleep(0.25)
    return box


def click_reaches_only(app, tab, box, others):
    """A click in the tab's middle reaches its machine, no other."""
    before = {o.nth: o.presses() for o in others}
    mine = tab.presses()
    centre = (box[0] + box[2] // 2, box[1] + box[3] // 2)
    app.x(app.viewer_display, "xdotool", "mousemove", "--sync", str(centre[0]), str(centre[1]), check=True)
    wait_for("tab %d's pointer in its machine's window" % tab.nth,
             lambda: inside(pointer(tab.machine, tab.machine.agent_display), TARGET), on_fail=app.app_tail)
    app.x(app.viewer_display, "xdotool", "click", "1", check=True)
    wait_for("tab %d's click on its machine" % tab.nth, lambda: tab.presses() > mine, on_fail=app.app_tail)
    # A click that went astray would have come as soon.
    time.sleep(1)
    for o in others:
        if o.presses() != before[o.nth]:
            fail("a click in tab %d reached the machine of tab %d" % (tab.nth, o.nth))


def main():
    app, second = Scene(), Scene()
    try:
        relay_control("ticket", ROOM, TICKET)
        relay_control("ticket", ROOM_2, TICKET_2)
        app.start_agent_display()
        second.start_agent_display(COLOUR_2)
        first_tab, second_tab = Tab(1, app, AGENT_COLOUR, ROOM), Tab(2, second, COLOUR_2, ROOM_2)
        # Each agent starts once its tab has launched its viewer, as a service starts it once a controller asks.
        app.start_app("&room2=%s&ticket2=%s" % (ROOM_2, TICKET_2))
        wait_for("the first tab's viewer launch", lambda: "[desk] 控制端 dev:desk-e2e-device 已启动" in app.app_log(),
                 limit=90, on_fail=app.app_tail)
        app.start_agent()
        wait_for("the first tab live", lambda: "desk-e2e: pane connected live" in app.app_log(), limit=90,
                 on_fail=app.app_tail)
        first_tab.viewer = wait_for("the first tab's viewer", lambda: viewer_of(app, ROOM), on_fail=app.app_tail)
        wait_for("the second tab's viewer launch",
                 lambda: "[desk] 控制端 dev:desk-e2e-device-2 已启动" in app.app_log(), on_fail=app.app_tail)
        second.start_agent(room=ROOM_2, ticket=TICKET_2)
        wait_for("the second tab live", lambda: "desk-e2e: pane#2 connected live" in app.app_log(), limit=90,
                 on_fail=app.app_tail)
        second_tab.viewer = wait_for("the second tab's viewer", lambda: viewer_of(app, ROOM_2), on_fail=app.app_tail)

        # The new tab is shown: its own machine, not the first one's above it.
        box = shows_only(app, second_tab, [first_tab])
        # The user comes back from another program: the first click into the
        # new session's picture focuses it, though the window manager focuses
        # the main window for that click; typing with the pointer off the
        # picture arrives there.
        app.start(["xev", "-geometry", "200x150+0+0", "-name", "Elsewhere"], app.viewer_display, "elsewhere.log")
        elsewhere = wait_for("another program's window", lambda: app.x(
            app.viewer_display, "xdotool", "search", "--onlyvisible", "--name", "^Elsewhere$").split())[0]
        app.x(app.viewer_display, "xdotool", "windowactivate", "--sync", elsewhere, check=True)
        wait_for("the other program focused", lambda: app.x(
            app.viewer_display, "xdotool", "getwindowfocus").strip() == elsewhere)
        click_reaches_only(app, second_tab, box, [first_tab])
        app.x(app.viewer_display, "xdotool", "mousemove", "--sync", str(box[0] + box[2] + 40), str(box[1] + 10),
              check=True)
        app.x(app.viewer_display, "xdotool", "type", "--delay", "60", TYPED, check=True)
        wait_for("typing after the first click on the second machine", lambda: TYPED in typed_keys(second),
                 on_fail=lambda: "typed %r\n%s" % (typed_keys(second), app.app_tail()))

        # Back and forth by the tabs' items.
        for tab, other in ((first_tab, second_tab), (second_tab, first_tab), (first_tab, second_tab)):
            click_in_page(app, box, "tab%d" % tab.nth)
            box = shows_only(app, tab, [other])
            click_reaches_only(app, tab, box, [other])

        # The first tab's close button: it disconnects (its viewer ends), then closes.
        click_in_page(app, box, "close1")
        wait_for("the first tab's viewer closed", lambda: "（dev:desk-e2e-device）已收掉：true" in app.app_log(),
                 on_fail=app.app_tail)
        wait_for("the first tab's viewer gone", lambda: viewer_of(app, ROOM) is None, on_fail=app.app_tail)
        if mapped(app, second_tab.viewer):
            fail("the second tab's viewer shows over the first tab's card")
        click_in_page(app, box, "close1")
        wait_for("the first tab gone", lambda: (lambda p: p and "tab1" not in p)(places(app)), on_fail=app.app_tail)
        click_in_page(app, box, "tab2")
        box = shows_only(app, second_tab, [])
        before = first_tab.presses()
        click_reaches_only(app, second_tab, box, [])
        if first_tab.presses() != before:
            fail("a click in the second tab reached the first machine after its tab closed")
        print("desk two tabs: ok")
    finally:
        second.close()
        app.close()


if __name__ == "__main__":
    main()
