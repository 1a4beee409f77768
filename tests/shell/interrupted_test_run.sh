#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# scripts/test.sh ended by one signal while a step runs: a copy of it in a
# scratch tree, whose format step stands for a step's long work (a
# clang-format of the test's, which starts a child and waits with it). One
# SIGINT to the script, one to its process group (as a terminal's Ctrl-C
# reaches it) or one SIGTERM ends the whole run: the step's processes end,
# no later step starts, the summary says so, the status is 130 or 143, and
# nothing is left in TMPDIR.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
export LC_ALL=C

mkdir -p tree/scripts stand-ins
cp "$SOURCE_TOP/scripts/test.sh" tree/scripts/
printf '#!/bin/sh\nexit 0\n' >tree/scripts/ensure-tools.sh
chmod +x tree/scripts/ensure-tools.sh
echo 'int main() {}' >tree/main.cpp
cat >stand-ins/clang-format <<'STAND_IN'
#!/usr/bin/env bash
sleep 1000 &
echo "$$ $!" >"$STEP_NOTE.new"
mv "$STEP_NOTE.new" "$STEP_NOTE"
wait
STAND_IN
chmod +x stand-ins/clang-format

# Each process group of its own, as a shell with job control starts a job.
set -m
row() {
  local signal=$1 whom=$2 arguments=$3 summary=$4 status=$5
  echo "== $signal to the $whom, scripts/test.sh $arguments"
  rm -rf tmp step.pids
  mkdir tmp
  # shellcheck disable=SC2086  # no argument or one
  STEP_NOTE=$PWD/step.pids TMPDIR=$PWD/tmp PATH="$PWD/stand-ins:$PATH" tree/scripts/test.sh $arguments >run.log 2>&1 &
  local run=$!
  wait_for "the format step to start" test -s step.pids
  if [ "$whom" = group ]; then kill -s "$signal" -- "-$run"; else kill -s "$signal" "$run"; fi
  wait_for "scripts/test.sh to end" has_ended "$run"
  local ended=0
  wait "$run" || ended=$?
  [ "$ended" -eq "$status" ] || fail "status $ended, not $status: $(cat run.log)"
  grep -qxF "summary: $summary" run.log || fail "no \"summary: $summary\": $(cat run.log)"
  local shell child
  read -r shell child <step.pids
  wait_for "the step's process $shell to end" has_ended "$shell"
  wait_for "the step's process $child to end" has_ended "$child"
  [ -z "$(ls -A tmp)" ] || fail "left in TMPDIR: $(ls -A tmp)"
}
row INT script format "format interrupted" 130
row INT group "" "format interrupted; plain not run; sanitizers not run; clang not run; windows not run; package not run" 130
row TERM script format "format interrupted" 143
echo "one signal ends scripts/test.sh whole"
