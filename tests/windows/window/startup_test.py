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
WINE_RUN = os.environ["LOCKMERE_WINE_RUN"]
LOADER = "WebView2Loader.dll"
STARTUP_FAILURE = 101
# The message box needs a display: the test runs under xvfb-run, and Wine is told to use it.
WINE_ENV = dict(os.environ, LOCKMERE_WINE_KEEP_DISPLAY="1")


def run_until_answered(program, args=(), cwd=None):
    """Starts the program, answers its message box, returns (box text, exit status)."""
    started = subprocess.Popen(["bash", WINE_RUN, program, *args], cwd=cwd, env=WINE_ENV,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        probe = subprocess.run(["bash", WINE_RUN, PROBE, "lockmere", "60000"], env=WINE_ENV,
                               capture_output=True, timeout=120)
        status = started.wait(timeout=60)
    finally:
        if started.poll() is None:
            started.kill()
            started.wait()
    if probe.returncode != 0:
        raise AssertionError(
            f"no message box appeared (probe status {probe.returncode}); program status "
            f"{started.returncode}, stderr: {started.stderr.read().decode(errors='replace')}")
    return probe.stdout.decode("utf-8"), status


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
