"""The Windows installer under Wine: a silent install puts the program, the loader, the
uninstaller, the Start menu shortcut, the uninstall entry and the .lmsecure file type in
place for the user; the file type's open command hands a path to the running Lockmere; a
silent uninstall takes all of it away again and leaves the user's logs; an install over an
earlier build replaces the program and keeps the user's data; a running Lockmere stops a
silent install or uninstall.

Installing changes the Wine user's registry and folders, so these tests use a Wine prefix of
their own with its own Wine server, never the one the other Windows tests share. Run by ctest
of the Windows build with the environment its CMakeLists.txt sets."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

SETUP = os.environ["LOCKMERE_SETUP"]
SETUP_COMMAND = os.environ["LOCKMERE_SETUP_COMMAND"]
FIRST_INSTANCE = os.environ["LOCKMERE_FIRST_INSTANCE"]
WINE_RUN = os.environ["LOCKMERE_WINE_RUN"]
PREFIX = os.environ.get("LOCKMERE_INSTALLER_WINEPREFIX") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"),
    "lockmere", "wineprefix-installer")

WINE = os.environ.get("LOCKMERE_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")

UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lockmere"
EXTENSION_KEY = r"HKCU\Software\Classes\.lmsecure"
PROGID_KEY = r"HKCU\Software\Classes\Lockmere.lmsecure"
APP_ID = "app.lockmere.desktop"
# What a silent run that finds Lockmere running ends with.
EXIT_RUNNING = 3
# A file name as users write them: spaces, accents, another script.
FILE_NAME = "Grüße an Zoë – 日本語 файл.lmsecure"


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", LC_ALL="C.UTF-8",
               # No Mono or Gecko installers, and no menu entries or file types of the
               # installed program on the Linux desktop running the tests.
               WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env


def wine(*args, timeout=300):
    return subprocess.run([WINE, *args], env=wine_env(), capture_output=True, timeout=timeout,
                          stdin=subprocess.DEVNULL)


def unix_path(windows_path):
    done = wine("winepath.exe", "-u", windows_path)
    return done.stdout.decode().strip()


def windows_path(path):
    """The same file as a Windows program under Wine names it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def reg_values(key):
    """The values of one registry key as {name: (type, data)}, or None without the key."""
    done = wine("reg.exe", "query", key)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode(errors="replace").splitlines():
        if not line.startswith("    "):
            continue
        parts = line.strip().split("    ", 2)
        name, kind = parts[0], parts[1]
        values[name] = (kind, parts[2] if len(parts) > 2 else "")
    return values


def split_command_line(line):
    """Splits a command line as Windows programs do (quotes group, no escapes needed here)."""
    words, word, quoted, started = [], "", False, False
    for char in line:
        if char == '"':
            quoted = not quoted
            started = True
        elif char == " " and not quoted:
            if started:
                words.append(word)
            word, started = "", False
        else:
            word += char
            started = True
    if started:
        words.append(word)
    return words


def nsis_copies_running():
    """Processes of this prefix that run an uninstaller's temporary copy (~nsuN.tmp)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read().decode(errors="replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
        except OSError:
            continue
        if "~nsu" in command and f"WINEPREFIX={PREFIX}".encode() in environment:
            found.append(pid)
    return found


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ, LOCKMERE_WINEPREFIX=PREFIX)
        subprocess.run(["bash", WINE_RUN, "--start"], env=env, check=True, timeout=600)
        cls.local = unix_path(wine("cmd.exe", "/c", "echo %LOCALAPPDATA%").stdout.decode().strip())
        cls.roaming = unix_path(wine("cmd.exe", "/c", "echo %APPDATA%").stdout.decode().strip())
        cls.install_dir = os.path.join(cls.local, "Programs", "Lockmere")
        cls.shortcut = os.path.join(cls.roaming, "Microsoft", "Windows", "Start Menu",
                                    "Programs", "Lockmere.lnk")
        cls.user_data = os.path.join(cls.roaming, APP_ID)
        cls.web_view_data = os.path.join(cls.local, APP_ID)
        cls.windows_install_dir = wine("cmd.exe", "/c", "echo %LOCALAPPDATA%").stdout.decode().strip() \
            + "\\Programs\\Lockmere"

    @classmethod
    def tearDownClass(cls):
        env = dict(os.environ, LOCKMERE_WINEPREFIX=PREFIX)
        subprocess.run(["bash", WINE_RUN, "--stop"], env=env, timeout=120)

    def setUp(self):
        self.temp = tempfile.mkdtemp(prefix="lockmere-installer-")
        self.first_instance = None
        self.forget_earlier_runs()
        self.assert_nothing_installed()

    def tearDown(self):
        self.stop_first_instance()
        self.forget_earlier_runs()
        shutil.rmtree(self.temp, ignore_errors=True)

    def forget_earlier_runs(self):
        """An interrupted run may have left an install behind: the prefix starts clean."""
        for key in (UNINSTALL_KEY, EXTENSION_KEY, PROGID_KEY):
            wine("reg.exe", "delete", key, "/f")
        shutil.rmtree(self.install_dir, ignore_errors=True)
        shutil.rmtree(self.user_data, ignore_errors=True)
        shutil.rmtree(self.web_view_data, ignore_errors=True)
        if os.path.exists(self.shortcut):
            os.remove(self.shortcut)

    # What an install adds, and that none of it is there.

    def assert_installed(self, program):
        self.assertEqual(sorted(os.listdir(self.install_dir)),
                         ["WebView2Loader.dll", "lockmere.exe", "uninstall.exe"])
        with open(program, "rb") as f, open(os.path.join(self.install_dir, "lockmere.exe"), "rb") as g:
            self.assertEqual(f.read(), g.read(), "the installed program is not the one built")
        self.assertTrue(os.path.isfile(self.shortcut), "no Start menu shortcut")

        exe = self.windows_install_dir + "\\lockmere.exe"
        uninstaller = self.windows_install_dir + "\\uninstall.exe"
        entry = reg_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        expected = {
            "DisplayName": ("REG_SZ", "Lockmere"),
            "DisplayVersion": ("REG_SZ", "1.0.2"),
            "Publisher": ("REG_SZ", "Lockmere"),
            "DisplayIcon": ("REG_SZ", f'"{exe}",0'),
            "InstallLocation": ("REG_SZ", self.windows_install_dir),
            "UninstallString": ("REG_SZ", f'"{uninstaller}"'),
            "QuietUninstallString": ("REG_SZ", f'"{uninstaller}" /S'),
            "NoModify": ("REG_DWORD", "0x1"),
            "NoRepair": ("REG_DWORD", "0x1"),
        }
        for name, value in expected.items():
            self.assertEqual(entry.get(name), value, f"uninstall entry value {name}")
        kind, size = entry["EstimatedSize"]
        on_disk = sum(os.path.getsize(os.path.join(self.install_dir, name))
                      for name in os.listdir(self.install_dir))
        self.assertEqual(kind, "REG_DWORD")
        self.assertAlmostEqual(int(size, 16), on_disk // 1024, delta=4, msg="EstimatedSize in KiB")

        self.assertEqual(reg_values(EXTENSION_KEY), {"(Default)": ("REG_SZ", "Lockmere.lmsecure")})
        self.assertEqual(reg_values(EXTENSION_KEY + r"\OpenWithProgids"),
                         {"Lockmere.lmsecure": ("REG_SZ", "")})
        self.assertEqual(reg_values(PROGID_KEY), {"(Default)": ("REG_SZ", "Lockmere encrypted file")})
        self.assertEqual(reg_values(PROGID_KEY + r"\DefaultIcon"), {"(Default)": ("REG_SZ", f'"{exe}",0')})
        self.assertEqual(reg_values(PROGID_KEY + r"\shell\open\command"),
                         {"(Default)": ("REG_SZ", f'"{exe}" "%1"')})

    def assert_nothing_installed(self):
        self.assertFalse(os.path.exists(self.install_dir), "the install folder is still there")
        self.assertFalse(os.path.exists(self.shortcut), "the Start menu shortcut is still there")
        for key in (UNINSTALL_KEY, EXTENSION_KEY, PROGID_KEY):
            self.assertIsNone(reg_values(key), f"{key} is still there")

    # Running the installer and the uninstaller as a user or a deployment tool would.

    def install(self, setup=SETUP):
        return wine(setup, "/S").returncode

    def build_earlier_setup(self):
        """An earlier build of the installer: version 1.0.1, a program with a marker of its own."""
        with open(SETUP_COMMAND, encoding="utf-8") as f:
            command = f.read().splitlines()
        program = next(line.split("=", 1)[1] for line in command if line.startswith("-DPROGRAM="))
        earlier_program = os.path.join(self.temp, "lockmere-earlier.exe")
        shutil.copyfile(program, earlier_program)
        with open(earlier_program, "ab") as f:
            f.write(b"earlier build of lockmere")
        earlier_setup = os.path.join(self.temp, "Lockmere-1.0.1-windows-x64-setup.exe")
        replaced = {"-DVERSION=": "-DVERSION=1.0.1", "-DPROGRAM=": "-DPROGRAM=" + earlier_program}
        command = [next((value for start, value in replaced.items() if line.startswith(start)), line)
                   for line in command]
        command.insert(len(command) - 1, "-DOUTFILE=" + earlier_setup)
        subprocess.run(command, check=True, capture_output=True, timeout=300)
        return earlier_setup, earlier_program

    def quiet_uninstall(self):
        """Runs the entry's quiet uninstall command. The uninstaller copies itself to a
        temporary folder, starts the copy and ends at once, so this waits for the copy."""
        command = split_command_line(reg_values(UNINSTALL_KEY)["QuietUninstallString"][1])
        status = wine(*command).returncode
        # Wine starts a process before CreateProcess returns, so the copy is seen here.
        deadline = time.monotonic() + 120
        while nsis_copies_running():
            self.assertLess(time.monotonic(), deadline, "the uninstaller's copy never ended")
            time.sleep(0.5)
        return status

    def write_user_log(self):
        """The user's data: the log in the roaming folder, the web view's in the local one.
        Returns both files."""
        os.makedirs(self.user_data, exist_ok=True)
        log = os.path.join(self.user_data, "lockmere.log")
        with open(log, "w", encoding="utf-8") as f:
            f.write("17-Dec-2026 10:00:00 — Encrypted 1 item(s)\n\n")
        web_data = os.path.join(self.web_view_data, "WebView2", "Local State")
        os.makedirs(os.path.dirname(web_data), exist_ok=True)
        with open(web_data, "w", encoding="utf-8") as f:
            f.write("{}")
        return log, web_data

    def assert_user_data_kept(self, files):
        for path in files:
            self.assertTrue(os.path.isfile(path), f"{path} is gone")

    # The stand-in first instance.

    def start_first_instance(self):
        """Starts the stand-in for a running Lockmere: the single-instance code of the program
        in a small program of its own (the window itself needs the WebView2 runtime, which
        Wine lacks). It holds the mutex and the receiving window, takes one hand-over, writes
        the paths it got to a file, one per line, and ends; after a minute without one it
        ends too."""
        self.received = os.path.join(self.temp, "received.txt")
        ready = os.path.join(self.temp, "ready")
        self.first_instance = subprocess.Popen(
            [WINE, FIRST_INSTANCE, "first", APP_ID, windows_path(ready), windows_path(self.received)],
            env=wine_env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 60
        while not os.path.exists(ready):
            self.assertIsNone(self.first_instance.poll(), "the stand-in first instance ended")
            self.assertLess(time.monotonic(), deadline, "the stand-in first instance never got ready")
            time.sleep(0.2)

    def stop_first_instance(self):
        if self.first_instance is not None:
            self.first_instance.kill()
            self.first_instance.wait(timeout=60)
            self.first_instance = None
            # Wait until its mutex and window are gone with it.
            wine("cmd.exe", "/c", "exit")

    # The cases.

    def test_silent_install_then_silent_uninstall_leaves_only_the_logs(self):
        user_data = self.write_user_log()
        self.assertEqual(self.install(), 0)
        self.assert_installed(self.program())

        self.assertEqual(self.quiet_uninstall(), 0)
        self.assert_nothing_installed()
        self.assert_user_data_kept(user_data)

    def test_uninstall_leaves_the_file_type_to_the_program_that_took_it_over(self):
        self.assertEqual(self.install(), 0)
        # Another program made .lmsecure its own since, and added itself to "Open with".
        for value in (["/ve", "/d", "Other.Viewer"],
                      ["/v", "Other.Viewer", "/d", ""]):
            key = EXTENSION_KEY if value[0] == "/ve" else EXTENSION_KEY + r"\OpenWithProgids"
            self.assertEqual(wine("reg.exe", "add", key, *value, "/f").returncode, 0)

        self.assertEqual(self.quiet_uninstall(), 0)
        self.assertEqual(reg_values(EXTENSION_KEY), {"(Default)": ("REG_SZ", "Other.Viewer")})
        self.assertEqual(reg_values(EXTENSION_KEY + r"\OpenWithProgids"),
                         {"Other.Viewer": ("REG_SZ", "")})
        self.assertIsNone(reg_values(PROGID_KEY))
        self.assertIsNone(reg_values(UNINSTALL_KEY))
        self.assertFalse(os.path.exists(self.install_dir))

    def test_open_command_hands_a_path_to_the_running_window(self):
        self.assertEqual(self.install(), 0)
        container = os.path.join(self.temp, "folder with space", FILE_NAME)
        os.makedirs(os.path.dirname(container))
        with open(container, "wb") as f:
            f.write(b"age-encryption.org/v1\n")

        # Windows looks the type up through HKEY_CLASSES_ROOT, which merges the user's
        # classes over the machine's; Wine's does not merge them, so the lookup is done here
        # as the shell does it: extension, ProgID, open command, %1 replaced by the path.
        progid = reg_values(EXTENSION_KEY)["(Default)"][1]
        template = reg_values(rf"HKCU\Software\Classes\{progid}\shell\open\command")["(Default)"][1]
        command = split_command_line(template.replace("%1", windows_path(container)))
        self.assertEqual(command, [self.windows_install_dir + "\\lockmere.exe", windows_path(container)])

        self.start_first_instance()
        done = wine(*command, timeout=120)
        self.assertEqual(done.returncode, 0, "the second start did not hand its path over: "
                         + done.stderr.decode(errors="replace"))
        self.assertEqual(self.first_instance.wait(timeout=60), 0, "the stand-in got no hand-over")
        with open(self.received, encoding="utf-8") as f:
            self.assertEqual(f.read().splitlines(), [windows_path(container)])
        self.first_instance = None
        self.assertEqual(self.quiet_uninstall(), 0)
        self.assert_nothing_installed()

    def test_upgrade_replaces_the_program_and_keeps_user_data(self):
        earlier_setup, earlier_program = self.build_earlier_setup()
        self.assertEqual(self.install(earlier_setup), 0)
        self.assertEqual(reg_values(UNINSTALL_KEY)["DisplayVersion"], ("REG_SZ", "1.0.1"))
        user_data = self.write_user_log()

        self.assertEqual(self.install(), 0)
        self.assert_installed(self.program())
        self.assert_user_data_kept(user_data)

        self.assertEqual(self.quiet_uninstall(), 0)
        self.assert_nothing_installed()
        self.assert_user_data_kept(user_data)

    def test_running_lockmere_stops_a_silent_install_and_uninstall(self):
        earlier_setup, earlier_program = self.build_earlier_setup()
        self.assertEqual(self.install(earlier_setup), 0)
        self.start_first_instance()

        self.assertEqual(self.install(), EXIT_RUNNING)
        with open(earlier_program, "rb") as f, open(os.path.join(self.install_dir, "lockmere.exe"), "rb") as g:
            self.assertEqual(f.read(), g.read(), "the program was replaced while it ran")
        self.assertEqual(reg_values(UNINSTALL_KEY)["DisplayVersion"], ("REG_SZ", "1.0.1"))

        # From a copy, told where the install is (as the uninstaller runs its own copy), the
        # uninstaller's status reaches the caller.
        copy = os.path.join(self.temp, "uninstall-copy.exe")
        shutil.copyfile(os.path.join(self.install_dir, "uninstall.exe"), copy)
        self.assertEqual(wine(copy, "/S", "_?=" + self.windows_install_dir).returncode, EXIT_RUNNING)
        self.quiet_uninstall()
        self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "lockmere.exe")),
                        "the uninstaller removed the program while it ran")
        self.assertIsNotNone(reg_values(UNINSTALL_KEY))
        self.assertIsNone(self.first_instance.poll(), "the stand-in ended before the checks were done")

        self.stop_first_instance()
        self.assertEqual(self.quiet_uninstall(), 0)
        self.assert_nothing_installed()

    def program(self):
        with open(SETUP_COMMAND, encoding="utf-8") as f:
            return next(line.split("=", 1)[1] for line in f.read().splitlines()
                        if line.startswith("-DPROGRAM="))


WEBVIEW2_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"


class RuntimeCheck(unittest.TestCase):
    """The installer looks for the WebView2 runtime in the four places it registers its
    version, and tells the user in a message box when there is none. A message box needs a
    window, so these cases run the installer with its pages on Xvfb and press its buttons."""

    # Where a runtime's version may be; None: nowhere (Wine has no WebView2 runtime).
    CASES = [
        (None, None, True),
        ("HKCU\\Software\\" + WEBVIEW2_CLIENT, "131.0.2903.40", False),
        ("HKLM\\SOFTWARE\\WOW6432Node\\" + WEBVIEW2_CLIENT, "131.0.2903.40", False),
        ("HKLM\\SOFTWARE\\" + WEBVIEW2_CLIENT, "131.0.2903.40", False),
        ("HKCU\\Software\\WOW6432Node\\" + WEBVIEW2_CLIENT, "131.0.2903.40", False),
        # What an uninstalled runtime may leave behind.
        ("HKLM\\SOFTWARE\\WOW6432Node\\" + WEBVIEW2_CLIENT, "0.0.0.0", True),
    ]

    @classmethod
    def setUpClass(cls):
        if not shutil.which("Xvfb") or not shutil.which("xdotool"):
            raise unittest.SkipTest("the installer's pages need Xvfb and xdotool")
        read_end, write_end = os.pipe()
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                                     "1024x768x24", "-nolisten", "tcp"], pass_fds=(write_end,),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as f:
            cls.display = ":" + f.readline().strip()
        # The Wine server of this prefix draws on this display for as long as these cases run.
        subprocess.run([WINESERVER, "-k"], env=wine_env(), timeout=120)
        subprocess.run([WINESERVER, "-w"], env=wine_env(), timeout=120)
        subprocess.run([WINESERVER, "-p"], env=cls.env(), timeout=120)
        subprocess.run([WINE, "cmd.exe", "/c", "exit"], env=cls.env(), timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        cls.output = os.environ.get("LOCKMERE_INSTALLER_SCREENSHOTS", tempfile.gettempdir())
        local = unix_path(wine("cmd.exe", "/c", "echo %LOCALAPPDATA%").stdout.decode().strip())
        roaming = unix_path(wine("cmd.exe", "/c", "echo %APPDATA%").stdout.decode().strip())
        cls.install_dir = os.path.join(local, "Programs", "Lockmere")
        cls.shortcut = os.path.join(roaming, "Microsoft", "Windows", "Start Menu", "Programs",
                                    "Lockmere.lnk")

    @classmethod
    def tearDownClass(cls):
        subprocess.run([WINESERVER, "-k"], env=wine_env(), timeout=120)
        subprocess.run([WINESERVER, "-w"], env=wine_env(), timeout=120)
        cls.xvfb.kill()
        cls.xvfb.wait()

    @classmethod
    def env(cls):
        return dict(wine_env(), DISPLAY=cls.display)

    def setup_windows(self):
        done = subprocess.run(["xdotool", "search", "--name", "^Lockmere Setup"],
                              env=self.env(), capture_output=True, timeout=30)
        return done.stdout.decode().split()

    def uninstall_leftovers(self):
        keys = [UNINSTALL_KEY, EXTENSION_KEY, PROGID_KEY] + [
            root + WEBVIEW2_CLIENT for root in ("HKCU\\Software\\", "HKCU\\Software\\WOW6432Node\\",
                                                "HKLM\\SOFTWARE\\", "HKLM\\SOFTWARE\\WOW6432Node\\")]
        # One Wine start for all of them: reg delete KEY /f & reg delete ... (no spaces in
        # the keys, so no quotes for Wine to escape on the way to cmd).
        chain = []
        for key in keys:
            chain += ["&", "reg", "delete", key, "/f", ">nul", "2>nul"]
        wine("cmd.exe", "/c", *chain[1:])
        shutil.rmtree(self.install_dir, ignore_errors=True)
        if os.path.exists(self.shortcut):
            os.remove(self.shortcut)

    def test_message_exactly_when_no_runtime_is_registered(self):
        for number, (key, version, message_expected) in enumerate(self.CASES):
            with self.subTest(key=key, version=version):
                self.uninstall_leftovers()
                if key:
                    self.assertEqual(wine("reg.exe", "add", key, "/v", "pv", "/d", version, "/f").returncode, 0)
                try:
                    self.assertEqual(self.run_pages(number), message_expected)
                finally:
                    self.uninstall_leftovers()

    def keys(self, window, *keys):
        # xdotool complains on standard error about Xvfb's focus without a window manager.
        subprocess.run(["xdotool", "key", "--window", window, *keys], env=self.env(),
                       capture_output=True, timeout=30)

    def run_pages(self, number):
        """Installs through the pages; True when the runtime message came up."""
        setup = subprocess.Popen([WINE, SETUP], env=self.env(), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 120
            while not self.setup_windows():
                self.assertIsNone(setup.poll(), "the installer ended before its first page")
                self.assertLess(time.monotonic(), deadline, "no installer window")
                time.sleep(0.3)
            main = self.setup_windows()[0]
            self.keys(main, "Return")
            # Either the message box comes up as a second window, or the pages go on to the
            # last one, where the program is not started and the installer ends.
            while True:
                self.assertLess(time.monotonic(), deadline, "the installer neither finished nor said anything")
                windows = self.setup_windows()
                if len(windows) > 1:
                    # The program is in place before the message: it installs all the same.
                    self.assertTrue(os.path.isfile(os.path.join(self.install_dir, "lockmere.exe")),
                                    "the message came before the program was installed")
                    subprocess.run(["import", "-display", self.display, "-window", "root",
                                    os.path.join(self.output, f"installer-runtime-check-{number}.png")],
                                   timeout=60)
                    return True
                if setup.poll() is not None:
                    self.assertEqual(setup.returncode, 0)
                    self.assertIsNotNone(reg_values(UNINSTALL_KEY))
                    return False
                if reg_values(UNINSTALL_KEY) is not None:
                    # The entry is written after the check, so no message is coming: on the
                    # last page, untick "Start Lockmere" (Alt+S) and finish.
                    self.keys(main, "alt+s", "Return")
                time.sleep(0.3)
        finally:
            setup.kill()
            setup.wait(timeout=60)


if __name__ == "__main__":
    unittest.main(verbosity=2)
