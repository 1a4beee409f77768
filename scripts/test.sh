#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the format, builds everything and runs every test: as a plain
# build, under AddressSanitizer and UndefinedBehaviorSanitizer, with clang++
# where it is installed, and as the Debian package. Warnings stop these
# builds. The plain and the clang build take a packager's flags (the plain
# one those of the ci preset, clang++ Debian's), so that what a packager's
# build would warn about stops these.
#
#   scripts/test.sh              the format check, every build and the package
#   scripts/test.sh plain        one build alone: plain, sanitizers or clang
#   scripts/test.sh format       the format check alone
#   scripts/test.sh package      the Debian package alone, and lintian on it
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-all}" in
  all) steps=(format plain sanitizers clang package) ;;
  format | plain | sanitizers | clang | package) steps=("$1") ;;
  *)
    echo "usage: $0 [plain|sanitizers|clang|format|package]" >&2
    exit 2
    ;;
esac
"$top/scripts/ensure-tools.sh" --tests

# The files of the tree whose names end as given, build directories aside;
# git is not asked, so that a tree unpacked from an archive is checked too.
tree_files() {
  local names=()
  for pattern in "$@"; do names+=(-o -name "$pattern"); done
  (cd "$top" && find . \( -path ./.git -o -path './build*' -o -path './obj-*' \) -prune \
    -o -type f \( "${names[@]:1}" \) -print | sed 's|^\./||' | sort)
}

# The C++ files as .clang-format says, the shell scripts as shellcheck
# wants them, and the manual pages as mandoc reads them.
check_format() {
  echo "== format"
  local files=()
  mapfile -t files < <(tree_files '*.cpp' '*.h' '*.hpp' '*.cc' '*.h.in')
  if [ ${#files[@]} -eq 0 ]; then
    echo "no C++ files found under $top" >&2
    return 1
  fi
  (cd "$top" && clang-format --dry-run -Werror "${files[@]}")
  echo "${#files[@]} files formatted as .clang-format says"
  local scripts=()
  mapfile -t scripts < <(cd "$top" && ls scripts/*.sh bench/*.sh)
  (cd "$top" && shellcheck -x -P SCRIPTDIR "${scripts[@]}")
  echo "${#scripts[@]} shell scripts pass shellcheck"
  (cd "$top" && mandoc -T lint -W warning doc/*.1)
  echo "the manual pages pass mandoc's lint"
}

hardening="-fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"

build_and_test() {
  local variant=$1
  local dir="$top/build-test-$variant"
  local configure=(cmake -S "$top" -B "$dir" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
  case "$variant" in
    plain) configure+=(--preset ci -DWITH_SANITIZERS=OFF) ;;
    sanitizers) configure+=(--preset sanitizers) ;;
    clang)
      configure+=(-DWITH_SANITIZERS=OFF -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=None
        "-DCMAKE_CXX_FLAGS=-g -O2 $hardening")
      ;;
  esac
  echo "== $variant build"
  "${configure[@]}" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

# dpkg-buildpackage writes beside the tree it builds, so it builds a copy
# in a directory of its own, which goes afterwards.
build_package() {
  echo "== package"
  local work
  work=$(mktemp -d)
  # shellcheck disable=SC2064  # the directory is known now, not at exit
  trap "rm -rf '$work'" EXIT
  mkdir "$work/kivpack-vosket"
  tar -C "$top" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$work/kivpack-vosket" -xf -
  if ! (cd "$work/kivpack-vosket" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1; then
    tail -n 80 "$work/build.log" >&2
    echo "dpkg-buildpackage failed; the lines above end its log" >&2
    return 1
  fi
  (cd "$work" && ls ./*.deb)
  lintian --fail-on error,warning "$work"/*.changes
  echo "lintian finds no error and no warning"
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

for step in "${steps[@]}"; do
  case "$step" in
    format) check_format ;;
    package) build_package ;;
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
    *) build_and_test "$step" ;;
  esac
done
