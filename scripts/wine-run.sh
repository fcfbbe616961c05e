#!/usr/bin/env bash
# Runs a Windows executable under Wine (Debian's wine64) in the project's own Wine prefix,
# created on first use outside the clone. No display is needed. Used by CMake as the
# cross-compiling emulator, so ctest runs the .exe tests through it.
# Usage: wine-run.sh PROGRAM.exe ARG...   or   wine-run.sh --start | --stop
set -euo pipefail

wine=${LOCKMERE_WINE:-/usr/lib/wine/wine64}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/lockmere
export WINEPREFIX=${LOCKMERE_WINEPREFIX:-$cache/wineprefix}
export WINEDEBUG=-all
# No Mono or Gecko installers, no window for a missing display. wine-run-display.sh keeps
# the display it made for its program.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [[ -z ${LOCKMERE_WINE_KEEP_DISPLAY-} ]]; then
  unset DISPLAY WAYLAND_DISPLAY
fi
unset LOCKMERE_WINE_KEEP_DISPLAY

if [[ ! -f $WINEPREFIX/system.reg ]]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  # Tests start in parallel: one of them creates the prefix, the others wait for it.
  (
    flock 9
    if [[ ! -f $WINEPREFIX/system.reg ]]; then
      "$wine" wineboot --init >/dev/null 2>&1 || true
      "${wine%/*}/wineserver" --wait || true
    fi
  ) 9>"$WINEPREFIX.lock"
fi

wineserver=${wine%/*}/wineserver

# --start: make sure the prefix exists, then start a Wine server that stays until --stop,
# and Wine's own background programs with it. Those programs are started by whichever Wine
# process comes first and keep its standard error open for as long as they run: started by
# a test, they would hold the test's output pipe open and the test would seem to hang. So
# they are started here, with no stream of the caller's, and the server keeps them until
# --stop.
# --stop: end that server and everything it runs.
case ${1-} in
  --start)
    "$wineserver" -p 2>/dev/null || true
    "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
    exit 0
    ;;
  --stop)
    "$wineserver" -k 2>/dev/null || true
    "$wineserver" -w 2>/dev/null || true
    exit 0
    ;;
esac

# A test program that ends before its tests have finished (a quiet ExitProcess, a console
# event's default handler) may still end with status 0. GoogleTest keeps the file named here
# while the tests run and removes it when they are done, so a file left over is a failure.
if [[ " $* " != *" --gtest_filter="* ]]; then
  exec "$wine" "$@"
fi
marker=$(mktemp -u "${TMPDIR:-/tmp}/lockmere-test-running.XXXXXX")
export TEST_PREMATURE_EXIT_FILE=$marker
status=0
"$wine" "$@" || status=$?
if [[ -e $marker ]]; then
  rm -f "$marker"
  echo "wine-run.sh: the test program ended before its tests finished" >&2
  [[ $status -ne 0 ]] || status=1
fi
exit "$status"
