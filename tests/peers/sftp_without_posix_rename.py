#!/usr/bin/python3
"""OpenSSH's sftp-server as an SFTP subsystem that does not offer
posix-rename@openssh.com: the extension is struck from the server's version
answer; every other byte passes unchanged in both directions.
  Subsystem sftp /usr/bin/python3 sftp_without_posix_rename.py
"""
import os
import struct
import subprocess
import threading

server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def client_to_server():
    while True:
        data = os.read(0, 65536)
        if not data:
            break
        write_all(server.stdin.fileno(), data)
    server.stdin.close()


def read_exact(size):
    data = b""
    while len(data) < size:
        more = os.read(server.stdout.fileno(), size - len(data))
        if not more:
            raise SystemExit(1)
        data += more
    return data


threading.Thread(target=client_to_server, daemon=True).start()
packet = read_exact(struct.unpack(">I", read_exact(4))[0])
head, rest, kept = packet[:5], packet[5:], b""
while rest:
    name_length = struct.unpack(">I", rest[:4])[0]
    name, rest = rest[4:4 + name_length], rest[4 + name_length:]
    data_length = struct.unpack(">I", rest[:4])[0]
    data, rest = rest[4:4 + data_length], rest[4 + data_length:]
    if name != b"posix-rename@openssh.com":
        kept += struct.pack(">I", name_length) + name + struct.pack(">I", data_length) + data
write_all(1, struct.pack(">I", len(head + kept)) + head + kept)
while True:
    data = os.read(server.stdout.fileno(), 65536)
    if not data:
        break
    write_all(1, data)
server.wait()
