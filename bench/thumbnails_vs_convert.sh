#!/usr/bin/env bash
# Thumbnails of 1,000 found 3-megapixel JPEG photos on a FAT32 image, made through the preview engine's
# thumbnail chain (bench/thumbnails_bench.cpp, a release build), beside ImageMagick's
# `convert -thumbnail 114x114` over the same files as host files, one process per file as a file manager
# would run it. Prints files per second of both and their ratio.
# Needs dosfstools, mtools and ImageMagick (CONVERT names its convert, /usr/bin/convert by default); no root.
#   bench/thumbnails_vs_convert.sh [BUILD_DIR]      (default build/bench-release, configured and built here)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench-release}
if [ ! -x "$build/bench/thumbnails_bench" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-4}" --target thumbnails_bench >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
count=${KESTROVA_THUMB_COUNT:-1000}
convert=${CONVERT:-/usr/bin/convert}

# Ten different 2048 x 1536 photos-like pictures (a fractal plasma, quality 90), each copied 100 times.
mkdir "$work/photos"
for i in $(seq 0 9); do
  "$convert" -seed "$i" -size 2048x1536 plasma:fractal -quality 90 "$work/base$i.jpg"
done
for n in $(seq -w 1 "$count"); do cp "$work/base$((10#$n % 10)).jpg" "$work/photos/p$n.jpg"; done
bytes=$(du -sb "$work/photos" | cut -f1)

fat=$work/fat32.img
truncate -s $((bytes + bytes / 4 + 64 * 1024 * 1024)) "$fat"
mkfs.vfat -F 32 -s 8 -n PHOTOS "$fat" >/dev/null
export MTOOLS_SKIP_CHECK=1
mmd -i "$fat" ::/DCIM
mcopy -i "$fat" "$work"/photos/*.jpg ::/DCIM/
sync

ours=$(KESTROVA_THUMB_IMAGE=$fat "$build/bench/thumbnails_bench" --benchmark_format=csv 2>/dev/null |
  awk -F, '/BM_ThumbnailPass/ { for (i = 1; i <= NF; i++) if (h[i] == "\"files_per_s\"" || h[i] == "files_per_s") print $i }
           NR == 1 || /^name/ { for (i = 1; i <= NF; i++) h[i] = $i }')

mkdir "$work/out"
start=$(date +%s.%N)
for f in "$work"/photos/*.jpg; do "$convert" "$f" -thumbnail 114x114 "$work/out/$(basename "$f")"; done
end=$(date +%s.%N)
theirs=$(echo "$count / ($end - $start)" | bc -l)

printf 'files\t%d\nkestrova files/s\t%.1f\nconvert files/s\t%.1f\nratio\t%.2f\n' "$count" "$ours" "$theirs" \
  "$(echo "$ours / $theirs" | bc -l)"
