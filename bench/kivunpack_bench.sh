#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kivunpack against `tar -xf` extracting the same files: the tree that
# bench/kivpack_bench.sh packs (20,000 files of 0 to 8 KiB in 400
# directories three levels deep), packed once by kivpack and once by
# `tar -cf`. The two extractions run in turn, each round starting with the
# other one, each into a fresh directory; the script prints the median wall
# time of each, the median of the per-round ratios kivunpack/tar, and the
# peak memory of each. Then it compares the peak memory of kivunpack on a
# 2,000-file and on the 20,000-file tree. Last, `kivunpack --compare` of the
# archive with the original tree against `diff -r` between a copy that
# kivunpack extracted and the original, in turn in the same way, with the
# page cache warm for both. Where MinGW-w64 and Wine are installed, it
# shows kivunpack.exe under Wine extracting the 20,000 files beside the
# Linux binary, for information: Wine is not Windows.
#
# Usage: bench/kivunpack_bench.sh [path to kivpack] [path to kivunpack]
# [the bin/ folder of a windows build] (ROUNDS=n to change 7). Without
# paths it builds release tools in build-bench/ and build-bench-windows/. Everything goes into a temporary directory that is removed
# at the end (about 1 GiB free space needed while it runs).
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-7}

require_gnu_time

kivpack=$(tool_to_measure "${1:-}" kivpack archiver/kivpack)
kivunpack=$(tool_to_measure "${2:-}" kivunpack unpacker/kivunpack)

# The Windows build, where its compiler and Wine are there.
windows_bin=""
if [ -n "${3:-}" ]; then
  windows_bin=$(absolute "$3")
elif command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
  cmake --preset windows -S "$top" -B "$top/build-bench-windows" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$top/build-bench-windows" --target kivunpack -j "$(nproc)" >/dev/null
  windows_bin=$top/build-bench-windows/bin
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kivunpack-bench.XXXXXX")
# The Wine server of the Windows build's prefix goes with the rest.
end_wine() {
  if [ -n "$windows_bin" ] && [ -x /usr/lib/wine/wineserver64 ]; then
    WINEPREFIX=$windows_bin/../wine-prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  fi
}
trap 'end_wine; rm -rf "$work"' EXIT

# One run of a command, its standard output gone; prints
# "microseconds peak-KiB".
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/peak" "$@" >/dev/null
  end=$(date +%s%N)
  echo "$(((end - start) / 1000)) $(cat "$work/peak")"
}

# One extraction into a new, empty directory, with the one before gone and
# on disk.
measure() {
  rm -rf "$work/out"
  mkdir "$work/out"
  sync
  (cd "$work/out" && timed "$@")
}

# Packs a generated tree both ways: $1.kiv and $1.tar.
pack() {
  local tree=$1
  (cd "$tree" && "$kivpack" >/dev/null && mv output.kiv "$tree.kiv")
  (cd "$tree" && tar -cf "$tree.tar" .)
}

# Runs FIRST and SECOND in turn, once each before to warm the page cache
# for both, and prints one row: the label, median times, median ratio,
# peaks.
measure_row() {
  local label=$1 first=$2 second=$3
  $first >/dev/null
  $second >/dev/null
  in_turn "$first" "$second" >"$work/rows"
  printf '%-22s %14.1f %10.1f %8.3f %16s %12s\n' "$label" "$(median_of "$work/rows" 1 1000)" \
    "$(median_of "$work/rows" 3 1000)" "$(median_ratio "$work/rows" 1 3)" "$(largest_of "$work/rows" 2)" \
    "$(largest_of "$work/rows" 4)"
}

compare() {
  archive=$2  # read by the measuring functions below
  measure_row "$1" unpack_kivunpack unpack_tar
}
unpack_kivunpack() { measure "$kivunpack" "$archive.kiv"; }
unpack_tar() { measure tar -xf "$archive.tar"; }
unpack_exe() { measure "$windows_bin/run-under-wine" "$windows_bin/kivunpack.exe" "$archive.kiv"; }

# Comparisons that must find nothing different (a difference stops the
# script).
compare_kivunpack() { timed "$kivunpack" --compare -d "$work/files20000" "$work/files20000.kiv"; }
compare_diff() { timed diff -r "$work/copy" "$work/files20000"; }

peak_of_kivunpack() {
  for _ in 1 2 3; do measure "$kivunpack" "$1.kiv"; done | awk '{ print $2 }' | sort -g | tail -1
}

echo "== making and packing the trees in $work"
"$top/bench/kivpack_make_tree.pl" "$work/files20000" 20000 4
"$top/bench/kivpack_make_tree.pl" "$work/files2000" 2000 4
pack "$work/files20000"
pack "$work/files2000"

echo "== $rounds rounds each, kivunpack and tar -xf in turn"
printf '%-22s %14s %10s %8s %16s %12s\n' tree "kivunpack ms" "tar ms" ratio "kivunpack KiB" "tar KiB"
compare "20,000 files, 0-8 KiB" "$work/files20000"

if [ -n "$windows_bin" ]; then
  echo "== $rounds rounds each, kivunpack and kivunpack.exe under Wine in turn, for information"
  printf '%-22s %14s %10s %8s %16s %12s\n' tree "kivunpack ms" "exe ms" ratio "kivunpack KiB" "wine KiB"
  archive=$work/files20000
  measure_row "20,000 files, 0-8 KiB" unpack_kivunpack unpack_exe
else
  echo "== kivunpack.exe not measured: MinGW-w64 or Wine is not installed"
fi

echo "== peak memory of kivunpack by the number of files"
printf '%-22s %s KiB\n' "2,000 files" "$(peak_of_kivunpack "$work/files2000")"
printf '%-22s %s KiB\n' "20,000 files" "$(peak_of_kivunpack "$work/files20000")"

echo "== $rounds rounds each, kivunpack --compare and diff -r in turn"
mkdir "$work/copy"
(cd "$work/copy" && "$kivunpack" "$work/files20000.kiv" >/dev/null)
printf '%-22s %14s %10s %8s %16s %12s\n' tree "--compare ms" "diff ms" ratio "kivunpack KiB" "diff KiB"
measure_row "20,000 files, 0-8 KiB" compare_kivunpack compare_diff
