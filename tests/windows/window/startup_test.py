#!/usr/bin/env python3
"""lockmere.exe under Wine, which has no WebView2 runtime: the program must say which part
is missing in one message box and end with a non-zero status once it is answered, never
crash, hang or show an empty window. Once with the loader beside the program (the runtime
is what is missing), once without it (the loader is)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

PROGRAM = os.environ["LOCKMERE_WINDOWS_GUI"]
PROBE = os.environ["LOCKMERE_MESSAGE_BOX_PROBE"]
WINE_RUN_DISPLAY = os.environ["LOCKMERE_WINE_RUN_DISPLAY"]
LOADER = "WebView2Loader.dll"
STARTUP_FAILURE = 101


def windows_path(path):
    """The path as Wine's programs see it (the Unix root is drive Z:)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def run_until_answered(program, args=(), cwd=None):
    """Starts the program (on an Xvfb display and a Wine desktop of the probe's own),
    answers its message box, returns (box text, exit status)."""
    probe = subprocess.run(
        ["bash", WINE_RUN_DISPLAY, PROBE, "lockmere", "90000", windows_path(program), *args],
        cwd=cwd, capture_output=True, timeout=240)
    output = probe.stdout.decode("utf-8")
    first, _, text = output.partition("\n")
    if probe.returncode != 0:
        raise AssertionError(f"no message box was answered (probe status {probe.returncode}, "
                             f"{first!r}): {probe.stderr.decode(errors='replace')}")
    return text, int(first.split()[1])


class StartupWithoutWebView(unittest.TestCase):
    def test_missing_runtime_is_named_with_where_to_get_it(self):
        self.assertTrue(os.path.exists(os.path.join(os.path.dirname(PROGRAM), LOADER)),
                        "the build places the loader beside the program")
        text, status = run_until_answered(PROGRAM)
        self.assertIn("WebView2 Runtime is not installed", text)
        self.assertIn("https://developer.microsoft.com/microsoft-edge/webview2/", text)
        self.assertNotIn(LOADER, text)
        self.assertEqual(status, STARTUP_FAILURE)

    def test_missing_loader_is_named_and_not_looked_for_elsewhere(self):
        with tempfile.TemporaryDirectory() as folder:
            alone = os.path.join(folder, "lockmere.exe")
            shutil.copy(PROGRAM, alone)
            # Started from the build folder, where a loader lies: it must not stand in for
            # the one missing beside the program.
            text, status = run_until_answered(alone, cwd=os.path.dirname(PROGRAM))
        self.assertIn(LOADER + " is missing or damaged", text)
        self.assertIn("Install Lockmere again", text)
        self.assertEqual(status, STARTUP_FAILURE)

    def test_file_arguments_do_not_change_the_outcome(self):
        text, status = run_until_answered(PROGRAM, ["C:\\Users\\Åsa\\Ünïcode 文件.txt"])
        self.assertIn("WebView2 Runtime is not installed", text)
        self.assertEqual(status, STARTUP_FAILURE)


if __name__ == "__main__":
    unittest.main(verbosity=2)
