#!/usr/bin/env python3
"""Peak memory of lockmere-cmd verify_file and decrypt_file on containers whose archives
are built to make the reader hold as much as it can for one entry: sparse maps of every
form at and past the piece limit, chains of extension headers up to and past the header
limit, a 40 MB map. Each is sealed by `age -p` (so it has age's own work factor) and run
under /usr/bin/time; the figures are set against the same commands on a container holding
one tiny file (start-up and scrypt's own memory).

    python3 bench/hostile_memory_bench.py --build-dir build/dev

Goal: every peak within the tiny container's peak + 16 MiB + the header limit (4 MiB).
Nothing is asserted; the script prints the figures and the margin.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import answer_passphrase  # noqa: E402

PASS = "hostile memory bench"
PIECE_LIMIT = 16384
HEADER_LIMIT_MIB = 4


def octal(value, width):
    return format(value, "0%do" % (width - 1)).encode() + b"\0"


def header(name, kind, size, magic=b"ustar\x0000"):
    block = bytearray(512)
    block[0:len(name)] = name
    block[100:108] = octal(0o644, 8)
    block[108:116] = octal(0, 8)
    block[116:124] = octal(0, 8)
    block[124:136] = octal(size, 12)
    block[136:148] = octal(1700000000, 12)
    block[156:157] = kind
    block[257:257 + len(magic)] = magic
    block[148:156] = b" " * 8
    block[148:155] = octal(sum(block), 7)
    block[155] = 0x20
    return bytes(block)


def padded(data):
    return data + b"\0" * (-len(data) % 512)


def record(key, value):
    body = b" " + key + b"=" + value + b"\n"
    length = len(body) + 1
    while len(str(length)) + len(body) != length:
        length += 1
    return str(length).encode() + body


def pax(records, kind=b"x"):
    return header(b"PaxHeaders/x", kind, len(records)) + padded(records)


END = b"\0" * 1024


def sparse_10(pieces):
    lines = [str(pieces).encode()]
    for piece in range(pieces):
        lines += [str(piece * 2).encode(), b"1"]
    data = padded(b"\n".join(lines) + b"\n") + b"x" * pieces
    records = (record(b"GNU.sparse.major", b"1") + record(b"GNU.sparse.minor", b"0") +
               record(b"GNU.sparse.name", b"sparse.bin") +
               record(b"GNU.sparse.realsize", str(pieces * 2).encode()))
    return pax(records) + header(b"GNUSparseFile.0/sparse.bin", b"0", len(data)) + padded(data) + END


def sparse_01(pieces):
    numbers = ",".join("%d,1" % (piece * 2) for piece in range(pieces)).encode()
    records = record(b"GNU.sparse.size", str(pieces * 2).encode()) + record(b"GNU.sparse.map", numbers)
    return pax(records) + header(b"sparse.bin", b"0", pieces) + padded(b"x" * pieces) + END


def old_gnu(pieces):
    """An old GNU sparse header whose map goes on in extension blocks."""
    block = bytearray(header(b"sparse.bin", b"S", pieces, magic=b"ustar  \0"))
    slots = [(piece * 2, 1) for piece in range(pieces)]
    for slot, (offset, length) in enumerate(slots[:4]):
        block[386 + slot * 24:398 + slot * 24] = octal(offset, 12)
        block[398 + slot * 24:410 + slot * 24] = octal(length, 12)
    block[482] = 1 if pieces > 4 else 0
    block[483:495] = octal(pieces * 2, 12)
    block[148:156] = b" " * 8
    block[148:155] = octal(sum(block), 7)
    out = bytes(block)
    rest = slots[4:]
    while rest:
        ext = bytearray(512)
        for slot, (offset, length) in enumerate(rest[:21]):
            ext[slot * 24:slot * 24 + 12] = octal(offset, 12)
            ext[slot * 24 + 12:slot * 24 + 24] = octal(length, 12)
        rest = rest[21:]
        ext[504] = 1 if rest else 0
        out += bytes(ext)
    return out + padded(b"x" * pieces) + END


def header_chain(total_mib):
    comment = record(b"comment", b"c" * (1000000 - 20))
    out = b""
    while len(out) < total_mib * 1024 * 1024:
        out += pax(comment, b"g")
    return out + header(b"late.txt", b"0", 1) + padded(b"x") + END


def archives():
    yield "tiny file", header(b"tiny.txt", b"0", 1) + padded(b"x") + END
    for name, build in (("pax 1.0 map", sparse_10), ("pax 0.1 map", sparse_01),
                        ("old GNU map", old_gnu)):
        yield "%s at the limit" % name, build(PIECE_LIMIT)
        yield "%s past the limit" % name, build(PIECE_LIMIT + 1)
    yield "40 MB pax 1.0 map", sparse_10(4 * 1000 * 1000)
    yield "header chain at 3 MiB", header_chain(3)
    yield "header chain past the limit", header_chain(HEADER_LIMIT_MIB + 1)


def peak_kib(cmd, command, args):
    run = subprocess.run(["/usr/bin/time", "-f", "%M", cmd, command], input=json.dumps(args),
                         capture_output=True, text=True)
    lines = [line for line in run.stderr.splitlines() if line.strip().isdigit()]
    outcome = "ok" if run.returncode == 0 else "refused"
    return int(lines[-1]), outcome, run.stdout.strip()[:100]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", default="build/dev")
    options = parser.parse_args()
    cmd = os.path.join(options.build_dir, "bin", "lockmere-cmd")
    if not os.path.exists(cmd):
        cmd = os.path.join(options.build_dir, "src", "shell", "lockmere-cmd")
    with tempfile.TemporaryDirectory(prefix="lockmere-hostile-memory-") as work:
        baseline = None
        print("%-32s %12s %12s  %s" % ("archive", "verify KiB", "restore KiB", "outcome"))
        for name, archive in archives():
            plain = os.path.join(work, "archive.tar")
            container = os.path.join(work, "archive.lmsecure")
            with open(plain, "wb") as out:
                out.write(archive)
            if os.path.exists(container):
                os.remove(container)
            answer_passphrase.run(["age", "-p", "-o", container, plain], PASS, settle=0.2)
            os.remove(plain)
            verify, outcome, text = peak_kib(cmd, "verify_file",
                                             {"inputPath": container, "password": PASS})
            out_dir = os.path.join(work, "out")
            os.makedirs(out_dir, exist_ok=True)
            restore, _, _ = peak_kib(cmd, "decrypt_file", {"inputPath": container,
                                                           "password": PASS, "outputDir": out_dir})
            subprocess.run(["rm", "-rf", out_dir])
            if baseline is None:
                baseline = max(verify, restore)
            print("%-32s %12d %12d  %s %s" % (name, verify, restore, outcome, text))
        goal = baseline + (16 + HEADER_LIMIT_MIB) * 1024
        print("goal: every peak <= %d KiB (tiny container %d KiB + 16 MiB + %d MiB)" %
              (goal, baseline, HEADER_LIMIT_MIB))


if __name__ == "__main__":
    main()
