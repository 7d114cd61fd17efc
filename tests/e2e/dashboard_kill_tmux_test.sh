#!/usr/bin/env bash
# The signal key in a real terminal, on live processes. Each session runs in mount and PID
# namespaces of its own: a process of the test is made the client of a fabricated card
# (fake_host), the fabricated /sys and /proc are mounted over the real ones, and voltrim's
# dashboard lists that process. The PID namespace lets the test hand a PID out again at will.
# Checked: K then y ends the process; a refused signal says so; a process that ended before
# the y, its PID taken by another, is never signalled, nor is the other.
# Usage: dashboard_kill_tmux_test.sh VOLTRIM FAKE_HOST
set -uo pipefail

voltrim=$1
fake_host=$2

if [ "$(id -u)" != 0 ] || ! unshare -mpf --propagation private true 2>/dev/null ||
  ! command -v nsenter >/dev/null; then
  echo "SKIP: needs root, nsenter, and mount and PID namespaces"
  exit 77
fi

# shellcheck source=tmux_support.sh
. "$(dirname "$0")/tmux_support.sh"
chmod 755 "$dir"  # the refused session's voltrim runs as nobody
export TERM=xterm-256color

# PID 1 of a session's namespaces: mounts the namespace's own procfs at $1/realproc, starts the
# process to be listed (a shell that notes a SIGTERM in $1/a.term and ends; its PID in $1/a.pid),
# lays out and mounts the fabricated trees, then runs the rest of its arguments (voltrim). When
# it ends, so does everything in the namespace.
cat >"$dir/inside.sh" <<'INSIDE'
#!/bin/sh
d=$1
fake=$2
shift 2
# The leak checker of a sanitized build reads its threads from /proc, which here is another
# namespace's (then a fabricated one) and not its own: it would fail every exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
mkdir -p "$d/realproc" && mount -t proc proc "$d/realproc" || exit 1
sh -c "echo \$\$ > $d/a.pid.new && mv $d/a.pid.new $d/a.pid
  trap 'echo TERM > $d/a.term; exit 0' TERM
  sleep 600 & wait" &
while [ ! -s "$d/a.pid" ]; do sleep 0.01; done
"$fake" "$d/tree" "$d/realproc" "$(cat "$d/a.pid")" || exit 1
mount --bind "$d/tree/sys" /sys && mount --bind "$d/tree/proc" /proc || exit 1
"$@"
INSIDE
chmod +x "$dir/inside.sh"

# Starts a session whose namespaces' files are in $dir/NAME, running voltrim (behind the given
# command, such as setpriv), and waits until it lists the process: sets a (its PID there).
start_host() {
  local session=$1 wrap=$2
  mkdir -p "$dir/$session" && chmod 755 "$dir/$session"
  start "$session" 120 40 \
    "unshare -mpf --propagation private $dir/inside.sh $dir/$session $fake_host $wrap $voltrim"
  for _ in $(seq 100); do [ -s "$dir/$session/a.pid" ] && break; sleep 0.1; done
  a=$(cat "$dir/$session/a.pid")
  wait_for "$session" "$(printf '%-7s0   512M' "$a")"
}

# Runs a shell command in the session's namespaces (where /proc is the fabricated one: the
# namespace's own is at $dir/NAME/realproc).
in_ns() {
  local session=$1 init
  init=$(cat "/proc/$(pid_of "$session")/task/$(pid_of "$session")/children")
  nsenter -t "${init%% *}" -p -m sh -c "$2"
}

# Selects the process (the table's only row) and asks to signal it.
ask() {
  tm send-keys -t "$1" Enter
  wait_for "$1" "select"
  tm send-keys -t "$1" K
  wait_for "$1" "send SIGTERM to $a sh (root)? y/N"
}

# --- K, then y: the process ends ----------------------------------------------------------------
s=kill
start_host $s ""
ask $s
tm send-keys -t $s y
wait_for $s "sent SIGTERM to $a sh (root)"
for _ in $(seq 100); do [ -e "$dir/$s/a.term" ] && break; sleep 0.1; done
[ -e "$dir/$s/a.term" ] || fail "$s: the process never got the signal"
in_ns $s "for i in \$(seq 100); do [ -e $dir/$s/realproc/$a ] || exit 0; sleep 0.1; done; exit 1" ||
  fail "$s: the process did not end"
quit_restored $s

# --- a refused signal: voltrim as nobody, the process root's ------------------------------------
s=refused
start_host $s "setpriv --reuid=65534 --regid=65534 --clear-groups"
ask $s
tm send-keys -t $s y
wait_for $s "not permitted to signal $a sh (root): another user's process"
[ -e "$dir/$s/a.term" ] && fail "$s: the process got the signal"
quit_restored $s

# --- the process ends before the y and its PID goes to another: neither gets the signal --------
s=reused
start_host $s ""
ask $s
# The process listed ends; then the namespace's next PID is set to its, and a new process takes
# it (anything else starting meanwhile, such as a thread of voltrim, may take it first: then
# again).
in_ns $s "
  kill -KILL $a
  while [ -e $dir/$s/realproc/$a ]; do sleep 0.01; done
  for try in \$(seq 50); do
    rm -f $dir/$s/b.pid
    echo $((a - 1)) > $dir/$s/realproc/sys/kernel/ns_last_pid
    setsid sh -c 'echo \$\$ > $dir/$s/b.pid.new && mv $dir/$s/b.pid.new $dir/$s/b.pid
      trap \"echo TERM > $dir/$s/b.term; exit 0\" TERM
      sleep 600 & wait' </dev/null >/dev/null 2>&1 &
    while [ ! -s $dir/$s/b.pid ]; do sleep 0.01; done
    [ \$(cat $dir/$s/b.pid) = $a ] && exit 0
    kill -KILL \$(cat $dir/$s/b.pid)
  done
  exit 1" || fail "$s: no new process took PID $a"
tm send-keys -t $s y
wait_for $s "$a sh (root) has already ended: nothing sent"
sleep 0.5  # a signal sent would have been noted by now; none must be
[ -e "$dir/$s/a.term" ] && fail "$s: the ended process was signalled"
[ -e "$dir/$s/b.term" ] && fail "$s: the new process under PID $a was signalled"
in_ns $s "kill -0 $a" || fail "$s: the new process under PID $a is gone"
quit_restored $s

tmux_result "all signal key checks passed"
