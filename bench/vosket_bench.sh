#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vosket against its limit and against the same job in awk, standard output
# to a file: an ALLEGRO.DEF of 1,000,000 names and an IGNORE.TXT of 150
# entries (bench/vosket_inputs.sh). The limit is bench/vosket_limit.cpp, the
# same bytes written the fastest simple way; the awk job is
# bench/vosket_export.awk under mawk. vosket and the limit run in turn, each
# round starting with the other one; the awk job, a hundred times slower,
# runs AWK_ROUNDS times. Prints the median wall and CPU time of each, the
# ratios vosket : limit : awk, and vosket's peak memory for 100,000 and for
# 1,000,000 names. Every output is checked against the others first.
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
cp -R "$work/vosket" "$work/limit"
cp -R "$work/vosket" "$work/awk"

: >"$work/vosket.times"
: >"$work/limit.times"
for round in $(seq "$rounds"); do
  if [ $((round % 2)) -eq 1 ]; then
    time_run "$work/vosket" "$vosket" >>"$work/vosket.times"
    time_run "$work/limit" "$limit" >>"$work/limit.times"
  else
    time_run "$work/limit" "$limit" >>"$work/limit.times"
    time_run "$work/vosket" "$vosket" >>"$work/vosket.times"
  fi
done
: >"$work/awk.times"
for _ in $(seq "$awk_rounds"); do time_run "$work/awk" mawk -f "$top/bench/vosket_export.awk" >>"$work/awk.times"; done
same_job vosket limit || { echo "vosket and the limit disagree" >&2; exit 1; }
same_job vosket awk || { echo "vosket and the awk job disagree" >&2; exit 1; }

# Median wall and CPU (user + system) seconds of a times file.
wall() { awk '{ print $1 }' "$work/$1.times" | median; }
cpu() { awk '{ print $2 + $3 }' "$work/$1.times" | median; }
echo "names: $names, ignore entries: 150, rounds: $rounds (awk: $awk_rounds)"
for job in vosket limit awk; do
  printf '%-7s median wall %7.3f s, CPU %7.3f s\n' "$job" "$(wall $job)" "$(cpu $job)"
done
awk -v vw="$(wall vosket)" -v lw="$(wall limit)" -v aw="$(wall awk)" \
  -v vc="$(cpu vosket)" -v lc="$(cpu limit)" -v ac="$(cpu awk)" 'BEGIN {
  printf "wall vosket : limit : awk = %.2f : 1 : %.0f (vosket/awk %.4f)\n", vw / lw, aw / lw, vw / aw
  printf "CPU  vosket : limit : awk = %.2f : 1 : %.0f (vosket/awk %.4f)\n", vc / lc, ac / lc, vc / ac
  print "targets: vosket at most 2.0 times the limit, wall and CPU"
}'

peak_large=$(peak_kb "$work/vosket" "$vosket")
"$top/bench/vosket_inputs.sh" "$work/small" 100000
peak_small=$(peak_kb "$work/small" "$vosket")
echo "vosket peak memory: ${peak_small} KB for 100000 names, ${peak_large} KB for $names names"
