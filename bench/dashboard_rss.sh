#!/usr/bin/env bash
# Resident memory of the dashboard on the simulated fleet refreshing every 250 ms, sampled
# every 10 s for the given time: it must stay flat. KEYS are pressed once it shows, for
# example "f" for the fleet view or "g" for the charts.
#
# Usage: bench/dashboard_rss.sh [BUILD_DIR] [SECONDS] [CARDS] [KEYS]
#   (defaults: build, 3600, 2, none)
set -euo pipefail

build=${1:-build}
secs=${2:-3600}
cards=${3:-2}
keys=${4:-}
probe=$(realpath "$build/voltrim-probe")
dir=$(mktemp -d)
sock=$dir/tmux.sock

tm() { tmux -S "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$dir"' EXIT

tm new-session -d -s rss -x 120 -y 40 \
  "exec env VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=$cards VOLTRIM_REFRESH_INTERVAL=250ms $probe"
sleep 2
[ -n "$keys" ] && tm send-keys -t rss "$keys"
pid=$(tm display -p -t rss '#{pane_pid}')
rss() { awk '/^VmRSS/ { print $2 }' "/proc/$pid/status"; }

first=$(rss)
min=$first max=$first
for ((t = 10; t <= secs; t += 10)); do
  sleep 10
  r=$(rss)
  ((r > max)) && max=$r
  ((r < min)) && min=$r
done
printf 'resident memory over %d s at 250 ms (%d refreshes, %d cards, keys "%s"): first %d KiB, last %d KiB, min %d KiB, max %d KiB\n' \
  "$secs" $((secs * 4)) "$cards" "$keys" "$first" "$(rss)" "$min" "$max"
