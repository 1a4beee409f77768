#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vosket on a real terminal against the terminal's own speed: 200,000 names
# (bench/vosket_inputs.sh) shown by vosket in a fresh tmux pane of 80 by 25,
# against `cat` of vosket's own stream-mode output (the same run redirected
# to a file) into another fresh pane. The two run in turn; each time is
# taken inside the pane, from the start of the program to its end, so that
# it holds everything the terminal had to take. A third program in each
# round, `cat` of the bytes that vosket wrote to the terminal (recorded once
# with pipe-pane), shows what the terminal itself needs for those bytes.
# Prints the medians and the ratios (target: vosket at most 1.5 times the
# cat of its stream output).
#
# Usage: bench/vosket_terminal_bench.sh [path to vosket]   (ROUNDS=n, default
# 3; NAMES=n). Without a path it builds a release vosket in build-bench/.
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-3}
names=${NAMES:-200000}

for tool in tmux mawk cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install -y $tool" >&2; exit 1; }
done

vosket=$(tool_to_measure "${1:-}" vosket generator/vosket)

work=$(mktemp -d)
socket=vosket-bench-$$
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

"$top/bench/vosket_inputs.sh" "$work/run" "$names"
(cd "$work/run" && "$vosket" >"$work/stream.out")

# Runs the script in a fresh 80 by 25 pane until it creates the file given.
run_in_pane() {
  local script=$1 done_file=$2 record=${3:-}
  rm -f "$done_file"
  printf '%s\nsleep 600\n' "$script" >"$work/pane.sh"
  tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 "sh $work/pane.sh"
  [ -n "$record" ] && tmux -L "$socket" pipe-pane -o "cat >$record"
  local tries=0
  until [ -s "$done_file" ]; do
    sleep 0.05
    tries=$((tries + 1))
    [ "$tries" -lt 6000 ] || { echo "the pane did not finish" >&2; exit 1; }
  done
  sleep 0.2
  tmux -L "$socket" kill-server 2>/dev/null || true
}

# The bytes vosket writes to a pane, as the pane received them; the pane
# waits a moment so that the recording has begun.
run_in_pane "cd $work/run; sleep 0.5; $vosket; echo done >$work/recorded" "$work/recorded" "$work/terminal.out"

# Milliseconds that the command took in a fresh pane.
time_in_pane() {
  run_in_pane "cd $work/run; start=\$(date +%s%N); $1; end=\$(date +%s%N); echo \$(((end - start) / 1000000)) >$work/took" \
    "$work/took"
  cat "$work/took"
}

: >"$work/vosket.times"
: >"$work/cat.times"
: >"$work/bytes.times"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    time_in_pane "$vosket" >>"$work/vosket.times"
    time_in_pane "cat $work/stream.out" >>"$work/cat.times"
  else
    time_in_pane "cat $work/stream.out" >>"$work/cat.times"
    time_in_pane "$vosket" >>"$work/vosket.times"
  fi
  time_in_pane "cat $work/terminal.out" >>"$work/bytes.times"
done
v=$(median <"$work/vosket.times")
c=$(median <"$work/cat.times")
b=$(median <"$work/bytes.times")
echo "names: $names, 80x25 tmux pane, rounds: $rounds"
echo "median: vosket $v ms, cat of its stream output $c ms, cat of its terminal bytes $b ms"
echo "bytes: stream output $(wc -c <"$work/stream.out"), terminal $(wc -c <"$work/terminal.out")"
awk -v v="$v" -v c="$c" -v b="$b" 'BEGIN {
  printf "vosket/cat of the stream output: %.2f (target at most 1.5); vosket/cat of its terminal bytes: %.2f\n", v / c, v / b
}'
