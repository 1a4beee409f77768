#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The README's quick start, run as it stands: every sh block under its
# "Quick start" heading, each from the directory it names, which holds
# GAME.KIV (examples/tree packed), mygame/ (a copy of examples/tree) and
# mylib/ (examples/vosket with LF line ends, as a Linux editor writes them).
# Each block must succeed, and leave what it says.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8 TZ=UTC

cp -R "$SOURCE_TOP/examples/tree" mygame
(cd mygame && kivpack >/dev/null && mv output.kiv ../GAME.KIV)
cp -R "$SOURCE_TOP/examples/vosket" mylib
sed -i 's/\r$//' mylib/*.TXT mylib/ALLEGRO.DEF

# The blocks between "## Quick start" and the next "## " heading.
mkdir blocks
awk '/^## / { quick = ($0 == "## Quick start") }
     quick && /^```sh$/ { inside = 1; n++; next }
     inside && /^```$/ { inside = 0; next }
     inside { print > ("blocks/" n ".sh") }' "$SOURCE_TOP/README.md"
count=$(find blocks -name '*.sh' | wc -l)
[ "$count" -ge 3 ] || fail "the README's quick start has $count sh blocks, not one for each tool"
for wanted in 'kivunpack -l GAME.KIV' 'kivunpack -d out GAME.KIV' '-O CP437' 'kivpack' 'vosket' "sed -i"; do
  grep -qF -- "$wanted" blocks/*.sh || fail "the quick start does not show $wanted"
done

for block in blocks/*.sh; do
  echo "== $block"
  cat "$block"
  bash -euo pipefail "$block" >"$block.out" 2>&1 || fail "$(cat "$block.out")"
done

# What the blocks say they leave.
[ -f out/docs/guide.txt ] || fail "kivunpack -d out GAME.KIV made no out/docs/guide.txt"
[ -f docs/docs/guide.txt ] || fail "the pattern's extraction made no docs/docs/guide.txt"
[ -f mygame/output.kiv ] || fail "kivpack left no mygame/output.kiv"
exported=$(tr -d '\r' <mylib/ALLEGRO.EXP)
grep -qx 'LIBEXPORT(extra_fn)' <<<"$exported" || fail "ALLEGRO.EXP lacks the line from ADD.TXT: $exported"
if grep -qx 'LIBEXPORT(blit_masked)' <<<"$exported"; then fail "IGNORE.TXT was not applied: $exported"; fi
echo "the quick start runs as the README gives it"
