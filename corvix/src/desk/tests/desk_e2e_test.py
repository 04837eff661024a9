#!/usr/bin/python3
"""A remote desktop as a user meets it, on one machine: `quenlo desk-host` on a
private Xvfb (the agent's screen) → the loopback relay → a desk tab of the
`corvix` desktop window on the Xvfb of tests/peers/with-xvfb.sh (the viewer's
screen), opened the way a device session opens one (the page's e2e=desk mode
runs the devices panel's tab opening; the pane calls desk_open_control).

Checks, each with a bounded wait: the viewer is a child of the main window;
the agent's screen colour shows in the tab; a click in the tab moves the
agent's pointer into a window there; typed text arrives in it; a copied text
and a copied file reach the viewer's side; the agent's notice window shows.
A character the connection cannot carry (ä with no key of its own) is said
in the pane. Then the ways a session ends, each told by the tab in a sentence, each but
the last followed by the tab's Reconnect and a new hosting run whose picture
comes back: a relay outage of a few seconds (the agent ends with 77 and logs
that its input channel's relay connection closed); the program hosting the agent ending (the agent
follows it); Stop sharing in the notice (77, logged as Stop sharing). Those
hosting runs are the test's own, with a shell standing in for the hosting
program: it checks the agent's exit code, which only the agent's parent sees.
Then the real hosting program: `corvix` windows on the agent's screen
(e2e=host, hostFromQuery.ts), each with a session bus and Secret Service of
its own, signed in and registered with the service stand-in, host through
`quenlo desk-host` when the service queues a desk.start job, and end that
way: remote control off (the session ends before the command answers; the
tab says the other side ended it), SIGTERM of the hosting program, and,
last, the close button (WM_DELETE_WINDOW) of another one's window (the tab
says the hosting program has closed). Before each end the tab holds a key
and (but for Stop sharing, clicked on the agent's screen) the left button
down; the agent's screen holds them until the end, and not after it.

Usage: desk_e2e_test.py CORVIX QUENLO (inside with-xvfb.sh and with-relay.sh).
"""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tests", "support"))
from held_input import held_input  # noqa: E402
from private_xvfb import start_xvfb  # noqa: E402

CORVIX, QUENLO = sys.argv[1], sys.argv[2]
LIMIT = 40  # seconds for any one condition, generous for a loaded machine
ROOM, TICKET = "e2eroom", "e2e-ticket-7"
OUTAGE_SECONDS = 4
# The tab's sentence for each end, in either of the complete catalogues.
ENDED = {
    "peerGone": ("The other side stopped sending and did not come back.", "对方停止发送画面，没有再回来。"),
    "relayUnreachable": ("The relay could not be reached again.", "中继再也连不上了。"),
    "peerHostEnded": ("The program hosting the other side has closed.", "对方托管会话的程序已关闭。"),
    "stoppedByPeer": ("The other side pressed Stop sharing.", "对方点了「停止共享」。"),
    "peerStopped": ("The other side ended the session.", "对方结束了本次会话。"),
}
AGENT_SIZE = (1280, 800)
AGENT_COLOUR = (0x22, 0xCC, 0x44)  # the agent's desktop, found again in the tab
TARGET = (440, 250, 400, 300)  # the window on the agent's screen that takes input
TYPED = "zembrik"
HELD_KEY = 24  # Q's key code, held down through each end
SPARE_KEYCODE = 248  # a key code without symbols on Xvfb's keyboard, given ä for a while
ACCOUNT = ("13800000000", "246810")  # the service stand-in's phone number and its code
SIGN_IN_WIDTH, OFF_WIDTH = 1100, 1000  # the hosting window's widths that sign in and turn remote control off
HOST_CORNER = (AGENT_SIZE[0] - 100, AGENT_SIZE[1] - 100)  # only a corner of a hosting window covers the agent's screen
HERE = os.path.dirname(os.path.abspath(__file__))
SERVICE = os.path.join(HERE, "..", "..", "..", "ui", "e2e", "account_service.py")
WITH_SECRET_SERVICE = os.path.join(HERE, "..", "..", "..", "..", "tests", "peers", "with-secret-service.sh")


def fail(message):
    sys.exit("FAIL: " + message)


def wait_for(what, condition, limit=LIMIT, on_fail=None):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    fail("no " + what + " within %d s" % limit + ("\n" + on_fail() if on_fail else ""))


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Scene:
    """The agent's display, the agent, the desktop program and their files."""

    def __init__(self):
        self.scratch = tempfile.mkdtemp(prefix="desk-e2e-")
        self.viewer_display = os.environ["DISPLAY"]
        self.children = []
        self.agent = None
        self.app = None
        self.xclips = []
        self.hosts = []
        self.host_windows = []
        self.service = None
        self.agent_folder = self.make_agent_folder()

    def env(self, display, **more):
        env = dict(os.environ, DISPLAY=display)
        env.update(more)
        return env

    def x(self, display, *command, check=False):
        run = subprocess.run(list(command), capture_output=True, text=True, timeout=LIMIT, env=self.env(display))
        if check and run.returncode != 0:
            fail("%s failed: %s" % (" ".join(command), run.stderr[-500:]))
        return run.stdout

    def start(self, command, display, log_name, **kwargs):
        log = open(os.path.join(self.scratch, log_name), "w")
        process = subprocess.Popen(command, env=kwargs.pop("env", self.env(display)), stdout=log,
                                   stderr=subprocess.STDOUT, **kwargs)
        self.children.append(process)
        return process

    # The agent's screen.
    def start_agent_display(self, colour=AGENT_COLOUR):
        with open(os.path.join(self.scratch, "xvfb-agent.log"), "w") as log:
            server, self.agent_display = start_xvfb(AGENT_SIZE, LIMIT, env=self.env(self.viewer_display), stdout=log,
                                                    stderr=subprocess.STDOUT)
        self.children.append(server)
        if self.agent_display is None:
            fail("the agent's Xvfb did not start:\n" + read(os.path.join(self.scratch, "xvfb-agent.log")))
        wait_for("the agent's display", lambda: subprocess.run(["xdpyinfo"], env=self.env(self.agent_display),
                                                                capture_output=True, timeout=LIMIT).returncode == 0)
        self.x(self.agent_display, "xsetroot", "-solid", "#%02x%02x%02x" % colour, check=True)
        # xev's window stands in for an application on the agent's desktop.
        x, y, w, h = TARGET
        self.xev = self.start(["xev", "-geometry", "%dx%d+%d+%d" % (w, h, x, y), "-event", "button",
                               "-event", "keyboard"], self.agent_display, "xev.log")
        wait_for("the agent's input window",
                 lambda: self.x(self.agent_display, "xdotool", "search", "--name", "Event Tester").strip())

    def make_agent_folder(self):
        """The agent's program with the relay's CA beside it, as hosting lays it out."""
        folder = os.path.join(self.scratch, "agent")
        os.mkdir(folder)
        shutil.copy(QUENLO, os.path.join(folder, "quenlo"))
        shutil.copy(os.environ["ZEMBRIK_TEST_RELAY_CA"], os.path.join(folder, "_proto_relay_ca.pem"))
        return folder

    def start_agent(self, via_parent=False, room=ROOM, ticket=TICKET):
        """One hosting run of `room`. `via_parent`: under a shell standing in for the
        program that hosts it, which the test can end (its pid in parent_pid)."""
        folder = self.agent_folder
        self.log_mark = len(read(os.path.join(folder, "_proto_desk_host.log")))
        binary = os.path.join(folder, "quenlo")
        relay = "127.0.0.1:" + os.environ["ZEMBRIK_TEST_RELAY_TCP"]
        command = [binary, "desk-host", "--relay", relay, "--room", room, "--token", "-", "--secs", "300",
                   "--ready-file", os.path.join(folder, "ready")]
        self.agent_pidfile = os.path.join(folder, "agent.pid")
        if via_parent:
            # An asynchronous list's input would be /dev/null: the ticket's pipe goes by another descriptor.
            command = ["sh", "-c", 'exec 3<&0; "$0" "$@" <&3 3<&- & echo $! >"%s"; exec 3<&-; wait' %
                       self.agent_pidfile] + command
        self.agent = self.start(command, self.agent_display, "agent.out", stdin=subprocess.PIPE)
        self.agent.stdin.write((ticket + "\n").encode())  # never on the command line
        self.agent.stdin.close()

    def run_log(self):
        """The agent's log since the current run started."""
        return read(os.path.join(self.agent_folder, "_proto_desk_host.log"))[self.log_mark:]

    def agent_log(self):
        return read(os.path.join(self.agent_folder, "_proto_desk_host.log"))[-3000:]

    def start_app(self, more_query=""):
        """The desktop program; `more_query` goes on its page's query."""
        dirs = {name: os.path.join(self.scratch, "app-" + name) for name in ("data", "config", "cache", "runtime",
                                                                               "home")}
        for path in dirs.values():
            os.mkdir(path, 0o700)
        # The viewer reaches the relay by WebSocket, the agent by QUIC or TCP.
        query = "e2e=desk&port=%s&room=%s&ticket=%s&reconnect=5" % (os.environ["ZEMBRIK_TEST_RELAY_WS"], ROOM,
                                                                      TICKET) + more_query
        env = self.env(self.viewer_display, HOME=dirs["home"], XDG_DATA_HOME=dirs["data"],
                       XDG_CONFIG_HOME=dirs["config"], XDG_CACHE_HOME=dirs["cache"], XDG_RUNTIME_DIR=dirs["runtime"],
                       TMPDIR=self.scratch, ZEMBRIK_PAGE_QUERY=query)
        self.app = self.start([CORVIX], self.viewer_display, "corvix.log", env=env, start_new_session=True)

    # The service stand-in and the hosting program.
    def start_service(self):
        folder = os.path.join(self.scratch, "service")
        os.mkdir(folder)
        self.service = subprocess.Popen(["/usr/bin/python3", SERVICE, folder], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=open(os.path.join(self.scratch, "service.log"), "w"))
        line = b""
        end = time.monotonic() + LIMIT
        while not line.endswith(b"\n") and time.monotonic() < end:
            if select.select([self.service.stdout], [], [], 1)[0]:
                got = os.read(self.service.stdout.fileno(), 64)
                if not got:
                    break
                line += got
        found = re.match(rb"ready (\d+)\n", line)
        if not found:
            fail("the service stand-in did not start:\n" + read(os.path.join(self.scratch, "service.log")))
        self.service_origin = "http://127.0.0.1:%d" % int(found.group(1))
        # The stand-in's control routes, past any proxy the machine names.
        self.service_opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))

    def control_service(self, path, data):
        request = urllib.request.Request(self.service_origin + path, data=json.dumps(data).encode(), method="POST")
        with self.service_opener.open(request, timeout=LIMIT) as answer:
            return json.loads(answer.read())

    def start_host(self):
        """A hosting `corvix` window on the agent's screen, as another machine's
        program: its own session bus and Secret Service, and data folders of its
        own (tests/peers/with-secret-service.sh). It is moved so that only its
        corner covers that screen. Returns the wrapper's process, the
        program's pid and its window."""
        nth = len(self.hosts) + 1
        query = "e2e=host&phone=%s&code=%s&signinwidth=%d&offwidth=%d" % (ACCOUNT + (SIGN_IN_WIDTH, OFF_WIDTH))
        env = self.env(self.agent_display, TMPDIR=self.scratch, ZEMBRIK_PAGE_QUERY=query,
                       ZEMBRIK_SERVICE_URL=self.service_origin, ZEMBRIK_SSO_ORIGIN=self.service_origin,
                       NO_PROXY="127.0.0.1,localhost", no_proxy="127.0.0.1,localhost",
                       ZEMBRIK_DESK_AGENT_PATH=os.path.join(self.agent_folder, "quenlo"))
        process = self.start(["sh", WITH_SECRET_SERVICE, CORVIX], self.agent_display, "host-%d.log" % nth, env=env,
                             start_new_session=True)
        self.hosts.append(process)
        window = wait_for("hosting window #%d" % nth, lambda: [w for w in self.x(
            self.agent_display, "xdotool", "search", "--onlyvisible", "--name", "^ZembrikShell$").split()
            if w not in self.host_windows], limit=90, on_fail=lambda: self.host_log(nth)[-3000:])[0]
        self.host_windows.append(window)
        owner = re.search(r"= (\d+)", self.x(self.agent_display, "xprop", "-id", window, "_NET_WM_PID"))
        if not owner:
            fail("the hosting window %s names no process" % window)
        self.x(self.agent_display, "xdotool", "windowmove", window, *map(str, HOST_CORNER), check=True)
        wait_for("hosting window #%d in its corner" % nth,
                 lambda: (geometry(self, self.agent_display, window) or ())[:2] == HOST_CORNER)
        wait_for("hosting page #%d" % nth, lambda: "desk-e2e-host: waiting" in self.host_log(nth),
                 limit=90, on_fail=lambda: self.host_log(nth)[-3000:])
        return process, int(owner.group(1)), window

    def host_log(self, nth):
        return read(os.path.join(self.scratch, "host-%d.log" % nth))

    def resize_host(self, window, width):
        self.x(self.agent_display, "xdotool", "windowsize", window, str(width), "800", check=True)

    def register_host(self, nth, window):
        """Signs the hosting program in and registers it; its device id."""
        self.resize_host(window, SIGN_IN_WIDTH)
        found = wait_for("hosting program #%d registered" % nth,
                         lambda: re.search(r"desk-e2e-host: (registered \S+|failed: .*)", self.host_log(nth)),
                         on_fail=lambda: self.host_log(nth)[-3000:])
        if not found.group(1).startswith("registered "):
            fail("hosting program #%d did not register: %s" % (nth, found.group(1)))
        return found.group(1).split()[1]

    def host_session(self, device, nth):
        """The service asks the device to host the test's room, as a devices
        panel's Connect has it do; the pid of the agent that hosting starts."""
        self.log_mark = len(read(os.path.join(self.agent_folder, "_proto_desk_host.log")))
        payload = {"relay": "127.0.0.1:" + os.environ["ZEMBRIK_TEST_RELAY_TCP"], "room": ROOM, "ticket": TICKET}
        self.control_service("/devices-control/jobs", {"device_id": device, "jobs": [
            {"id": "e2e-job-%d" % nth, "op": "desk.start", "payload": json.dumps(payload)}]})
        found = wait_for("the hosted agent #%d" % nth, lambda: re.search(r"PID=(\d+) ", self.run_log()),
                         on_fail=lambda: self.app_tail() + "\n--- hosts:\n" + "".join(
                             self.host_log(n + 1)[-2000:] for n in range(len(self.hosts))))
        return int(found.group(1))

    def app_log(self):
        return read(os.path.join(self.scratch, "corvix.log"))

    def app_tail(self):
        return self.app_log()[-4000:] + "\n--- agent:\n" + self.agent_log()

    # Clipboards.
    def copy(self, display, data, target="UTF8_STRING"):
        """Owns the display's clipboard with `data` until the test ends."""
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-t", target, "-i", "-quiet"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 env=self.env(display))
        owner.stdin.write(data.encode())
        owner.stdin.close()
        self.xclips.append(owner)

    def pasted(self, display, target="UTF8_STRING"):
        run = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], capture_output=True,
                             timeout=LIMIT, env=self.env(display))
        return run.stdout.decode(errors="replace") if run.returncode == 0 else ""

    def close(self):
        for owner in self.xclips:
            owner.kill()
            owner.wait(LIMIT)
        if self.service:
            self.service.stdin.close()
            try:
                self.service.wait(LIMIT)
            except subprocess.TimeoutExpired:
                self.service.kill()
                self.service.wait(LIMIT)
        # A hosting program runs below its wrapper's timeout, in a process group of its own.
        for host in self.hosts:
            for pid in [host.pid] + descendants(host.pid):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            host.wait(LIMIT)
        # The viewer outlives the desktop program by design: end the app's whole group.
        if self.app and self.app.poll() is None:
            os.killpg(self.app.pid, signal.SIGTERM)
        for process in reversed(self.children):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(LIMIT)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(LIMIT)
        if self.app:
            try:
                os.killpg(self.app.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        if os.environ.get("DESK_E2E_KEEP"):
            # The relay's events go with the relay's folder: keep a copy beside the scene's logs.
            shutil.copy(os.environ["ZEMBRIK_TEST_RELAY_EVENTS"], os.path.join(self.scratch, "relay-events.log"))
            print("the scene's logs are kept in " + self.scratch, file=sys.stderr)
        else:
            shutil.rmtree(self.scratch, ignore_errors=True)


def ask_to_close(display, window):
    """What a window manager's close button does: WM_DELETE_WINDOW to the window."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class Event(ctypes.Union):
        _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

    connection = x.XOpenDisplay(display.encode())
    if not connection:
        fail("cannot open display " + display)
    event = Event()
    event.xclient.type = 33  # ClientMessage
    event.xclient.window = int(window)
    event.xclient.message_type = x.XInternAtom(connection, b"WM_PROTOCOLS", 0)
    event.xclient.format = 32
    event.xclient.data[0] = x.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
    x.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
    x.XFlush(connection)
    x.XCloseDisplay(connection)


def descendants(pid):
    """The pids below `pid`, children first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            stat = read("/proc/%s/stat" % entry)
            if stat:
                children.setdefault(int(stat.split(") ")[-1].split()[1]), []).append(int(entry))
    found, queue = [], [pid]
    while queue:
        below = children.get(queue.pop(0), [])
        found += below
        queue += below
    return found


def gone(pid):
    """The process has ended (a zombie that no one reaps counts)."""
    stat = read("/proc/%d/stat" % pid)
    return not stat or stat.split(") ")[-1].startswith("Z")


def relay_control(*words):
    with socket.create_connection(("127.0.0.1", int(os.environ["ZEMBRIK_TEST_RELAY_TCP"])), timeout=LIMIT) as c:
        c.sendall(("CTL %s\n" % " ".join(words)).encode())
        if c.recv(64) != b"+OK\n":
            fail("the relay refused CTL " + " ".join(words))


def geometry(scene, display, window):
    shown = scene.x(display, "xwininfo", "-id", window)
    found = [re.search(key + r":\s+(-?\d+)", shown) for key in
             ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")]
    return tuple(int(f.group(1)) for f in found) if all(found) else None


def toplevel(scene, display, window):
    """The window's ancestor just below the root (itself for a top-level window)."""
    while True:
        shown = scene.x(display, "xwininfo", "-children", "-id", window)
        root = re.search(r"Root window id: (0x[0-9a-f]+)", shown)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", shown)
        if not root or not parent:
            fail("cannot walk up from window %s:\n%s" % (window, shown))
        if parent.group(1) == root.group(1):
            return window
        window = parent.group(1)


def share_of_colour(scene, display, box, colour, tolerance=48):
    """The share of the box's pixels on the display's screen close to `colour`."""
    x, y, w, h = box
    run = subprocess.run(["import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w, h, x, y), "-depth", "8",
                          "rgb:-"], capture_output=True, timeout=LIMIT, env=scene.env(display))
    data = run.stdout
    if run.returncode != 0 or len(data) < 3:
        return 0.0
    close = sum(1 for i in range(0, len(data) - 2, 3 * 7)  # every 7th pixel is plenty
                if all(abs(data[i + c] - colour[c]) <= tolerance for c in range(3)))
    return close / (len(data) // (3 * 7))


def pointer(scene, display):
    found = re.search(r"x:(\d+) y:(\d+)", scene.x(display, "xdotool", "getmouselocation"))
    return (int(found.group(1)), int(found.group(2))) if found else None


def inside(point, box):
    x, y, w, h = box
    return point is not None and x <= point[0] < x + w and y <= point[1] < y + h


def arrived_file(uri_list, name, source_folder, body):
    """Whether the list names a copy of `name`, outside its source folder, holding `body`."""
    for line in uri_list.splitlines():
        path = line.strip()
        if path.startswith("file://") and path.endswith("/" + name):
            path = path[len("file://"):]
            if os.path.dirname(path) != source_folder and read(path) == body:
                return True
    return False


def typed_keys(scene):
    return "".join(re.findall(r"KeyPress event.*?keysym 0x[0-9a-f]+, (\w+)\)", read(
        os.path.join(scene.scratch, "xev.log")), re.S))


def picture_in_tab(scene, nth):
    """The tab's `nth` viewer is live and shows the agent's screen; its box."""
    screen = scene.viewer_display
    wait_for("live desk pane #%d" % nth, lambda: scene.app_log().count("desk-e2e: pane connected live") >= nth,
             limit=90, on_fail=scene.app_tail)
    scene.viewer = wait_for("viewer window", lambda: scene.x(screen, "xdotool", "search", "--class",
                                                           "ZembrikDeskViewW").split(), on_fail=scene.app_tail)[-1]
    box = wait_for("viewer geometry", lambda: geometry(scene, screen, scene.viewer))
    wait_for("agent's screen in the tab", lambda: share_of_colour(scene, screen, box, AGENT_COLOUR) > 0.25,
             on_fail=lambda: "share %.2f\n" % share_of_colour(scene, screen, box, AGENT_COLOUR) + scene.app_tail())
    return box


def relay_events():
    return read(os.environ["ZEMBRIK_TEST_RELAY_EVENTS"])


def reconnected(scene, nth):
    """The tab pressed Reconnect for its `nth` end, and the new viewer waits in the room: an agent started
    while the ended viewer's last clip channel still holds the relay's slot would pair with that one."""
    wait_for("Reconnect #%d" % nth, lambda: scene.app_log().count("desk-e2e: pressed Reconnect") >= nth,
             on_fail=scene.app_tail)
    wait_for("viewer #%d's launch" % (nth + 1),
             lambda: scene.app_log().count("[desk] 控制端 dev:desk-e2e-device 已启动") >= nth + 1, limit=90,
             on_fail=scene.app_tail)

    def waiting():
        lines = [line for line in relay_events().splitlines() if line.startswith("hello client clip %s " % ROOM) or
                 line.startswith("refused client clip %s " % ROOM) or line.startswith("ended clip %s " % ROOM)]
        hellos = sum(line.startswith("hello") for line in lines)
        return hellos >= nth + 1 and lines[-1].startswith("hello")
    wait_for("viewer #%d's clip channel waiting in the room" % (nth + 1), waiting, on_fail=scene.app_tail)


def clip_paired(nth):
    """The relay has paired the room's clip channel `nth` times: the agent's word on an end can reach the tab."""
    wait_for("clip channel pairing #%d" % nth, lambda: relay_events().count("paired clip %s\n" % ROOM) >= nth)


def tab_says_ended(scene, nth, reasons):
    """The tab's `nth` end is told with the sentence of one of `reasons`; its viewer was closed."""
    said = lambda: re.findall(r"desk-e2e: ended (.*)", scene.app_log())
    wait_for("the tab's end #%d" % nth, lambda: len(said()) >= nth, on_fail=scene.app_tail)
    text = said()[nth - 1].strip()
    if not any(text in ENDED[reason] for reason in reasons):
        fail("the tab's end #%d says %r, want the sentence of %s" % (nth, text, reasons))
    # Window ids come back with a new client, so the registry's word names the viewer that went.
    wait_for("the ended viewer closed", lambda: scene.app_log().count("）已收掉：true") >= nth, on_fail=scene.app_tail)


def agent_ends(scene, process, code, line):
    """The hosting run ends with `code` (none: not ours to wait for) and logs `line`."""
    if process is not None:
        try:
            process.wait(LIMIT)
        except subprocess.TimeoutExpired:
            fail("the agent went on:\n" + scene.run_log())
        if process.returncode != code:
            fail("the agent ended with %s, want %s:\n%s" % (process.returncode, code, scene.run_log()[-3000:]))
    wait_for("the agent's line " + line, lambda: line in scene.run_log(), on_fail=lambda: scene.run_log()[-3000:])


def hold_in_tab(scene, button=True):
    """Q (and the left button) held down in the tab's viewer, until the agent's screen holds them."""
    box = wait_for("viewer geometry", lambda: geometry(scene, scene.viewer_display, scene.viewer))
    centre = (box[0] + box[2] // 2, box[1] + box[3] // 2)
    scene.x(scene.viewer_display, "xdotool", "mousemove", "--sync", str(centre[0]), str(centre[1]),
            "mousedown" if button else "click", "1", "keydown", "q", check=True)
    scene.held_button = button
    want = ({HELD_KEY}, {1} if button else set())
    wait_for("Q%s held on the agent's screen" % (" and the left button" if button else ""),
             lambda: held_input(scene.agent_display) == want,
             on_fail=lambda: "held %s\n%s" % (held_input(scene.agent_display), scene.app_tail()))


def released_at_end(scene):
    """The agent let go of what the tab held at the session's end; the tab's side lets go too."""
    wait_for("nothing held on the agent's screen after the end",
             lambda: held_input(scene.agent_display) == (set(), set()),
             on_fail=lambda: "held %s\n%s" % (held_input(scene.agent_display), scene.run_log()[-3000:]))
    wait_for("the agent's release line", lambda: "输入通道结束：松开控制端还按着的" in scene.run_log(),
             on_fail=lambda: scene.run_log()[-3000:])
    scene.x(scene.viewer_display, "xdotool", "keyup", "q", *(["mouseup", "1"] if scene.held_button else []),
            check=True)


def main():
    scene = Scene()
    try:
        relay_control("ticket", ROOM, TICKET)
        scene.start_agent_display()
        scene.start_service()
        # The agent gives up on a controller that does not come within seconds, and
        # the desktop program may take longer than that to start on a busy machine:
        # the agent starts once the tab has launched its viewer, as a service starts it
        # once a controller asks.
        scene.start_app()
        wait_for("the tab's viewer launch", lambda: "[desk] 控制端 dev:desk-e2e-device 已启动" in scene.app_log(),
                 limit=90, on_fail=scene.app_tail)
        scene.start_agent()
        # Two hosting programs stand by for the endings at the end; the first
        # registers now, the second once the first has ended (they are one device).
        (_, first_host, first_window), (last_host, _, last_window) = scene.start_host(), scene.start_host()
        device = scene.register_host(1, first_window)

        box = picture_in_tab(scene, 1)
        viewer_screen = scene.viewer_display
        viewer = scene.viewer
        top = toplevel(scene, viewer_screen, viewer)
        owner = re.search(r"= (\d+)", scene.x(viewer_screen, "xprop", "-id", top, "_NET_WM_PID"))
        if top == viewer or not owner or int(owner.group(1)) != scene.app.pid:
            fail("the viewer is not inside the main window:\n" + scene.x(viewer_screen, "xwininfo", "-root", "-tree"))
        if box[2] < 200 or box[3] < 150:
            fail("the tab's viewer is only %dx%d" % box[2:])

        # A click in the tab's middle lands in the window in the agent's middle.
        centre = (box[0] + box[2] // 2, box[1] + box[3] // 2)
        scene.x(viewer_screen, "xdotool", "mousemove", "--sync", str(centre[0]), str(centre[1]), check=True)
        wait_for("agent's pointer in its window", lambda: inside(pointer(scene, scene.agent_display), TARGET),
                 on_fail=lambda: "pointer %s\n%s" % (pointer(scene, scene.agent_display), scene.app_tail()))
        scene.x(viewer_screen, "xdotool", "click", "1", check=True)
        wait_for("click in the agent's window", lambda: "ButtonPress event" in read(
            os.path.join(scene.scratch, "xev.log")), on_fail=scene.app_tail)

        # Typed text arrives in that window.
        scene.x(viewer_screen, "xdotool", "type", "--delay", "60", TYPED, check=True)
        wait_for("typed text on the agent's side", lambda: TYPED in typed_keys(scene),
                 on_fail=lambda: "typed %r\n%s" % (typed_keys(scene), scene.app_tail()))

        # ä from a key of its own, which the connection cannot carry: the pane says so.
        scene.x(viewer_screen, "xmodmap", "-e", "keycode %d = adiaeresis" % SPARE_KEYCODE, check=True)
        scene.x(viewer_screen, "xdotool", "key", "adiaeresis", check=True)
        wait_for("the pane's word on ä", lambda: re.search(r"desk-e2e: key notice: .*ä", scene.app_log()),
                 on_fail=scene.app_tail)
        scene.x(viewer_screen, "xmodmap", "-e", "keycode %d =" % SPARE_KEYCODE, check=True)

        # A copied text and a copied file reach the viewer's side.
        text = "copied on the agent's side 7"
        scene.copy(scene.agent_display, text)
        wait_for("copied text on the viewer's side", lambda: scene.pasted(viewer_screen) == text,
                 on_fail=lambda: "pasted %r\n%s" % (scene.pasted(viewer_screen), scene.app_tail()))
        shared = os.path.join(scene.scratch, "shared")
        os.mkdir(shared)
        body = "a file copied on the agent's side\n" * 200
        with open(os.path.join(shared, "e2e-note.txt"), "w", encoding="utf-8") as f:
            f.write(body)
        scene.copy(scene.agent_display, "file://" + os.path.join(shared, "e2e-note.txt") + "\r\n", "text/uri-list")

        arrived = lambda: arrived_file(scene.pasted(viewer_screen, "text/uri-list"), "e2e-note.txt", shared, body)
        wait_for("copied file on the viewer's side", arrived, on_fail=lambda: "uri-list %r\n%s" % (
            scene.pasted(viewer_screen, "text/uri-list"), scene.app_tail()))

        # And the other way: a text and a file copied on the viewer's side.
        back = "copied on the viewer's side 9"
        scene.copy(viewer_screen, back)
        wait_for("copied text on the agent's side", lambda: scene.pasted(scene.agent_display) == back,
                 on_fail=lambda: "pasted %r\n%s" % (scene.pasted(scene.agent_display), scene.app_tail()))
        back_body = "a file copied on the viewer's side\n" * 300
        with open(os.path.join(shared, "e2e-back.txt"), "w", encoding="utf-8") as f:
            f.write(back_body)
        scene.copy(viewer_screen, "file://" + os.path.join(shared, "e2e-back.txt") + "\r\n", "text/uri-list")
        wait_for("copied file on the agent's side",
                 lambda: arrived_file(scene.pasted(scene.agent_display, "text/uri-list"), "e2e-back.txt", shared,
                                      back_body),
                 on_fail=lambda: "uri-list %r\n%s" % (scene.pasted(scene.agent_display, "text/uri-list"),
                                                      scene.app_tail()))

        # The notice on the agent's screen; Stop sharing there ends the session.
        notice = wait_for("notice window", lambda: scene.x(scene.agent_display, "xdotool", "search", "--class",
                                                           "ZembrikShellBeingControlled").split(),
                          on_fail=scene.agent_log)[0]
        at = wait_for("notice geometry", lambda: geometry(scene, scene.agent_display, notice))
        if at != (AGENT_SIZE[0] - 448, 18, 430, 118):
            fail("the notice stands at %s" % (at,))

        # The relay goes away for a few seconds: the agent ends with 77, saying its
        # input channel's relay connection closed (not Stop sharing); the tab says the session ended.
        hold_in_tab(scene)
        relay_control("outage", str(OUTAGE_SECONDS))
        agent_ends(scene, scene.agent, 77, "DeskHost 是输入通道的中继连接关闭结束的 ⇒ 退出码 77")
        released_at_end(scene)
        if "「停止共享」结束" in scene.run_log():
            fail("the agent calls a vanished controller Stop sharing:\n" + scene.run_log()[-3000:])
        tab_says_ended(scene, 1, ("peerGone", "relayUnreachable"))
        # Reconnect (pressed by the page) and a new hosting run: the picture is back.
        reconnected(scene, 1)
        scene.start_agent(via_parent=True)
        picture_in_tab(scene, 2)

        # The program hosting the agent ends: the agent follows, and says so to the tab.
        pid = int(wait_for("the agent's pid", lambda: read(scene.agent_pidfile).strip()))
        clip_paired(2)
        hold_in_tab(scene)
        os.kill(scene.agent.pid, signal.SIGKILL)
        scene.agent.wait(LIMIT)
        wait_for("the orphaned agent's end", lambda: not os.path.exists("/proc/%d/stat" % pid) or
                 read("/proc/%d/stat" % pid).split(") ")[-1].startswith("Z"), on_fail=scene.run_log)
        agent_ends(scene, None, None, "DeskHost 的宿主程序已退出")
        released_at_end(scene)
        tab_says_ended(scene, 2, ("peerHostEnded",))
        reconnected(scene, 2)
        scene.start_agent()
        picture_in_tab(scene, 3)

        # Stop sharing in the notice: 77, and the tab says who stopped it.
        clip_paired(3)
        notice = wait_for("notice window", lambda: scene.x(scene.agent_display, "xdotool", "search", "--class",
                                                           "ZembrikShellBeingControlled").split(),
                          on_fail=scene.agent_log)[0]
        at = wait_for("notice geometry", lambda: geometry(scene, scene.agent_display, notice))
        hold_in_tab(scene, button=False)
        scene.x(scene.agent_display, "xdotool", "mousemove", "--sync", str(at[0] + 358), str(at[1] + 83), "click",
                "1", check=True)
        agent_ends(scene, scene.agent, 77, "DeskHost 是被控端点「停止共享」结束的 ⇒ 退出码 77")
        released_at_end(scene)
        tab_says_ended(scene, 3, ("stoppedByPeer",))

        # The real hosting program. Remote control off ends the hosted session
        # before the command answers; the tab says the other side ended it.
        reconnected(scene, 3)
        pid = scene.host_session(device, 1)
        picture_in_tab(scene, 4)
        clip_paired(4)
        hold_in_tab(scene)
        scene.resize_host(first_window, OFF_WIDTH)
        answer = wait_for("remote control off's answer", lambda: re.search(
            r"desk-e2e-host: remote control off(?: failed)?: (.*)", scene.host_log(1)),
            on_fail=lambda: scene.host_log(1)[-3000:])
        ended_before_answer = gone(pid)
        if "off failed" in answer.group(0):
            fail("remote control off failed: " + answer.group(1))
        if not ended_before_answer:
            fail("remote control off answered while the agent %d still ran:\n%s" % (pid, scene.run_log()[-3000:]))
        tab_says_ended(scene, 4, ("peerStopped",))
        agent_ends(scene, None, None, "DeskHost 收到 SIGTERM：宿主结束了本次会话 ⇒ 退出")
        released_at_end(scene)

        # SIGTERM to the hosting program: its agent follows and says so.
        reconnected(scene, 4)
        pid = scene.host_session(device, 2)
        picture_in_tab(scene, 5)
        clip_paired(5)
        hold_in_tab(scene)
        os.kill(first_host, signal.SIGTERM)
        wait_for("the hosting program's end", lambda: gone(first_host))
        wait_for("the agent's end after its host's SIGTERM", lambda: gone(pid), on_fail=scene.run_log)
        agent_ends(scene, None, None, "DeskHost 的宿主程序已退出")
        released_at_end(scene)
        tab_says_ended(scene, 5, ("peerHostEnded",))

        # The other hosting program's window is closed: the program quits, its
        # agent ends, and the tab says the hosting program has closed.
        reconnected(scene, 5)
        pid = scene.host_session(scene.register_host(2, last_window), 3)
        picture_in_tab(scene, 6)
        clip_paired(6)
        hold_in_tab(scene)
        ask_to_close(scene.agent_display, last_window)
        try:
            last_host.wait(LIMIT)
        except subprocess.TimeoutExpired:
            fail("the hosting program did not quit on its window's close button:\n" + scene.host_log(2)[-3000:])
        if last_host.returncode != 0:
            fail("the hosting program quit with %s:\n%s" % (last_host.returncode, scene.host_log(2)[-3000:]))
        wait_for("the agent's end after its host quit", lambda: gone(pid), on_fail=scene.run_log)
        tab_says_ended(scene, 6, ("peerHostEnded",))
        agent_ends(scene, None, None, "DeskHost 收到 SIGHUP：宿主程序正在退出 ⇒ 跟着退出")
        released_at_end(scene)
        print("desk end to end: ok")
    finally:
        scene.close()


if __name__ == "__main__":
    main()
