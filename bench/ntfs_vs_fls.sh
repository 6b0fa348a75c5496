#!/usr/bin/env bash
# Times the NTFS analysis of a volume with 100,000 files beside The Sleuth Kit's `fls -r` on the same image.
# Needs root (FUSE mount), mkntfs, ntfs-3g, fls, python3 and a build with -DKESTROVA_BENCH=ON.
#   bench/ntfs_vs_fls.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
count=${2:-100000}
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
img=$work/ntfs-many.img
truncate -s 512M "$img"
mkntfs -F -f -q -c 4096 -L many "$img" >/dev/null 2>&1
mkdir "$work/m"
ntfs-3g "$img" "$work/m"
python3 - "$work/m" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
per = 1000
for i in range(count):
    d = os.path.join(root, "d%03d" % (i // per))
    if i % per == 0: os.mkdir(d)
    with open(os.path.join(d, "file-%06d.txt" % i), "wb") as f: f.write(b"x" * (i % 700))
PY
umount "$work/m"
echo "image: $img ($count files)"
start=$(date +%s.%N)
fls -r "$img" | wc -l
fls_time=$(echo "$(date +%s.%N) - $start" | bc)
echo "fls -r: ${fls_time}s"
KESTROVA_BENCH_IMAGE=$img "$build/bench/ntfs_bench" --benchmark_filter=BM_NTFSAnalyseImage --benchmark_repetitions=1 \
  --benchmark_format=console | tee "$work/bench.txt"
ours=$(awk '/BM_NTFSAnalyseImage/ {print $2; exit}' "$work/bench.txt")
echo "analysis: ${ours} ms; ratio analysis / fls = $(echo "scale=2; $ours / 1000 / $fls_time" | bc)"
