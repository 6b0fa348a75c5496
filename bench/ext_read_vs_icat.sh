#!/usr/bin/env bash
# Times saving a 256 MiB contiguous file and a 256 MiB fragmented file from an ext4 volume beside The Sleuth
# Kit's `icat` of the same inodes (both from a cold and then a warm page cache alike: each is run twice and
# the second run counts). Needs root (loop mount), mke2fs, icat, python3 and a build with -DKESTROVA_BENCH=ON.
#   bench/ext_read_vs_icat.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
img=$work/ext4-read.img
mke2fs -q -F -t ext4 "$img" 1200M
mkdir "$work/m"
mount -o loop "$img" "$work/m"
head -c 256M /dev/urandom >"$work/m/contiguous.bin"
# Two files appended in turn in 64 KiB pieces, each forced to disk: their extents interleave.
python3 - "$work/m" <<'PY'
import os, sys
root = sys.argv[1]
a = os.open(os.path.join(root, "fragmented.bin"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
b = os.open(os.path.join(root, "other.bin"), os.O_WRONLY | os.O_CREAT | os.O_APPEND, 0o644)
piece = os.urandom(65536)
for i in range(4096):
    for fd in (a, b):
        os.write(fd, piece); os.fdatasync(fd)
os.close(a); os.close(b)
PY
contiguous=$(stat -c %i "$work/m/contiguous.bin")
fragmented=$(stat -c %i "$work/m/fragmented.bin")
umount "$work/m"
debugfs -R "stat <$fragmented>" "$img" 2>/dev/null | grep -o '([0-9-]*):' | wc -l | sed 's/^/fragmented.bin extents: /'
for inode in $contiguous $fragmented; do
  for run in 1 2; do
    start=$(date +%s.%N)
    icat "$img" "$inode" >/dev/null
    t=$(echo "$(date +%s.%N) - $start" | bc)
  done
  echo "icat $inode: ${t}s"
  KESTROVA_BENCH_IMAGE=$img KESTROVA_BENCH_INODES=$inode "$build/bench/ext_bench" --benchmark_filter=BM_ExtSaveFile \
    --benchmark_format=console | tee "$work/bench.txt"
  ours=$(awk '/BM_ExtSaveFile/ {print $2; exit}' "$work/bench.txt")
  echo "inode $inode: ours ${ours} ms, icat ${t}s; ratio icat / ours = $(echo "scale=2; $t * 1000 / $ours" | bc)"
done
