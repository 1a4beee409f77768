#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# kivunpack's bash completion, installed where bash-completion looks
# (XDG_DATA_DIRS' bash-completion/completions) and loaded as it loads a
# completion on first use: complete -p names it, and the completion offers
# the options, KIV archives for ARCHIVE and the archive's own paths for a
# MEMBER, also after -x.
set -euo pipefail
# shellcheck source=lib.sh
. "$(dirname "$0")/lib.sh"
export LC_ALL=C.UTF-8
loader=/usr/share/bash-completion/bash_completion
[ -f "$loader" ] || skip "needs bash-completion (scripts/ensure-tools.sh --tests installs it)"

mkdir -p share/bash-completion/completions tree/DOCS work
cp "$SOURCE_TOP/data/kivunpack.bash" share/bash-completion/completions/kivunpack
echo a >tree/README.TXT
echo b >"tree/DOCS/MY GUIDE.TXT"
(cd tree && kivpack >/dev/null)
mv tree/output.kiv work/GAME.KIV
touch work/notes.txt

# What the completion offers for the words given, the last being the one
# completed, each offer in brackets.
cat >complete.bash <<'SCRIPT'
source "$BASH_COMPLETION_LOADER"
__load_completion kivunpack || exit 3
complete -p kivunpack
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="${COMP_WORDS[*]}"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  _kivunpack kivunpack "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '[%s]' "${COMPREPLY[@]}"
  echo
}
offers kivunpack G
offers kivunpack GAME.KIV ''
offers kivunpack -l GAME.KIV DOCS/
offers kivunpack GAME.KIV -x R
offers kivunpack --com
SCRIPT
share=$PWD/share script=$PWD/complete.bash
got=$(cd work && XDG_DATA_DIRS=$share BASH_COMPLETION_LOADER=$loader bash --norc --noprofile "$script") ||
  fail "the completion was not loaded: $got"
expected='complete -F _kivunpack kivunpack
[GAME.KIV]
[README.TXT][DOCS/][DOCS/MY\ GUIDE.TXT]
[DOCS/][DOCS/MY\ GUIDE.TXT]
[README.TXT]
[--compare]'
[ "$got" = "$expected" ] || fail "the completion offers
$got
and not
$expected"
echo "the completion offers options, archives and the archive's paths"
