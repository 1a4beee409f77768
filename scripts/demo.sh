#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds kivpack and vosket and runs each on its bundled example, in copies
# under build-demo/demo so the examples themselves stay clean. The build,
# without the tests, has a directory of its own: build/, where the tests
# are built by hand, keeps its own settings.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/ensure-tools.sh" --demo

build="$top/build-demo"
echo "== building the tools in build-demo/"
cmake -S "$top" -B "$build" -DBUILD_TESTING=OFF --log-level=WARNING
cmake --build "$build" -j "$(nproc)"

demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"

cp -R "$top/examples/tree" "$demo/tree"
mkdir -p "$demo/tree/empty"   # git keeps no empty directories
echo "== kivpack in build-demo/demo/tree"
(cd "$demo/tree" && "$build/archiver/kivpack")
echo "== the archive went to build-demo/demo/tree/output.kiv ($(stat -c %s "$demo/tree/output.kiv") bytes)"

# kivunpack lists the archive, unpacks it into a new directory, and the copy
# must hold the same names, bytes and modes as the tree that was packed, and
# compare with the archive as it was packed.
echo "== kivunpack -l build-demo/demo/tree/output.kiv"
"$build/unpacker/kivunpack" -l "$demo/tree/output.kiv"
echo "== kivunpack into build-demo/demo/unpacked"
"$build/unpacker/kivunpack" -d "$demo/unpacked" "$demo/tree/output.kiv"
modes() { (cd "$1" && find . ! -name output.kiv -printf '%P %y %m\n' | sort); }
diff -r --exclude=output.kiv "$demo/tree" "$demo/unpacked"
diff <(modes "$demo/tree") <(modes "$demo/unpacked")
echo "== build-demo/demo/unpacked holds the same files, bytes and modes as build-demo/demo/tree"
echo "== kivunpack --compare: the copy against the archive, by kivunpack itself"
"$build/unpacker/kivunpack" --compare -d "$demo/unpacked" "$demo/tree/output.kiv"

cp -R "$top/examples/vosket" "$demo/vosket"
echo "== vosket in build-demo/demo/vosket"
(cd "$demo/vosket" && "$build/generator/vosket")
echo
echo "== build-demo/demo/vosket/ALLEGRO.EXP:"
cat "$demo/vosket/ALLEGRO.EXP"
