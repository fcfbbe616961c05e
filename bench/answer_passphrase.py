#!/usr/bin/env python3
"""Runs a command whose `age` asks for a passphrase on its terminal, answering every prompt
through a pseudo-terminal.

As a module (encrypt_bench.py): run(argv, passphrase). As a command (decrypt_bench.sh):
    answer_passphrase.py [--settle SECONDS] PASSPHRASE COMMAND [ARG...]
Fails (an exception, or exit status 1 with what the terminal showed) when the command fails
or shows nothing for `timeout` seconds.
"""

import os
import pty
import select
import sys
import time


def run(argv, passphrase, settle=0.0, timeout=120):
    """Runs argv on a new terminal and types the passphrase, `settle` seconds after each
    prompt appears (time for age to turn echo off). Returns what the terminal showed."""
    pid, fd = pty.fork()
    if pid == 0:
        try:
            os.execvp(argv[0], argv)
        finally:
            os._exit(127)
    transcript = b""
    answered = 0
    try:
        while True:
            ready, _, _ = select.select([fd], [], [], timeout)
            if not ready:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
                raise RuntimeError("timed out: " + transcript.decode(errors="replace"))
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            transcript += chunk
            while answered < transcript.lower().count(b"passphrase"):
                time.sleep(settle)
                os.write(fd, (passphrase + "\n").encode())
                answered += 1
    finally:
        os.close(fd)
    _, status = os.waitpid(pid, 0)
    if status != 0:
        raise RuntimeError(" ".join(argv) + " failed: " + transcript.decode(errors="replace"))
    return transcript


def main(args):
    settle = 0.0
    if args[:1] == ["--settle"]:
        settle, args = float(args[1]), args[2:]
    if len(args) < 2:
        sys.exit(__doc__)
    try:
        run(args[1:], args[0], settle)
    except RuntimeError as failure:
        sys.exit(str(failure))


if __name__ == "__main__":
    main(sys.argv[1:])
