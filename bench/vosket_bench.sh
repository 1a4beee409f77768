#!/usr/bin/env bash
# vosket against the same job written plainly in awk (bench/vosket_export.awk,
# run with mawk): an ALLEGRO.DEF of 1,000,000 names and an IGNORE.TXT of 150
# entries, standard output to a file, the two runs alternating. Prints the
# median wall time of each, their ratio vosket/awk, and vosket's peak memory
# for 100,000 and for 1,000,000 names. Run by hand: bench/vosket_bench.sh
# (ROUNDS=n for another number of rounds, NAMES=n for another size).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
rounds=${ROUNDS:-5}
names=${NAMES:-1000000}

for tool in mawk /usr/bin/time cmake; do
  command -v "$tool" >/dev/null || { echo "missing $tool: apt-get install -y ${tool##*/}" >&2; exit 1; }
done

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" --target vosket -j "$(nproc)" >/dev/null
vosket=$build/generator/vosket
awk_job=$top/bench/vosket_export.awk

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Names built from words of the library's own kind, so that the ignore
# entries share their bytes; 6 of the 150 entries occur in some names.
make_inputs() {
  local dir=$1 count=$2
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
}

# Wall time of one run in microseconds; standard output to a file.
time_run() {
  local dir=$1
  shift
  local start end
  start=$(date +%s%N)
  (cd "$dir" && "$@" > "$dir.out")
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

peak_kb() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f %M "$@" 2>&1 > "$dir.out" | tail -1)
}

same_job() {
  # The stamps aside (first two lines and the last), both lists and both
  # outputs must be equal.
  local v=$work/vosket a=$work/awk
  cmp -s <(sed '1,2d;$d' "$v/ALLEGRO.EXP") <(sed '1,2d;$d' "$a/ALLEGRO.EXP") &&
    cmp -s "$v.out" "$a.out"
}

make_inputs "$work/vosket" "$names"
cp -R "$work/vosket" "$work/awk"

: > "$work/vosket.times"
: > "$work/awk.times"
for _ in $(seq "$rounds"); do
  time_run "$work/vosket" "$vosket" >> "$work/vosket.times"
  time_run "$work/awk" mawk -f "$awk_job" >> "$work/awk.times"
done
same_job || { echo "vosket and the awk job disagree" >&2; exit 1; }

v=$(median < "$work/vosket.times")
a=$(median < "$work/awk.times")
echo "names: $names, ignore entries: 150, rounds: $rounds"
echo "median wall time: vosket $((v / 1000)) ms, awk $((a / 1000)) ms"
awk -v v="$v" -v a="$a" 'BEGIN { printf "ratio vosket/awk: %.4f (target at most 0.03)\n", v / a }'

peak_large=$(peak_kb "$work/vosket" "$vosket")
make_inputs "$work/small" 100000
peak_small=$(peak_kb "$work/small" "$vosket")
echo "vosket peak memory: ${peak_small} KB for 100000 names, ${peak_large} KB for $names names"
