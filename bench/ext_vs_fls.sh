#!/usr/bin/env bash
# Times the ext analysis of an ext4 volume with FILES files, all of them in one folder, beside The Sleuth
# Kit's `fls -r` on the same image; run it with two counts to see how the time grows with the folder's size.
# Needs root (loop mount), mke2fs, fls, python3 and a build with -DKESTROVA_BENCH=ON.
#   bench/ext_vs_fls.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
count=${2:-100000}
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
img=$work/ext4-many.img
mke2fs -q -F -t ext4 -N $((count + 1000)) "$img" 1G
mkdir "$work/m"
mount -o loop "$img" "$work/m"
python3 - "$work/m" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
d = os.path.join(root, "big")
os.mkdir(d)
for i in range(count):
    with open(os.path.join(d, "file-%06d.txt" % i), "wb") as f: f.write(b"x" * (i % 700))
PY
umount "$work/m"
echo "image: $img ($count files in one folder)"
start=$(date +%s.%N)
entries=$(fls -r "$img" | wc -l)
fls_time=$(echo "$(date +%s.%N) - $start" | bc)
echo "fls -r: $entries entries in ${fls_time}s"
KESTROVA_BENCH_IMAGE=$img "$build/bench/ext_bench" --benchmark_filter=BM_ExtAnalyseImage --benchmark_format=console |
  tee "$work/bench.txt"
ours=$(awk '/BM_ExtAnalyseImage/ {print $2; exit}' "$work/bench.txt")
files=$(grep -o 'files=[0-9.k]*' "$work/bench.txt" | head -1)
echo "analysis: ${ours} ms ($files); entries per second: fls $(echo "$entries / $fls_time" | bc)," \
  "ours $(echo "$entries * 1000 / $ours" | bc); ratio = $(echo "scale=2; $fls_time * 1000 / $ours" | bc)"
