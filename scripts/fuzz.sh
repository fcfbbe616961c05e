#!/usr/bin/env bash
# Runs one fuzz target for a while: builds the fuzz preset, then fuzzes TARGET for SECONDS
# with its dictionary, starting from the committed corpus. New interesting inputs collect in
# build/fuzz/corpus/TARGET and findings in build/fuzz/findings/; copy a fixed finding's
# input into fuzz/corpus/TARGET so the test suite replays it.
# Usage: scripts/fuzz.sh TARGET SECONDS [extra libFuzzer options...]
#   TARGET is one of: age_header base64 restore manifest arguments
set -euo pipefail
cd "$(dirname "$0")/.."
if (($# < 2)); then
  echo "usage: $0 TARGET SECONDS [libFuzzer options...]" >&2
  exit 2
fi
target=$1 seconds=$2
shift 2
[[ -d fuzz/corpus/$target ]] || { echo "unknown fuzz target: $target" >&2; exit 2; }

cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "fuzz_$target"

work=build/fuzz/corpus/$target
mkdir -p "$work" build/fuzz/findings
options=(-max_total_time="$seconds" -max_len=65536 -timeout=30 -rss_limit_mb=2048
         -artifact_prefix="build/fuzz/findings/$target-" -print_final_stats=1)
[[ -f fuzz/dict/$target.dict ]] && options+=(-dict="fuzz/dict/$target.dict")
exec nice -n 10 "build/fuzz/bin/fuzz_$target" "${options[@]}" "$@" "$work" "fuzz/corpus/$target"
