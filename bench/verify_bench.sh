#!/usr/bin/env bash
# Verify benchmark: lockmere-cmd verify_file against `age -d … > /dev/null` (decryption
# alone, nothing written) and against lockmere-cmd decrypt_file (the restore it stands in
# for), on the same containers, in the same run.
#
#   bench/verify_bench.sh [path/to/lockmere-cmd]
#
# Environment: BENCH_DIR (work folder, default /tmp/lockmere-verify-bench), BENCH_OUT (where
# the restores go, default /dev/shm/lockmere-verify-out), BENCH_SIZES_MIB (large single-file
# cases, default "1024 4096"), BENCH_FILES (small-file case, default 20000 files of 1-16 KiB),
# BENCH_RUNS (runs per tool, best is kept, default 3).
#
# Containers are made by the peers (GNU tar piped into `age -p`), so every one has age's own
# work factor. Key derivation + start-up is each tool's time on a container whose archive
# holds one tiny file; payload is a run's total minus that. As a check free of the
# subtraction, age's payload is also timed directly on the same archive sealed to an X25519
# key (`age -d -i KEY > /dev/null`: no key derivation). Peak memory is GNU time's %M.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CMD=${1:-$HERE/../build/dev/bin/lockmere-cmd}
CMD=$(realpath "$CMD")
DIR=${BENCH_DIR:-/tmp/lockmere-verify-bench}
SIZES=${BENCH_SIZES_MIB:-"1024 4096"}
FILES=${BENCH_FILES:-20000}
RUNS=${BENCH_RUNS:-3}
OUT=${BENCH_OUT:-/dev/shm/lockmere-verify-out}
PASS="bench passphrase $(date +%s)"

for tool in age age-keygen tar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
rm -rf "$DIR" && mkdir -p "$DIR/home" "$DIR/src"
export HOME="$DIR/home" XDG_DATA_HOME="$DIR/home/.local/share"

json_string() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

# A shell command whose `age` asks for the passphrase on its terminal; prints
# "seconds peak_kib". The wait at the prompt is the same in every run and is removed again
# by subtracting the key-derivation run.
with_passphrase() {
  local report
  report=$(mktemp)
  python3 "$HERE/answer_passphrase.py" --settle 0.2 "$PASS" \
    /usr/bin/time -o "$report" -f "%e %M" sh -c "$1" >/dev/null
  tail -1 "$report"
  rm -f "$report"
}

timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }
warm() { cat "$@" >/dev/null; }

lm() {  # lm COMMAND ARGS_JSON -> "seconds peak_kib"
  /usr/bin/time -f "%e %M" "$CMD" "$1" <<<"$2" 2>&1 >/dev/null | grep -E '^[0-9.]+ [0-9]+$' | tail -1
}
verify() {
  lm verify_file "{\"inputPath\":$(json_string "$1"),\"password\":$(json_string "$PASS")}"
}
restore() {
  lm decrypt_file "{\"inputPath\":$(json_string "$1"),\"password\":$(json_string "$PASS"),\"outputDir\":$(json_string "$OUT")}"
}

best() {  # best "command producing 'seconds kib'" -> lowest seconds with its peak memory
  local out="" line
  for _ in $(seq "$RUNS"); do
    line=$(eval "$1")
    if [[ -z $out ]] || awk -v a="${line%% *}" -v b="${out%% *}" 'BEGIN{exit !(a<b)}'; then out=$line; fi
  done
  echo "$out"
}

fresh() { rm -rf "$OUT" && mkdir -p "$OUT"; sync; }

for mib in $SIZES; do
  head -c "$((mib * 1024 * 1024))" /dev/urandom >"$DIR/src/large-$mib.bin"
done
mkdir -p "$DIR/src/many"
python3 - "$DIR/src/many" "$FILES" <<'PY'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(7)
for i in range(count):
    folder = os.path.join(root, f"d{i // 200:03d}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"f{i:05d}.txt"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 16384)))
PY
echo tiny >"$DIR/src/tiny.txt"

cases=()
for mib in $SIZES; do cases+=("large-$mib.bin"); done
cases+=(many tiny.txt)
age-keygen -o "$DIR/key.txt" 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' "$DIR/key.txt")
for name in "${cases[@]}"; do
  tar -cf "$DIR/$name.tar" -C "$DIR/src" "$name"
  with_passphrase "age -p -o '$DIR/$name.lmsecure' '$DIR/$name.tar'" >/dev/null
  age -r "$recipient" -o "$DIR/$name.keyed.age" "$DIR/$name.tar"
  rm -f "$DIR/$name.tar"
done
rm -rf "$DIR/src"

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
