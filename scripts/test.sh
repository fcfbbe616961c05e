#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: first the unit tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the fuzz targets over their corpora
# plus a fixed number of new inputs, then the whole suite (unit, interop,
# whole-command, page and real-window tests), then the Windows x64 build and its tests
# under Wine. Each stage ends with CTest's summary; a failing stage ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake --preset asan >/dev/null
cmake --build --preset asan
ctest --preset asan --parallel 2

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
ctest --preset fuzz --parallel 2

cmake --preset dev >/dev/null
cmake --build --preset dev
ctest --preset dev --parallel 2

bash scripts/windows-test.sh
