#!/usr/bin/env bash
# Decrypt + restore benchmark: lockmere-cmd decrypt_file against `age -d | tar -x` into a
# fresh folder, and against plain `tar -xf` of the unencrypted archive (the ceiling).
#
#   bench/decrypt_bench.sh [path/to/lockmere-cmd]
#
# Environment: BENCH_DIR (work folder on disk, default /tmp/lockmere-decrypt-bench),
# BENCH_OUT (where each restore goes, default /dev/shm/lockmere-decrypt-out: in memory, so
# the figures measure the tools rather than the disk's write-back; give a folder on disk to
# include it), BENCH_SIZES_MIB (large single-file cases, default "1024 4096"), BENCH_FILES
# (small-file case, default 20000 files of 1-16 KiB), BENCH_RUNS (runs per tool, best is
# kept, default 3).
#
# Key derivation (scrypt at the container's work factor) is measured on its own, by
# decrypting a container whose archive is nearly empty, and subtracted to give the payload
# time. As a check free of that subtraction, age's payload is also timed directly on the
# same archives sealed to an X25519 key (`age -d -i KEY | tar -x`: no key derivation).
# Peak memory is the largest resident set of the timed process tree (GNU time %M).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
CMD=${1:-$HERE/../build/dev/bin/lockmere-cmd}
CMD=$(realpath "$CMD")
DIR=${BENCH_DIR:-/tmp/lockmere-decrypt-bench}
SIZES=${BENCH_SIZES_MIB:-"1024 4096"}
FILES=${BENCH_FILES:-20000}
RUNS=${BENCH_RUNS:-3}
OUT=${BENCH_OUT:-/dev/shm/lockmere-decrypt-out}
PASS="bench passphrase $(date +%s)"

for tool in age age-keygen tar python3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
done
rm -rf "$DIR" && mkdir -p "$DIR/home" "$DIR/src"
export HOME="$DIR/home" XDG_DATA_HOME="$DIR/home/.local/share"

json_string() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

# Runs a shell command whose `age` asks for the passphrase on its terminal (answering every
# prompt); prints "seconds peak_kib" of the command. The time includes the wait at the
# prompt, the same in every run, so subtracting the key-derivation run removes it again.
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

ours() {  # ours CONTAINER OUT_FOLDER -> "seconds peak_kib"
  local args
  args="{\"inputPath\":$(json_string "$1"),\"password\":$(json_string "$PASS"),\"outputDir\":$(json_string "$2")}"
  /usr/bin/time -f "%e %M" "$CMD" decrypt_file <<<"$args" 2>&1 >/dev/null | grep -E '^[0-9.]+ [0-9]+$' | tail -1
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

# Inputs: one file per large size, one folder of many small files, one nearly empty file.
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
# Containers as the peers make them (GNU tar piped into `age -p`), so that every container,
# the nearly empty one included, has age's own fixed work factor.
age-keygen -o "$DIR/key.txt" 2>/dev/null
recipient=$(sed -n 's/^# public key: //p' "$DIR/key.txt")
for name in "${cases[@]}"; do
  tar -cf "$DIR/$name.tar" -C "$DIR/src" "$name"
  with_passphrase "age -p -o '$DIR/$name.lmsecure' '$DIR/$name.tar'" >/dev/null
  age -r "$recipient" -o "$DIR/$name.keyed.age" "$DIR/$name.tar"
done

# Key derivation and fixed costs: the nearly empty container.
fresh; warm "$DIR/tiny.txt.lmsecure"
kdf_ours=$(best "fresh; ours '$DIR/tiny.txt.lmsecure' '$OUT'")
kdf_age=$(best "fresh; with_passphrase \"age -d '$DIR/tiny.txt.lmsecure' | tar -x -C '$OUT'\"")
keyed_fixed=$(best "fresh; timed sh -c \"age -d -i '$DIR/key.txt' '$DIR/tiny.txt.keyed.age' | tar -x -C '$OUT'\"")

printf '\nkey derivation + start-up: lockmere %ss (%s MiB peak), age %ss (%s MiB peak)\n\n' \
  "${kdf_ours%% *}" "$(( ${kdf_ours##* } / 1024 ))" "${kdf_age%% *}" "$(( ${kdf_age##* } / 1024 ))"
printf '%-16s %10s %10s %10s %12s %12s %12s %12s %12s\n' case ours_s age_tar_s tar_x_s \
  ours_payload age_payload ratio_age ratio_tar age_keyed
for name in "${cases[@]}"; do
  [[ $name == tiny.txt ]] && continue
  c="$DIR/$name.lmsecure"
  warm "$c"; r_ours=$(best "fresh; warm '$c'; ours '$c' '$OUT'")
  r_age=$(best "fresh; warm '$c'; with_passphrase \"age -d '$c' | tar -x -C '$OUT'\"")
  r_tar=$(best "fresh; warm '$DIR/$name.tar'; timed tar -xf '$DIR/$name.tar' -C '$OUT'")
  k="$DIR/$name.keyed.age"
  r_key=$(best "fresh; warm '$k'; timed sh -c \"age -d -i '$DIR/key.txt' '$k' | tar -x -C '$OUT'\"")
  awk -v n="$name" -v o="$r_ours" -v a="$r_age" -v t="$r_tar" -v ko="$kdf_ours" -v ka="$kdf_age" \
      -v k="$r_key" -v kf="$keyed_fixed" '
    BEGIN {
      split(o, O, " "); split(a, A, " "); split(t, T, " "); split(ko, KO, " "); split(ka, KA, " ");
      split(k, K, " "); split(kf, KF, " ");
      po = O[1] - KO[1]; pa = A[1] - KA[1]; pk = K[1] - KF[1];
      printf "%-16s %10.2f %10.2f %10.2f %12.2f %12.2f %12.2f %12.2f %12.2f\n",
             n, O[1], A[1], T[1], po, pa, (pa > 0 ? po / pa : 0), (T[1] > 0 ? po / T[1] : 0), pk;
      printf "%-16s peak MiB: ours %d, age|tar %d, tar -x %d\n", "", O[2] / 1024, A[2] / 1024, T[2] / 1024;
    }'
done
rm -rf "$DIR" "$OUT"
