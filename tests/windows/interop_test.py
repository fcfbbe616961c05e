"""Containers cross between the Windows build (lockmere-cmd.exe under Wine), the Linux build
and the stock age command, both ways: each opens what the others wrote.

Run by ctest of the Windows build with the paths of lockmere-cmd.exe, the Wine runner and
the Linux lockmere-cmd (which the test command builds first); without the Linux build its
cases are skipped."""

import json
import os
import pty
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest

WINDOWS_CMD = os.environ["LOCKMERE_WINDOWS_CMD"]
WINE_RUN = os.environ["LOCKMERE_WINE_RUN"]
LINUX_CMD = os.environ.get("LOCKMERE_LINUX_CMD", "")
PASSWORD = "Tide-Lantern-Orchard-58"


def windows_path(path):
    """The same file as a Windows program under Wine names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_windows(command, args, home):
    env = dict(os.environ, APPDATA=windows_path(os.path.join(home, "AppData", "Roaming")))
    done = subprocess.run([WINE_RUN, WINDOWS_CMD, command], input=json.dumps(args).encode(),
                          capture_output=True, env=env, timeout=600)
    return done.returncode, done.stdout.decode()


def run_linux(command, args, home):
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "share"))
    done = subprocess.run([LINUX_CMD, command], input=json.dumps(args).encode(),
                          capture_output=True, env=env, timeout=600)
    return done.returncode, done.stdout.decode()


def age_with_passphrase(arguments):
    """Runs age, answering its passphrase prompts on the terminal it reads them from."""
    pid, terminal = pty.fork()
    if pid == 0:
        os.execvp("age", ["age", *arguments])
    output = b""
    answered = 0
    while True:
        try:
            chunk = os.read(terminal, 4096)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
        prompts = output.count(b"passphrase")
        while answered < prompts:
            os.write(terminal, PASSWORD.encode() + b"\n")
            answered += 1
    _, status = os.waitpid(pid, 0)
    os.close(terminal)
    return os.waitstatus_to_exitcode(status), output.decode(errors="replace")


class Interop(unittest.TestCase):
    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="lockmere-interop-")
        self.home = os.path.join(self.temp, "home")
        self.work = os.path.join(self.temp, "work")
        os.makedirs(self.home)
        os.makedirs(self.work)
        self.input = os.path.join(self.work, "notes.txt")
        with open(self.input, "w") as out:
            out.write("meeting at noon\n")

    def tearDown(self):
        shutil.rmtree(self.temp, ignore_errors=True)

    def encrypt_windows(self):
        container = os.path.join(self.work, "from-windows.lmsecure")
        code, out = run_windows("encrypt_file", {"inputPaths": [windows_path(self.input)],
                                                 "password": PASSWORD,
                                                 "outputPath": windows_path(container)},
                                self.home)
        self.assertEqual(code, 0, out)
        return container

    def decrypt_windows(self, container):
        code, out = run_windows("decrypt_file", {"inputPath": windows_path(container),
                                                 "password": PASSWORD,
                                                 "outputDir": windows_path(self.work)},
                                self.home)
        self.assertEqual(code, 0, out)
        restored = json.loads(out)
        self.assertTrue(restored.startswith("Z:"), restored)
        return restored[2:].replace("\\", "/")

    def check_restored(self, folder):
        with open(os.path.join(folder, "notes.txt")) as restored:
            self.assertEqual(restored.read(), "meeting at noon\n")

    def test_age_opens_what_windows_wrote_and_windows_opens_what_age_wrote(self):
        container = self.encrypt_windows()
        archive = os.path.join(self.work, "from-windows.tar")
        code, out = age_with_passphrase(["-d", "-o", archive, container])
        self.assertEqual(code, 0, out)
        with tarfile.open(archive) as opened:
            self.assertEqual(opened.getnames(), ["notes.txt"])
            self.assertEqual(opened.extractfile("notes.txt").read(), b"meeting at noon\n")

        plain = os.path.join(self.work, "for-windows.tar")
        with tarfile.open(plain, "w", format=tarfile.PAX_FORMAT) as made:
            made.add(self.input, arcname="notes.txt")
        sealed = os.path.join(self.work, "from-age.age")
        code, out = age_with_passphrase(["-p", "-o", sealed, plain])
        self.assertEqual(code, 0, out)
        self.check_restored(self.decrypt_windows(sealed))

    @unittest.skipUnless(os.access(LINUX_CMD, os.X_OK), "the Linux build is not there")
    def test_each_build_opens_what_the_other_wrote(self):
        container = self.encrypt_windows()
        linux_out = os.path.join(self.work, "linux")
        os.makedirs(linux_out)
        code, out = run_linux("decrypt_file", {"inputPath": container, "password": PASSWORD,
                                               "outputDir": linux_out}, self.home)
        self.assertEqual(code, 0, out)
        self.check_restored(json.loads(out))

        from_linux = os.path.join(self.work, "from-linux.lmsecure")
        code, out = run_linux("encrypt_file", {"inputPaths": [self.input], "password": PASSWORD,
                                               "outputPath": from_linux}, self.home)
        self.assertEqual(code, 0, out)
        self.check_restored(self.decrypt_windows(from_linux))


if __name__ == "__main__":
    unittest.main(verbosity=2)
