#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kivpack against `tar -cf` on a cold cache: the page cache, dentries and
# inodes are dropped before every run, so each run reads the tree from the
# disk as a user meets a tree that was not read recently. The trees are
# those of bench/kivpack_bench.sh: 20,000 files of 0 to 8 KiB in 400
# directories three levels deep, and four files of 256 MiB. The tools run in
# turn, each round starting with the other one; the script prints the median
# wall time of each and the median of the per-round ratios kivpack/tar.
# For scale it also times a parallel read of the same contents
# (find | xargs -P 16 cat), which shows what the disk gives at most. Then
# it compares the peak memory of kivpack on a cold cache on a 2,000-file
# and on the 20,000-file tree (with GNU time, where it is installed).
#
# Usage: bench/kivpack_cold.sh [path to kivpack]   (ROUNDS=n to change 3)
# Dropping the caches needs root; without it the script says so and skips.
# Without a path it builds a release kivpack in build-bench/. The trees go
# into a temporary directory under TMPDIR (else /var/tmp), which must be on
# a disk, not in memory; it is removed at the end (about 3 GiB needed).
set -euo pipefail
# shellcheck source=bench_common.sh
. "$(dirname "$0")/bench_common.sh"
rounds=${ROUNDS:-3}

if [ "$(id -u)" -ne 0 ] || [ ! -w /proc/sys/vm/drop_caches ]; then
  echo "Skipped: dropping the caches (/proc/sys/vm/drop_caches) needs root. Run it as root."
  exit 0
fi

kivpack=$(tool_to_measure "${1:-}" kivpack archiver/kivpack)

work=$(mktemp -d "${TMPDIR:-/var/tmp}/kivpack-cold.XXXXXX")
trap 'rm -rf "$work"' EXIT
case $(stat -f -c %T "$work") in
  tmpfs | ramfs)
    echo "Skipped: $work is in memory, so there is no cold cache to measure. Set TMPDIR to a directory on a disk."
    exit 0
    ;;
esac

drop_caches() {
  sync
  echo 3 >/proc/sys/vm/drop_caches
}

# One run of a command in a directory on a cold cache, with the outputs of
# earlier runs gone; prints the wall time in microseconds.
measure() {
  local dir=$1
  shift
  rm -f "$dir/output.kiv" "$work/out.tar"
  drop_caches
  local start end
  start=$(date +%s%N)
  (cd "$dir" && "$@" >/dev/null)
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

parallel_cat() {
  find . -type f -print0 | xargs -0 -P 16 -n 200 cat >/dev/null
}

# Prints one row: the tree's label, median times, median ratio, and the
# median time of the parallel read.
compare() {
  local label=$1
  dir=$2  # read by the measuring functions below
  in_turn pack_kivpack pack_tar >"$work/rows"
  # For scale, once a round: what a parallel read of the contents takes.
  for _ in $(seq "$rounds"); do measure "$dir" parallel_cat; done >"$work/cat_rows"
  printf '%-22s %12.1f %10.1f %8.3f %16.1f\n' "$label" "$(median_of "$work/rows" 1 1000)" \
    "$(median_of "$work/rows" 2 1000)" "$(median_ratio "$work/rows" 1 2)" "$(median_of "$work/cat_rows" 1 1000)"
}
pack_kivpack() { measure "$dir" "$kivpack"; }
pack_tar() { measure "$dir" tar -cf "$work/out.tar" .; }

echo "== making the trees in $work"
make_trees "$work"

# A drop that leaves the tree's pages in memory measures nothing.
drop_caches
if command -v fincore >/dev/null && [ "$(fincore -b -n -o RES "$work/large/part1.bin")" -ne 0 ]; then
  echo "Note: pages of the tree stayed cached after dropping the caches; the figures below are not cold."
fi

echo "== $rounds rounds each on a cold cache, kivpack and tar -cf in turn"
printf '%-22s %12s %10s %8s %16s\n' tree "kivpack ms" "tar ms" ratio "parallel cat ms"
compare "20,000 files, 0-8 KiB" "$work/files20000"
compare "4 files of 256 MiB" "$work/large"

# The read-ahead keeps a fixed amount in flight: its memory does not grow
# with the tree.
if [ ! -x /usr/bin/time ]; then
  echo "GNU time measures the peak memory; without it that part is skipped (sudo apt-get install -y time)."
  exit 0
fi
peak_of_kivpack() {
  for _ in 1 2 3; do
    rm -f "$1/output.kiv"
    drop_caches
    (cd "$1" && /usr/bin/time -f %M -o "$work/peak" "$kivpack" >/dev/null)
    cat "$work/peak"
  done | sort -g | tail -1
}
echo "== peak memory of kivpack on a cold cache by the number of files"
printf '%-22s %s KiB\n' "2,000 files" "$(peak_of_kivpack "$work/files2000")"
printf '%-22s %s KiB\n' "20,000 files" "$(peak_of_kivpack "$work/files20000")"
