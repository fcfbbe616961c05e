#!/usr/bin/env python3
"""The wait after 100 %: lockmere-cmd encrypt_file onto a real disk against `dd conv=fdatasync`.

For each size, N rounds, each round in alternating order:
  - lockmere-cmd encrypt_file of a cached random file into --out-dir (on the disk to
    measure, not tmpfs). Each progress event is stamped as it arrives: `tail` is from the
    first 100 % event to the end of the process (the final sync, the rename, the folder
    sync), `data` from the first event after the start event (the key derivation is over
    by then) to the end;
  - dd of the container just written (read from the cache) to a new file in the same
    folder with conv=fdatasync: the same bytes written and synced, nothing else.
Before every timed run `sync` empties the dirty pages, so no run pays for the one before.
After each lockmere run, `fincore` reports how much of the container stayed in the page
cache (the container's pages are dropped once they are on the disk).

    python3 bench/disk_wait_bench.py --build-dir build/dev --out-dir /var/tmp/lm-disk
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PASSWORD = "Disk-wait bench password 2026 #1"


def make_random_file(path, size_mib):
    # openssl reads /dev/zero forever; head cuts it to size.
    with open(path, "wb") as out:
        openssl = subprocess.Popen(
            ["openssl", "enc", "-chacha20", "-nosalt", "-K", "11" * 32, "-iv", "22" * 16,
             "-in", "/dev/zero"], stdout=subprocess.PIPE)
        subprocess.run(["head", "-c", str(size_mib * 1024 * 1024)], stdin=openssl.stdout,
                       stdout=out, check=True)
        openssl.kill()
        openssl.wait()


def read_once(path):
    with open(path, "rb") as f:
        while f.read(1 << 20):
            pass


def cached_mib(path):
    out = subprocess.run(["fincore", "-b", "-n", "-o", "RES", path], capture_output=True,
                         text=True).stdout.split()
    return int(out[0]) / 2**20 if out else float("nan")


def run_lockmere(cmd, input_path, out_path, home):
    args = json.dumps({"inputPaths": [input_path], "password": PASSWORD, "outputPath": out_path})
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    start = time.monotonic()
    proc = subprocess.Popen([cmd, "encrypt_file"], stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    proc.stdin.write(args.encode())
    proc.stdin.close()
    arrivals = []
    full_at = None
    for line in proc.stderr:
        if b'"operation-progress"' not in line:
            continue
        now = time.monotonic()
        arrivals.append(now)
        try:
            percent = json.loads(line)["payload"]["percent"]
        except (ValueError, KeyError):
            continue
        if full_at is None and percent >= 100:
            full_at = now
    proc.wait()
    end = time.monotonic()
    if proc.returncode != 0:
        sys.exit("lockmere-cmd encrypt_file failed")
    data_start = arrivals[1] if len(arrivals) > 1 else end
    return {"total": end - start, "data": end - data_start,
            "tail": end - (full_at if full_at is not None else end)}


def run_dd(source, target):
    start = time.monotonic()
    subprocess.run(["dd", "if=" + source, "of=" + target, "bs=1M", "conv=fdatasync",
                    "status=none"], check=True)
    return time.monotonic() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build/dev")
    parser.add_argument("--out-dir", required=True, help="a folder on the disk to measure")
    parser.add_argument("--sizes-mib", default="1024,4096")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    cmd = os.path.join(args.build_dir, "bin", "lockmere-cmd")
    os.makedirs(args.out_dir, exist_ok=True)
    fs = subprocess.run(["df", "-T", args.out_dir], capture_output=True, text=True).stdout
    print(fs.strip())
    home = tempfile.mkdtemp(prefix="lm-disk-home-")
    try:
        print("%-8s %8s %8s %8s %8s %9s %12s" % (
            "size", "lm_total", "lm_data", "lm_tail", "dd", "data/dd", "cached MiB"))
        for size in [int(s) for s in args.sizes_mib.split(",") if s]:
            source = os.path.join(args.out_dir, "input-%d.bin" % size)
            make_random_file(source, size)
            rows = []
            for round_ in range(args.runs):
                container = os.path.join(args.out_dir, "out.lmsecure")
                copy = os.path.join(args.out_dir, "dd-copy.bin")
                lm = dd = None
                for which in (("lm", "dd") if round_ % 2 == 0 else ("dd", "lm")):
                    if which == "dd" and not os.path.exists(container):
                        continue  # dd copies the container: the first round runs lm first
                    read_once(source)
                    if os.path.exists(container):
                        read_once(container)
                    subprocess.run(["sync"], check=True)
                    if which == "lm":
                        if os.path.exists(container):
                            os.remove(container)
                            subprocess.run(["sync"], check=True)
                        lm = run_lockmere(cmd, source, container, home)
                        lm["cached"] = cached_mib(container)
                    else:
                        dd = run_dd(container, copy)
                        os.remove(copy)
                if dd is None:
                    read_once(container)
                    subprocess.run(["sync"], check=True)
                    dd = run_dd(container, copy)
                    os.remove(copy)
                rows.append((lm, dd))
            med = lambda key: statistics.median(r[0][key] for r in rows)
            dd_med = statistics.median(r[1] for r in rows)
            print("%-8s %8.3f %8.3f %8.3f %8.3f %9.2f %12.1f" % (
                "%d MiB" % size, med("total"), med("data"), med("tail"), dd_med,
                med("data") / dd_med, med("cached")))
            for lm, dd in rows:
                print("   run: total %.3f data %.3f tail %.3f dd %.3f cached %.1f MiB" % (
                    lm["total"], lm["data"], lm["tail"], dd, lm["cached"]))
            for leftover in (source, os.path.join(args.out_dir, "out.lmsecure")):
                if os.path.exists(leftover):
                    os.remove(leftover)
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
