#!/usr/bin/python3
"""A hostile SSH file server on 127.0.0.1 (python3-asyncssh), user "pw" with
password "secret pw". Its SFTP listings of any folder hold the names "../x",
"a/b", "", an absolute path and "good" (a real file of ROOT), each announced
as a regular file; "scp -f" announces a file of 2^40 bytes; "tar -cf" of a
folder named after one of TARS answers that archive with a clean exit. Prints
the port on the first line of standard output once it listens; runs until
killed.
  hostile_sftp.py HOST_KEY_PATH ROOT
"""
import asyncio
import io
import os
import sys
import tarfile

import asyncssh

ROOT = sys.argv[2]
NAMES = [b".", b"..", b"../x", b"a/b", b"", b"/etc/passwd", b"good"]


def member(archive, name, kind=tarfile.REGTYPE, data=b"", mode=0o644, link=""):
    info = tarfile.TarInfo(name)
    info.type, info.mode, info.linkname, info.size = kind, mode, link, len(data)
    archive.addfile(info, io.BytesIO(data) if data else None)


def tar_of(folder):
    """Each archive holds a good file and one member that must not land."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as archive:
        member(archive, "./", tarfile.DIRTYPE, mode=0o755)
        member(archive, "./good", data=b"good")
        if folder == "dotdot":
            member(archive, "./sub/../../escaped", data=b"bad")
        elif folder == "absolute":
            member(archive, ROOT + "/absolute", data=b"bad")
        elif folder == "hardlink":
            member(archive, "./linked", tarfile.LNKTYPE, link="../../etc/passwd")
        elif folder == "setuid":
            member(archive, "./setuid", data=b"bad", mode=0o4755)
        elif folder == "symlink":
            member(archive, "./link", tarfile.SYMTYPE, link="/etc")
            member(archive, "./link/passwd", data=b"bad")
    return out.getvalue()


TARS = ["dotdot", "absolute", "hardlink", "setuid", "symlink"]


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
    for folder in TARS:
        if process.command and process.command.startswith("tar -cf - -C '/" + folder + "'"):
            process.stdout.write(tar_of(folder))
            await process.stdout.drain()
            process.exit(0)
            return
    process.exit(1)


async def main():
    server = await asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[sys.argv[1]],
                                          sftp_factory=HostileSftp, process_factory=serve_process,
                                          encoding=None)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


asyncio.run(main())
