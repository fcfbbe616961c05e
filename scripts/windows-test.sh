#!/usr/bin/env bash
# The Windows stage of the test command: builds the libraries Debian does not ship for
# mingw-w64 (once; later runs find them in their cache), cross-builds preset `windows` and
# runs its tests under Wine. Any failure, in the build or in a test, ends the script with a
# non-zero status. Needs what scripts/setup.sh installs; no ccache. The window's tests
# bring their own display (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."

echo "windows-test: the Windows libraries" >&2
bash scripts/build-windows-deps.sh >/dev/null

# The web view's SDK for the window's program. Without a NuGet client the script says so
# in one line, the window's program is left out of the build and the rest goes on.
echo "windows-test: the WebView2 SDK" >&2
sdk_status=0
bash scripts/fetch-webview2-sdk.sh >/dev/null || sdk_status=$?
if ((sdk_status != 0 && sdk_status != 3)); then exit "$sdk_status"; fi

# The test executables are listed under Wine while they are built, so the Wine prefix is
# made first: on a fresh machine that alone takes a minute or more. One Wine server serves
# the whole stage and is ended with it.
echo "windows-test: the Wine prefix" >&2
trap 'bash scripts/wine-run.sh --stop' EXIT
bash scripts/wine-run.sh --start

echo "windows-test: the build" >&2
cmake --preset windows >/dev/null
cmake --build --preset windows

ctest --preset windows --parallel 2
