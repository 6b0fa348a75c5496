#!/usr/bin/env bash
# The image writer beside dd: 1 GiB of a raw image in the page cache copied into a .dsk file.
#
#   bench/image_vs_dd.sh [WORKDIR [BUILD_DIR]]   (BUILD_DIR default build/bench, configured and built here
#                                              when it has no fsdump; a Release build)
#
# Makes (once, kept in WORKDIR) a 1 GiB image of random bytes, reads it once so it sits in the page cache,
# then times, five rounds each, in alternating order:
#   - fsdump IMAGE --image OUT: the image's drive written by the program's image writer (blocks of 256
#     sectors, copied inside the kernel for a plain image file, every block checked);
#   - dd if=IMAGE of=OUT bs=128K;
# deletes each copy before the next run, checks every copy with cmp, and prints the best wall time and
# throughput of each and the writer's share of dd's throughput, with and without fsdump's own start
# (timed with --count 0).
#
# Needs: cmake, ninja, coreutils.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-image-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
image=$work/bench.img
build=${2:-$root/build/bench}

if [ ! -x "$build/fsdump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-3}" --target fsdump >/dev/null
fi
fsdump=$build/fsdump

if [[ ! -f $image.done ]]; then
  head -c $((1 << 30)) /dev/urandom >"$image"
  touch "$image.done"
fi
cat "$image" >/dev/null

now() { date +%s.%N; }
best_writer=999999
best_dd=999999
best_start=999999
# fsdump's own start (language file, mount, partition detection) with nothing to copy, so that the writer's
# share can be told apart from the tool around it.
run_start() {
  rm -f "$work/out.dsk"; sync
  local t0 t1; t0=$(now)
  "$fsdump" "$image" --image "$work/out.dsk" --count 0 >/dev/null
  t1=$(now)
  best_start=$(echo "$t1 - $t0" | bc -l | awk -v b="$best_start" '{print ($1 < b) ? $1 : b}')
}
run_writer() {
  rm -f "$work/out.dsk"; sync
  local t0 t1; t0=$(now)
  "$fsdump" "$image" --image "$work/out.dsk" >/dev/null
  t1=$(now)
  cmp "$image" "$work/out.dsk"
  best_writer=$(echo "$t1 - $t0" | bc -l | awk -v b="$best_writer" '{print ($1 < b) ? $1 : b}')
}
run_dd() {
  rm -f "$work/out.dsk"; sync
  local t0 t1; t0=$(now)
  dd if="$image" of="$work/out.dsk" bs=128K status=none
  t1=$(now)
  cmp "$image" "$work/out.dsk"
  best_dd=$(echo "$t1 - $t0" | bc -l | awk -v b="$best_dd" '{print ($1 < b) ? $1 : b}')
}
# Five rounds, the order alternating, so that writeback left by one run does not always fall on the same one.
for round in 1 2 3 4 5; do
  if (( round % 2 )); then run_writer; run_dd; else run_dd; run_writer; fi
  run_start
done
rm -f "$work/out.dsk"
awk -v w="$best_writer" -v d="$best_dd" -v s="$best_start" 'BEGIN {
  printf "fsdump --image (whole run): %.2f s, %.0f MiB/s\n", w, 1024 / w;
  printf "fsdump start, nothing copied: %.2f s\n", s;
  printf "image writer alone:          %.2f s, %.0f MiB/s\n", w - s, 1024 / (w - s);
  printf "dd bs=128K:                  %.2f s, %.0f MiB/s\n", d, 1024 / d;
  printf "whole run / dd throughput: %.0f %%; writer alone / dd: %.0f %%\n", 100 * d / w, 100 * d / (w - s);
}'
