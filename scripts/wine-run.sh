#!/usr/bin/env bash
# Runs a Windows executable under Wine (Debian's wine64) in the project's own Wine prefix,
# created on first use outside the clone. No display is needed. Used by CMake as the
# cross-compiling emulator, so ctest runs the .exe tests through it.
# Usage: wine-run.sh PROGRAM.exe ARG...   or   wine-run.sh --start
set -euo pipefail

wine=${LOCKMERE_WINE:-/usr/lib/wine/wine64}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/lockmere
export WINEPREFIX=${LOCKMERE_WINEPREFIX:-$cache/wineprefix}
export WINEDEBUG=-all
# No Mono or Gecko installers, no window for a missing display.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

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

# --start: only make sure the prefix exists and start a Wine server that outlives its
# clients by a minute, so that a run of many short tests does not start one per test.
if [[ ${1-} == --start ]]; then
  "${wine%/*}/wineserver" -p60 2>/dev/null || true
  exit 0
fi

exec "$wine" "$@"
