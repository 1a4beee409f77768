#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kivpack against `tar -cf` on two generated trees: 20,000 files of 0 to
# 8 KiB in 400 directories three levels deep, and four files of 256 MiB.
# The two tools run in turn, each round starting with the other one; the
# script prints the median wall time of each, the median of the per-round
# ratios kivpack/tar, and the peak memory of each. A third row packs the
# 20,000 files for a reproducible build: kivpack under SOURCE_DATE_EPOCH
# against `tar --sort=name --mtime=@N --clamp-mtime -cf`. Then it compares
# the peak memory of kivpack on a 2,000-file and on the 20,000-file tree.
# The other rows run without SOURCE_DATE_EPOCH, whatever the caller set.
# Last, for information, kivpack.exe under Wine beside kivpack on the
# 20,000 files (Wine is not Windows: its file calls go through a server).
#
# Usage: bench/kivpack_bench.sh [path to kivpack]   (ROUNDS=n to change 7)
# Without a path it builds a release kivpack in build-bench/. The trees go
# into a temporary directory that is removed at the end (about 3 GiB free
# space needed while it runs).
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-7}
unset SOURCE_DATE_EPOCH
epoch=1500000000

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
  local label=$1
  dir=$2  # read by the measuring functions below
  local kivpack_run=${3:-pack_kivpack} tar_run=${4:-pack_tar}
  $kivpack_run >/dev/null  # warm the page cache for both
  $tar_run >/dev/null
  in_turn "$kivpack_run" "$tar_run" >"$work/rows"
  printf '%-22s %12.1f %10.1f %8.3f %14s %12s\n' "$label" "$(median_of "$work/rows" 1 1000)" \
    "$(median_of "$work/rows" 3 1000)" "$(median_ratio "$work/rows" 1 3)" "$(largest_of "$work/rows" 2)" \
    "$(largest_of "$work/rows" 4)"
}
pack_kivpack() { measure "$dir" "$kivpack"; }
pack_tar() { measure "$dir" tar -cf "$work/out.tar" .; }
pack_kivpack_reproducible() { measure "$dir" env SOURCE_DATE_EPOCH=$epoch "$kivpack"; }
pack_tar_reproducible() { measure "$dir" tar --sort=name --mtime=@$epoch --clamp-mtime -cf "$work/out.tar" .; }

peak_of_kivpack() {
  for _ in 1 2 3; do measure "$1" "$kivpack"; done | awk '{ print $2 }' | sort -g | tail -1
}

echo "== making the trees in $work"
make_trees "$work"

echo "== $rounds rounds each, kivpack and tar -cf in turn"
printf '%-22s %12s %10s %8s %14s %12s\n' tree "kivpack ms" "tar ms" ratio "kivpack KiB" "tar KiB"
compare "20,000 files, 0-8 KiB" "$work/files20000"
compare "4 files of 256 MiB" "$work/large"
compare "20,000, reproducible" "$work/files20000" pack_kivpack_reproducible pack_tar_reproducible

windows_kivpack=$(windows_tool_to_measure kivpack)
if [ -n "$windows_kivpack" ]; then
  echo "== $rounds rounds each, kivpack.exe under Wine and kivpack in turn"
  # shellcheck disable=SC2086  # the launcher and the program, two words
  pack_exe() { measure "$dir" $windows_kivpack; }
  printf '%-22s %12s %10s %8s %14s %12s\n' tree "exe ms" "kivpack ms" ratio "exe KiB" "kivpack KiB"
  compare "20,000 files, 0-8 KiB" "$work/files20000" pack_exe pack_kivpack
fi

echo "== peak memory of kivpack by the number of files"
printf '%-22s %s KiB\n' "2,000 files" "$(peak_of_kivpack "$work/files2000")"
printf '%-22s %s KiB\n' "20,000 files" "$(peak_of_kivpack "$work/files20000")"
