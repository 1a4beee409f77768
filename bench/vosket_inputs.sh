#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes the benchmark's inputs for vosket into a directory: an ALLEGRO.DEF
# of COUNT names built from words of the library's own kind, so that the
# ignore entries share their bytes, an IGNORE.TXT of 150 entries (6 of them
# occur in some names) and a short ADD.TXT. Usage: vosket_inputs.sh DIR COUNT
set -euo pipefail
dir=$1
count=$2
mkdir -p "$dir"
mawk -v n="$count" -v dir="$dir" -f - <<'EOF'
BEGIN {
  ORS = "\r\n"
  words = split("draw blit sprite bitmap load save get set clear create destroy rotate " \
                "stretch masked trans lit color palette font text mouse keyboard timer " \
                "sound midi sample voice gfx mode screen", w)
  def = dir "/ALLEGRO.DEF"
  print "LIBRARY ALLEG" > def
  print "EXPORTS" > def
  for (i = 0; i < n; i++)
    print "    " w[i % words + 1] "_" w[int(i / words) % words + 1] "_" i " @" i + 1 > def
  ignore = dir "/IGNORE.TXT"
  split("_midi_ timer_ voice _lit_ 77777 sample_font", hits, " ")
  for (i = 1; i <= 6; i++) print hits[i] > ignore
  for (i = 0; i < 144; i++) print w[i % words + 1] w[int(i / words) % words + 1] > ignore
  add = dir "/ADD.TXT"
  print "; names that the definition file lacks" > add
  print "allegro_id" > add
  print "allegro_error" > add
}
EOF
