#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the tests in bash share. Each runs in a scratch directory of its own,
# its working directory, which the test program removes however it ends;
# KIVPACK, KIVUNPACK and VOSKET name the tools under test and SOURCE_TOP the
# top of the tree. Status 0 passes, 77 skips (the last line says why), any
# other fails.

# The tools under test on PATH, by their own names, as a user runs them.
mkdir -p tools
ln -sf "$KIVPACK" tools/kivpack
ln -sf "$KIVUNPACK" tools/kivunpack
ln -sf "$VOSKET" tools/vosket
PATH="$PWD/tools:$PATH"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

skip() {
  echo "$*"
  exit 77
}

# Runs the command again and again until it succeeds; fails, naming what it
# waited for, once the test's time (TEST_TIME_LIMIT seconds) is nearly up.
wait_for() {
  local what=$1 limit=${TEST_TIME_LIMIT:-60}
  shift
  local give_up=$((limit - limit / 6))
  until "$@"; do
    [ "$SECONDS" -lt "$give_up" ] || fail "gave up waiting for $what, $SECONDS s into the test"
    sleep 0.05
  done
}

# True once the process has ended: gone, or a zombie that its parent has
# still to reap.
has_ended() {
  [ ! -e "/proc/$1/stat" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d ' ' -f 1)" = Z ]
}
