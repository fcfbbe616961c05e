#!/usr/bin/env bash
# Verify benchmark: lockmere-cmd verify_file against `age -d … > /dev/null` (decryption
# alone, nothing written) and against lockmere-cmd decrypt_file (the restore it stands in
# for), on the same containers, in the same run.
#
#   bench/verify_bench.sh [path/to/lockmere-cmd]
#
# Environment: see bench/lib.sh (BENCH_DIR, default /tmp/lockmere-verify-bench; BENCH_OUT,
# default /dev/shm/lockmere-verify-out; BENCH_SIZES_MIB; BENCH_FILES; BENCH_FOLDERS;
# BENCH_RUNS, runs per tool of which the best is kept).
#
# Containers are made by the peers (GNU tar piped into `age -p`), so every one has age's own
# work factor. Key derivation + start-up is each tool's time on a container whose archive
# holds one tiny file; payload is a run's total minus that. As a check free of the
# subtraction, age's payload is also timed directly on the same archive sealed to an X25519
# key (`age -d -i KEY > /dev/null`: no key derivation). Peak memory is GNU time's %M.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
source "$HERE/lib.sh"
bench_setup /tmp/lockmere-verify-bench /dev/shm/lockmere-verify-out "${1:-}"

lm() {  # lm COMMAND ARGS_JSON -> "seconds peak_kib"
  /usr/bin/time -f "%e %M" "$CMD" "$1" <<<"$2" 2>&1 >/dev/null | grep -E '^[0-9.]+ [0-9]+$' | tail -1
}
verify() {
  lm verify_file "{\"inputPath\":$(json_string "$1"),\"password\":$(json_string "$PASS")}"
}
restore() {
  lm decrypt_file "{\"inputPath\":$(json_string "$1"),\"password\":$(json_string "$PASS"),\"outputDir\":$(json_string "$OUT")}"
}

make_inputs
make_containers drop-archives

t="$DIR/tiny.txt.lmsecure"
warm "$t"
kdf_verify=$(best "verify '$t'")
kdf_restore=$(best "fresh; restore '$t'")
kdf_age=$(best "with_passphrase \"age -d '$t' > /dev/null\"")
keyed_fixed=$(best "timed sh -c \"age -d -i '$DIR/key.txt' '$DIR/tiny.txt.keyed.age' > /dev/null\"")

printf '\nkey derivation + start-up: verify %ss (%s MiB peak), restore %ss, age -d %ss (%s MiB peak)\n' \
  "${kdf_verify%% *}" "$(( ${kdf_verify##* } / 1024 ))" "${kdf_restore%% *}" "${kdf_age%% *}" \
  "$(( ${kdf_age##* } / 1024 ))"
printf 'payload = total - the same tool'"'"'s key derivation + start-up; ratios < 1 favour verify\n\n'
printf '%-16s %9s %9s %9s %9s %9s %9s %10s %10s %10s %9s\n' case verify_s restore_s age_d_s \
  v_pay r_pay age_pay v/age v/age_keyed v/restore peak_MiB
for name in "${cases[@]}"; do
  [[ $name == tiny.txt ]] && continue
  c="$DIR/$name.lmsecure"
  k="$DIR/$name.keyed.age"
  r_verify=$(best "warm '$c'; verify '$c'")
  r_restore=$(best "fresh; warm '$c'; restore '$c'")
  r_age=$(best "warm '$c'; with_passphrase \"age -d '$c' > /dev/null\"")
  r_key=$(best "warm '$k'; timed sh -c \"age -d -i '$DIR/key.txt' '$k' > /dev/null\"")
  awk -v n="$name" -v v="$r_verify" -v r="$r_restore" -v a="$r_age" -v k="$r_key" \
      -v kv="$kdf_verify" -v kr="$kdf_restore" -v ka="$kdf_age" -v kf="$keyed_fixed" '
    BEGIN {
      split(v, V, " "); split(r, R, " "); split(a, A, " "); split(k, K, " ");
      split(kv, KV, " "); split(kr, KR, " "); split(ka, KA, " "); split(kf, KF, " ");
      pv = V[1] - KV[1]; pr = R[1] - KR[1]; pa = A[1] - KA[1]; pk = K[1] - KF[1];
      printf "%-16s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %10.2f %10.2f %10.2f %9d\n",
             n, V[1], R[1], A[1], pv, pr, pa, (pa > 0 ? pv / pa : 0), (pk > 0 ? pv / pk : 0),
             (R[1] > 0 ? V[1] / R[1] : 0), V[2] / 1024;
    }'
done
rm -rf "$DIR" "$OUT"
