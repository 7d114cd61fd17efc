#!/usr/bin/env bash
# Idle cost of the dashboard, measured side by side in one run: each program runs in its own
# tmux session for the same time, and its CPU comes from its own accounting. The scheduler's
# run time of each thread (/proc/PID/task/*/schedstat, in nanoseconds) is summed: utime and
# stime of /proc/PID/stat count in clock ticks (10 ms), too coarse for a fraction of a
# millisecond per refresh. A row marked * had threads end during the run; their time is then
# missing, and the clock-tick figure is shown beside it. Resident memory of the simulated
# fleet is sampled along the way.
#
# Usage: bench/dashboard_cpu.sh [BUILD_DIR] [SECONDS] [BASELINE_BUILD_DIR]
#   (defaults: build, 60, none). With a baseline, its dashboards run in the same run too, for
#   a before-and-after comparison under the same load.
set -euo pipefail

build=${1:-build}
secs=${2:-60}
base=${3:-}
dir=$(mktemp -d)
sock=$dir/tmux.sock
tick=$(getconf CLK_TCK)

tm() { tmux -S "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$dir"' EXIT

# name, then the command; every program gets the same 120 x 40 terminal.
start() {
  tm new-session -d -s "$1" -x 120 -y 40 "exec $2"
}
pid() { tm display -p -t "$1" '#{pane_pid}'; }
# Nanoseconds run so far by the live threads of the process.
cpu_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ s += $1 } END { printf "%d", s }'; }
# CPU nanoseconds by clock ticks (utime + stime, all threads, ended ones included).
tick_ns() { awk -v t="$tick" '{ printf "%d", ($14 + $15) * 1e9 / t }' "/proc/$1/stat"; }
tids() { ls /proc/"$1"/task | sort | tr '\n' ' '; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

declare -A label
add() {
  label[$1]=$3
  start "$1" "$2"
  names+=("$1")
}
names=()
add_builds() {
  local b=$1 tag=$2
  local voltrim probe
  voltrim=$(realpath "$b/voltrim")
  probe=$(realpath "$b/voltrim-probe")
  add "dash$tag" "env VOLTRIM_REFRESH_INTERVAL=2s $voltrim" \
    "voltrim dashboard, native collector$tag"
  add "sim$tag" "env VOLTRIM_PROBE_SOURCE=sim $probe" \
    "voltrim-probe dashboard, simulated fleet$tag"
}
add_builds "$build" ""
[[ -n $base ]] && add_builds "$base" " (baseline)"
add plain "sh -c 'exec $(realpath "$build/voltrim") --plain --stream -i 2000 >/dev/null'" \
  "voltrim --plain --stream -i 2000 (same collections)"
add plainsim "sh -c 'exec env VOLTRIM_PROBE_SOURCE=sim $(realpath "$build/voltrim-probe") --plain --stream -i 2000 >/dev/null'" \
  "voltrim-probe --plain --stream -i 2000, simulated fleet"
add top "top -d 2" "top -d 2"
add sim250 "env VOLTRIM_PROBE_SOURCE=sim VOLTRIM_REFRESH_INTERVAL=250ms $(realpath "$build/voltrim-probe")" \
  "voltrim-probe dashboard, simulated fleet, 250 ms"
sleep 3  # let every program start and draw its first screen

declare -A p c0 k0 t0
for s in "${names[@]}"; do
  p[$s]=$(pid "$s")
  c0[$s]=$(cpu_ns "${p[$s]}")
  k0[$s]=$(tick_ns "${p[$s]}")
  t0[$s]=$(tids "${p[$s]}")
done
rss_first=$(rss "${p[sim250]}")
rss_max=$rss_first
for ((i = 0; i < secs; i += 5)); do
  sleep 5
  r=$(rss "${p[sim250]}")
  ((r > rss_max)) && rss_max=$r
done
rss_last=$(rss "${p[sim250]}")

printf '%-58s %10s %12s\n' "program (${secs} s, 2 s refresh unless noted)" "CPU ms" "ms/refresh"
for s in "${names[@]}"; do
  q=${p[$s]}
  used=$(awk -v a="${c0[$s]}" -v b="$(cpu_ns "$q")" 'BEGIN { printf "%.2f", (b - a) / 1e6 }')
  interval=2
  [[ $s == sim250 ]] && interval=0.25
  per=$(awk -v u="$used" -v s="$secs" -v i="$interval" 'BEGIN { printf "%.3f", u / (s / i) }')
  note=""
  if [[ $(tids "$q") != "${t0[$s]}" ]]; then
    note=$(awk -v a="${k0[$s]}" -v b="$(tick_ns "$q")" 'BEGIN { printf " * (ticks: %.0f ms)", (b - a) / 1e6 }')
  fi
  printf '%-58s %10s %12s%s\n' "${label[$s]}" "$used" "$per" "$note"
done
printf 'resident memory, simulated fleet at 250 ms: first %d KiB, last %d KiB, max %d KiB\n' \
  "$rss_first" "$rss_last" "$rss_max"
