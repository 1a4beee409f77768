#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kivunpack against `tar -xf` and against the floor (the least work that
# extracts a KIV archive, with one thread and with four), side by side in
# one run, on three trees: 20,000 files of 0 to 8 KiB and 200,000 files of
# 0 to 1 KiB, both in 400 directories three levels deep, and 4 files of
# 256 MiB; each packed once by kivpack and once by `tar -cf`, and extracted
# on tmpfs and on the disk. The extractions of a row run in turn, each round
# starting with the next one, each into a fresh directory; the script prints
# the median wall time of each, the medians of the per-round ratios of
# kivunpack to tar and to the floor with four threads, and kivunpack's peak
# memory. Then `-l` of the large archive against `tar -tf`, and `-p` of its
# last member against `tar -xOf`, on both file systems. Then the peak memory
# of kivunpack on 2,000, 20,000 and 200,000 files. Last, `kivunpack
# --compare` of the archive with the original 20,000-file tree against
# `diff -r` between a copy that kivunpack extracted and the original, in
# turn in the same way, with the page cache warm for both. Where MinGW-w64
# and Wine are installed, it shows kivunpack.exe under Wine extracting the
# 20,000 files beside the Linux binary, for information: Wine is not
# Windows.
#
# Usage: bench/kivunpack_bench.sh [path to kivpack] [path to kivunpack]
#                                 [the bin/ folder of a windows build]
#   ROUNDS=n        rounds per row (5)
#   FLOOR=path      the floor program, or its C source to build with cc;
#                   without it the floor's columns show "-"
#   BEFORE=path     another kivunpack (the one before a change, say),
#                   measured in a column of its own
#   CORES=list      every command runs under `taskset -c list` (say 0-3)
#   TMPFS=dir       the directory on tmpfs (/dev/shm)
#   DISK=dir        the directory on the disk (TMPDIR, else /tmp)
# Without paths it builds release tools in build-bench/ and
# build-bench-windows/. Everything goes
# into temporary directories that are removed at the end (about 5 GiB free
# on each file system while it runs).
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-5}

require_gnu_time

kivpack=$(tool_to_measure "${1:-}" kivpack archiver/kivpack)
kivunpack=$(tool_to_measure "${2:-}" kivunpack unpacker/kivunpack)
before=${BEFORE:+$(absolute "$BEFORE")}
pinned=()
if [ -n "${CORES:-}" ]; then pinned=(taskset -c "$CORES"); fi

# The Windows build, where its compiler and Wine are there.
windows_bin=""
if [ -n "${3:-}" ]; then
  windows_bin=$(absolute "$3")
elif command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && [ -x /usr/lib/wine/wine64 ]; then
  cmake --preset windows -S "$top" -B "$top/build-bench-windows" -DBUILD_TESTING=OFF >/dev/null
  cmake --build "$top/build-bench-windows" --target kivunpack -j "$(nproc)" >/dev/null
  windows_bin=$top/build-bench-windows/bin
fi

tmpfs=$(mktemp -d "${TMPFS:-/dev/shm}/kivunpack-bench.XXXXXX")
disk=$(mktemp -d "${DISK:-${TMPDIR:-/tmp}}/kivunpack-bench.XXXXXX")
# The Wine server of the Windows build's prefix goes with the rest.
end_wine() {
  if [ -n "$windows_bin" ] && [ -x /usr/lib/wine/wineserver64 ]; then
    WINEPREFIX=$windows_bin/../wine-prefix /usr/lib/wine/wineserver64 -k 2>/dev/null || true
  fi
}
trap 'end_wine; rm -rf "$tmpfs" "$disk"' EXIT

floor=""
if [ -n "${FLOOR:-}" ]; then
  floor=$(absolute "$FLOOR")
  if [[ $floor == *.c ]]; then
    cc -O2 -o "$tmpfs/kivunpack_floor" "$floor" -lpthread
    floor=$tmpfs/kivunpack_floor
  fi
fi

# One run of a command in the current directory, its standard output gone;
# prints "microseconds peak-KiB".
timed() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/peak" "${pinned[@]}" "$@" >/dev/null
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

# The commands of a row, by name; "-" for one that is not there.
run_named() {
  case $1 in
    kivunpack) measure "$kivunpack" "$archive.kiv" ;;
    before) measure "$before" "$archive.kiv" ;;
    tar) measure tar -xf "$archive.tar" ;;
    floor1) measure "$floor" -j 1 "$archive.kiv" . ;;
    floor4) measure "$floor" -j 4 "$archive.kiv" . ;;
  esac
}

# Runs the commands named in `commands` `rounds` times, each round starting
# with the next one, after one round to warm the page cache; prints a line a
# round, two columns per command in the order named.
in_rotation() {
  for name in "${commands[@]}"; do run_named "$name" >/dev/null; done
  in_turn "${commands[@]/#/run_named }"
}

# The column of $work/rows that holds the times of the command named $1,
# or nothing when it was not measured.
column_of() {
  local i
  for i in "${!commands[@]}"; do
    if [ "${commands[i]}" = "$1" ]; then
      echo $((2 * i + 1))
      return
    fi
  done
}

# The median time of the command named $1, in ms, or "-".
median_time() {
  local column
  column=$(column_of "$1")
  if [ -n "$column" ]; then printf '%.1f' "$(median_of "$work/rows" "$column" 1000)"; else echo "-"; fi
}

# The median of the per-round ratio of kivunpack's time to $1's, or "-".
median_ratio_to() {
  local column
  column=$(column_of "$1")
  if [ -n "$column" ]; then printf '%.3f' "$(median_ratio "$work/rows" 1 "$column")"; else echo "-"; fi
}

row_format='%-24s %-6s %10s %10s %10s %10s %10s %8s %8s %10s\n'
extraction_row() {
  local label=$1 place=$2
  archive=$work/$3 # read by run_named
  commands=(kivunpack tar)
  if [ -n "$before" ]; then commands+=(before); fi
  if [ -n "$floor" ]; then commands+=(floor1 floor4); fi
  in_rotation >"$work/rows"
  # shellcheck disable=SC2046,SC2059
  printf "$row_format" "$label" "$place" $(median_time kivunpack) $(median_time before) $(median_time tar) \
    $(median_time floor1) $(median_time floor4) $(median_ratio_to tar) $(median_ratio_to floor4) \
    "$(largest_of "$work/rows" 2)"
}

# Packs the tree $work/$1 both ways: $work/$1.kiv and $work/$1.tar.
pack() {
  local tree=$work/$1
  (cd "$tree" && "$kivpack" >/dev/null && mv output.kiv "$tree.kiv")
  (cd "$tree" && tar -cf "$tree.tar" .)
}

make_workloads() {
  "$top/bench/kivpack_make_tree.pl" "$work/files20000" 20000 4
  "$top/bench/kivpack_make_tree.pl" "$work/files200000" 200000 4 1024
  "$top/bench/kivpack_make_tree.pl" "$work/files2000" 2000 4
  mkdir "$work/large"
  for n in 1 2 3 4; do head -c 256M /dev/urandom >"$work/large/part$n.bin"; done
  for tree in files20000 files200000 files2000 large; do pack "$tree"; done
}

# Two commands that read the large archive, in turn; one row.
reading_row() {
  local label=$1 place=$2 kivunpack_way=$3 tar_way=$4
  $kivunpack_way >/dev/null
  $tar_way >/dev/null
  in_turn "$kivunpack_way" "$tar_way" >"$work/rows"
  printf '%-24s %-6s %12.2f %12.2f %8.3f\n' "$label" "$place" "$(median_of "$work/rows" 1 1000)" \
    "$(median_of "$work/rows" 3 1000)" "$(median_ratio "$work/rows" 1 3)"
}
unpack_kivunpack() { measure "$kivunpack" "$archive.kiv"; }
unpack_exe() { measure "$windows_bin/run-under-wine" "$windows_bin/kivunpack.exe" "$archive.kiv"; }
list_kivunpack() { timed "$kivunpack" -l "$work/large.kiv"; }
list_tar() { timed tar -tf "$work/large.tar"; }
print_kivunpack() { timed "$kivunpack" -p "$work/large.kiv" part4.bin; }
print_tar() { timed tar -xOf "$work/large.tar" ./part4.bin; }

echo "== kivunpack $kivunpack, $(nproc) cores online${CORES:+, pinned to cores $CORES}, $rounds rounds a row"
for place in tmpfs disk; do
  work=${!place}
  echo "== making and packing the trees in $work"
  make_workloads
done

echo "== extraction: median ms of each, ratios of the medians per round, kivunpack's peak"
# shellcheck disable=SC2059
printf "$row_format" workload fs kivunpack before "tar -xf" "floor -j1" "floor -j4" "/tar" "/floor4" "peak KiB"
for place in tmpfs disk; do
  work=${!place}
  extraction_row "20,000 files, 0-8 KiB" "$place" files20000
  extraction_row "200,000 files, 0-1 KiB" "$place" files200000
  extraction_row "4 files of 256 MiB" "$place" large
done

echo "== reading the large archive: median ms of each and of the ratio per round"
printf '%-24s %-6s %12s %12s %8s\n' what fs kivunpack tar ratio
for place in tmpfs disk; do
  work=${!place}
  reading_row "-l / tar -tf" "$place" list_kivunpack list_tar
  reading_row "-p last / tar -xOf" "$place" print_kivunpack print_tar
done

work=$tmpfs
if [ -n "$windows_bin" ]; then
  echo "== kivunpack and kivunpack.exe under Wine in turn, on tmpfs, for information"
  printf '%-24s %14s %10s %8s\n' tree "kivunpack ms" "exe ms" ratio
  archive=$work/files20000
  unpack_kivunpack >/dev/null
  unpack_exe >/dev/null
  in_turn unpack_kivunpack unpack_exe >"$work/rows"
  printf '%-24s %14.1f %10.1f %8.3f\n' "20,000 files, 0-8 KiB" "$(median_of "$work/rows" 1 1000)" \
    "$(median_of "$work/rows" 3 1000)" "$(median_ratio "$work/rows" 1 3)"
else
  echo "== kivunpack.exe not measured: MinGW-w64 or Wine is not installed"
fi

peak_of_kivunpack() {
  for _ in 1 2 3; do measure "$kivunpack" "$work/$1.kiv"; done | awk '{ print $2 }' | sort -g | tail -1
}
echo "== peak memory of kivunpack by the number of files"
printf '%-24s %s KiB\n' "2,000 files" "$(peak_of_kivunpack files2000)"
printf '%-24s %s KiB\n' "20,000 files" "$(peak_of_kivunpack files20000)"
printf '%-24s %s KiB\n' "200,000 files" "$(peak_of_kivunpack files200000)"

# Comparisons that must find nothing different (a difference stops the
# script).
compare_kivunpack() { timed "$kivunpack" --compare -d "$work/files20000" "$work/files20000.kiv"; }
compare_diff() { timed diff -r "$work/copy" "$work/files20000"; }
echo "== $rounds rounds each, kivunpack --compare and diff -r in turn"
mkdir "$work/copy"
(cd "$work/copy" && "$kivunpack" "$work/files20000.kiv" >/dev/null)
"$kivunpack" --compare -d "$work/files20000" "$work/files20000.kiv" >/dev/null
diff -r "$work/copy" "$work/files20000"
in_turn compare_kivunpack compare_diff >"$work/rows"
printf '%-24s %14s %10s %8s %16s %12s\n' tree "--compare ms" "diff ms" ratio "kivunpack KiB" "diff KiB"
printf '%-24s %14.1f %10.1f %8.3f %16s %12s\n' "20,000 files, 0-8 KiB" "$(median_of "$work/rows" 1 1000)" \
  "$(median_of "$work/rows" 3 1000)" "$(median_ratio "$work/rows" 1 3)" "$(largest_of "$work/rows" 2)" \
  "$(largest_of "$work/rows" 4)"
