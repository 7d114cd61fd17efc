#!/usr/bin/env bash
# The dashboard on a probe that writes without end (exec cat /dev/zero), next to the same
# dashboard on the simulated fleet's probe: the resident memory of each over the run (the
# largest of samples taken every second, the last, and the kernel's high-water mark), then
# the time from the q key to the end of the process.
#
# Usage: bench/probe_flood.sh [BUILD_DIR] [SECONDS]   (defaults: build, 60)
set -euo pipefail

build=${1:-build}
secs=${2:-60}
voltrim=$(realpath "$build/voltrim")
probe=$(realpath "$build/voltrim-probe")
dir=$(mktemp -d)
sock=$dir/tmux.sock

tm() { tmux -S "$sock" -f /dev/null "$@"; }
trap 'tm kill-server 2>/dev/null; rm -rf "$dir"' EXIT

printf '#!/bin/sh\nexec cat /dev/zero\n' >"$dir/flood"
chmod +x "$dir/flood"

now_ms() { date +%s%3N; }
# Whether pid still runs: it exists and is not a zombie waiting for tmux to reap it.
running() { [ -e "/proc/$1" ] && [ "$(awk '{ print $3 }' "/proc/$1/stat" 2>/dev/null)" != Z ]; }

# run NAME PROBE: resident memory in KiB over the run, then the milliseconds from q to the
# process's end.
run() {
  local name=$1 cmd=$2
  tm new-session -d -s "$name" -x 120 -y 40 \
    "exec env VOLTRIM_COLLECTOR=probe VOLTRIM_PROBE_CMD=$cmd VOLTRIM_PROBE_SOURCE=sim $voltrim"
  sleep 1
  local pid peak=0 r hwm start
  pid=$(tm display -p -t "$name" '#{pane_pid}')
  for ((t = 0; t < secs; t++)); do
    sleep 1
    r=$(awk '/^VmRSS/ { print $2 }' "/proc/$pid/status")
    ((r > peak)) && peak=$r
  done
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$pid/status")
  start=$(now_ms)
  tm send-keys -t "$name" q
  while running "$pid"; do sleep 0.005; done
  printf '%-6s over %d s: resident %6d KiB at most in samples, %6d KiB last, %6d KiB high-water; q to exit %4d ms\n' \
    "$name" "$secs" "$peak" "$r" "$hwm" $(($(now_ms) - start))
}

run sim "$probe"
run flood "$dir/flood"
