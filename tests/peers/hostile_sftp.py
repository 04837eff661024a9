#!/usr/bin/python3
"""A hostile SSH file server on 127.0.0.1 (python3-asyncssh), user "pw" with
password "secret pw". Its SFTP listings of any folder hold the names "../x",
"a/b", "", an absolute path and "good" (a real file of ROOT), each announced
as a regular file; "scp -f" announces a file of 2^40 bytes. Prints the port
on the first line of standard output once it listens; runs until killed.
  hostile_sftp.py HOST_KEY_PATH ROOT
"""
import asyncio
import os
import sys

import asyncssh

ROOT = sys.argv[2]
NAMES = [b".", b"..", b"../x", b"a/b", b"", b"/etc/passwd", b"good"]


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        return username == "pw" and password == "secret pw"


class HostileSftp(asyncssh.SFTPServer):
    def __init__(self, chan):
        super().__init__(chan, chroot=ROOT.encode())

    def listdir(self, path):
        return list(NAMES)

    def lstat(self, path):
        return asyncssh.SFTPAttrs.from_local(os.lstat(os.path.join(ROOT, "good")))


async def serve_process(process):
    if process.command and process.command.startswith("scp -f"):
        await process.stdin.readexactly(1)
        process.stdout.write(b"C0644 1099511627776 big\n")
        await process.stdin.read(1)
    process.exit(1)


async def main():
    server = await asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[sys.argv[1]],
                                          sftp_factory=HostileSftp, process_factory=serve_process,
                                          encoding=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


asyncio.run(main())
