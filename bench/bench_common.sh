# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Sourced by every benchmark script. Sets `top` (the top of the tree) and
# `build` (where release builds go: BUILD_DIR, else build-bench/), and gives:
#   median              the median of the numbers on standard input, one a line
#   absolute PATH       PATH made absolute
#   tool_to_measure GIVEN TARGET PATH_IN_BUILD
#                       GIVEN made absolute, or, when it is empty, TARGET
#                       built for release in $build and its path there
#   windows_tool_to_measure NAME
#                       the launcher and NAME.exe of a Windows build, to run
#                       under Wine: those of WINDOWS_BIN (the bin/ folder of
#                       a Windows build) if set, else of one made for release
#                       in ${build}-windows; nothing where no MinGW-w64 or
#                       Wine is at hand
#   require_gnu_time    stops the script when GNU time (peak memory) is missing
#   in_turn FIRST SECOND [MORE...]
#                       runs the commands (functions of the script) `rounds`
#                       times, each round starting with the next one, and
#                       prints a line a round: what each printed, in the
#                       order given
#   make_trees DIR      the trees kivpack is measured on: DIR/files20000 and
#                       DIR/files2000 (files of 0 to 8 KiB, 4 levels), and
#                       DIR/large (four files of 256 MiB)
#   median_of FILE N [DIVISOR], median_ratio FILE A B, largest_of FILE N
#                       the median of column N (divided), the median of the
#                       per-line ratio of column A to B, the largest of N
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}

median() {
  sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }

tool_to_measure() {
  local given=$1 target=$2 path=$3
  if [ -z "$given" ]; then
    cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build" --target "$target" -j "$(nproc)" >/dev/null
    given=$build/$path
  fi
  absolute "$given"
}

windows_tool_to_measure() {
  local bin=${WINDOWS_BIN:-}
  if [ -z "$bin" ]; then
    command -v x86_64-w64-mingw32-g++-posix >/dev/null || return 0
    cmake -S "$top" -B "$build-windows" --toolchain "$top/cmake/mingw-w64-x86_64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
    cmake --build "$build-windows" --target "$1" -j "$(nproc)" >/dev/null
    bin=$build-windows/bin
  fi
  bin=$(cd "$bin" && pwd)
  if [ -x "$bin/run-under-wine" ] && [ -f "$bin/$1.exe" ]; then echo "$bin/run-under-wine $bin/$1.exe"; fi
}

require_gnu_time() {
  if [ ! -x /usr/bin/time ]; then
    echo "GNU time measures the peak memory. Run this, then try again:"
    echo "  sudo apt-get install -y time"
    exit 1
  fi
}

in_turn() {
  local commands=("$@") count=$# round i start
  local printed=()
  for round in $(seq "${rounds:?set by the script}"); do
    start=$(((round - 1) % count))
    for ((i = 0; i < count; i++)); do
      local at=$(((start + i) % count))
      printed[at]=$(${commands[at]})
    done
    echo "${printed[*]}"
  done
}

median_of() { awk -v c="$2" -v d="${3:-1}" '{ print $c / d }' "$1" | median; }
median_ratio() { awk -v a="$2" -v b="$3" '{ print $a / $b }' "$1" | median; }
largest_of() { awk -v c="$2" '{ print $c }' "$1" | sort -g | tail -1; }

make_trees() {
  "$top/bench/kivpack_make_tree.pl" "$1/files20000" 20000 4
  "$top/bench/kivpack_make_tree.pl" "$1/files2000" 2000 4
  mkdir "$1/large"
  for n in 1 2 3 4; do
    head -c 256M /dev/urandom >"$1/large/part$n.bin"
  done
}
