#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vosket against its limit and against the same job in awk, standard output
# to a file: an ALLEGRO.DEF of 1,000,000 names and an IGNORE.TXT of 150
# entries (bench/vosket_inputs.sh). The limit is bench/vosket_limit.cpp, the
# same bytes written the fastest simple way, run twice over: once writing
# ALLEGRO.EXP in the blocks of 512 bytes that vosket must keep (limit512),
# once in blocks of 1 MiB (limit1M). vosket and the two limits run in turn,
# each round starting with the next one; the awk job, a hundred times
# slower, runs AWK_ROUNDS times under mawk (bench/vosket_export.awk).
# Prints the median wall, user and CPU time of each, the ratios of vosket
# to each limit and to awk, and vosket's peak memory for a tenth of the
# names and for all of them. Every output is checked against the others first.
# Last, for information, vosket.exe under Wine beside vosket on the same
# inputs (Wine is not Windows), its export list checked against vosket's.
#
# Usage: bench/vosket_bench.sh [path to vosket]   (ROUNDS=n, default 11;
# AWK_ROUNDS=n, default 3; NAMES=n for another size). Without a path it
# builds a release vosket in build-bench/.
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-11}
awk_rounds=${AWK_ROUNDS:-3}
names=${NAMES:-1000000}

for tool in mawk /usr/bin/time cmake c++; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install -y ${tool##*/}" >&2; exit 1; }
done

vosket=$(tool_to_measure "${1:-}" vosket generator/vosket)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
limit=$work/vosket_limit
c++ -O2 -std=c++20 -o "$limit" "$top/bench/vosket_limit.cpp"

# One run's wall, user and system seconds, standard output to a file.
TIMEFORMAT='%3R %3U %3S'
time_run() {
  local dir=$1
  shift
  { time (cd "$dir" && "$@" >"$dir.out"); } 2>&1
}

peak_kb() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 >"$dir.out" | tail -1)
}

# The stamps aside (the first two lines and the last), the lists and the
# outputs must be equal.
same_job() {
  local a=$work/$1 b=$work/$2
  cmp -s <(sed '1,2d;$d' "$a/ALLEGRO.EXP") <(sed '1,2d;$d' "$b/ALLEGRO.EXP") && cmp -s "$a.out" "$b.out"
}

"$top/bench/vosket_inputs.sh" "$work/vosket" "$names"
for job in limit512 limit1M awk; do cp -R "$work/vosket" "$work/$job"; done

# The jobs of the rounds, in the order of the first round.
run_job() {
  case $1 in
    vosket) time_run "$work/vosket" "$vosket" ;;
    limit512) time_run "$work/limit512" "$limit" 512 ;;
    limit1M) time_run "$work/limit1M" "$limit" ;;
  esac >>"$work/$1.times"
}
jobs=(vosket limit512 limit1M)
for job in "${jobs[@]}" awk; do : >"$work/$job.times"; done
for round in $(seq "$rounds"); do
  for i in 0 1 2; do run_job "${jobs[$(((round + i) % 3))]}"; done
done
for _ in $(seq "$awk_rounds"); do time_run "$work/awk" mawk -f "$top/bench/vosket_export.awk" >>"$work/awk.times"; done
for job in limit512 limit1M awk; do
  same_job vosket $job || { echo "vosket and $job disagree" >&2; exit 1; }
done

# Median wall, user and CPU (user + system) seconds of a times file.
wall() { awk '{ print $1 }' "$work/$1.times" | median; }
user() { awk '{ print $2 }' "$work/$1.times" | median; }
cpu() { awk '{ print $2 + $3 }' "$work/$1.times" | median; }
echo "names: $names, ignore entries: 150, rounds: $rounds (awk: $awk_rounds)"
for job in vosket limit512 limit1M awk; do
  printf '%-8s median wall %7.3f s, user %7.3f s, CPU %7.3f s\n' "$job" "$(wall $job)" "$(user $job)" "$(cpu $job)"
done
for measure in wall user cpu; do
  awk -v m="$measure" -v v="$($measure vosket)" -v l5="$($measure limit512)" -v l1="$($measure limit1M)" \
    -v a="$($measure awk)" 'BEGIN {
    printf "%-4s vosket / limit512 %.2f, vosket / limit1M %.2f, vosket / awk %.4f\n", m, v / l5, v / l1, v / a
  }'
done
echo "target: vosket at most 1.3 times limit512 in wall time"

peak_large=$(peak_kb "$work/vosket" "$vosket")
small_names=$((names / 10))
"$top/bench/vosket_inputs.sh" "$work/small" "$small_names"
peak_small=$(peak_kb "$work/small" "$vosket")
echo "vosket peak memory: ${peak_small} KB for $small_names names, ${peak_large} KB for $names names"

windows_vosket=$(windows_tool_to_measure vosket)
if [ -n "$windows_vosket" ]; then
  cp -R "$work/vosket" "$work/exe"
  : >"$work/exe.times"
  : >"$work/again.times"
  for round in $(seq "$rounds"); do
    # shellcheck disable=SC2086  # the launcher and the program, two words
    if [ $((round % 2)) -eq 1 ]; then
      time_run "$work/exe" $windows_vosket >>"$work/exe.times"
      time_run "$work/vosket" "$vosket" >>"$work/again.times"
    else
      time_run "$work/vosket" "$vosket" >>"$work/again.times"
      time_run "$work/exe" $windows_vosket >>"$work/exe.times"
    fi
  done
  same_job vosket exe || { echo "vosket and vosket.exe disagree" >&2; exit 1; }
  printf '%-8s median wall %7.3f s, user %7.3f s, CPU %7.3f s (under Wine)\n' vosket.exe "$(wall exe)" "$(user exe)" \
    "$(cpu exe)"
  printf '%-8s median wall %7.3f s, user %7.3f s, CPU %7.3f s (in the same rounds)\n' vosket "$(wall again)" \
    "$(user again)" "$(cpu again)"
fi
