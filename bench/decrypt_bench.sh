#!/usr/bin/env bash
# Decrypt + restore benchmark: lockmere-cmd decrypt_file against `age -d | tar -x` into a
# fresh folder, and against plain `tar -xf` of the unencrypted archive (the ceiling).
#
#   bench/decrypt_bench.sh [path/to/lockmere-cmd]
#
# Environment: see bench/lib.sh (BENCH_DIR, default /tmp/lockmere-decrypt-bench; BENCH_OUT,
# default /dev/shm/lockmere-decrypt-out; BENCH_SIZES_MIB; BENCH_FILES, e.g. 200000;
# BENCH_FOLDERS; BENCH_RUNS, default 5).
#
# Every tool runs BENCH_RUNS times per case, the tools in alternating order, and the median
# is kept. Payload is measured directly on both sides: lockmere's from its first progress
# event after the key derivation to its exit (bench/timed_restore.py), age's as
# `age -d -i KEY | tar -x` of the same archive sealed to an X25519 key (no key derivation).
# For continuity the old figure by subtraction is printed too: `age -p` (answered through a
# pseudo-terminal) minus its time on a nearly empty container. Peak memory is the largest
# resident set of the timed process tree (GNU time %M) over the runs.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$HERE/lib.sh"
bench_setup /tmp/lockmere-decrypt-bench /dev/shm/lockmere-decrypt-out "${1:-}"

ours() {  # ours CONTAINER -> "total_seconds payload_seconds peak_kib"
  python3 "$HERE/timed_restore.py" "$CMD" \
    "{\"inputPath\":$(json_string "$1"),\"password\":$(json_string "$PASS"),\"outputDir\":$(json_string "$OUT")}"
}

make_inputs
make_containers keep-archives

# One round runs every tool once, in the given order, each into a fresh folder from warm
# inputs; prints "tool result" lines.
round() {
  local name=$1 tool
  shift
  local c="$DIR/$name.lmsecure" k="$DIR/$name.keyed.age" t="$DIR/$name.tar"
  for tool in "$@"; do
    fresh
    case $tool in
      ours) warm "$c"; echo "ours $(ours "$c")" ;;
      age_p) warm "$c"; echo "age_p $(with_passphrase "age -d '$c' | tar -x -C '$OUT'")" ;;
      age_key) warm "$k"; echo "age_key $(timed sh -c "age -d -i '$DIR/key.txt' '$k' | tar -x -C '$OUT'")" ;;
      tar_x) warm "$t"; echo "tar_x $(timed tar -xf "$t" -C "$OUT")" ;;
    esac
  done
}

# Medians over BENCH_RUNS alternating rounds; sets ours, age_p, age_key, tar_x.
ours="" age_p="" age_key="" tar_x=""
measure() {
  local name=$1 results tools=(ours age_p age_key tar_x) reversed=(tar_x age_key age_p ours)
  results=$(for run in $(seq "$RUNS"); do
    if ((run % 2)); then round "$name" "${tools[@]}"; else round "$name" "${reversed[@]}"; fi
  done)
  for tool in "${tools[@]}"; do
    printf -v "$tool" '%s' "$(sed -n "s/^$tool //p" <<<"$results" | median_lines)"
  done
}

measure tiny.txt
kdf_ours=$ours kdf_age=$age_p
printf '\nmedians of %s alternating runs; key derivation + start-up (nearly empty container): lockmere %ss (%s MiB peak), age -p %ss\n' \
  "$RUNS" "$(cut -d' ' -f1 <<<"$kdf_ours")" "$(( ${kdf_ours##* } / 1024 ))" "${kdf_age%% *}"
printf 'payload measured directly: ours = first progress event after key derivation to exit; age_key = age -d -i KEY | tar -x\n\n'
printf '%-16s %8s %8s %8s %8s %8s %10s %10s %9s %9s\n' case ours_s ours_pay age_key tar_x age_p_s \
  pay/tar_x pay/age_key age_p_pay ours_MiB
for name in "${cases[@]}"; do
  [[ $name == tiny.txt ]] && continue
  measure "$name"
  awk -v n="$name" -v o="$ours" -v k="$age_key" -v t="$tar_x" -v a="$age_p" -v ka="$kdf_age" '
    BEGIN {
      split(o, O, " "); split(k, K, " "); split(t, T, " "); split(a, A, " "); split(ka, KA, " ");
      printf "%-16s %8.2f %8.2f %8.2f %8.2f %8.2f %10.2f %10.2f %9.2f %9d\n",
             n, O[1], O[2], K[1], T[1], A[1], (T[1] > 0 ? O[2] / T[1] : 0),
             (K[1] > 0 ? O[2] / K[1] : 0), A[1] - KA[1], O[3] / 1024;
      printf "%-16s peak MiB: ours %d, age -d -i | tar %d, age -p | tar %d, tar -x %d\n", "",
             O[3] / 1024, K[2] / 1024, A[2] / 1024, T[2] / 1024;
    }'
done
rm -rf "$DIR" "$OUT"
