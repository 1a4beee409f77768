#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the format of every C++ file and builds everything and runs every
# test: as a plain build, under AddressSanitizer and UndefinedBehaviorSanitizer,
# and with clang++ where it is installed. Warnings stop these builds. The
# plain and the clang build take a packager's flags (g++ at -O3, clang++ with
# Debian's), so that what a packager's build would warn about stops these.
#
#   scripts/test.sh              the format check and every build
#   scripts/test.sh plain        one build alone: plain, sanitizers or clang
#   scripts/test.sh format       the format check alone
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-all}" in
  all) variants=(format plain sanitizers clang) ;;
  format | plain | sanitizers | clang) variants=("$1") ;;
  *)
    echo "usage: $0 [plain|sanitizers|clang|format]" >&2
    exit 2
    ;;
esac
"$top/scripts/ensure-tools.sh" --tests

# The C++ files of the tree: those git knows and new ones it does not ignore.
check_format() {
  echo "== format"
  local files=()
  while IFS= read -r file; do
    [ -f "$top/$file" ] && files+=("$top/$file")
  done < <(git -C "$top" ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.hpp' '*.cc' '*.h.in')
  if [ ${#files[@]} -eq 0 ]; then
    echo "no C++ files found: the format check needs a git checkout" >&2
    return 1
  fi
  clang-format --dry-run -Werror "${files[@]}"
  echo "${#files[@]} files formatted as .clang-format says"
}

hardening="-fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"

build_and_test() {
  local variant=$1
  local dir="$top/build-test-$variant"
  local options=(-DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  case "$variant" in
    plain) options+=(-DWITH_SANITIZERS=OFF -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS=$hardening") ;;
    sanitizers) options+=(-DWITH_SANITIZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS=) ;;
    clang)
      options+=(-DWITH_SANITIZERS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None
        "-DCMAKE_CXX_FLAGS=-g -O2 $hardening")
      ;;
  esac
  echo "== $variant build"
  cmake -S "$top" -B "$dir" "${options[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

# Each fuzz target of fuzz/ over its seed corpus and a fixed number of new
# inputs, a few seconds each; scripts/fuzz.sh runs one for longer.
run_fuzz_targets() {
  echo "== fuzz targets"
  local target runs
  for target in archive_reader_fuzz:1000 line_files_fuzz:4000 short_name_fuzz:20000; do
    runs=${target#*:}
    "$top/scripts/fuzz.sh" --runs "$runs" "${target%%:*}"
  done
}

for variant in "${variants[@]}"; do
  case "$variant" in
    format) check_format ;;
    clang)
      if command -v clang++ >/dev/null 2>&1; then
        build_and_test clang
        run_fuzz_targets
      elif [ "${1:-all}" = clang ]; then
        echo "clang++ is not installed" >&2
        exit 1
      else
        echo "== clang build skipped: clang++ is not installed"
      fi
      ;;
    *) build_and_test "$variant" ;;
  esac
done
