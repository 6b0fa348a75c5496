#!/usr/bin/env bash
# The hex view's 10,000 Page Down steps over a 2 TiB source beside xxd writing the same bytes (10,000
# pages of the bench's 1920 x 1080 view) as a text dump from a sparse 2 TiB file. xxd formats text
# only; the control also draws and paints every page, so the ratio is an upper bound of our overhead.
# Needs xxd and a build with -DKESTROVA_BENCH=ON.
#   bench/hex_view_vs_xxd.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/sparse-2TiB.img
truncate -s 2T "$img"
size=$((1 << 41))
# Lines per page of the bench's view, read from its own output.
out=$("$build/bench/hex_view_bench" --benchmark_filter=BM_PaintFullHdView --benchmark_min_time=0.2 2>/dev/null)
lines=$(echo "$out" | sed -n 's/.*lines=\([0-9]*\).*/\1/p' | head -n1)
bytes=$((10000 * lines * 16))
start=$(date +%s.%N)
xxd -s $((size / 3)) -l "$bytes" "$img" >/dev/null
xxd_time=$(echo "$(date +%s.%N) - $start" | bc)
echo "xxd: $bytes bytes ($lines lines x 16 x 10,000 pages) in ${xxd_time}s"
"$build/bench/hex_view_bench" --benchmark_filter=BM_PageDown10000 --benchmark_format=console
