#!/usr/bin/python3
"""WebSocket peers on loopback for the client's tests, started once per suite.

Usage: ws_peers.py FOLDER

Makes a test CA and server certificates in FOLDER (ca.pem trusts them), then
starts, each on a port of its own:
  plain, tls, tls6  python3-websockets servers (ws, wss on 127.0.0.1, wss on ::1)
  wrong_name        the same with a certificate for another name
  raw               a raw-byte server that answers what compliant servers never send
  nginx             nginx as a TLS proxy in front of the plain server, with
                    /forbidden (its 403) and /bad-gateway (its 502)
and prints one line "ready {json of the ports}". Later lines report what the
servers saw ("closed PATH CODE REASON"). Ends when it is killed, when the
process that started it ends, or after ten minutes at the latest; nginx goes
with it.
"""

import asyncio
import base64
import ctypes
import hashlib
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import threading
import time

import websockets

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def make_certificates(folder):
    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True)

    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
        "-days", "2", "-subj", "/CN=ZembrikShell WebSocket test CA")
    for name, san in (("server", "DNS:localhost,IP:127.0.0.1,IP:::1"), ("wrong", "DNS:wrong.example")):
        key, csr, pem = (os.path.join(folder, name + ext) for ext in (".key", ".csr", ".pem"))
        ext = os.path.join(folder, name + ".ext")
        with open(ext, "w") as f:
            f.write("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=" + name)
        run("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
            "-days", "2", "-extfile", ext)


def fragment_message(i):
    return "message-%d:" % i + chr(ord("a") + i % 26) * ((i * 37) % 2000)


# --- python3-websockets --------------------------------------------------------

sni_seen = {}


def server_context(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, name + ".pem"), os.path.join(folder, name + ".key"))
    context.sni_callback = lambda obj, server_name, ctx: sni_seen.__setitem__(id(obj), server_name)
    return context


async def handler(ws, path):
    if path == "/echo":
        async for message in ws:
            await ws.send(message)
    elif path == "/headers":
        lines = [path] + ["%s: %s" % (k, v) for k, v in ws.request_headers.raw_items()]
        await ws.send("\n".join(lines))
        async for message in ws:
            await ws.send(message)
    elif path == "/sni":
        obj = ws.transport.get_extra_info("ssl_object")
        await ws.send(sni_seen.get(id(obj)) or "-")
        await ws.wait_closed()
    elif path == "/ping":
        waiter = await ws.ping(b"ws-ping")
        await asyncio.wait_for(waiter, 5)
        await ws.send("pong-ok")
        await ws.wait_closed()
    elif path == "/fragments":
        await ws.send(["frag-", "ment", "ed"])
        await ws.send([b"\x01", b"\x02", b"", b"\x03"])
        waiters = []

        async def with_ping():
            yield "with-"
            waiters.append(await ws.ping(b"mid"))
            yield "ping"

        await ws.send(with_ping())
        await asyncio.wait_for(waiters[0], 5)
        await ws.send("mid-pong-ok")
        await ws.wait_closed()
    elif path.startswith("/large-out?n="):
        await ws.send(b"\x07" * int(path[len("/large-out?n="):]))
        await ws.wait_closed()
    elif path.startswith("/stream?n="):
        pause = 12345

        for i in range(int(path[len("/stream?n="):])):
            if i > 0:
                await ws.recv()  # the client asks for each message after the first
            text = fragment_message(i)
            a, b = len(text) // 3, 2 * len(text) // 3

            async def parts():
                nonlocal pause
                for part in (text[:a], text[a:b], text[b:]):
                    yield part
                    pause = (pause * 1103515245 + 12345) % (1 << 32)
                    await asyncio.sleep(((pause >> 8) % 600) / 1e6)

            await ws.send(parts())
        await ws.wait_closed()
    elif path == "/close":
        await ws.close(code=4001, reason="再见")
        say("closed /close %s" % ws.close_code)
    elif path == "/client-close":
        try:
            async for _ in ws:
                pass
        finally:
            say("closed /client-close %s %s" % (ws.close_code, ws.close_reason))
    else:
        await ws.close(code=4004, reason="unknown path")


async def serve(host, context):
    server = await websockets.serve(handler, host, 0, ssl=context, max_size=None, compression=None,
                                    ping_interval=None, close_timeout=2)
    return server.sockets[0].getsockname()[1]


# --- the raw-byte server -------------------------------------------------------

def accept_value(key):
    return base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()


def upgrade(accept):
    return ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: %s\r\n\r\n" % accept).encode()


def frame(first, payload):
    n = len(payload)
    if n < 126:
        head = bytes([first, n])
    elif n < 65536:
        head = bytes([first, 126]) + n.to_bytes(2, "big")
    else:
        head = bytes([first, 127]) + n.to_bytes(8, "big")
    return head + payload


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_client_frame(conn):
    b0, b1 = read_exactly(conn, 2)
    n = b1 & 0x7F
    if n == 126:
        n = int.from_bytes(read_exactly(conn, 2), "big")
    elif n == 127:
        n = int.from_bytes(read_exactly(conn, 8), "big")
    key = read_exactly(conn, 4) if b1 & 0x80 else b"\0\0\0\0"
    payload = bytes(c ^ key[i % 4] for i, c in enumerate(read_exactly(conn, n)))
    return bytes([b0, b1]), key, payload


def raw_session(conn):
    head = b""
    while b"\r\n\r\n" not in head and len(head) < 65536:
        chunk = conn.recv(4096)
        if not chunk:
            return
        head += chunk
    text = head.decode("latin-1")
    path = text.split(" ")[1] if " " in text else ""
    key = ""
    for line in text.split("\r\n"):
        if line.lower().startswith("sec-websocket-key:"):
            key = line.split(":", 1)[1].strip()
    ok = upgrade(accept_value(key))
    send = conn.sendall
    if path == "/rsv1":
        send(ok + bytes([0xC1, 0x00]))
    elif path == "/masked":
        mask = b"\x01\x02\x03\x04"
        send(ok + bytes([0x81, 0x82]) + mask + bytes(c ^ mask[i % 4] for i, c in enumerate(b"hi")))
    elif path == "/len64-over":
        send(ok + bytes([0x82, 0x7F]) + (4194305).to_bytes(8, "big"))
    elif path == "/len64-exact":
        send(ok + frame(0x82, b"\x05" * 4194304))
    elif path == "/op3":
        send(ok + bytes([0x83, 0x00]))
    elif path == "/op11":
        send(ok + frame(0x01, b"a") + bytes([0x8B, 0x00]))
    elif path == "/fragmented-ping":
        send(ok + bytes([0x09, 0x00]))
    elif path == "/continuation":
        send(ok + frame(0x80, b"x"))
    elif path == "/new-data":
        send(ok + frame(0x01, b"a") + frame(0x81, b"b"))
    elif path == "/fragments-over":
        send(ok + frame(0x02, b"\x00" * 4194304) + frame(0x80, b"z"))
    elif path in ("/fragment-close", "/fragment-close-nofin"):
        close = 0x88 if path == "/fragment-close" else 0x08
        send(ok + frame(0x01, b"part") + frame(close, (1000).to_bytes(2, "big") + b"done"))
        try:
            say("raw %s answered %s" % (path, read_client_frame(conn)[2].hex()))
        except EOFError:
            say("raw %s no answer" % path)
        return
    elif path == "/fragment-pong":
        send(ok + frame(0x01, b"pa") + frame(0x8A, b"late") + frame(0x80, b"rt") + frame(0x81, b"next"))
    elif path in ("/invalid-utf8", "/big-ping", "/ping-126"):
        # What the client answers: its first frame's opcode and payload.
        bad = {"/invalid-utf8": frame(0x81, b"\xc3\x28"), "/big-ping": bytes([0x89, 0x7F]) + (4194304).to_bytes(8, "big"),  # the header alone: refused before its payload
               "/ping-126": frame(0x89, b"\x02" * 126)}[path]
        send(ok + bad)
        try:
            head, _, payload = read_client_frame(conn)
            say("raw %s answered %02x %s" % (path, head[0], payload[:8].hex()))
        except EOFError:
            say("raw %s no answer" % path)
        return
    elif path == "/split-utf8":
        # "你" with its last byte in the second fragment, then a valid text.
        send(ok + frame(0x01, b"\xe4\xbd") + frame(0x80, b"\xa0") + frame(0x81, b"ok"))
    elif path == "/head-end-past-limit":
        filler = b"a" * 16400
        send(b"HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + filler + b"\r\nSec-WebSocket-Accept: " +
             accept_value(key).encode() + b"\r\n\r\n" + frame(0x81, b"late-end"))
    elif path == "/headers-16k":
        send(b"HTTP/1.1 101 Switching Protocols\r\nX-Filler: " + b"a" * 16384)
    elif path == "/101-and-frame":
        send(ok + frame(0x81, b"first"))
    elif path == "/two-frames":
        send(ok + frame(0x81, b"one") + frame(0x82, b"two"))
    elif path == "/then-unfinished-frame":
        # Two messages, then a long frame whose end never comes: more than one read's worth of it, less than all.
        send(ok + frame(0x81, b"one") + frame(0x82, b"two") + bytes([0x82, 126]) + (60000).to_bytes(2, "big") + b"u" * 40000)
    elif path == "/frame-three-reads":
        data = ok + frame(0x81, b"x" * 300)
        for piece in (data[:len(ok) + 1], data[len(ok) + 1:len(ok) + 100], data[len(ok) + 100:]):
            send(piece)
            time.sleep(0.05)
    elif path == "/wrong-accept":
        send(upgrade("AAAAAAAAAAAAAAAAAAAAAAAAAAA="))
    elif path == "/accept-case":
        send(upgrade(accept_value(key).swapcase()))
    elif path == "/accept-blanks":
        send(upgrade("   " + accept_value(key) + "\t ") + frame(0x81, b"accepted"))
    elif path == "/split-headers":
        data = ok + frame(0x81, b"split-ok")
        end = data.index(b"\r\n\r\n")
        for piece in (data[:17], data[17:end + 3], data[end + 3:]):
            send(piece)
            time.sleep(0.05)
    elif path == "/close-early":
        send(b"HTTP/1.1 101 Switching")
        return
    elif path == "/403-later":
        send(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 9\r\n\r\n")
        time.sleep(0.05)
        send(b"forbidden and more")
    elif path == "/502-nolen":
        send(b"HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\n\r\nbad")
    elif path == "/not-http":
        send(b"garbage\r\n\r\n")
    elif path.endswith("/request"):
        send(ok + frame(0x81, head))
    elif path == "/record":
        send(ok)
        frames = [read_client_frame(conn) for _ in range(2)]
        send(frame(0x82, b"".join(h + k for h, k, _ in frames)))
    # Keep the connection until the client goes (the caller closes it after).
    try:
        conn.settimeout(10)
        while conn.recv(65536):
            pass
    except OSError:
        pass


def raw_server():
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)

    def accept_loop():
        while True:
            conn, _ = listener.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

            def session(c=conn):
                try:
                    raw_session(c)
                except (OSError, EOFError):
                    pass
                finally:
                    c.close()

            threading.Thread(target=session, daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    return listener.getsockname()[1]


# --- nginx -----------------------------------------------------------------------

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_nginx(folder, upstream):
    port, closed = free_port(), free_port()
    prefix = os.path.join(folder, "nginx")
    os.makedirs(os.path.join(prefix, "logs"), exist_ok=True)
    conf = os.path.join(prefix, "nginx.conf")
    with open(conf, "w") as f:
        f.write("""
pid %(prefix)s/nginx.pid;
error_log %(prefix)s/logs/error.log;
events { worker_connections 64; }
http {
    access_log off;
    client_body_temp_path %(prefix)s/body;
    proxy_temp_path %(prefix)s/proxy;
    fastcgi_temp_path %(prefix)s/fastcgi;
    uwsgi_temp_path %(prefix)s/uwsgi;
    scgi_temp_path %(prefix)s/scgi;
    server {
        listen 127.0.0.1:%(port)d ssl;
        ssl_certificate %(folder)s/server.pem;
        ssl_certificate_key %(folder)s/server.key;
        location /forbidden { return 403; }
        location /bad-gateway { proxy_pass http://127.0.0.1:%(closed)d; }
        location / {
            proxy_pass http://127.0.0.1:%(upstream)d;
            proxy_http_version 1.1;
            proxy_set_header Upgrade $http_upgrade;
            proxy_set_header Connection "upgrade";
            proxy_set_header Host $host;
        }
    }
}
""" % {"prefix": prefix, "folder": folder, "port": port, "closed": closed, "upstream": upstream})

    process = subprocess.Popen(["nginx", "-p", prefix, "-c", conf, "-g", "daemon off; master_process off;"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=die_with_parent)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return process, port
        except OSError:
            if process.poll() is not None:
                break
            time.sleep(0.05)
    raise RuntimeError("nginx did not start")


async def main(folder):
    make_certificates(folder)
    ports = {
        "plain": await serve("127.0.0.1", None),
        "tls": await serve("127.0.0.1", server_context(folder, "server")),
        "tls6": await serve("::1", server_context(folder, "server")),
        "wrong_name": await serve("127.0.0.1", server_context(folder, "wrong")),
        "raw": raw_server(),
    }
    nginx, ports["nginx"] = start_nginx(folder, ports["plain"])
    say("ready " + json.dumps(ports))
    try:
        await asyncio.sleep(LIFETIME)
    finally:
        nginx.kill()
        nginx.wait()


LIFETIME = 600


def die_with_parent():
    ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


if __name__ == "__main__":
    parent = os.getppid()
    die_with_parent()
    if os.getppid() != parent:
        sys.exit(1)
    asyncio.run(main(sys.argv[1]))
