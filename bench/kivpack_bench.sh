#!/usr/bin/env bash
# kivpack against `tar -cf` on two generated trees: 20,000 files of 0 to
# 8 KiB in 400 directories three levels deep, and four files of 256 MiB.
# The two tools run in turn, each round starting with the other one; the
# script prints the median wall time of each, the median of the per-round
# ratios kivpack/tar, and the peak memory of each. Then it compares the peak
# memory of kivpack on a 2,000-file and on the 20,000-file tree.
#
# Usage: bench/kivpack_bench.sh [path to kivpack]   (ROUNDS=n to change 7)
# Without a path it builds a release kivpack in build-bench/. The trees go
# into a temporary directory that is removed at the end (about 3 GiB free
# space needed while it runs).
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-7}

require_gnu_time

kivpack=$(tool_to_measure "${1:-}" kivpack archiver/kivpack)

work=$(mktemp -d "${TMPDIR:-/tmp}/kivpack-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One run of a command in a directory, with the outputs of earlier runs
# gone and on disk; prints "microseconds peak-KiB".
measure() {
  local dir=$1
  shift
  rm -f "$dir/output.kiv" "$work/out.tar"
  sync
  local start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null)
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/peak")"
}

# Prints one row: the tree's label, median times, median ratio, peaks.
compare() {
  local label=$1 dir=$2
  local k t
  : >"$work/rows"
  measure "$dir" "$kivpack" >/dev/null  # warm the page cache for both
  measure "$dir" tar -cf "$work/out.tar" . >/dev/null
  for round in $(seq "$rounds"); do
    if [ $((round % 2)) -eq 1 ]; then
      k=$(measure "$dir" "$kivpack")
      t=$(measure "$dir" tar -cf "$work/out.tar" .)
    else
      t=$(measure "$dir" tar -cf "$work/out.tar" .)
      k=$(measure "$dir" "$kivpack")
    fi
    echo "$k $t" >>"$work/rows"
  done
  local k_ms t_ms ratio k_peak t_peak
  k_ms=$(awk '{ print $1 / 1000 }' "$work/rows" | median)
  t_ms=$(awk '{ print $3 / 1000 }' "$work/rows" | median)
  ratio=$(awk '{ print $1 / $3 }' "$work/rows" | median)
  k_peak=$(awk '{ print $2 }' "$work/rows" | sort -g | tail -1)
  t_peak=$(awk '{ print $4 }' "$work/rows" | sort -g | tail -1)
  printf '%-22s %12.1f %10.1f %8.3f %14s %12s\n' "$label" "$k_ms" "$t_ms" "$ratio" "$k_peak" "$t_peak"
}

peak_of_kivpack() {
  for _ in 1 2 3; do measure "$1" "$kivpack"; done | awk '{ print $2 }' | sort -g | tail -1
}

echo "== making the trees in $work"
"$top/bench/kivpack_make_tree.pl" "$work/files20000" 20000 4
"$top/bench/kivpack_make_tree.pl" "$work/files2000" 2000 4
mkdir "$work/large"
for n in 1 2 3 4; do
  head -c 256M /dev/urandom >"$work/large/part$n.bin"
done

echo "== $rounds rounds each, kivpack and tar -cf in turn"
printf '%-22s %12s %10s %8s %14s %12s\n' tree "kivpack ms" "tar ms" ratio "kivpack KiB" "tar KiB"
compare "20,000 files, 0-8 KiB" "$work/files20000"
compare "4 files of 256 MiB" "$work/large"

echo "== peak memory of kivpack by the number of files"
printf '%-22s %s KiB\n' "2,000 files" "$(peak_of_kivpack "$work/files2000")"
printf '%-22s %s KiB\n' "20,000 files" "$(peak_of_kivpack "$work/files20000")"
