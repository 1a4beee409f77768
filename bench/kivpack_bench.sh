#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kivpack against `tar -cf` on two generated trees: 20,000 files of 0 to
# 8 KiB in 400 directories three levels deep, and four files of 256 MiB.
# kivpack syncs its archive's data before it puts it in place, and tar does
# not, so each row also measures `tar -cf` followed by a sync of its archive
# (`sync -d`), which is what kivpack is to be compared with on a disk. The
# rows run on the disk (TMPDIR, else /tmp) and again on tmpfs (/dev/shm,
# where it is there), where a sync costs nothing. The tools run in turn,
# each round starting with the next one; the script prints the median wall
# time of each, the median of the per-round ratios kivpack/tar and
# kivpack/(tar and sync), and the peak memory of kivpack and tar. A further
# row, on the disk, packs the 20,000 files for a reproducible build: kivpack
# under SOURCE_DATE_EPOCH against `tar --sort=name --mtime=@N --clamp-mtime
# -cf`. Then it compares the peak memory of kivpack on a 2,000-file and on
# the 20,000-file tree. The other rows run without SOURCE_DATE_EPOCH,
# whatever the caller set.
# Last on the disk, for information, kivpack.exe under Wine beside kivpack
# on the 20,000 files (Wine is not Windows: its file calls go through a
# server).
#
# Usage: bench/kivpack_bench.sh [path to kivpack]   (ROUNDS=n to change 7)
# Without a path it builds a release kivpack in build-bench/. The trees go
# into temporary directories that are removed at the end (about 3 GiB free
# space needed while it runs, on the disk and in memory for tmpfs).
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-7}
unset SOURCE_DATE_EPOCH
epoch=1500000000

require_gnu_time

kivpack=$(tool_to_measure "${1:-}" kivpack archiver/kivpack)

work=$(mktemp -d "${TMPDIR:-/tmp}/kivpack-bench.XXXXXX")
memory=""
trap 'rm -rf "$work" ${memory:+"$memory"}' EXIT

# One run of a command in a directory, with the outputs of earlier runs
# gone and on disk; prints "microseconds peak-KiB".
measure() {
  local dir=$1
  shift
  rm -f "$dir/output.kiv" "$out"
  sync
  local start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null)
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/peak")"
}

# Prints one row: the tree's label, median times, median ratios, peaks.
compare() {
  local label=$1
  dir=$2  # read by the measuring functions below
  local kivpack_run=${3:-pack_kivpack} tar_run=${4:-pack_tar}
  $kivpack_run >/dev/null  # warm the page cache for all
  $tar_run >/dev/null
  in_turn "$kivpack_run" "$tar_run" ${5:+"$5"} >"$work/rows"
  local synced=- synced_ratio=-
  if [ -n "${5:-}" ]; then
    synced=$(printf '%.1f' "$(median_of "$work/rows" 5 1000)")
    synced_ratio=$(printf '%.3f' "$(median_ratio "$work/rows" 1 5)")
  fi
  printf '%-26s %11.1f %9.1f %13s %7.3f %10s %12s %8s\n' "$label" "$(median_of "$work/rows" 1 1000)" \
    "$(median_of "$work/rows" 3 1000)" "$synced" "$(median_ratio "$work/rows" 1 3)" "$synced_ratio" \
    "$(largest_of "$work/rows" 2)" "$(largest_of "$work/rows" 4)"
}
pack_kivpack() { measure "$dir" "$kivpack"; }
pack_tar() { measure "$dir" tar -cf "$out" .; }
# shellcheck disable=SC2016  # expanded by the inner shell
pack_tar_synced() { measure "$dir" sh -c 'tar -cf "$1" . && sync -d "$1"' sh "$out"; }
pack_kivpack_reproducible() { measure "$dir" env SOURCE_DATE_EPOCH=$epoch "$kivpack"; }
pack_tar_reproducible() { measure "$dir" tar --sort=name --mtime=@$epoch --clamp-mtime -cf "$out" .; }

peak_of_kivpack() {
  for _ in 1 2 3; do measure "$1" "$kivpack"; done | awk '{ print $2 }' | sort -g | tail -1
}

header() {
  echo "== $1: $rounds rounds each, kivpack, tar -cf and tar -cf with sync -d, in turn"
  printf '%-26s %11s %9s %13s %7s %10s %12s %8s\n' tree "kivpack ms" "tar ms" "tar+sync ms" "k/tar" "k/tar+sync" \
    "kivpack KiB" "tar KiB"
}

echo "== making the trees in $work"
make_trees "$work"
out=$work/out.tar
header "on the disk ($work)"
compare "20,000 files, 0-8 KiB" "$work/files20000" pack_kivpack pack_tar pack_tar_synced
compare "4 files of 256 MiB" "$work/large" pack_kivpack pack_tar pack_tar_synced
compare "20,000, reproducible" "$work/files20000" pack_kivpack_reproducible pack_tar_reproducible

windows_kivpack=$(windows_tool_to_measure kivpack)
if [ -n "$windows_kivpack" ]; then
  echo "== on the disk: $rounds rounds each, kivpack.exe under Wine and kivpack in turn"
  # shellcheck disable=SC2086  # the launcher and the program, two words
  pack_exe() { measure "$dir" $windows_kivpack; }
  printf '%-26s %11s %9s %13s %7s %10s %12s %8s\n' tree "exe ms" "kivpack ms" - "exe/k" - "exe KiB" "kivpack KiB"
  compare "20,000 files, 0-8 KiB" "$work/files20000" pack_exe pack_kivpack
fi

if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  memory=$(mktemp -d /dev/shm/kivpack-bench.XXXXXX)
  echo "== making the trees in $memory"
  "$top/bench/kivpack_make_tree.pl" "$memory/files20000" 20000 4
  cp -R "$work/large" "$memory/large"
  out=$memory/out.tar
  header "on tmpfs ($memory)"
  compare "20,000 files, 0-8 KiB" "$memory/files20000" pack_kivpack pack_tar pack_tar_synced
  compare "4 files of 256 MiB" "$memory/large" pack_kivpack pack_tar pack_tar_synced
  rm -rf "$memory"
else
  echo "== no tmpfs at /dev/shm: its rows are left out"
fi

out=$work/out.tar
echo "== peak memory of kivpack by the number of files"
printf '%-26s %s KiB\n' "2,000 files" "$(peak_of_kivpack "$work/files2000")"
printf '%-26s %s KiB\n' "20,000 files" "$(peak_of_kivpack "$work/files20000")"
