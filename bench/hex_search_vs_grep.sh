#!/usr/bin/env bash
# The hex viewer's search over a drive beside grep: a 1 GiB raw image of random bytes with a text at its
# very end, searched by previewdump as the hex viewer window searches a drive (128-sector chunks through the
# drive's read path), as text and as hex bytes, and by grep -c -a -F for the same text on the same (cached)
# file. Each runs three times; the best wall time counts. Prints the times, the throughputs and the search's
# time over grep's, without previewdump's own start (mount and analysis, timed with a search that ends at
# once).
#
#   bench/hex_search_vs_grep.sh [WORKDIR [BUILD_DIR]]   (BUILD_DIR default build/bench, a Release build,
#                                                      configured and built here when it has no previewdump)
# Needs: cmake, ninja, coreutils, grep, awk.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-hexsearch-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
build=${2:-$root/build/bench}
image=$work/random-1GiB.img
needle=kestrova-needle-7f3a

if [ ! -x "$build/previewdump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-3}" --target previewdump >/dev/null
fi
if [ ! -f "$image" ]; then
  # Random sectors, the last one ending with the needle, so the whole drive is read before the hit.
  head -c $(((1 << 30) - 512)) /dev/urandom >"$image"
  { head -c $((512 - ${#needle})) /dev/urandom; printf '%s' "$needle"; } >>"$image"
fi
cat "$image" >/dev/null
hex=$(printf '%s' "$needle" | od -An -tx1 | tr -d ' \n')

best() {  # the best of three wall times of the command; its output in $work/out.txt
  local b="" t start
  for _ in 1 2 3; do
    start=$(date +%s.%N)
    "$@" >"$work/out.txt" || true
    t=$(awk -v a="$(date +%s.%N)" -v b="$start" 'BEGIN { printf "%.3f", a - b }')
    if [ -z "$b" ] || awk -v t="$t" -v b="$b" 'BEGIN { exit !(t < b) }'; then b=$t; fi
  done
  echo "$b"
}

g=$(best grep -c -a -F "$needle" "$image")
echo "grep -c -a -F: $(cat "$work/out.txt") in ${g}s"
s=$(best "$build/previewdump" "$image" --drive 0 --find-hex "$hex" --backward)
echo "previewdump start (backward from sector 0): $(cat "$work/out.txt") in ${s}s"
for mode in text hex; do
  if [ "$mode" = text ]; then
    t=$(best "$build/previewdump" "$image" --drive 0 --find "$needle" --case)
  else
    t=$(best "$build/previewdump" "$image" --drive 0 --find-hex "$hex")
  fi
  awk -v mode="$mode" -v out="$(tr '\t' ' ' <"$work/out.txt")" -v t="$t" -v s="$s" -v g="$g" 'BEGIN {
    printf "previewdump %s search: %s in %ss (%.0f MiB/s without the start; grep %.0f MiB/s; search/grep %.2f)\n",
      mode, out, t, 1024 / (t - s), 1024 / g, (t - s) / g }'
done
