#!/usr/bin/env bash
# Runs a Windows program under Wine like wine-run.sh, with an X display of its own (Xvfb),
# for tests that show windows and dialogs. The program must show them on a desktop of its
# own (CreateDesktop, SetThreadDesktop): the session's default desktop belongs to the Wine
# server, which wine-run.sh starts without a display.
# Usage: wine-run-display.sh PROGRAM.exe ARG...
set -euo pipefail
here=$(dirname "$0")
if ! command -v xvfb-run >/dev/null; then
  echo "wine-run-display.sh: xvfb-run is missing (package xvfb)" >&2
  exit 1
fi
exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" \
  env LOCKMERE_WINE_KEEP_DISPLAY=1 bash "$here/wine-run.sh" "$@"
