#!/usr/bin/env bash
# Idle cost of the dashboard, measured side by side in one run: each program runs in its own
# tmux session for the same time, and its CPU comes from its own accounting (utime + stime of
# /proc/PID/stat, all threads, children not included). Resident memory of the simulated
# fleet is sampled along the way.
#
# Usage: bench/dashboard_cpu.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail

build=${1:-build}
secs=${2:-60}
voltrim=$(realpath "$build/voltrim")
probe=$(realpath "$build/voltrim-probe")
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
# CPU seconds used so far by the process (all its threads).
cpu() { awk -v t="$tick" '{ print ($14 + $15) / t }' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$1/status"; }

start dash "env VOLTRIM_REFRESH_INTERVAL=2s $voltrim"
start plain "sh -c 'exec $voltrim --plain --stream -i 2000 >/dev/null'"
start top "top -d 2"
start sim "env VOLTRIM_PROBE_SOURCE=sim $probe"
start sim250 "env VOLTRIM_PROBE_SOURCE=sim VOLTRIM_REFRESH_INTERVAL=250ms $probe"
sleep 3  # let every program start and draw its first screen

declare -A p c0
for s in dash plain top sim sim250; do
  p[$s]=$(pid $s)
  c0[$s]=$(cpu "${p[$s]}")
done
rss_first=$(rss "${p[sim250]}")
rss_max=$rss_first
for ((i = 0; i < secs; i += 5)); do
  sleep 5
  r=$(rss "${p[sim250]}")
  ((r > rss_max)) && rss_max=$r
done
rss_last=$(rss "${p[sim250]}")

refreshes=$(awk -v s="$secs" 'BEGIN { print s / 2 }')
printf '%-52s %10s %14s\n' "program (${secs} s, 2 s refresh unless noted)" "CPU ms" "ms/refresh"
for s in dash plain top sim sim250; do
  used=$(awk -v a="${c0[$s]}" -v b="$(cpu "${p[$s]}")" 'BEGIN { printf "%.0f", (b - a) * 1000 }')
  per=$(awk -v u="$used" -v n="$refreshes" 'BEGIN { printf "%.2f", u / n }')
  case $s in
    dash) label="voltrim dashboard, native collector" ;;
    plain) label="voltrim --plain --stream -i 2000 (same collections)" ;;
    top) label="top -d 2" ;;
    sim) label="voltrim-probe dashboard, simulated fleet" ;;
    sim250) label="voltrim-probe dashboard, simulated fleet, 250 ms"; per="-" ;;
  esac
  printf '%-52s %10s %14s\n' "$label" "$used" "$per"
done
printf 'resident memory, simulated fleet at 250 ms: first %d KiB, last %d KiB, max %d KiB\n' \
  "$rss_first" "$rss_last" "$rss_max"
