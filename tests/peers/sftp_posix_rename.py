#!/usr/bin/python3
"""OpenSSH's sftp-server as an SFTP subsystem that mistreats
posix-rename@openssh.com, for the fallback to plain renames:
  strike  the extension is struck from the server's version answer;
  refuse  the extension is offered, but every request for it is answered
          with SSH_FX_FAILURE and never reaches the server.
Every other packet passes unchanged in both directions.
  Subsystem sftp /usr/bin/python3 sftp_posix_rename.py strike|refuse
"""
import os
import struct
import subprocess
import sys
import threading

EXTENSION = b"posix-rename@openssh.com"
SSH_FXP_STATUS, SSH_FXP_EXTENDED, SSH_FX_FAILURE = 101, 200, 4

mode = sys.argv[1] if len(sys.argv) > 1 else "strike"
server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
to_client = threading.Lock()


def write_all(fd, data):
    while data:
        data = data[os.write(fd, data):]


def read_exact(fd, size):
    data = b""
    while len(data) < size:
        more = os.read(fd, size - len(data))
        if not more:
            return None
        data += more
    return data


def read_packet(fd):
    head = read_exact(fd, 4)
    return None if head is None else read_exact(fd, struct.unpack(">I", head)[0])


def send_to_client(packet):
    with to_client:
        write_all(1, struct.pack(">I", len(packet)) + packet)


def string(data):
    return struct.pack(">I", len(data)) + data


def asks_for_extension(packet):
    if packet[0] != SSH_FXP_EXTENDED:
        return False
    length = struct.unpack(">I", packet[5:9])[0]
    return packet[9:9 + length] == EXTENSION


def client_to_server():
    while (packet := read_packet(0)) is not None:
        if mode == "refuse" and asks_for_extension(packet):
            send_to_client(bytes([SSH_FXP_STATUS]) + packet[1:5] + struct.pack(">I", SSH_FX_FAILURE) +
                           string(b"refused by the test server") + string(b""))
        else:
            write_all(server.stdin.fileno(), struct.pack(">I", len(packet)) + packet)
    server.stdin.close()


threading.Thread(target=client_to_server, daemon=True).start()
version = read_packet(server.stdout.fileno())
if version is None:
    raise SystemExit(1)
head, rest, kept = version[:5], version[5:], b""
while rest:
    name_length = struct.unpack(">I", rest[:4])[0]
    name, rest = rest[4:4 + name_length], rest[4 + name_length:]
    data_length = struct.unpack(">I", rest[:4])[0]
    data, rest = rest[4:4 + data_length], rest[4 + data_length:]
    if name != EXTENSION or mode == "refuse":
        kept += string(name) + string(data)
send_to_client(head + kept)
while (packet := read_packet(server.stdout.fileno())) is not None:
    send_to_client(packet)
server.wait()
