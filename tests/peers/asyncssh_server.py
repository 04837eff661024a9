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
Prints the port on the first line of standard output once it listens; runs
until killed.
  asyncssh_server.py HOST_KEY_PATH
"""
import asyncio
import sys

import asyncssh


class Server(asyncssh.SSHServer):
    def begin_auth(self, username):
        self._rounds = 0
        return True

    def password_auth_supported(self):
        return True

    def validate_password(self, username, password):
        return username in ("pw", "stall") and password == "secret pw"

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
    process.stdout.write("signed-in\n")
    process.exit(0)


async def main():
    server = await asyncssh.create_server(Server, "127.0.0.1", 0, server_host_keys=[sys.argv[1]],
                                          process_factory=serve)
    print(server.sockets[0].getsockname()[1], flush=True)
    await asyncio.Future()


asyncio.run(main())
