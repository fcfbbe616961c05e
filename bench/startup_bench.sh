#!/usr/bin/env bash
# Start-up of the lockmere window under Xvfb: when the window first shows and when the
# page is first painted in it, in milliseconds after the launch; medians of N launches.
#   cold: every launch with a new, empty home (no data folder, no caches: the web view's
#         caches and the graphics shader cache are built again);
#   warm: every launch with the home the previous launch left behind.
# Nothing is asserted; the goals are printed beside the figures.
#
#   bench/startup_bench.sh [--build-dir build/dev] [--runs 5] [--program OTHER/lockmere]
# (--program times another build of the window with this build's probe.)
set -euo pipefail
build_dir=build/dev
runs=5
program=
while (($#)); do
  case $1 in
    --build-dir) build_dir=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --program) program=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
program=$(realpath "${program:-$build_dir/bin/lockmere}")
probe=$(realpath "$build_dir/bin/lockmere-first-paint")

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# A private X server and session bus, as on a desktop without anything else running.
exec 3< <(Xvfb -displayfd 1 -screen 0 1400x1000x24 -nolisten tcp -noreset 2>/dev/null)
read -r display <&3
pids+=($!)
export DISPLAY=":$display"
bus_address=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 | head -2)
bus_pid=$(sed -n 2p <<<"$bus_address")
pids+=("$bus_pid")
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bus_address")
unset WAYLAND_DISPLAY
export GDK_BACKEND=x11 NO_AT_BRIDGE=1
# The web view's sandbox cannot be set up as root inside a container.
if (($(id -u) == 0)); then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi

launch() {  # $1: home folder
  HOME=$1 XDG_DATA_HOME=$1/.local/share XDG_CACHE_HOME=$1/.cache XDG_CONFIG_HOME=$1/.config \
    "$probe" lockmere 20000 "$program"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

report() {  # $1: label, $2: file of probe lines, $3: painted goal in ms
  local shown painted blank
  shown=$(sed -n 's/.*shown_ms=\([-0-9]*\).*/\1/p' "$2" | median)
  painted=$(sed -n 's/.*painted_ms=\([-0-9]*\).*/\1/p' "$2" | median)
  blank=$(grep -c 'blank_shown=1' "$2" || true)
  printf '%-5s window shown %5s ms, page painted %5s ms (goal <= %s ms), shown blank in %s of %s launches\n' \
    "$1" "$shown" "$painted" "$3" "$blank" "$(wc -l <"$2")"
}

: >"$work/cold.txt"
for ((i = 0; i < runs; i++)); do
  home="$work/cold-$i"
  mkdir -p "$home"
  launch "$home" | tee -a "$work/cold.txt"
  rm -rf "$home"
done

: >"$work/warm.txt"
mkdir -p "$work/warm"
launch "$work/warm" >/dev/null  # fills the caches
for ((i = 0; i < runs; i++)); do
  launch "$work/warm" | tee -a "$work/warm.txt"
done

echo
report cold "$work/cold.txt" 1000
report warm "$work/warm.txt" 800
