#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets of fuzz/ with clang++ (into build-fuzz/) and
# runs one of them.
#
#   scripts/fuzz.sh TARGET [SECONDS]   fuzz for SECONDS (600 when not given);
#                                      new inputs are kept in
#                                      build-fuzz/corpus/TARGET
#   scripts/fuzz.sh --runs N TARGET    its seed corpus and then new inputs up
#                                      to N runs in all, the same ones every
#                                      time (seed 1), none kept: the short run
#                                      of scripts/test.sh clang
#
# TARGET is archive_reader_fuzz, line_files_fuzz or short_name_fuzz. A
# finding is written into build-fuzz/ as crash-... (or leak-..., timeout-...)
# and ends the run with a failing status; it belongs in fuzz/corpus/TARGET/
# once the fault is mended, so that every later run goes over it again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 TARGET [SECONDS] | $0 --runs N TARGET" >&2
  exit 2
}

runs=""
if [ "${1:-}" = "--runs" ]; then
  [ $# -eq 3 ] || usage
  runs=$2
  shift 2
fi
if [ $# -lt 1 ] || [ $# -gt 2 ]; then usage; fi
target=$1
seconds=${2:-600}
[ -d "$top/fuzz/corpus/$target" ] || usage

dir="$top/build-fuzz"
cmake -S "$top" -B "$dir" -DCMAKE_CXX_COMPILER=clang++ -DWITH_FUZZING=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "$target"

# The archive reader's target extracts every input into a scratch directory;
# in memory rather than on a disk it runs ten times as many inputs.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi

if [ -n "$runs" ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  "$dir/fuzz/$target" -runs="$runs" -seed=1 -artifact_prefix="$dir/" "$scratch" "$top/fuzz/corpus/$target"
else
  mkdir -p "$dir/corpus/$target"
  "$dir/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="$dir/" "$dir/corpus/$target" \
    "$top/fuzz/corpus/$target"
fi
