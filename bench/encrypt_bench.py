#!/usr/bin/env python3
"""Encryption benchmark: lockmere-cmd encrypt_file against `tar -cf - ... | age -p`.

Runs both tools side by side on the same inputs, alternating, several rounds, and prints
medians and ratios. Payload time is each run's wall time minus the same tool's median time
for a one-byte input (the fixed cost: start-up and key derivation). Peak memory comes from
/usr/bin/time -v. A raw single-thread ChaCha20-Poly1305 loop over the same bytes is the
ceiling. See bench/README.md.
"""

import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import answer_passphrase

PASSWORD = "bench-Passw0rd-!correct-horse"
GIB = 1024 ** 3


def log(text):
    print(text, file=sys.stderr, flush=True)


def read_through(path):
    """Reads a file or tree once so the timed run finds it in the page cache."""
    paths = [path]
    if os.path.isdir(path):
        paths = [os.path.join(d, f) for d, _, files in os.walk(path) for f in files]
    for p in paths:
        with open(p, "rb", buffering=0) as f:
            while f.read(1 << 22):
                pass


def make_random_file(path, size):
    # A ChaCha20 keystream is random enough for a cipher benchmark and far faster to make
    # than /dev/urandom.
    with open(path, "wb") as out:
        proc = subprocess.Popen(
            ["openssl", "enc", "-chacha20", "-nosalt", "-K", "11" * 32, "-iv", "22" * 16,
             "-in", "/dev/zero"], stdout=subprocess.PIPE)
        left = size
        while left:
            block = proc.stdout.read(min(left, 1 << 22))
            out.write(block)
            left -= len(block)
        proc.kill()
        proc.wait()


def make_small_files(root, count, folders):
    rng = random.Random(7)
    for folder in range(folders):
        os.makedirs(os.path.join(root, "f%02d" % folder), exist_ok=True)
    for i in range(count):
        size = rng.randint(1024, 16 * 1024)
        with open(os.path.join(root, "f%02d" % (i % folders), "file%06d.bin" % i), "wb") as f:
            f.write(os.urandom(size))


def usage(time_output):
    """(CPU seconds, peak resident KiB) from /usr/bin/time -v output."""
    def number(label):
        match = re.search(label + r": ([0-9.]+)", time_output)
        return float(match.group(1)) if match else 0.0
    cpu = number(r"User time \(seconds\)") + number(r"System time \(seconds\)")
    return cpu, int(number(r"Maximum resident set size \(kbytes\)"))


def run_lockmere(cmd, input_path, out_path, home):
    args = json.dumps({"inputPaths": [input_path], "password": PASSWORD, "outputPath": out_path})
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"))
    with tempfile.NamedTemporaryFile("r") as timing:
        start = time.monotonic()
        proc = subprocess.run(["/usr/bin/time", "-v", "-o", timing.name, cmd, "encrypt_file"],
                              input=args.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, env=env)
        elapsed = time.monotonic() - start
        if proc.returncode != 0:
            raise RuntimeError("lockmere-cmd failed: " + proc.stdout.decode())
        return ((elapsed,) + usage(open(timing.name).read()) +
                (data_phase(proc.stderr), work_factor(out_path)))


def work_factor(container):
    """log2 N of the container's scrypt stanza. lockmere calibrates it on every run, and near
    a boundary runs of one machine pick neighbouring values, whose scrypt times differ by 2x:
    each run's fixed cost is therefore taken from 1-byte runs with the same factor."""
    with open(container, "rb") as f:
        stanza = f.read(200).split(b"\n")[1].split()
    return int(stanza[-1])


def data_phase(event_lines):
    """Seconds from the first to the last progress event: the archive and its encryption,
    after the key derivation and without the three walks that come before it."""
    elapsed = 0.0
    for line in event_lines.decode(errors="replace").splitlines():
        try:
            event = json.loads(line)
        except ValueError:
            continue
        if event.get("event") == "operation-progress":
            elapsed = event["payload"]["elapsed_seconds"]
    return elapsed


def run_tar_age(input_path, out_path):
    """tar -cf - | age -p, with age's passphrase prompts answered through a pty. CPU time
    is that of tar and age together; peak memory is the larger of the two."""
    parent, name = os.path.split(input_path.rstrip("/"))
    with tempfile.NamedTemporaryFile("r") as timing:
        pipeline = "tar -cf - -C '%s' '%s' | age -p -o '%s'" % (parent, name, out_path)
        start = time.monotonic()
        try:
            answer_passphrase.run(["/usr/bin/time", "-v", "-o", timing.name, "sh", "-c", pipeline],
                                  PASSWORD)
        except RuntimeError as failure:
            raise RuntimeError("tar | age failed: " + str(failure))
        elapsed = time.monotonic() - start
        return (elapsed,) + usage(open(timing.name).read())


def run_tar_age_key(input_path, out_path, recipient):
    """tar -cf - | age -r KEY: the same archive and payload encryption as `age -p`, with no
    key derivation at all, so its time is age's payload time without any subtraction."""
    parent, name = os.path.split(input_path.rstrip("/"))
    with tempfile.NamedTemporaryFile("r") as timing:
        pipeline = "tar -cf - -C '%s' '%s' | age -r '%s' -o '%s'" % (parent, name, recipient,
                                                                     out_path)
        start = time.monotonic()
        subprocess.run(["/usr/bin/time", "-v", "-o", timing.name, "sh", "-c", pipeline],
                       check=True)
        return (time.monotonic() - start,) + usage(open(timing.name).read())


def make_recipient(work):
    key_file = os.path.join(work, "key.txt")
    subprocess.run(["age-keygen", "-o", key_file], check=True, stderr=subprocess.DEVNULL)
    for line in open(key_file):
        if line.startswith("# public key: "):
            return line.split(": ", 1)[1].strip()
    raise RuntimeError("age-keygen wrote no public key")


def run_ceiling(binary, input_path):
    """(loop seconds, CPU seconds) of the raw cipher loop."""
    with tempfile.NamedTemporaryFile("r") as timing:
        out = subprocess.run(["/usr/bin/time", "-v", "-o", timing.name, binary, input_path],
                             check=True, stdout=subprocess.PIPE).stdout
        return float(out.split()[0]), usage(open(timing.name).read())[0]


def ceiling_binary(build_dir, work):
    built = os.path.join(build_dir, "bin", "chacha_ceiling")
    if os.path.exists(built):
        return built
    here = os.path.dirname(os.path.abspath(__file__))
    target = os.path.join(work, "chacha_ceiling")
    subprocess.run(["c++", "-O2", "-std=c++20", os.path.join(here, "chacha_ceiling.cpp"),
                    "-lcrypto", "-o", target], check=True)
    return target


class FixedCosts:
    """Each tool's median total for the 1-byte input: start-up plus key derivation. For
    lockmere, one median per scrypt work factor; a factor not yet seen gets more 1-byte runs."""

    def __init__(self, one_byte, lockmere, out_dir, home):
        self.one_byte, self.lockmere, self.out_dir, self.home = one_byte, lockmere, out_dir, home
        self.lockmere_runs = {}  # log2 N -> [(wall, cpu)]
        self.age = {}

    def add_lockmere(self, n, wall, cpu):
        self.lockmere_runs.setdefault(n, []).append((wall, cpu))

    def lockmere_cost(self, n, kind):
        for _ in range(8):
            if n in self.lockmere_runs:
                break
            out_path = os.path.join(self.out_dir, "out-extra")
            wall, cpu, _, _, seen = run_lockmere(self.lockmere, self.one_byte, out_path, self.home)
            os.unlink(out_path)
            log("  1 byte extra lockmere run: %.3f s wall at log2 N %d" % (wall, seen))
            self.add_lockmere(seen, wall, cpu)
        runs = self.lockmere_runs.get(n) or [r for rs in self.lockmere_runs.values() for r in rs]
        return statistics.median(r[0 if kind == "wall" else 1] for r in runs)


def bench_case(label, input_path, args, lockmere, out_dir, home, fixed, recipient,
               ceiling=None):
    results = {"lockmere": [], "age": [], "lockmere_cpu": [], "age_cpu": [], "lockmere_rss": [],
               "age_rss": [], "ceiling": [], "ceiling_cpu": [], "lockmere_data": [],
               "lockmere_n": [], "age_key": [], "age_key_cpu": [], "age_key_rss": []}
    for round_number in range(args.runs):
        order = ["lockmere", "age", "age_key"]
        if round_number % 2:
            order.reverse()
        for tool in order:
            out_path = os.path.join(out_dir, "out-%s" % tool)
            read_through(input_path)
            if tool == "lockmere":
                seconds, cpu, rss, data, n = run_lockmere(lockmere, input_path, out_path, home)
                results["lockmere_data"].append(data)
                results["lockmere_n"].append(n)
            elif tool == "age":
                seconds, cpu, rss = run_tar_age(input_path, out_path)
            else:
                seconds, cpu, rss = run_tar_age_key(input_path, out_path, recipient)
            os.unlink(out_path)
            results[tool].append(seconds)
            results[tool + "_cpu"].append(cpu)
            results[tool + "_rss"].append(rss)
            log("  %s round %d %s: %.3f s wall, %.3f s CPU, peak %.1f MiB%s" % (
                label, round_number + 1, tool, seconds, cpu, rss / 1024,
                ", log2 N %d" % results["lockmere_n"][-1] if tool == "lockmere" else ""))
        if ceiling:
            read_through(input_path)
            loop_seconds, loop_cpu = run_ceiling(ceiling, input_path)
            results["ceiling"].append(loop_seconds)
            results["ceiling_cpu"].append(loop_cpu)
    summary = {"label": label, "results": results}
    for tool in ("lockmere", "age"):
        for kind, key in (("wall", tool), ("cpu", tool + "_cpu")):
            summary[(tool, kind, "total")] = statistics.median(results[key])
            if fixed is None:
                continue
            if tool == "lockmere":
                payloads = [total - fixed.lockmere_cost(n, kind)
                            for total, n in zip(results[key], results["lockmere_n"])]
            else:
                payloads = [total - fixed.age[kind] for total in results[key]]
            summary[(tool, kind, "payload")] = max(statistics.median(payloads), 1e-9)
        summary[(tool, "peak_mib")] = max(results[tool + "_rss"]) / 1024
    summary[("lockmere", "data")] = statistics.median(results["lockmere_data"])
    summary[("age_key", "wall")] = statistics.median(results["age_key"])
    if ceiling:
        summary[("ceiling", "wall")] = statistics.median(results["ceiling"])
        summary[("ceiling", "cpu")] = statistics.median(results["ceiling_cpu"])
    return summary


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", default=os.path.join(here, "..", "build", "dev"))
    parser.add_argument("--work-dir", default=None,
                        help="where inputs are made (default: a new folder under /var/tmp)")
    parser.add_argument("--out-dir", default="/dev/shm",
                        help="where outputs are written and deleted (default /dev/shm)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--skip-4g", action="store_true", help="leave out the 4 GiB file")
    parser.add_argument("--skip-large", action="store_true",
                        help="leave out the 1 GiB and 4 GiB files (small files only)")
    parser.add_argument("--files", type=int, default=20000,
                        help="how many small files of 1-16 KiB (default 20000)")
    parser.add_argument("--folders", type=int, default=20,
                        help="how many folders they are spread over (default 20)")
    args = parser.parse_args()

    lockmere = os.path.join(args.build_dir, "bin", "lockmere-cmd")
    if not os.path.exists(lockmere):
        sys.exit("no lockmere-cmd at %s: build first or pass --build-dir" % lockmere)
    for tool in ("tar", "age", "openssl", "/usr/bin/time"):
        if not shutil.which(tool):
            sys.exit("missing %s" % tool)

    work = tempfile.mkdtemp(prefix="lockmere-bench-", dir=args.work_dir or "/var/tmp")
    out_dir = tempfile.mkdtemp(prefix="lockmere-bench-out-", dir=args.out_dir)
    home = os.path.join(work, "home")
    os.makedirs(home)
    try:
        ceiling = ceiling_binary(args.build_dir, work)
        log("making inputs in %s" % work)
        one_byte = os.path.join(work, "one.bin")
        with open(one_byte, "wb") as f:
            f.write(b"x")
        big1 = os.path.join(work, "random-1g.bin")
        if not args.skip_large:
            make_random_file(big1, GIB)
        big4 = os.path.join(work, "random-4g.bin")
        if not args.skip_4g and not args.skip_large:
            make_random_file(big4, 4 * GIB)
        small = os.path.join(work, "small-files")
        make_small_files(small, args.files, args.folders)

        recipient = make_recipient(work)
        fixed_case = bench_case("1 byte", one_byte, args, lockmere, out_dir, home, None,
                                recipient)
        fixed = FixedCosts(one_byte, lockmere, out_dir, home)
        one_byte_runs = fixed_case["results"]
        for wall, cpu, n in zip(one_byte_runs["lockmere"], one_byte_runs["lockmere_cpu"],
                                one_byte_runs["lockmere_n"]):
            fixed.add_lockmere(n, wall, cpu)
        fixed.age = {kind: fixed_case[("age", kind, "total")] for kind in ("wall", "cpu")}
        cases = []
        if not args.skip_large:
            cases.append(bench_case("1 GiB", big1, args, lockmere, out_dir, home, fixed,
                                    recipient, ceiling))
        if not args.skip_4g and not args.skip_large:
            cases.append(bench_case("4 GiB", big4, args, lockmere, out_dir, home, fixed,
                                    recipient, ceiling))
        small_case = bench_case("%d small files" % args.files, small, args, lockmere, out_dir,
                                home, fixed, recipient)
        small_case["entries"] = args.files + args.folders + 1
        cases.append(small_case)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(out_dir, ignore_errors=True)

    print("medians of %d alternating runs (lm = lockmere-cmd encrypt_file, age = tar | age -p)"
          % args.runs)
    print("fixed cost (1-byte input, medians):")
    for n in sorted(fixed.lockmere_runs):
        print("  lm at log2 N %d: %.3f s wall / %.3f s CPU (%d runs)" % (
            n, fixed.lockmere_cost(n, "wall"), fixed.lockmere_cost(n, "cpu"),
            len(fixed.lockmere_runs[n])))
    print("  age (log2 N 18): %.3f s wall / %.3f s CPU" % (fixed.age["wall"], fixed.age["cpu"]))
    print("  peak lm %.1f MiB, age %.1f MiB" % (fixed_case[("lockmere", "peak_mib")],
                                               fixed_case[("age", "peak_mib")]))
    print("payload = median over runs of (total - the same tool's 1-byte total at the run's work"
          " factor); ratios > 1 favour lockmere")
    for kind in ("wall", "cpu"):
        print()
        print("[%s time]" % kind)
        print("%-18s %9s %9s %9s %9s %8s %9s %9s" % (
            "input", "lm total", "age total", "lm pay", "age pay", "age/lm", "ceiling",
            "ceil/lm"))
        for case in cases:
            lm_pay = case[("lockmere", kind, "payload")]
            age_pay = case[("age", kind, "payload")]
            has_ceiling = ("ceiling", kind) in case
            print("%-18s %9.3f %9.3f %9.3f %9.3f %8.2f %9s %9s" % (
                case["label"], case[("lockmere", kind, "total")], case[("age", kind, "total")],
                lm_pay, age_pay, age_pay / lm_pay,
                "%.3f" % case[("ceiling", kind)] if has_ceiling else "-",
                "%.2f" % (case[("ceiling", kind)] / lm_pay) if has_ceiling else "-"))
    print()
    print("[payload measured directly, no subtraction]")
    print("lm: its data phase, first to last progress event (archive and encryption; the size")
    print("walks before it run beside the key derivation). age: tar | age -r KEY, the same")
    print("payload with no key derivation, minus its own 1-byte time (start-up only).")
    age_key_fixed = fixed_case[("age_key", "wall")]
    print("%-18s %9s %9s %8s %9s %9s" % ("input", "lm data", "age -r", "age/lm", "ceiling",
                                         "ceil/lm"))
    for case in cases:
        lm_data = case[("lockmere", "data")]
        age_key = max(case[("age_key", "wall")] - age_key_fixed, 1e-9)
        has_ceiling = ("ceiling", "wall") in case
        print("%-18s %9.3f %9.3f %8.2f %9s %9s" % (
            case["label"], lm_data, age_key, age_key / lm_data,
            "%.3f" % case[("ceiling", "wall")] if has_ceiling else "-",
            "%.2f" % (case[("ceiling", "wall")] / lm_data) if has_ceiling else "-"))
    print()
    print("%-18s %12s %12s %22s" % ("peak memory", "lm MiB", "age MiB",
                                      "lm goal (scrypt + 16 + 100 B/entry)"))
    for case in cases:
        runs = case["results"]
        peak_kib, n = max(zip(runs["lockmere_rss"], runs["lockmere_n"]))
        goal = 128 * 8 * 2 ** n / 2 ** 20 + 16 + case.get("entries", 1) * 100 / 2 ** 20
        print("%-18s %12.1f %12.1f %15.1f (N=2^%d)" % (
            case["label"], peak_kib / 1024, case[("age", "peak_mib")], goal, n))


if __name__ == "__main__":
    main()
