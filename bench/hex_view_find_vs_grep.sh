#!/usr/bin/env bash
# The hex view's search for a text written at the end of a 1 GiB file of random bytes, beside
# grep -c -a -F for the same text on the same (cached) file. Each runs twice; the faster run counts.
# Needs a build with -DKESTROVA_BENCH=ON.
#   bench/hex_view_find_vs_grep.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/random-1GiB.bin
needle=kestrova-needle-7f3a
head -c $((1 << 30)) /dev/urandom >"$file"
printf '%s' "$needle" >>"$file"
cat "$file" >/dev/null
best=
for run in 1 2; do
  start=$(date +%s.%N)
  count=$(grep -c -a -F "$needle" "$file" || true)
  t=$(echo "$(date +%s.%N) - $start" | bc)
  if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
done
echo "grep -c -a -F: count $count in ${best}s"
KESTROVA_FIND_FILE=$file KESTROVA_FIND_TEXT=$needle "$build/bench/hex_view_find_bench" --benchmark_format=console
