#!/usr/bin/env python3
"""Whole lockmere-cmd runs that are killed, cancelled or run out of disk part-way.

Each run works in a temporary folder with a temporary home. The runs stop at named points
through the pause that test builds carry (LOCKMERE_TEST_PAUSE_AT), so a signal lands at a
known moment: during key derivation, in the middle of the stream, and between the last write
and the rename. strace shows the order of the sync calls around the rename.
"""

import json
import os
import queue
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import unittest

CMD = os.environ["LOCKMERE_CMD"]
PASSWORD = "Tr0ub4dor&3-horse-staple"
BIG = 24 * 1024 * 1024
POINTS = ("key-derivation", "mid-stream", "before-rename")
RESTORED = re.compile(r"^big_restored_\d\d-[A-Z][a-z]{2}-\d{4}_\d\d-\d\d-\d\dhrs$")


def environment(home, pause_at=None):
    env = dict(os.environ)
    env["HOME"] = home
    env["XDG_DATA_HOME"] = os.path.join(home, ".local", "share")
    env.pop("LOCKMERE_TEST_PAUSE_AT", None)
    if pause_at:
        env["LOCKMERE_TEST_PAUSE_AT"] = pause_at
    return env


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as text:
        return text.read()


def user_log(home):
    path = os.path.join(home, ".local", "share", "app.lockmere.desktop", "lockmere.log")
    return read_text(path) if os.path.exists(path) else ""


def diagnostics_log(home):
    path = os.path.join(home, ".local", "share", "app.lockmere.desktop",
                        "lockmere-diagnostics.log")
    return read_text(path) if os.path.exists(path) else ""


class Run:
    """One lockmere-cmd process whose standard error is read line by line as it comes."""

    def __init__(self, command, args, home, pause_at=None, prefix=()):
        self.process = subprocess.Popen(
            [*prefix, CMD, command], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=environment(home, pause_at))
        self.process.stdin.write(json.dumps(args).encode())
        self.process.stdin.close()
        self.lines = queue.Queue()
        self.err = []
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read_errors(self):
        for raw in self.process.stderr:
            line = raw.decode(errors="replace")
            self.err.append(line)
            self.lines.put(line)
        self.lines.put(None)

    def wait_for_pause(self, point):
        while True:
            line = self.lines.get(timeout=60)
            if line is None:
                raise AssertionError(f"ended before pausing at {point}: {''.join(self.err)}")
            if line.strip() == f"lockmere-test-paused: {point}":
                return

    def finish(self):
        out = self.process.stdout.read().decode()
        code = self.process.wait(timeout=120)
        self.process.stdout.close()
        while self.lines.get(timeout=60) is not None:
            pass  # standard error read to its end
        self.process.stderr.close()
        return code, out


def run(command, args, home, prefix=()):
    started = Run(command, args, home, prefix=prefix)
    return started.finish()


class Fixture(unittest.TestCase):
    """A large input (random, so nothing about it is compressible or predictable), and a
    container of it made once for the restore cases."""

    @classmethod
    def setUpClass(cls):
        cls.shared = tempfile.mkdtemp(prefix="lockmere-faults-")
        cls.home = os.path.join(cls.shared, "home")
        os.makedirs(cls.home)
        source = os.path.join(cls.shared, "source")
        os.makedirs(os.path.join(source, "big"))
        with open(os.path.join(source, "big", "data.bin"), "wb") as out:
            out.write(os.urandom(BIG))
        cls.input_folder = os.path.join(source, "big")
        code, out = run("encrypt_file", {"inputPaths": [cls.input_folder], "password": PASSWORD,
                                         "outputPath": None}, cls.home)
        assert code == 0, out
        cls.container = json.loads(out)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.shared)

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="lockmere-run-")
        self.home = os.path.join(self.dir, "home")
        self.out = os.path.join(self.dir, "out")
        os.makedirs(self.home)
        os.makedirs(self.out)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def encrypt_args(self):
        return {"inputPaths": [self.input_folder], "password": PASSWORD,
                "outputPath": os.path.join(self.out, "big.lmsecure")}

    def decrypt_args(self):
        return {"inputPath": self.container, "password": PASSWORD, "outputDir": self.out}


class DurableBeforeReported(Fixture):
    """The data is synced before the rename names it complete, the folder after, and only
    then is success printed."""

    def traced_calls(self, command, args):
        trace = os.path.join(self.dir, "trace")
        prefix = ("strace", "-f", "-qq", "-s", "4096", "-o", trace, "-e",
                  "trace=fdatasync,fsync,syncfs,rename,renameat2,write,sync_file_range,fadvise64",
                  "-e", "signal=none")
        code, out = run(command, args, self.home, prefix=prefix)
        self.assertEqual(code, 0, out)
        calls = []
        for line in read_text(trace).splitlines():
            match = re.match(r"^\d+\s+(\w+)\((.*)", line)
            if not match:
                continue
            name, rest = match.groups()
            if name == "write" and not rest.startswith("1,"):
                continue  # only the printed result matters among the writes
            calls.append((name, rest))
        return json.loads(out), calls

    def index(self, calls, name, contains=""):
        for position, (call, rest) in enumerate(calls):
            if call == name and contains in rest:
                return position
        self.fail(f"no {name} call with {contains!r} in {calls}")

    def test_encrypt_syncs_the_file_then_renames_then_syncs_the_folder_then_reports(self):
        result, calls = self.traced_calls("encrypt_file", self.encrypt_args())
        self.assertEqual(result, os.path.join(self.out, "big.lmsecure"))
        data = self.index(calls, "fdatasync")
        moved = self.index(calls, "renameat2", ".lmsecure.partial")
        folder = self.index(calls[moved:], "fsync") + moved
        reported = self.index(calls[folder:], "write", "big.lmsecure") + folder
        self.assertLess(data, moved)
        self.assertLess(moved, folder)
        self.assertLess(folder, reported)

    def test_encrypt_pushes_the_container_to_disk_as_it_goes_and_still_syncs_it(self):
        # The input is three write-back steps long: the first steps are written back and
        # waited for, and their pages dropped, before the final sync, which stays.
        _, calls = self.traced_calls("encrypt_file", self.encrypt_args())
        data = self.index(calls, "fdatasync")
        started = self.index(calls, "sync_file_range", "SYNC_FILE_RANGE_WRITE)")
        waited = self.index(calls, "sync_file_range", "SYNC_FILE_RANGE_WAIT_AFTER")
        dropped = self.index(calls, "fadvise64", "POSIX_FADV_DONTNEED")
        self.assertLess(started, waited)
        self.assertLess(waited, dropped)
        self.assertLess(dropped, data)

    def test_restore_pushes_large_files_to_disk_as_it_goes_and_still_syncs(self):
        _, calls = self.traced_calls("decrypt_file", self.decrypt_args())
        data = self.index(calls, "syncfs")
        waited = self.index(calls, "sync_file_range", "SYNC_FILE_RANGE_WAIT_AFTER")
        self.assertLess(waited, data)
        # Restored files stay in the cache: the user may open them next.
        self.assertFalse([c for c in calls if c[0] == "fadvise64"])

    def test_restore_syncs_the_files_then_renames_then_syncs_the_folder_then_reports(self):
        result, calls = self.traced_calls("decrypt_file", self.decrypt_args())
        self.assertRegex(os.path.basename(result), RESTORED)
        data = self.index(calls, "syncfs")
        moved = self.index(calls, "renameat2", ".partial")
        folder = self.index(calls[moved:], "fsync") + moved
        reported = self.index(calls[folder:], "write", "_restored_") + folder
        self.assertLess(data, moved)
        self.assertLess(moved, folder)
        self.assertLess(folder, reported)


@unittest.skipUnless(shutil.which("strace"), "needs strace to see and fail the sync calls")
class FlushedAsItGoes(unittest.TestCase):
    """A large output is flushed to the disk while it is written, so the final flush has
    little left, and an early flush that fails fails the run: the final flush would not
    report that error again."""

    SIZE = 160 * 1024 * 1024  # two and a half flush steps

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="lockmere-flush-")
        cls.home = os.path.join(cls.dir, "home")
        os.makedirs(cls.home)
        cls.input_folder = os.path.join(cls.dir, "large")
        os.makedirs(cls.input_folder)
        with open(os.path.join(cls.input_folder, "data.bin"), "wb") as out:
            for _ in range(cls.SIZE // (16 * 1024 * 1024)):
                out.write(os.urandom(16 * 1024 * 1024))
        cls.container = os.path.join(cls.dir, "large.lmsecure")
        code, out = run("encrypt_file", {"inputPaths": [cls.input_folder], "password": PASSWORD,
                                         "outputPath": cls.container}, cls.home)
        assert code == 0, out

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="out-", dir=self.dir)

    def tearDown(self):
        shutil.rmtree(self.out)

    def cases(self):
        return (("encrypt_file", {"inputPaths": [self.input_folder], "password": PASSWORD,
                                  "outputPath": os.path.join(self.out, "again.lmsecure")},
                 "renameat2"),
                ("decrypt_file", {"inputPath": self.container, "password": PASSWORD,
                                  "outputDir": self.out}, "syncfs"))

    def test_flushes_happen_before_the_final_one(self):
        for command, args, final in self.cases():
            with self.subTest(command=command):
                trace = os.path.join(self.out, "trace")
                code, out = run(command, args, self.home, prefix=(
                    "strace", "-f", "-qq", "-o", trace, "-e",
                    "trace=fdatasync,syncfs,renameat2", "-e", "signal=none"))
                self.assertEqual(code, 0, out)
                calls = [re.match(r"^\d+\s+(\w+)\(", line).group(1)
                         for line in read_text(trace).splitlines()
                         if re.match(r"^\d+\s+\w+\(", line)]
                os.remove(trace)
                # Encrypting flushes the container once more itself before the rename;
                # the restore's closing flush is the file system's.
                early = calls[:calls.index(final)].count("fdatasync")
                self.assertGreaterEqual(early, 3 if command == "encrypt_file" else 2, calls)

    def test_a_failed_early_flush_fails_the_run_and_leaves_nothing(self):
        # strace counts each thread's calls apart: the second flush of a thread is always
        # an early one, since the final flush is the only one of its thread.
        for command, args, _ in self.cases():
            with self.subTest(command=command):
                code, out = run(command, args, self.home, prefix=(
                    "strace", "-f", "-qq", "-o", "/dev/null", "-e",
                    "inject=fdatasync:error=EIO:when=2"))
                self.assertEqual(code, 1, out)
                self.assertIn("Input/output error (os error 5)", json.loads(out))
                self.assertEqual(os.listdir(self.out), [])


class KilledRuns(Fixture):
    """SIGKILL leaves at most the partial output, never an incomplete final one."""

    def kill_at(self, command, args, point):
        started = Run(command, args, self.home, pause_at=point)
        started.wait_for_pause(point)
        started.process.send_signal(signal.SIGKILL)
        code, _ = started.finish()
        self.assertEqual(code, -signal.SIGKILL)
        return sorted(os.listdir(self.out))

    def test_encrypt_killed_leaves_no_final_file(self):
        for point in POINTS:
            with self.subTest(point=point):
                left = self.kill_at("encrypt_file", self.encrypt_args(), point)
                self.assertNotIn("big.lmsecure", left)
                self.assertTrue(set(left) <= {"big.lmsecure.partial"}, left)
                for name in left:
                    os.remove(os.path.join(self.out, name))

    def test_restore_killed_leaves_no_final_folder(self):
        for point in POINTS:
            with self.subTest(point=point):
                left = self.kill_at("decrypt_file", self.decrypt_args(), point)
                self.assertEqual([name for name in left if RESTORED.match(name)], [])
                self.assertTrue(all(name.endswith(".partial") for name in left), left)
                if point == "key-derivation":
                    self.assertEqual(left, [])  # nothing is created before the key is known
                for name in left:
                    shutil.rmtree(os.path.join(self.out, name))


    def test_a_later_run_names_what_a_killed_run_left_and_keeps_it(self):
        # The user may save a container under any name, not only "….lmsecure".
        other_name = dict(self.encrypt_args(), outputPath=os.path.join(self.out, "big.backup"))
        for command, args in (("encrypt_file", self.encrypt_args()),
                              ("encrypt_file", other_name),
                              ("decrypt_file", self.decrypt_args())):
            with self.subTest(command=command, output=args.get("outputPath")):
                left = self.kill_at(command, args, "before-rename")
                self.assertEqual(len(left), 1, left)
                code, out = run(command, args, self.home)
                self.assertEqual(code, 0, out)
                self.assertIn(f"Left over from an interrupted earlier run in {self.out}: "
                              f"{left[0]} (incomplete; remove when no longer needed)",
                              user_log(self.home))
                code, names = run("find_partial_leftovers", {"path": json.loads(out)}, self.home)
                self.assertEqual((code, json.loads(names)), (0, left))
                self.assertIn(left[0], os.listdir(self.out))
                shutil.rmtree(self.out)
                os.makedirs(self.out)


class CancelledRuns(Fixture):
    """SIGINT or SIGTERM cancels: the cancel sentence as the failure, exit status 1, nothing
    left behind, one user-log line and no diagnostics failure entry."""

    def cancel_at(self, command, args, point, sent):
        started = Run(command, args, self.home, pause_at=point)
        started.wait_for_pause(point)
        started.process.send_signal(sent)
        code, out = started.finish()
        self.assertEqual(code, 1, out)
        return json.loads(out)

    def check_cancelled(self, command, args, sentence, logged, points=POINTS):
        for point in points:
            for sent in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(point=point, signal=sent.name):
                    self.assertEqual(self.cancel_at(command, args, point, sent), sentence)
                    self.assertEqual(os.listdir(self.out), [])
        log = user_log(self.home)
        self.assertEqual(log.count(logged), len(points) * 2, log)
        self.assertNotIn("FAILED", diagnostics_log(self.home))

    def test_encrypt_cancelled_at_each_point(self):
        self.check_cancelled("encrypt_file", self.encrypt_args(), "Encryption cancelled.",
                             "Encryption of 1 item(s) cancelled after ")

    def test_restore_cancelled_at_each_point(self):
        self.check_cancelled("decrypt_file", self.decrypt_args(), "Decryption cancelled.",
                             f"Decryption of {self.container} cancelled after ")

    def test_verify_cancelled_at_each_point(self):
        # A verify writes nothing, so it has no rename to stop before.
        self.check_cancelled("verify_file", {"inputPath": self.container, "password": PASSWORD},
                             "Verification cancelled.",
                             f"Verification of {self.container} cancelled after ",
                             points=[point for point in POINTS if point != "before-rename"])

    def test_cancel_lines_quote_a_controlled_name_on_one_line(self):
        # A name with a line feed and a terminal escape must not forge a log line.
        named = os.path.join(self.dir, "big\n\x1b[2J.lmsecure")
        os.link(self.container, named)
        shown = os.path.join(self.dir, "big\\n\\x1b[2J.lmsecure")
        for command, args, logged in (
                ("decrypt_file", {"inputPath": named, "password": PASSWORD, "outputDir": self.out},
                 f"Decryption of {shown} cancelled after "),
                ("verify_file", {"inputPath": named, "password": PASSWORD},
                 f"Verification of {shown} cancelled after ")):
            with self.subTest(command=command):
                self.cancel_at(command, args, "key-derivation", signal.SIGINT)
                log = user_log(self.home)
                self.assertIn(logged, log)
                self.assertNotIn("\x1b", log)
                self.assertNotIn(named, log)


@unittest.skipUnless(shutil.which("strace"), "needs strace to make a sync call fail")
@unittest.skipUnless(os.geteuid() == 0 and shutil.which("mount"),
                     "pinning a partial folder with a mount point needs root")
class CleanupReported(Fixture):
    """What a failed or cancelled run leaves is said as it is. The encrypt's partial file,
    or a folder inside the restore's partial folder, is made a mount point while the run is
    paused, which no removal gets past (the run is as root, so permissions cannot hold it);
    a sync call fails through strace's fault injection, since no disk here fails on its
    own."""

    def tearDown(self):
        for name in os.listdir(self.out):
            for pinned in (os.path.join(self.out, name, "big"), os.path.join(self.out, name)):
                subprocess.run(["umount", pinned], check=False, capture_output=True)
        super().tearDown()

    def pin_partial_file(self):
        """Bind-mounts a file over the encrypt's partial file; returns the partial file."""
        [partial] = [name for name in os.listdir(self.out) if name.endswith(".partial")]
        partial = os.path.join(self.out, partial)
        cover = os.path.join(self.dir, "cover")
        open(cover, "wb").close()
        subprocess.run(["mount", "--bind", cover, partial], check=True)
        return partial

    def test_encrypt_names_the_partial_file_it_could_not_delete(self):
        busy = "Device or resource busy (os error 16)"
        with self.subTest("cancelled before the rename"):
            started = Run("encrypt_file", self.encrypt_args(), self.home,
                          pause_at="before-rename")
            started.wait_for_pause("before-rename")
            partial = self.pin_partial_file()
            started.process.send_signal(signal.SIGINT)
            code, out = started.finish()
            self.assertEqual(code, 1, out)
            self.assertEqual(json.loads(out), "Encryption cancelled. The unfinished encrypted "
                             f"file could not be deleted: {partial}; {busy}")
            log = user_log(self.home)
            self.assertIn("Encryption of 1 item(s) cancelled after ", log)
            self.assertIn(f"; the unfinished encrypted file could not be deleted: {partial}; "
                          f"{busy}", log)
            self.assertNotIn("nothing was saved", log)
            self.assertEqual(os.listdir(self.out), [os.path.basename(partial)])
            subprocess.run(["umount", partial], check=True)
            os.unlink(partial)

        with self.subTest("a failed sync"):
            started = Run("encrypt_file", self.encrypt_args(), self.home, pause_at="mid-stream",
                          prefix=("strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                  "inject=fdatasync:error=EIO"))
            started.wait_for_pause("mid-stream")
            partial = self.pin_partial_file()
            code, out = started.finish()
            self.assertEqual(code, 1, out)
            self.assertEqual(json.loads(out), "Could not finish encryption: Input/output error "
                             "(os error 5) The unfinished encrypted file could not be deleted: "
                             f"{partial}; {busy}")
            self.assertEqual(os.listdir(self.out), [os.path.basename(partial)])

    def pin_partial(self):
        """Mounts a tmpfs over the restore's "big" folder; returns the partial folder."""
        for _ in range(100):
            partials = [name for name in os.listdir(self.out) if name.endswith(".partial")]
            if partials and os.path.isdir(os.path.join(self.out, partials[0], "big")):
                partial = os.path.join(self.out, partials[0])
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "tmpfs",
                                os.path.join(partial, "big")], check=True)
                return partial
            threading.Event().wait(0.01)
        self.fail(f"no partial folder with big/ in {os.listdir(self.out)}")

    def test_cancel_before_the_rename_names_the_folder_it_could_not_remove(self):
        started = Run("decrypt_file", self.decrypt_args(), self.home, pause_at="before-rename")
        started.wait_for_pause("before-rename")
        partial = self.pin_partial()
        started.process.send_signal(signal.SIGINT)
        code, out = started.finish()
        self.assertEqual(code, 1, out)
        shown = json.loads(out)
        self.assertTrue(shown.startswith(
            "Decryption cancelled. The unfinished restore folder could not be deleted "
            f"completely: {partial}; big: "), shown)
        log = user_log(self.home)
        self.assertIn(f"Decryption of {self.container} cancelled after ", log)
        self.assertIn(f"; the unfinished restore folder could not be deleted completely: "
                      f"{partial}; big: ", log)
        self.assertNotIn("nothing was restored", log)
        self.assertEqual(os.listdir(self.out), [os.path.basename(partial)])

    def test_a_failed_sync_removes_the_partial_folder_or_names_it(self):
        failing_sync = ("strace", "-f", "-qq", "-o", "/dev/null", "-e",
                        "inject=syncfs:error=EIO")
        code, out = run("decrypt_file", self.decrypt_args(), self.home, prefix=failing_sync)
        self.assertEqual(code, 1, out)
        self.assertEqual(json.loads(out),
                         "stage: finalizing restored folder; Input/output error (os error 5)")
        self.assertEqual(os.listdir(self.out), [])

        started = Run("decrypt_file", self.decrypt_args(), self.home, pause_at="mid-stream",
                      prefix=failing_sync)
        started.wait_for_pause("mid-stream")
        partial = self.pin_partial()
        code, out = started.finish()
        self.assertEqual(code, 1, out)
        self.assertTrue(json.loads(out).startswith(
            "stage: finalizing restored folder; Input/output error (os error 5) The unfinished "
            f"restore folder could not be deleted completely: {partial}; big: "), out)
        self.assertEqual(os.listdir(self.out), [os.path.basename(partial)])

    def test_a_failed_folder_sync_after_the_rename_says_the_folder_is_in_place(self):
        # The restore syncs its whole file system with syncfs and the folder that holds the
        # renamed folder with fsync, its only fsync.
        code, out = run("decrypt_file", self.decrypt_args(), self.home,
                        prefix=("strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                "inject=fsync:error=EIO"))
        self.assertEqual(code, 1, out)
        [final] = os.listdir(self.out)
        self.assertRegex(final, RESTORED)
        final = os.path.join(self.out, final)
        self.assertEqual(json.loads(out),
                         f"The restored folder is in place as {final}, but its rename could not "
                         "be confirmed on disk: Input/output error (os error 5)")
        self.assertEqual(os.path.getsize(os.path.join(final, "big", "data.bin")), BIG)


@unittest.skipUnless(os.geteuid() == 0 and shutil.which("mount"),
                     "mounting a small file system needs root")
class FullDisk(Fixture):
    """A file system too small for the output: the disk-full text, nothing left behind, and a
    file the user chose to replace is untouched."""

    def setUp(self):
        super().setUp()
        self.small = os.path.join(self.dir, "small")
        os.makedirs(self.small)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", self.small],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stderr)

    def tearDown(self):
        subprocess.run(["umount", self.small], check=False)
        super().tearDown()

    def test_encrypt_onto_a_full_disk_keeps_the_chosen_file(self):
        chosen = os.path.join(self.small, "chosen.lmsecure")
        with open(chosen, "w") as out:
            out.write("the user's earlier file")
        args = {"inputPaths": [self.input_folder], "password": PASSWORD, "outputPath": chosen}
        code, out = run("encrypt_file", args, self.home)
        self.assertEqual(code, 1, out)
        self.assertIn("No space left on device", json.loads(out))
        self.assertEqual(os.listdir(self.small), ["chosen.lmsecure"])
        self.assertEqual(read_text(chosen), "the user's earlier file")

    def test_restore_onto_a_full_disk_leaves_nothing(self):
        args = {"inputPath": self.container, "password": PASSWORD, "outputDir": self.small}
        code, out = run("decrypt_file", args, self.home)
        self.assertEqual(code, 1, out)
        self.assertIn("No space left on device", json.loads(out))
        self.assertEqual(os.listdir(self.small), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
