#!/usr/bin/python3
"""FTP and FTPS peers on loopback for the FTP client's tests, started once per suite.

Usage: ftp_peers.py FOLDER

Makes a test CA (FOLDER/ca.pem) and a server certificate for localhost and
127.0.0.1 signed by it, then starts, each on a free port of its own:
  plain        pyftpdlib, plain FTP (user "alice", password "secret-pw")
  gbk          pyftpdlib, plain FTP speaking GBK in commands and listings
  tls          pyftpdlib, explicit TLS required on control and data
  self_signed  pyftpdlib, explicit TLS with a self-signed certificate
  no_pbsz      pyftpdlib, explicit TLS that refuses PBSZ
  vsftpd       vsftpd, explicit TLS, require_ssl_reuse=YES
  vsftpd_implicit  vsftpd, implicit TLS, require_ssl_reuse=YES
  vsftpd_plain     vsftpd, plain FTP (the benchmark's server)
  scripted     a server that misbehaves as its user name says (see Scripted)
  silent       a server that accepts and never greets
The home folder of each is FOLDER/<name>. vsftpd runs as the launching user
(anonymous login, any password) and so without chroot: its tests use paths
relative to the home folder. Prints one line "ready {json of the ports}".
Ends when killed, when its parent ends, or after ten minutes.
"""

import ctypes
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler
from pyftpdlib.ioloop import IOLoop
from pyftpdlib.servers import FTPServer

USER, PASSWORD = "alice", "secret-pw"


def die_with_parent():
    try:
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except OSError:
        pass


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def make_certificates(folder):
    ca_key, ca_pem = os.path.join(folder, "ca.key"), os.path.join(folder, "ca.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca_key, "-out", ca_pem,
            "-days", "2", "-subj", "/CN=ZembrikShell FTP test CA")
    key, csr, pem, ext = (os.path.join(folder, "server" + e) for e in (".key", ".csr", ".pem", ".ext"))
    with open(ext, "w") as f:
        f.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=localhost")
    openssl("x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key, "-CAcreateserial", "-out", pem,
            "-days", "2", "-extfile", ext)
    self_key, self_pem = os.path.join(folder, "self.key"), os.path.join(folder, "self.pem")
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self_key, "-out", self_pem, "-days", "2",
            "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
    # pyftpdlib wants the key and certificate in one file.
    for name, k, p in (("server", key, pem), ("self", self_key, self_pem)):
        with open(os.path.join(folder, name + "-both.pem"), "w") as out:
            out.write(open(p).read() + open(k).read())


class GbkFS(AbstractedFS):
    """Listings in GBK (pyftpdlib itself speaks UTF-8 only)."""

    def format_list(self, *args, **kwargs):
        for line in super().format_list(*args, **kwargs):
            yield line.decode("utf8").encode("gbk", "replace")

    def format_mlsx(self, *args, **kwargs):
        for line in super().format_mlsx(*args, **kwargs):
            yield line.decode("utf8").encode("gbk", "replace")


def refuse_pbsz(self, line):
    self.respond("502 PBSZ not taken here.")


def decode_gbk(self, data):
    return data.decode("gbk", self.unicode_errors)


def home(folder, name):
    path = os.path.join(folder, name)
    os.makedirs(path, exist_ok=True)
    return path


def pyftpdlib_server(folder, name, handler_base, **attributes):
    authorizer = DummyAuthorizer()
    authorizer.add_user(USER, PASSWORD, home(folder, name), perm="elradfmwMT")
    handler = type(name + "Handler", (handler_base,), dict(attributes, authorizer=authorizer))
    handler.banner = "ready"
    server = FTPServer(("127.0.0.1", 0), handler, ioloop=IOLoop())  # a loop of its own per server
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.socket.getsockname()[1]


def vsftpd(folder, name, implicit, tls=True):
    root = home(folder, name)
    empty = home(folder, name + "-empty")
    port = free_port()
    pasv = free_port()
    config = os.path.join(folder, name + ".conf")
    lines = {
        "listen": "YES", "listen_address": "127.0.0.1", "listen_port": port, "background": "NO",
        "run_as_launching_user": "YES", "anonymous_enable": "YES", "no_anon_password": "YES",
        "anon_root": root, "write_enable": "YES", "anon_upload_enable": "YES",
        "anon_mkdir_write_enable": "YES", "anon_other_write_enable": "YES", "anon_umask": "022",
        "local_enable": "NO", "pasv_enable": "YES", "pasv_address": "127.0.0.1",
        "pasv_min_port": pasv, "pasv_max_port": pasv + 20 if pasv < 65000 else pasv,
        "seccomp_sandbox": "NO", "secure_chroot_dir": empty, "ssl_enable": "YES" if tls else "NO",
        "allow_anon_ssl": "YES", "force_anon_logins_ssl": "YES", "force_anon_data_ssl": "YES",
        "require_ssl_reuse": "YES", "implicit_ssl": "YES" if implicit else "NO",
        "rsa_cert_file": os.path.join(folder, "server.pem"),
        "rsa_private_key_file": os.path.join(folder, "server.key"),
        "xferlog_enable": "NO", "max_per_ip": 0, "max_clients": 0,
    }
    with open(config, "w") as f:
        for key, value in lines.items():
            f.write("%s=%s\n" % (key, value))
    process = subprocess.Popen(["/usr/sbin/vsftpd", config], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=die_with_parent)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return port, process
        except OSError:
            time.sleep(0.05)
    process.kill()
    raise RuntimeError("vsftpd did not start")


class Scripted(threading.Thread):
    """One control connection. The user name picks the fault:
    oversized  the USER reply is one line of 1 MiB
    endless    the USER reply is a multi-line reply that never ends
    garbage    the USER reply is lines without a code, then the connection closes
    trickle    the USER reply never ends: one more line every 0.4 s for 60 s
    badpasv    logs in; PASV answers five numbers
    elsewhere  logs in; PASV names another host (the data port is on 127.0.0.1)
    stall      logs in; RETR sends 1000 bytes, then nothing while the connection stays open
    rnto_exists   takes uploads; RNTO always refuses, and the target exists
    rnto_missing  the same, but no target exists
    Anything else logs in and refuses the rest."""

    def __init__(self, conn):
        super().__init__(daemon=True)
        self.conn = conn

    def send(self, text):
        self.conn.sendall(text.encode() + b"\r\n")

    def lines(self):
        buffer = b""
        while True:
            chunk = self.conn.recv(4096)
            if not chunk:
                return
            buffer += chunk
            while b"\n" in buffer:
                line, buffer = buffer.split(b"\n", 1)
                yield line.decode(errors="replace").strip()

    def run(self):
        try:
            self.serve()
        except OSError:
            pass
        finally:
            self.conn.close()

    def serve(self):
        mode = None
        data = None
        for line in self.lines_after_greeting():
            verb, _, arg = line.partition(" ")
            verb = verb.upper()
            if verb == "USER":
                mode = arg
                if mode == "oversized":
                    self.conn.sendall(b"331 " + b"x" * (1 << 20))
                    time.sleep(5)
                    return
                if mode == "endless":
                    self.send("230-welcome")
                    deadline = time.monotonic() + 20
                    while time.monotonic() < deadline:
                        self.conn.sendall(b"230-more\r\n" * 100)
                    return
                if mode == "trickle":
                    self.send("230-welcome")
                    deadline = time.monotonic() + 60
                    while time.monotonic() < deadline:
                        time.sleep(0.4)
                        self.send("230-still here")
                    return
                if mode == "garbage":
                    self.send("hello\r\nno code here")
                    return
                self.send("331 password please")
            elif verb == "PASS":
                self.send("230 in")
            elif verb in ("TYPE", "OPTS"):
                self.send("200 ok")
            elif verb == "EPSV":
                self.send("500 no")
            elif verb == "PASV" and mode == "badpasv":
                self.send("227 Entering Passive Mode (127,0,0,1,4)")
            elif verb == "PASV" and mode in ("elsewhere", "stall", "rnto_exists", "rnto_missing"):
                data = socket.socket()
                data.bind(("127.0.0.1", 0))
                data.listen(1)
                port = data.getsockname()[1]
                self.send("227 Entering Passive Mode (10,255,255,1,%d,%d)" % (port >> 8, port & 255))
            elif verb in ("LIST", "MLSD") and data:
                conn, _ = data.accept()
                self.send("150 here")
                conn.sendall(b"-rw-r--r-- 1 u g 5 Jan 01 2024 far.txt\r\n")
                conn.close()
                data.close()
                data = None
                self.send("226 done")
            elif verb == "RETR" and data and mode == "stall":
                conn, _ = data.accept()
                self.send("150 here")
                conn.sendall(b"y" * 1000)
                time.sleep(30)
                conn.close()
                return
            elif verb == "STOR" and data:
                conn, _ = data.accept()
                self.send("150 send")
                while conn.recv(65536):
                    pass
                conn.close()
                data.close()
                data = None
                self.send("226 stored")
            elif verb == "RNFR" and mode.startswith("rnto"):
                self.send("350 go on")
            elif verb == "RNTO" and mode.startswith("rnto"):
                self.send("553 target in the way")
            elif verb in ("MLST", "SIZE", "MDTM") and mode == "rnto_exists" and "zembrik-upload" not in arg:
                self.send("213 5" if verb == "SIZE" else "550 no")
            elif verb == "DELE" and mode.startswith("rnto"):
                self.send("250 deleted")
            else:
                self.send("550 no")

    def lines_after_greeting(self):
        self.send("220 scripted")
        yield from self.lines()


def scripted_server(silent):
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)

    def accept():
        while True:
            conn, _ = listener.accept()
            if silent:
                threading.Thread(target=lambda c=conn: (time.sleep(30), c.close()), daemon=True).start()
                continue
            Scripted(conn).start()

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    folder = sys.argv[1]
    try:
        ctypes.CDLL("libc.so.6").prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except OSError:
        pass
    make_certificates(folder)
    both = os.path.join(folder, "server-both.pem")
    ports = {
        "plain": pyftpdlib_server(folder, "plain", FTPHandler),
        "gbk": pyftpdlib_server(folder, "gbk", FTPHandler, abstracted_fs=GbkFS, decode=decode_gbk),
        "tls": pyftpdlib_server(folder, "tls", TLS_FTPHandler, certfile=both,
                                tls_control_required=True, tls_data_required=True),
        "self_signed": pyftpdlib_server(folder, "self_signed", TLS_FTPHandler,
                                        certfile=os.path.join(folder, "self-both.pem")),
        "no_pbsz": pyftpdlib_server(folder, "no_pbsz", TLS_FTPHandler, certfile=both, ftp_PBSZ=refuse_pbsz),
        "scripted": scripted_server(False),
        "silent": scripted_server(True),
    }
    children = []
    for name, implicit, tls in (("vsftpd", False, True), ("vsftpd_implicit", True, True),
                                ("vsftpd_plain", False, False)):
        ports[name], process = vsftpd(folder, name, implicit, tls)
        children.append(process)

    def stop(*_):
        for child in children:
            child.kill()
            child.wait()
        os._exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("ready " + json.dumps(ports), flush=True)
    time.sleep(600)
    stop()


if __name__ == "__main__":
    main()
