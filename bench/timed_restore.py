#!/usr/bin/env python3
"""Runs `lockmere-cmd decrypt_file` once and prints "total_seconds payload_seconds peak_kib".

The payload is measured directly: from the arrival of the first progress event after the
key derivation (the first one sent once the payload is being read; the only one before it
is the start event, sent before the header is read) to the end of the process, so it holds
decryption, checks, writing and the final flushes, and no key derivation at all.

    timed_restore.py LOCKMERE_CMD ARGS_JSON
"""

import subprocess
import sys
import tempfile
import time


def main():
    cmd, args = sys.argv[1], sys.argv[2]
    with tempfile.NamedTemporaryFile("r") as report:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-o", report.name, "-f", "%M", cmd,
                                 "decrypt_file"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        proc.stdin.write(args.encode())
        proc.stdin.close()
        events = []
        for line in proc.stderr:
            if b'"operation-progress"' in line:
                events.append(time.monotonic())
        proc.wait()
        end = time.monotonic()
        if proc.returncode != 0:
            sys.exit("lockmere-cmd decrypt_file failed")
        payload_start = events[1] if len(events) > 1 else end
        peak = int(open(report.name).read().split()[-1])
    print("%.3f %.3f %d" % (end - start, end - payload_start, peak))


if __name__ == "__main__":
    main()
