# shellcheck shell=bash
# Shared by decrypt_bench.sh and verify_bench.sh (sourced, not run): settings, the timing
# helpers, the inputs and the containers the peers make of them.
#
#   bench_setup DEFAULT_DIR DEFAULT_OUT [path/to/lockmere-cmd]
#
# Environment: BENCH_DIR (work folder), BENCH_OUT (where restores go; the default is in
# /dev/shm, in memory, so the figures measure the tools rather than the disk's write-back),
# BENCH_SIZES_MIB (large single-file cases, default "1024 4096"; "" for none), BENCH_FILES
# (small-file case, default 20000 files of 1-16 KiB), BENCH_FOLDERS (the folders they are
# spread over, default 20), BENCH_RUNS (runs per tool, default 5).

BENCH_LIB_HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

bench_setup() {
  CMD=${3:-$BENCH_LIB_HERE/../build/dev/bin/lockmere-cmd}
  CMD=$(realpath "$CMD")
  DIR=${BENCH_DIR:-$1}
  OUT=${BENCH_OUT:-$2}
  SIZES=${BENCH_SIZES_MIB-"1024 4096"}
  FILES=${BENCH_FILES:-20000}
  FOLDERS=${BENCH_FOLDERS:-20}
  RUNS=${BENCH_RUNS:-5}
  PASS="bench passphrase $(date +%s)"
  for tool in age age-keygen tar python3 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 1; }
  done
  rm -rf "$DIR" && mkdir -p "$DIR/home" "$DIR/src"
  export HOME="$DIR/home" XDG_DATA_HOME="$DIR/home/.local/share"
}

json_string() { python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$1"; }

# Runs a shell command whose `age` asks for the passphrase on its terminal (answering every
# prompt); prints "seconds peak_kib" of the command. The time includes the wait at the
# prompt, the same in every run, so subtracting the key-derivation run removes it again.
with_passphrase() {
  local report
  report=$(mktemp)
  python3 "$BENCH_LIB_HERE/answer_passphrase.py" --settle 0.2 "$PASS" \
    /usr/bin/time -o "$report" -f "%e %M" sh -c "$1" >/dev/null
  tail -1 "$report"
  rm -f "$report"
}

timed() { /usr/bin/time -f "%e %M" "$@" 2>&1 >/dev/null | tail -1; }
warm() { cat "$@" >/dev/null; }
fresh() { rm -rf "$OUT" && mkdir -p "$OUT"; sync; }

best() {  # best "command producing 'seconds kib'" -> lowest seconds with its peak memory
  local out="" line
  for _ in $(seq "$RUNS"); do
    line=$(eval "$1")
    if [[ -z $out ]] || awk -v a="${line%% *}" -v b="${out%% *}" 'BEGIN{exit !(a<b)}'; then out=$line; fi
  done
  echo "$out"
}

# The median of each column of the lines on standard input ("seconds ... peak_kib"), except
# the last column, of which the largest is kept (the peak over all runs).
median_lines() {
  python3 -c '
import statistics, sys
rows = [[float(x) for x in line.split()] for line in sys.stdin if line.strip()]
cols = list(zip(*rows))
print(" ".join("%g" % statistics.median(c) for c in cols[:-1]), "%d" % max(cols[-1]))'
}

# Inputs: one file per large size, one folder of many small files, one nearly empty file.
make_inputs() {
  for mib in $SIZES; do
    head -c "$((mib * 1024 * 1024))" /dev/urandom >"$DIR/src/large-$mib.bin"
  done
  mkdir -p "$DIR/src/many"
  python3 - "$DIR/src/many" "$FILES" "$FOLDERS" <<'PY'
import os, random, sys
root, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(7)
for folder in range(folders):
    os.makedirs(os.path.join(root, f"d{folder:03d}"), exist_ok=True)
for i in range(count):
    with open(os.path.join(root, f"d{i % folders:03d}", f"f{i:06d}.txt"), "wb") as f:
        f.write(rng.randbytes(rng.randint(1024, 16384)))
PY
  echo tiny >"$DIR/src/tiny.txt"
  cases=()
  for mib in $SIZES; do cases+=("large-$mib.bin"); done
  cases+=(many tiny.txt)
}

# Containers as the peers make them (GNU tar piped into `age -p`), so that every container,
# the nearly empty one included, has age's own fixed work factor; each archive is also sealed
# to an X25519 key ($DIR/key.txt), which age decrypts with no key derivation at all.
# With "drop-archives", the plain archives and the inputs are deleted afterwards.
make_containers() {
  age-keygen -o "$DIR/key.txt" 2>/dev/null
  local recipient name
  recipient=$(sed -n 's/^# public key: //p' "$DIR/key.txt")
  for name in "${cases[@]}"; do
    tar -cf "$DIR/$name.tar" -C "$DIR/src" "$name"
    with_passphrase "age -p -o '$DIR/$name.lmsecure' '$DIR/$name.tar'" >/dev/null
    age -r "$recipient" -o "$DIR/$name.keyed.age" "$DIR/$name.tar"
    [[ ${1:-} == drop-archives ]] && rm -f "$DIR/$name.tar"
  done
  [[ ${1:-} == drop-archives ]] && rm -rf "$DIR/src"
  return 0
}
