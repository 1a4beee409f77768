#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes kivpack-vosket-VERSION-win64.zip for Windows users: kivpack.exe,
# vosket.exe and kivunpack.exe, cross-compiled by the windows preset, a
# short README.TXT and the licence,
# both with CR LF line ends, as Notepad shows them. Under SOURCE_DATE_EPOCH
# (else the last commit's time, else now) every file carries that moment
# and two builds give the same bytes.
#
#   scripts/package-windows.sh [DIRECTORY]   the zip into DIRECTORY (default
#                                            build-package-windows/)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:-$top/build-package-windows}" && cd "${1:-$top/build-package-windows}" && pwd)

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$top" log -1 --format=%ct 2>/dev/null || date +%s)
fi
export SOURCE_DATE_EPOCH
version=$(sed -n 's/^project([^ ]* VERSION \([0-9.]*\) .*/\1/p' "$top/CMakeLists.txt")

build="$out/build"
cmake --preset windows -S "$top" -B "$build" -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target kivpack vosket kivunpack >/dev/null

name="kivpack-vosket-$version-win64"
stage="$out/$name"
rm -rf "$stage" "$out/$name.zip"
mkdir -p "$stage"
cp "$build/bin/kivpack.exe" "$build/bin/vosket.exe" "$build/bin/kivunpack.exe" "$stage/"
sed 's/$/\r/' "$top/LICENSE" >"$stage/LICENSE.TXT"
sed 's/$/\r/' >"$stage/README.TXT" <<TEXT
kivpack, vosket and kivunpack $version for 64-bit Windows

Three programs for a Command Prompt or PowerShell window. Each is one
file that needs nothing beside it: copy them where you like.

kivpack packs the current directory and everything below it into the
KIV archive output.kiv, with each file's read-only, hidden, system and
archive attributes. Names are stored in the system's OEM code page (437
on a US system); a name with a character it lacks is left out with a
warning. With LFN=n set, entries get short 8.3 names. An older
output.kiv is replaced only once the new archive is whole.

vosket turns ALLEGRO.DEF in the current directory into the export list
ALLEGRO.EXP, leaving out the names that hold an entry of IGNORE.TXT and
adding the lines of ADD.TXT.

kivunpack lists, checks and safely extracts KIV archives, as kivpack
makes them.

  kivunpack -l ARCHIVE.KIV        lists what the archive holds
  kivunpack -t ARCHIVE.KIV        checks it from end to end
  kivunpack -d DIR ARCHIVE.KIV    extracts it into DIR
  kivunpack --help                every option

Names are read in the system's OEM code page (437 on a US system); -O
names another (CP850, CP866, or a number). A name that Windows cannot
hold (CON, NUL, AUX, COM1, a name ending in a dot or a space, one with
< > : " | ? *) is skipped with a warning, as is anything that would land
outside DIR. An existing file is kept unless -o asks to replace it.

Each program answers --help and --version.

Licence: MIT, in LICENSE.TXT.
TEXT

# The same moment on every file, read as UTC, and no extra fields (owners,
# Unix times): the zip holds names, bytes and that moment only.
touch -d "@$SOURCE_DATE_EPOCH" "$stage"/*
(cd "$out" && TZ=UTC zip -q -X -D "$name.zip" "$name/kivpack.exe" "$name/vosket.exe" "$name/kivunpack.exe" \
  "$name/LICENSE.TXT" "$name/README.TXT")
echo "$out/$name.zip"
