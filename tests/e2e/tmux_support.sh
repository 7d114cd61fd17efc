# The helpers of the dashboard's tmux tests: a tmux server of their own in a temporary
# directory ($dir, removed at exit), sessions started at a fixed size, waits for what the screen
# shows, and the checks that the terminal was given back. Sourced by the tests; they end with
# tmux_result.

dir=$(mktemp -d)
sock=$dir/tmux.sock  # a server of our own, whatever else runs on the machine
failures=0

tm() { tmux -S "$sock" -f /dev/null "$@"; }
cleanup() {
  tm kill-server 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

screen() { tm capture-pane -p -t "$1"; }

# Waits up to 10 s for the text to show on the session's screen.
wait_for() {
  local session=$1 text=$2
  for _ in $(seq 100); do
    screen "$session" | grep -qF -- "$text" && return 0
    sleep 0.1
  done
  fail "$session: \"$text\" never showed; the screen was:"
  screen "$session" >&2
  return 1
}

# Waits up to 10 s for the text to be gone from the screen.
wait_gone() {
  local session=$1 text=$2
  for _ in $(seq 100); do
    screen "$session" | grep -qF -- "$text" || return 0
    sleep 0.1
  done
  fail "$session: \"$text\" stayed on the screen"
  return 1
}

# Starts cmd in a shell inside a new session of the given size. The shell writes the
# program's pid (the program replaces an inner shell), then its exit status and the
# terminal's modes on a line of their own once it ends, and stays so the pane can be examined.
start() {
  local session=$1 width=$2 height=$3 cmd=$4
  tm new-session -d -s "$session" -x "$width" -y "$height" \
    "sh -c 'ulimit -c 0; echo \$\$ > $dir/$session.pid; exec $cmd'; echo \"exit=\$?\"; echo \"modes: \$(stty -a | tr '\n' ' ') :modes\"; sleep 600"
}

pid_of() { cat "$dir/$1.pid"; }

# Whether no process of the process group is alive (zombies aside), waiting up to 2 s.
group_gone() {
  local f stat state ppid pgrp alive
  for _ in $(seq 20); do
    alive=0
    for f in /proc/[0-9]*/stat; do
      stat=$(cat "$f" 2>/dev/null) || continue
      read -r state ppid pgrp _ <<<"${stat##*) }"
      [ "$pgrp" = "$1" ] && [ "$state" != Z ] && alive=1 && break
    done
    [ "$alive" = 0 ] && return 0
    sleep 0.1
  done
  return 1
}

# After the program ended: its status, cooked mode with echo, cursor shown, main screen, lines
# that wrap.
check_restored() {
  local session=$1 want_status=$2
  wait_for "$session" "exit=" || return
  # The modes line, whole: wrapped rows joined, once its end has been written.
  local text modes=""
  for _ in $(seq 100); do
    text=$(tm capture-pane -p -J -t "$session")
    modes=$(grep -E '^modes: .* :modes' <<<"$text") && break
    sleep 0.1
  done
  [ -n "$modes" ] || fail "$session: the terminal's modes were never shown"
  grep -qF "exit=$want_status" <<<"$text" || fail "$session: want exit=$want_status, got: $(grep exit= <<<"$text")"
  grep -qE '(^| )icanon( |$)' <<<"$modes" || fail "$session: terminal left without icanon"
  grep -qE '(^| )echo( |$)' <<<"$modes" || fail "$session: terminal left without echo"
  grep -qE '(^| )isig( |$)' <<<"$modes" || fail "$session: terminal left without isig"
  [ "$(tm display -p -t "$session" '#{alternate_on}')" = 0 ] || fail "$session: still on the alternate screen"
  [ "$(tm display -p -t "$session" '#{cursor_flag}')" = 1 ] || fail "$session: cursor still hidden"
  [ "$(tm display -p -t "$session" '#{wrap_flag}')" = 1 ] || fail "$session: lines left without wrap"
  grep -qF "Voltrim" <<<"$text" && fail "$session: dashboard text left on the main screen"
}

# Quits with q; the program ends with status 0 and the terminal as it was.
quit_restored() {
  tm send-keys -t "$1" q
  check_restored "$1" 0
}

# The test's status: 1 when any check failed.
tmux_result() {
  if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)" >&2
    exit 1
  fi
  echo "$1"
}
