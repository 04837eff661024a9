#!/usr/bin/python3
"""A hostile SSH file server on 127.0.0.1 (python3-asyncssh), user "pw" with
password "secret pw". Its SFTP listings of any folder hold the names "../x",
"a/b", "", an absolute path and "good" (a real file of ROOT), each announced
as a regular file; those of a folder "/ctl" hold names with control
characters and "good" instead, and those of "/huge" 64 MiB and more of long
names; "scp -f" of a name in SOURCES plays that scripted source,
of any other name announces a file of 2^40 bytes; "scp -t" of a file in a
folder "/up-NAME" plays the sink SINKS[NAME]; "mkdir -p" succeeds; "tar -cf" of a
folder named after one of TARS answers that archive with a clean exit, of
"/endless" an archive that never ends; a shell stays open and drops its input. The
listings of the folders in ENDLESS never end: every READDIR is answered with
a NAME of no entries, at once or after a pause; every READ of "/drip" is
answered with one byte after a pause. Every command is logged, one a line, to
ROOT/commands.log, and every SFTP session adds a line "started" to
ROOT/sftp.log when it starts and "ended" when its channel closes. Prints the port on the first line of standard output
once it listens; runs until killed.
  hostile_sftp.py HOST_KEY_PATH ROOT
"""
import asyncio
import io
import os
import sys
import tarfile

import asyncssh
from asyncssh.sftp import FXP_READDIR, SFTPName, SFTPServerHandler

ROOT = sys.argv[2]
NAMES = [b".", b"..", b"../x", b"a/b", b"", b"/etc/passwd", b"good"]
CONTROL_NAMES = [b".", b"..", b"esc\x1b]0;title\x07", b"cr\rx", b"lf\nx", b"tab\tx", b"del\x7fx", b"good"]
HUGE_NAMES = []


def huge_names():
    """Made once when first asked for, with attributes and long names, so that serving them costs little."""
    if not HUGE_NAMES:
        attrs = asyncssh.SFTPAttrs(type=asyncssh.FILEXFER_TYPE_REGULAR, size=1)
        HUGE_NAMES.extend(asyncssh.SFTPName(b"%06d-" % i + b"n" * 3000, b"-", attrs) for i in range(23000))
    return list(HUGE_NAMES)

# Folders whose listings never end, with the pause before each empty answer.
ENDLESS = {b"/empty-fast": 0, b"/empty-slow": 0.5}
ENDLESS_MARK = b"\0endless "
DRIP = b"/drip"
DRIP_PAUSE = 0.2


async def endless_readdir(handler, packet):
    """READDIR of an endless folder: an empty NAME after its pause, for ever."""
    handle = packet.get_string()
    packet.check_end()
    names = handler._dir_handles.get(handle)
    if names and names[0].filename.startswith(ENDLESS_MARK):
        await asyncio.sleep(float(names[0].filename[len(ENDLESS_MARK):]))
        return [], False
    if names:  # as asyncssh's own handler, 128 names an answer
        result = names[:128]
        del names[:128]
        return result, not names
    if names is not None:
        raise asyncssh.SFTPEOFError()
    raise asyncssh.SFTPInvalidHandle("Invalid file handle")


SFTPServerHandler._packet_handlers[FXP_READDIR] = endless_readdir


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
        elif folder == "repeated":
            member(archive, "./etc", data=b"first")
            member(archive, "./etc", tarfile.SYMTYPE, link="/etc")
        elif folder == "repeatedfifo":
            member(archive, "./pipe", data=b"first")
            member(archive, "pipe", tarfile.FIFOTYPE)
        elif folder == "repeateddir":
            member(archive, "./dir/", tarfile.DIRTYPE, mode=0o755)
            member(archive, "./dir", tarfile.SYMTYPE, link="/etc")
        elif folder == "control":
            member(archive, "./esc\x1b[31mred", data=b"bad")
            member(archive, "./bell\x07/", tarfile.DIRTYPE, mode=0o755)
            member(archive, "./bell\x07/inner", data=b"bad")
    return out.getvalue()


TARS = ["dotdot", "absolute", "hardlink", "setuid", "symlink", "repeated", "repeatedfifo", "repeateddir", "control"]


async def endless_tar(process):
    """A member of 1 TiB whose bytes come until the client goes."""
    info = tarfile.TarInfo("./endless")
    info.size = 1 << 40
    process.stdout.write(info.tobuf(format=tarfile.GNU_FORMAT))
    zeros = bytes(1 << 16)
    try:
        while True:
            process.stdout.write(zeros)
            await process.stdout.drain()
    except Exception:  # the channel closed under the write
        return


# Scripted "scp -f" sources: what they send after the client's start byte, as
# (bytes, acknowledgements to read after them) steps, and their exit status.
SOURCES = {
    "timed": ([(b"T1700000000 0 1700000000 0\n", 1), (b"T1 0 1 0\n", 1),
               (b"C0644 +5 name with spaces\n", 1), (b"hello\0", 1)], 0),
    "climbing": ([(b"C0644 5 ../../escaped\n", 1), (b"hello\0", 1)], 0),
    "slashed": ([(b"C0644 5 /etc/passwd\n", 1), (b"hello\0", 1)], 0),
    "nosize": ([(b"C0644\n", 0)], 1),
    "twoblanks": ([(b"C0644  5 x\n", 0)], 1),
    "negative": ([(b"C0644 -5 x\n", 0)], 1),
    "overflow": ([(b"C0644 18446744073709551616 x\n", 0)], 1),
    "folder": ([(b"D0755 0 sub\n", 0)], 1),
    "empty": ([(b"\n", 0)], 1),
    "bell": ([(b"\x07\n", 0)], 1),
    "warning": ([(b"\x01scp: just a warning\n", 0)], 1),
    "error": ([(b"\x02scp: /missing: No such file or directory\n", 0)], 1),
    "timeloop": ([(b"T1 0 1 0\n", 1)] * 20, 1),
    "longline": ([(b"T" + b"1" * (1 << 20) + b"\n", 0)], 1),
    "midfile": ([(b"C0644 100 x\n", 1), (b"0123456789", 0)], 1),
    "latewarning": ([(b"C0644 5 x\n", 1), (b"hello\x01scp: read error\n", 0)], 1),
    "badexit": ([(b"C0644 5 x\n", 1), (b"hello\0", 1)], 3),
}

# Scripted "scp -t" sinks: (first answer; answer to the header, None to end
# after the first; True to read the whole data and its end byte and then give
# the data answer, None to end after at most 1000 data bytes; data answer;
# exit status).
SINKS = {
    "warning": (b"\x01scp: just a warning\n", None, None, None, 1),
    "refused": (b"\0", b"\x02scp: no space left on device\n", None, None, 1),
    "blank": (b"\0", b"\x01   \n", None, None, 1),
    "invalid": (b"C", None, None, None, 1),
    "midfile": (b"\0", b"\0", None, None, 1),
    "lateerror": (b"\0", b"\0", True, b"\x02scp: write failed\n", 1),
    "badexit": (b"\0", b"\0", True, b"\0", 4),
}


async def play_source(process, name):
    steps, status = SOURCES[name]
    await process.stdin.readexactly(1)
    for data, acks in steps:
        process.stdout.write(data)
        await process.stdout.drain()
        for _ in range(acks):
            await process.stdin.readexactly(1)
    process.exit(status)


async def play_sink(process, name):
    first, header_answer, whole, data_answer, status = SINKS[name]
    process.stdout.write(first)
    if header_answer is not None:
        header = await process.stdin.readline()
        size = int(header.split(b" ")[1])
        process.stdout.write(header_answer)
        if whole:
            await process.stdin.readexactly(size + 1)
            process.stdout.write(data_answer)
        elif header_answer == b"\0":
            await process.stdin.readexactly(min(size, 1000))
    await process.stdout.drain()
    process.exit(status)


async def until_the_client_goes(play, process):
    """A client that gives up mid-script ends the script quietly."""
    try:
        await play
    except (asyncio.IncompleteReadError, BrokenPipeError, ConnectionError, ValueError, IndexError):
        process.exit(1)


def log_sftp(event):
    with open(os.path.join(ROOT, "sftp.log"), "a") as log:
        log.write(event + "\n")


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
        log_sftp("started")
        # On the channel's close, however the session went: asyncssh calls
        # exit() only once the client's init has come.
        asyncio.ensure_future(chan.wait_closed()).add_done_callback(lambda _: log_sftp("ended"))

    def listdir(self, path):
        if path in ENDLESS:
            return [SFTPName(ENDLESS_MARK + str(ENDLESS[path]).encode())]
        if path.endswith(b"/ctl"):
            return list(CONTROL_NAMES)
        if path.endswith(b"/huge"):
            return huge_names()
        return list(NAMES)

    def open(self, path, pflags, attrs):
        if path == DRIP:
            return DRIP
        return super().open(path, pflags, attrs)

    async def read(self, file_obj, offset, size):
        if file_obj is DRIP:
            await asyncio.sleep(DRIP_PAUSE)
            return b"x"
        return super().read(file_obj, offset, size)

    def close(self, file_obj):
        if file_obj is not DRIP:
            return super().close(file_obj)

    def lstat(self, path):
        return asyncssh.SFTPAttrs.from_local(os.lstat(os.path.join(ROOT, "good")))


async def serve_process(process):
    if process.command is None:  # a shell: open, its input dropped, until the client ends it
        try:
            while await process.stdin.read(4096):
                pass
        except (asyncssh.Error, ConnectionError):
            pass
        process.exit(0)
        return
    command = process.command or ""
    with open(os.path.join(ROOT, "commands.log"), "a") as log:
        log.write(command + "\n")
    for name in SOURCES:
        if command == "scp -f -- '" + name + "'":
            await until_the_client_goes(play_source(process, name), process)
            return
    for name in SINKS:
        if command.startswith("set -C && exec 3> '/up-" + name + "/") and " scp -t -- /dev/fd/3 " in command:
            await until_the_client_goes(play_sink(process, name), process)
            return
    if command.startswith("mkdir -p -- ") or " rm -f -- " in command:
        process.exit(0)
        return
    if command.startswith("scp -f"):
        await process.stdin.readexactly(1)
        process.stdout.write(b"C0644 1099511627776 big\n")
        await process.stdin.read(1)
    if command.startswith("tar -cf - -C '/endless'"):
        await until_the_client_goes(endless_tar(process), process)
        return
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
