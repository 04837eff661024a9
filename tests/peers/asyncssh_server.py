#!/usr/bin/python3
"""A scripted SSH server on 127.0.0.1 for sign-in tests (python3-asyncssh).

Users and what they are asked:
  pw      password "secret pw"
  kbd     keyboard-interactive: a round without prompts, then two prompts
          ("Code: " echo on, "Password: " echo off); answers "123456", "secret pw"
  hidden  keyboard-interactive: a round without prompts, then one hidden
          "Password: " prompt; answer "secret pw"
  endless keyboard-interactive rounds without prompts, for ever
  stall   password "secret pw"; its shell prints "stalled" and never reads
          what it is sent, so the channel's window is never adjusted
  jump*   (any name that begins so) password "secret pw"; may open
          direct-tcpip tunnels (a jump host)
  echo*   password "secret pw"; its shell answers each line "echo:LINE", the
          line "size" with "size:COLSxROWS", the line "empty" with
          "before-empty", a data message of zero bytes and "after-empty";
          it may ask for remote forwards
Prints the port on the first line of standard output once it listens, then
"disconnect USER CODE 'DESCRIPTION' 'LANGUAGE'" for every disconnect message a
client sends and "closed USER" for every connection that ends; runs until
killed.
  asyncssh_server.py HOST_KEY_PATH
"""
import asyncio
import sys

import asyncssh
import asyncssh.connection
import asyncssh.constants
import asyncssh.packet


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        self._rounds = 0
        return True

    def connection_requested(self, dest_host, dest_port, orig_host, orig_port):
        return self._connection.get_extra_info("username").startswith("jump")

    def server_requested(self, listen_host, listen_port):
        return self._connection.get_extra_info("username").startswith("echo")

    def connection_made(self, connection):
        self._connection = connection

    def connection_lost(self, exc):
        print(f"closed {self._connection.get_extra_info('username')}", flush=True)

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        known = username in ("pw", "stall") or username.startswith(("jump", "echo"))
        return known and password == "secret pw"

    def kbdint_auth_supported(self):
        return True

    def get_kbdint_challenge(self, username, lang, submethods):
        if username == "endless":
            return "", "", "", []
        if username in ("kbd", "hidden"):
            return "", "", "", []
        return False

    def validate_kbdint_response(self, username, responses):
        self._rounds += 1
        if username == "endless":
            return "", "", "", []
        if username == "kbd" and self._rounds == 1:
            return "Two factors", "Answer both", "", [("Code: ", True), ("Password: ", False)]
        if username == "hidden" and self._rounds == 1:
            return "", "", "", [("Password: ", False)]
        if username == "hidden":
            return list(responses) == ["secret pw"]
        return username == "kbd" and list(responses) == ["123456", "secret pw"]


async def serve(process):
    if process.get_extra_info("username") == "stall":
        process.channel.pause_reading()
        process.stdout.write("stalled\n")
        await process.channel.wait_closed()
        return
    if process.get_extra_info("username").startswith("echo"):
        process.stdout.write("echo-ready\n")
        while True:
            try:
                line = await process.stdin.readline()
            except asyncssh.TerminalSizeChanged:
                continue
            if not line:
                break
            line = line.rstrip("\r\n")
            if line == "size":
                cols, rows, _, _ = process.get_terminal_size()
                process.stdout.write(f"size:{cols}x{rows}\n")
            elif line == "empty":
                process.stdout.write("before-empty\n")
                process.channel.send_packet(asyncssh.constants.MSG_CHANNEL_DATA, asyncssh.packet.String(b""))
                process.stdout.write("after-empty\n")
            else:
                process.stdout.write(f"echo:{line}\n")
        return
    process.stdout.write("signed-in\n")
    process.exit(0)


_process_disconnect = asyncssh.connection.SSHConnection._process_disconnect


def _report_disconnect(connection, pkttype, pktid, packet):
    message = asyncssh.packet.SSHPacket(packet.get_remaining_payload())
    code = message.get_uint32()
    description = message.get_string().decode("utf-8", "replace")
    language = message.get_string().decode("ascii", "replace")
    print(f"disconnect {connection.get_extra_info('username')} {code} {description!r} {language!r}", flush=True)
    _process_disconnect(connection, pkttype, pktid, packet)


asyncssh.connection.SSHConnection._packet_handlers[asyncssh.connection.MSG_DISCONNECT] = _report_disconnect


async def main():
    server = await asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[sys.argv[1]],
                                          process_factory=serve)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


asyncio.run(main())
