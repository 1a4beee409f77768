#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The MIME type that the package installs, in a scratch XDG_DATA_HOME as
# update-mime-database builds it: xdg-mime knows a packed archive as
# application/x-kiv by its name's end (in either case) and, under any
# other name, by its first bytes; a file that only starts like one is not.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8
for tool in update-mime-database xdg-mime; do
  command -v "$tool" >/dev/null || skip "needs $tool (scripts/ensure-tools.sh --tests installs it)"
done

export XDG_DATA_HOME=$PWD/share XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME=$PWD/config HOME=$PWD
mkdir -p share/mime/packages tree
cp "$SOURCE_TOP/data/kiv-archive.xml" share/mime/packages/
update-mime-database share/mime

echo text >tree/A.TXT
(cd tree && kivpack >/dev/null)
cp tree/output.kiv GAME.KIV
cp tree/output.kiv unnamed
printf 'KIVPACK' >almost
for file in tree/output.kiv GAME.KIV unnamed; do
  type=$(xdg-mime query filetype "$file")
  [ "$type" = application/x-kiv ] || fail "$file is $type"
done
type=$(xdg-mime query filetype almost)
[ "$type" != application/x-kiv ] || fail "a file that only starts with KIV is $type"
echo "xdg-mime knows KIV archives as application/x-kiv"
