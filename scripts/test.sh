#!/usr/bin/env bash
# Builds everything and runs every test: once as a plain build, once under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-tools.sh" --tests

jobs=$(nproc)
for variant in plain sanitizers; do
  dir="$top/build-test-$variant"
  flag=OFF
  [ "$variant" = sanitizers ] && flag=ON
  echo "== $variant build"
  cmake -S "$top" -B "$dir" -DWITH_SANITIZERS=$flag -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "== $variant tests"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
