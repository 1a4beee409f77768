#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the format, builds everything and runs every test: as a plain
# build, under AddressSanitizer and UndefinedBehaviorSanitizer, with clang++
# where it is installed, and as the Debian package, which is built a second
# time elsewhere and must come out bit-identical. Warnings stop these
# builds. The plain and the clang build take a packager's flags (the plain
# one those of the ci preset, clang++ Debian's), so that what a packager's
# build would warn about stops these. A step that fails does not stop the
# others; the last line sums them all up, naming the tests that failed or
# were skipped, and the status is 1 when any failed. The windows step
# cross-compiles with MinGW-w64 and runs the unit tests built for Windows
# and the black-box tests of the plain build on the .exe files, under Wine
# in a prefix of the build tree's own. One SIGINT (a Ctrl-C), SIGTERM or
# SIGHUP ends the whole run: the running step ends with all its processes,
# the summary says "interrupted", and the status is 130 (143, 129).
#
#   scripts/test.sh              the format check, every build and the package
#   scripts/test.sh plain        one build alone: plain, sanitizers, clang or
#                                windows
#   scripts/test.sh format       the format check alone
#   scripts/test.sh package      the Debian package alone, and lintian on it
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

case "${1:-all}" in
  all) steps=(format plain sanitizers clang windows package) ;;
  format | plain | sanitizers | clang | windows | package) steps=("$1") ;;
  *)
    echo "usage: $0 [plain|sanitizers|clang|windows|format|package]" >&2
    exit 2
    ;;
esac
"$top/scripts/ensure-tools.sh" --tests

# What the steps note for the summary, one file per step.
notes=$(mktemp -d)
trap 'rm -rf "$notes"' EXIT

# The files of the tree whose names end as given, build directories aside;
# git is not asked, so that a tree unpacked from an archive is checked too.
tree_files() {
  local names=()
  for pattern in "$@"; do names+=(-o -name "$pattern"); done
  (cd "$top" && find . \( -path ./.git -o -path './build*' -o -path './obj-*' \) -prune \
    -o -type f \( "${names[@]:1}" \) -print | sed 's|^\./||' | sort)
}

# The C++ files as .clang-format says, the shell scripts (the completion
# among them) as shellcheck wants them, and the manual pages as mandoc reads
# them.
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
  mapfile -t scripts < <(cd "$top" && ls scripts/*.sh bench/*.sh tests/shell/*.sh)
  (cd "$top" && shellcheck -x -P SCRIPTDIR "${scripts[@]}" && shellcheck -s bash data/kivunpack.bash)
  echo "${#scripts[@]} shell scripts and the bash completion pass shellcheck"
  (cd "$top" && mandoc -T lint -W style doc/*.1)
  echo "the manual pages pass mandoc's lint, style included"
}

hardening="-fstack-protector-strong -Wformat -Werror=format-security -D_FORTIFY_SOURCE=2"

# The counts of the ctest runs whose output is in the log, for the step's
# summary: passed, failed and skipped, and the failed and the skipped tests
# by name (a failed one with how it failed, as ctest's closing list has it).
note_tests() {
  local log=$1 step=$2 total failed skipped
  total=$(sed -n 's/.* tests failed out of \([0-9][0-9]*\)$/\1/p' "$log" | awk '{ n += $1 } END { if (NR) print n }')
  failed=$(sed -n 's/.* tests passed, \([0-9][0-9]*\) tests failed out of .*/\1/p' "$log" | awk '{ n += $1 } END { print n + 0 }')
  [ -n "$total" ] || return 0
  sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (Skipped)$/\1/p' "$log" >"$notes/$step.skipped"
  sed -n '/^The following tests FAILED:/,/^[^[:space:]]/s/^[[:space:]]*[0-9][0-9]* - \(.* ([^)]*)\)$/\1/p' "$log" |
    sed 's/  # GetParam() = .* (/ (/' >"$notes/$step.failed"
  skipped=$(wc -l <"$notes/$step.skipped")
  echo "$((total - failed - skipped)) passed, $failed failed, $skipped skipped" >"$notes/$step.tests"
}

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
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" 2>&1 | tee "$dir/ctest.log" || status=$?
  note_tests "$dir/ctest.log" "$variant"
  return "$status"
}

# The Windows build and its tests under Wine: the unit tests built for
# Windows (ctest runs them through the launcher, CMAKE_CROSSCOMPILING_EMULATOR),
# then the black-box tests of the plain build on the .exe files
# (TOOLS_UNDER_TEST), and the zip for Windows users, built twice, which
# must come out the same. The Wine server of the build's prefix ends with
# the step, whatever becomes of it.
build_and_test_windows() {
  local dir="$top/build-test-windows" plain="$top/build-test-plain"
  echo "== windows build"
  cmake --preset windows -S "$top" -B "$dir" >/dev/null
  cmake --build "$dir" -j "$(nproc)"
  # shellcheck disable=SC2064  # the prefix is known now, not at exit
  trap "WINEPREFIX='$dir/wine-prefix' '$(wine_server)' -k 2>/dev/null || true" EXIT
  echo "== windows unit tests, under Wine"
  local status=0
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" 2>&1 | tee "$dir/ctest.log" || status=$?
  echo "== the plain build's black-box tests on the .exe files, under Wine"
  cmake -S "$top" -B "$plain" --preset ci -DWITH_SANITIZERS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$plain" -j "$(nproc)"
  # The tools' black-box tests, those on a terminal among them: kivpack's
  # names, vosket's screen and kivunpack's console.
  local selection
  for selection in "-L ^(unpacker_tests|archiver_tests|export_list_tests)$" "-L ^terminal$ -R ^(Names|Screen|Console)[.]"; do
    # shellcheck disable=SC2086  # the selection is two or four words
    TOOLS_UNDER_TEST="$dir/bin" ctest --test-dir "$plain" --output-on-failure -j "$(nproc)" $selection 2>&1 |
      tee -a "$dir/ctest.log" || status=$?
  done
  note_tests "$dir/ctest.log" windows
  echo "== the Windows zip, built twice"
  local zips="$dir/zips" zip copy
  rm -rf "$zips"
  for copy in first second/elsewhere; do
    zip=$(SOURCE_DATE_EPOCH=1700000000 "$top/scripts/package-windows.sh" "$zips/$copy")
  done
  cmp "$zips/first/${zip##*/}" "$zip"
  echo "${zip##*/} is the same from both builds"
  echo "the zip bit-identical" >"$notes/windows.more"
  return "$status"
}

# Debian's wine64 keeps its server out of PATH.
wine_server() {
  local server
  for server in /usr/lib/wine/wineserver64 wineserver64 wineserver; do
    if command -v "$server" >/dev/null 2>&1; then
      echo "$server"
      return
    fi
  done
  echo wineserver
}

# A copy of the tree, as a tarball gives it, into the directory given.
copy_tree() {
  mkdir -p "$1"
  tar -C "$top" --exclude=./.git --exclude='./build*' --exclude='./obj-*' -cf - . | tar -C "$1" -xf -
}

# dpkg-buildpackage in the tree given, which writes beside it; its log goes
# into the file given, and its end is shown when it fails.
run_dpkg_buildpackage() {
  local tree=$1 log=$2
  shift 2
  if ! (cd "$tree" && "$@" dpkg-buildpackage -us -uc -b) >"$log" 2>&1; then
    tail -n 80 "$log" >&2
    echo "dpkg-buildpackage failed; the lines above end its log, $log" >&2
    return 1
  fi
}

# The package of a copy of the tree in a directory of its own, which goes
# afterwards; its logs and its packages stay in build-test-package/. Then
# lintian on it, and the same package built again as another machine would:
# another path, umask, time zone, locale and, where faketime is installed,
# date, with the tests under that date too (without them where it is not).
# The two must be bit-identical.
build_package() {
  echo "== package"
  local work keep="$top/build-test-package"
  work=$(mktemp -d)
  # shellcheck disable=SC2064  # the directory is known now, not at exit
  trap "rm -rf '$work'" EXIT
  rm -rf "$keep"
  mkdir -p "$keep/first" "$keep/second"
  copy_tree "$work/first/kivpack-vosket"
  local status=0
  run_dpkg_buildpackage "$work/first/kivpack-vosket" "$keep/first.log" || status=$?
  note_tests "$keep/first.log" package
  [ "$status" -eq 0 ] || return "$status"
  cp "$work/first"/*.deb "$work/first"/*.changes "$work/first"/*.buildinfo "$keep/first/"
  (cd "$keep/first" && ls ./*.deb)
  # lintian leaves files of its own in TMPDIR; they go with the directory.
  mkdir "$work/lintian"
  TMPDIR="$work/lintian" lintian --fail-on error,warning "$work/first"/*.changes
  echo "lintian finds no error and no warning"

  echo "== package built again elsewhere"
  local tree="$work/second/elsewhere/at/a/longer/path/kivpack-vosket"
  copy_tree "$tree"
  local mask=0002 locale=C
  [ "$(umask)" != 0002 ] || mask=0022
  [ "${LC_ALL:-}" != C ] || locale=C.UTF-8
  local date=() checks=nocheck
  if command -v faketime >/dev/null 2>&1; then date=(faketime -f +398d) checks=""; fi
  echo "in $tree, umask $mask, TZ=UTC-14, LC_ALL=$locale${date[*]:+, under ${date[*]} with the tests}"
  status=0
  (
    umask "$mask"
    run_dpkg_buildpackage "$tree" "$keep/second.log" env TZ=UTC-14 LC_ALL="$locale" LANGUAGE= \
      DEB_BUILD_OPTIONS="$checks ${DEB_BUILD_OPTIONS:-}" "${date[@]}"
  ) || status=$?
  note_tests "$keep/second.log" package-rebuild
  [ "$status" -eq 0 ] || return "$status"
  cp "${tree%/*}"/*.deb "$keep/second/"
  same_packages "$keep/first" "$keep/second"
}

# The packages of two builds, name by name and byte for byte; diffoscope,
# where it is installed, shows how they differ.
same_packages() {
  local first=$1 second=$2 name same=1
  if [ "$(cd "$first" && ls ./*.deb)" != "$(cd "$second" && ls ./*.deb)" ]; then
    echo "the two builds made different packages" >&2
    return 1
  fi
  for name in "$first"/*.deb; do
    name=${name##*/}
    cmp -s "$first/$name" "$second/$name" && continue
    same=0
    echo "$name differs between the two builds" >&2
    if command -v diffoscope >/dev/null 2>&1; then
      diffoscope "$first/$name" "$second/$name" >&2 || true
    else
      echo "(diffoscope, where installed, shows how)" >&2
    fi
  done
  [ "$same" -eq 1 ] || return 1
  echo "the packages of the two builds are bit-identical"
  local rebuild="bit-identical rebuild"
  [ ! -f "$notes/package-rebuild.tests" ] || rebuild+=", its tests $(cat "$notes/package-rebuild.tests")"
  echo "$rebuild" >"$notes/package.more"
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
  echo "fuzz targets pass" >"$notes/clang.more"
}

run_step() {
  case "$1" in
    format) check_format ;;
    package) build_package ;;
    clang)
      if command -v clang++ >/dev/null 2>&1; then
        build_and_test clang
        run_fuzz_targets
      elif [ "${2:-all}" = clang ]; then
        echo "clang++ is not installed" >&2
        return 1
      else
        echo "== clang build skipped: clang++ is not installed"
        echo "no clang++" >"$notes/clang.skip"
      fi
      ;;
    windows) build_and_test_windows ;;
    *) build_and_test "$1" ;;
  esac
}

# The step's process group, while one runs, and the signal that ended the
# run, once one came.
running=""
interrupted=""

# One SIGINT, SIGTERM or SIGHUP ends the whole run: the running step's
# processes get the same signal, and no further step starts.
# shellcheck disable=SC2317  # run by the traps below
interrupt() {
  interrupted=$1
  [ -z "$running" ] || kill -s "$1" -- "-$running" 2>/dev/null || true
}
trap 'interrupt INT' INT
trap 'interrupt TERM' TERM
trap 'interrupt HUP' HUP

# After an interruption, waits until every process of the step's group has
# ended. What outlives the step's own shell (a process that ignores the
# signal, as a script's background jobs ignore SIGINT) gets SIGTERM, and
# SIGKILL when it has not ended five seconds later.
end_group() {
  local group=$1 tries=0
  while kill -0 -- "-$group" 2>/dev/null; do
    case $tries in
      0) kill -s TERM -- "-$group" 2>/dev/null || true ;;
      50) kill -s KILL -- "-$group" 2>/dev/null || true ;;
    esac
    tries=$((tries + 1))
    sleep 0.1
  done
}

# Each step in a shell of its own, in which any failing command ends it:
# the next steps run all the same. It runs in a process group of its own
# (set -m), so that an interruption reaches all of it, and this shell waits
# for it with the wait builtin, which a signal cuts short; a terminal's
# Ctrl-C, which reaches only this shell's group, is passed on the same way.
set -m
failed=0
results=()
for step in "${steps[@]}"; do
  if [ -n "$interrupted" ]; then
    results+=("$step not run")
    continue
  fi
  set +e
  (
    set -e
    run_step "$step" "${1:-all}"
  ) </dev/null &
  running=$!
  # A signal that came before the step's number was known is passed on now.
  [ -z "$interrupted" ] || kill -s "$interrupted" -- "-$running" 2>/dev/null || true
  wait "$running"
  status=$?
  # A signal cut the wait short; the step's end is waited for in full.
  while [ -n "$interrupted" ] && kill -0 "$running" 2>/dev/null; do
    wait "$running"
  done
  [ -z "$interrupted" ] || end_group "$running"
  running=""
  set -e
  result=ok
  if [ -n "$interrupted" ]; then
    result=interrupted
  elif [ "$status" -ne 0 ]; then
    result=FAILED
    failed=1
  elif [ -f "$notes/$step.skip" ]; then
    result=skipped
  fi
  details=""
  for note in skip tests more; do
    [ ! -f "$notes/$step.$note" ] || details+=", $(cat "$notes/$step.$note")"
  done
  results+=("$step $result${details:+ (${details#, })}")
done

echo "== summary"
for step in "${steps[@]}"; do
  for build in "$step" "$step-rebuild"; do
    for kind in failed skipped; do
      if [ -s "$notes/$build.$kind" ]; then
        sed "s/^/$kind in the $build build: /" "$notes/$build.$kind"
      fi
    done
  done
done
summary=$(printf '%s; ' "${results[@]}")
echo "summary: ${summary%; }"
case "$interrupted" in
  INT) exit 130 ;;
  TERM) exit 143 ;;
  HUP) exit 129 ;;
esac
exit "$failed"
