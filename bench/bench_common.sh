# Sourced by every benchmark script. Sets `top` (the top of the tree) and
# `build` (where release builds go: BUILD_DIR, else build-bench/), and gives:
#   median              the median of the numbers on standard input, one a line
#   absolute PATH       PATH made absolute
#   tool_to_measure GIVEN TARGET PATH_IN_BUILD
#                       GIVEN made absolute, or, when it is empty, TARGET
#                       built for release in $build and its path there
#   require_gnu_time    stops the script when GNU time (peak memory) is missing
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

require_gnu_time() {
  if [ ! -x /usr/bin/time ]; then
    echo "GNU time measures the peak memory. Run this, then try again:"
    echo "  sudo apt-get install -y time"
    exit 1
  fi
}
