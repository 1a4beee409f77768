#!/usr/bin/env bash
# Builds kivpack and vosket and runs each on its bundled example, in copies
# under build/demo so the examples themselves stay clean.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-tools.sh"

echo "== building the tools in build/"
cmake -S "$top" -B "$top/build" -DBUILD_TESTING=OFF --log-level=WARNING
cmake --build "$top/build" -j "$(nproc)"

demo="$top/build/demo"
rm -rf "$demo"
mkdir -p "$demo"

cp -R "$top/examples/tree" "$demo/tree"
mkdir -p "$demo/tree/empty"   # git keeps no empty directories
echo "== kivpack in build/demo/tree"
(cd "$demo/tree" && "$top/build/archiver/kivpack")
echo "== the archive went to build/demo/tree/output.kiv ($(stat -c %s "$demo/tree/output.kiv") bytes)"

cp -R "$top/examples/vosket" "$demo/vosket"
echo "== vosket in build/demo/vosket"
(cd "$demo/vosket" && "$top/build/generator/vosket")
echo
echo "== build/demo/vosket/ALLEGRO.EXP:"
cat "$demo/vosket/ALLEGRO.EXP"
