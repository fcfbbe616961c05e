#!/usr/bin/env bash
# Runs one fuzz target over its committed corpus, then over a fixed number of new inputs.
# New inputs go to a scratch folder, so the committed corpus never changes here; a crash
# leaves its input beside the scratch folder's parent for reproduction.
# Usage: run_regression.sh BINARY CORPUS DICTIONARY RUNS
set -euo pipefail
binary=$1 corpus=$2 dictionary=$3 runs=$4
scratch=$(mktemp -d "${TMPDIR:-/tmp}/lockmere-fuzz-scratch.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
options=(-runs="$runs" -seed=1 -max_len=65536 -timeout=30 -rss_limit_mb=2048
         -artifact_prefix="$PWD/$(basename "$binary")-")
[[ -f $dictionary ]] && options+=(-dict="$dictionary")
"$binary" "${options[@]}" "$scratch" "$corpus"
