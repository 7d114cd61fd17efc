#!/usr/bin/env bash
# The dashboard in a real terminal: tmux runs it at a fixed size on the simulated fleet, the
# test reads the screen back with capture-pane, presses keys, resizes, and checks that the
# terminal is given back intact on every way out. Usage: dashboard_tmux_test.sh PROBE VOLTRIM
set -uo pipefail

probe=$1
voltrim=$2

# shellcheck source=tmux_support.sh
. "$(dirname "$0")/tmux_support.sh"

sim_env="env VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=2"
# The terminal of whoever runs the tests does not matter (TERM=dumb has no dashboard).
export TERM=xterm-256color

# --- keys, colours, resize and q -------------------------------------------------------------
s=keys
start $s 100 40 "$sim_env $probe"
wait_for $s "Intel Arc Pro"
wait_for $s "rate (2s)"
rows=$(screen $s | wc -l)
[ "$rows" = 40 ] || fail "$s: screen has $rows rows, want 40"
screen $s | tail -n 1 | grep -qF "quit" || fail "$s: the key line is not on the last row"
tm capture-pane -p -e -t $s | grep -qF "38;2;255;191;0" || fail "$s: no 24-bit gold in the screen"
tm send-keys -t $s +
wait_for $s "rate (1.75s)"
tm send-keys -t $s - -
wait_for $s "rate (2.25s)"
tm send-keys -t $s p
wait_for $s "PAUSED"
screen $s | grep -qF "resume" || fail "$s: paused key line does not offer resume"
tm send-keys -t $s p
wait_gone $s "PAUSED"
tm send-keys -t $s r
wait_for $s "Intel Arc Pro"
tm send-keys -t $s '?'
wait_for $s "reset session peaks"
wait_gone $s "Processes"
tm send-keys -t $s Escape
wait_gone $s "reset session peaks"
wait_for $s "Intel Arc Pro"
tm resize-window -t $s -x 80 -y 24
wait_for $s "resize terminal for full telemetry"
rows=$(screen $s | wc -l)
[ "$rows" = 24 ] || fail "$s: after resize the screen has $rows rows, want 24"
rule=$(screen $s | tail -n 2 | head -n 1)
[ "$rule" = "$(printf '─%.0s' $(seq 80))" ] || fail "$s: the rule is not 80 cells after resize: $rule"
quit_restored $s

# --- ctrl+c is a key, not a signal ------------------------------------------------------------
s=ctrlc
start $s 100 40 "$sim_env $probe"
wait_for $s "Intel Arc Pro"
tm send-keys -t $s C-c
check_restored $s 0

# --- signals from elsewhere: every signal whose default action ends a program gives the -------
# --- terminal back first, then ends it as that signal would ------------------------------------
for sig in TERM HUP INT QUIT USR1 USR2 ALRM PIPE VTALRM PROF XCPU XFSZ PWR STKFLT SYS TRAP IO \
  RTMIN RTMIN+7 RTMAX; do
  s=sig${sig/+/_}
  start $s 100 40 "$sim_env $probe"
  wait_for $s "Intel Arc Pro"
  kill -s "$sig" "$(pid_of $s)"
  check_restored $s $((128 + $(kill -l "$sig")))
done

# --- stopped from elsewhere: the terminal is given back meanwhile, taken again on continue ---
s=stop
start $s 100 40 "$sim_env $probe"
wait_for $s "Intel Arc Pro"
kill -s TSTP "$(pid_of $s)"
for _ in $(seq 50); do [ "$(tm display -p -t $s '#{alternate_on}')" = 0 ] && break; sleep 0.1; done
[ "$(tm display -p -t $s '#{alternate_on}')" = 0 ] || fail "$s: stopped, still on the alternate screen"
[ "$(tm display -p -t $s '#{cursor_flag}')" = 1 ] || fail "$s: stopped, cursor still hidden"
kill -s CONT "$(pid_of $s)"
for _ in $(seq 50); do [ "$(tm display -p -t $s '#{alternate_on}')" = 1 ] && break; sleep 0.1; done
wait_for $s "Intel Arc Pro"
quit_restored $s

# --- voltrim itself on the probe collector, stdin not a terminal -------------------------------
s=collector
start $s 100 40 "env VOLTRIM_COLLECTOR=probe VOLTRIM_PROBE_CMD=$probe $sim_env $voltrim </dev/null"
wait_for $s "Intel Arc Pro"
# The probe it runs is told to simulate, and the screen says so.
screen $s | grep -qF "╭ ◆ Voltrim · simulated" || fail "$s: the title does not say simulated"
tm send-keys -t $s '?'
wait_for $s "live   simulated:"
quit_restored $s

# --- a probe whose script waits on a child: every collection's group is ended at its deadline,
# --- and quitting ends the one under way; nothing of any is left --------------------------------
cat >"$dir/hung-probe" <<HUNG
#!/bin/sh
echo \$\$ >> $dir/hung.pids
sleep 4242
HUNG
chmod +x "$dir/hung-probe"
s=hung
start $s 100 40 "env VOLTRIM_COLLECTOR=probe VOLTRIM_PROBE_CMD=$dir/hung-probe $voltrim"
runs() { cat "$dir/hung.pids" 2>/dev/null | wc -l; }
for _ in $(seq 100); do [ "$(runs)" -ge 2 ] && break; sleep 0.1; done
wait_for $s "rate (2s)"
quit_restored $s
[ "$(runs)" -ge 2 ] || fail "$s: the hung probe did not run twice"
while read -r group; do
  group_gone "$group" || fail "$s: a process of the probe's group $group outlived its collection"
done <"$dir/hung.pids"

# --- a probe that writes without end: cut off, shown as a failed collection, q still quits -----
printf '#!/bin/sh\nexec cat /dev/zero\n' >"$dir/flood-probe"
chmod +x "$dir/flood-probe"
s=flood
start $s 100 40 "env VOLTRIM_COLLECTOR=probe VOLTRIM_PROBE_CMD=$dir/flood-probe $voltrim"
wait_for $s "output too large"
quit_restored $s

# --- the views on four cards at 80 x 24 ------------------------------------------------------
# Row n of the session's screen, as plain text.
row() { screen "$1" | sed -n "${2}p"; }
# The colour parameters of every SGR sequence on the screen (tmux writes its own 39 and 49).
colours() {
  tm capture-pane -p -e -t "$1" | grep -oE $'\e\\[[0-9;]*m' | tr -d '\033[m' | tr ';' '\n' |
    grep -cE '^(3[0-8]|4[0-8]|9[0-7]|10[0-7])$'
}
s=views
start $s 80 24 "env VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=4 VOLTRIM_IDLE_WATTS=25 $probe"
wait_for $s "╭ GPU0 ·"
tm send-keys -t $s f
wait_for $s "╭ Fleet"
for card in GPU0 GPU1 GPU2 GPU3 "PID    GPU VRAM" "╭ Processes"; do
  screen $s | grep -qF "$card" || fail "$s: the fleet view does not show $card"
done
# At 80 columns every card's line keeps its temperature and VRAM.
[ "$(screen $s | grep -cE '│ GPU[0-3] .*°C .*/32.0G')" = 4 ] ||
  fail "$s: a card's line lacks its temperature or VRAM"
tm send-keys -t $s s
wait_for $s "3D▼"
tm send-keys -t $s g
wait_for $s "UTIL now"
screen $s | grep -qF "span " || fail "$s: the charts do not say what they span"
screen $s | grep -qF "╭ GPU1 ·" || fail "$s: the charts of the second card are not under the first"
tm send-keys -t $s Tab
wait_gone $s "╭ GPU1 ·"
screen $s | grep -qF "╭ GPU0 ·" || fail "$s: tab did not focus GPU0"
tm send-keys -t $s Tab
wait_for $s "╭ GPU1 ·"
wait_gone $s "╭ GPU0 ·"
tm send-keys -t $s BTab BTab g
wait_for $s "╭ GPU0 ·"
[[ "$(row $s 6)" == "╭ GPU0 · Intel"* ]] || fail "$s: row 6 is not GPU0's top edge: $(row $s 6)"
tm send-keys -t $s Down
wait_for $s "│ DEV  pci"
[[ "$(row $s 6)" == "│ DEV  pci"* ]] || fail "$s: down did not scroll by a line: $(row $s 6)"
[[ "$(row $s 1)" == "╭ ◆ Voltrim"* ]] || fail "$s: the header scrolled away"
tm send-keys -t $s End
wait_gone $s "resize terminal"
[[ "$(row $s 22)" == "╰──"*"╯" ]] || fail "$s: at the end row 22 is not the table's edge: $(row $s 22)"
tm send-keys -t $s Home
wait_for $s "╭ GPU0 ·"
# e: where the energy went, per card and per owner; the fleet view shows the split too.
tm send-keys -t $s e
wait_for $s "╭ Energy since start"
wait_for $s "╭ Energy by owner"
wait_for $s "ollama.service"  # once an interval is measured whole, the owners have their share
tm send-keys -t $s f
wait_for $s "╭ Fleet"
screen $s | grep -qF "╭ Energy since start" || fail "$s: the fleet view does not split the energy"
tm send-keys -t $s f
wait_for $s "╭ GPU0 ·"
quit_restored $s

s=nocolor
start $s 80 24 "env NO_COLOR=1 VOLTRIM_PROBE_SOURCE=sim VOLTRIM_PROBE_SIM_CARDS=4 $probe"
wait_for $s "╭ GPU0 ·"
[ "$(colours $s)" = 0 ] || fail "$s: colour sequences on the screen"
tm send-keys -t $s f Tab
wait_for $s "╭ Fleet"
sleep 0.3
[ "$(colours $s)" = 0 ] || fail "$s: colour sequences in the fleet view"
tm capture-pane -p -e -t $s | grep -qF $'\e[1;7mGPU0' || fail "$s: the focused card is not reversed"
quit_restored $s

# --- the process table's keys: the filter line takes every key (q too) and says what it hides;
# --- enter selects; K on a simulated process, of no machine, is refused and sends nothing ------
s=table
start $s 100 50 "$sim_env $probe"
wait_for $s "blender"
wait_for $s "llama-server"
tm send-keys -t $s / b l e n d q
wait_for $s 'filter "blendq" hides'
tm send-keys -t $s BSpace Enter
wait_for $s 'filter "blend" hides'
wait_gone $s "llama-server"
screen $s | grep -qF "blender" || fail "$s: the filter hid what it matches"
tm send-keys -t $s / Escape
wait_for $s "llama-server"
wait_gone $s 'filter "'
tm send-keys -t $s Enter
wait_for $s "select"
tm send-keys -t $s K
wait_for $s "it is not a process this dashboard holds a handle on"
tm send-keys -t $s y Escape
wait_for $s "reset peaks"
quit_restored $s

# --- a dumb terminal: one line, status 1, for both programs and the one frame -----------------
for cmd in "$voltrim" "$probe" "$probe --once"; do
  out=$(TERM=dumb VOLTRIM_PROBE_SOURCE=sim $cmd 2>"$dir/err" </dev/null)
  status=$?
  [ "$status" = 1 ] || fail "TERM=dumb $cmd: status $status, want 1"
  [ -z "$out" ] || fail "TERM=dumb $cmd: something was drawn"
  grep -qxE 'voltrim(-probe)?: the terminal \(TERM=dumb\) cannot show the dashboard; use --plain' \
    "$dir/err" || fail "TERM=dumb $cmd: $(cat "$dir/err")"
done

# --- one frame: at 80 x 24 without a terminal, at the terminal's size in one ------------------
frame=$(VOLTRIM_PROBE_SOURCE=sim "$probe" --once </dev/null)
status=$?
[ "$status" = 0 ] || fail "--once: status $status"
[ "$(wc -l <<<"$frame")" = 24 ] || fail "--once without a terminal: $(wc -l <<<"$frame") rows, want 24"
grep -qF "Intel Arc Pro" <<<"$frame" || fail "--once: no card in the frame"
grep -qF "◆ Voltrim · simulated" <<<"$frame" || fail "--once: the title does not say simulated"
grep -qF "38;2;" <<<"$frame" || fail "--once: the frame has no 24-bit colours"
s=once
start $s 100 30 "env VOLTRIM_PROBE_SOURCE=sim $probe -1 > $dir/once.txt"
wait_for $s "exit=0"
[ "$(wc -l <"$dir/once.txt")" = 24 ] || fail "-1 into a file: want 24 rows"
start once_tty 100 30 "env VOLTRIM_PROBE_SOURCE=sim $probe -1"
wait_for once_tty "exit=0"
tm capture-pane -p -S -40 -t once_tty | grep -qF "$(printf '─%.0s' $(seq 100))" ||
  fail "-1 on a 100-column terminal: no 100-cell rule"

# --- no terminal at all: one line, status 1, nothing drawn ------------------------------------
out=$(setsid -w "$voltrim" </dev/null 2>"$dir/err")
status=$?
[ "$status" = 1 ] || fail "no terminal: status $status, want 1"
[ -z "$out" ] || fail "no terminal: something was drawn: $out"
[ "$(wc -l <"$dir/err")" = 1 ] || fail "no terminal: want one error line, got: $(cat "$dir/err")"
grep -q '^voltrim: ' "$dir/err" || fail "no terminal: error line without the program name"

tmux_result "all dashboard checks passed"
