#!/usr/bin/env bash
# Times fsdump's XFS analysis of a volume with 100,000 files (a folder of 20,000 among them) beside libfsxfs's
# `fsxfsinfo -H` on the same image, then fsdump alone on volumes that hold one folder of 5,000, 10,000,
# 20,000 and 40,000 files, to show how the time grows with a folder's size.
# Needs root (loop mount), mkfs.xfs, fsxfsinfo, python3 and a built fsdump (an optimised build for figures
# that mean something).
#   bench/xfs_vs_fsxfsinfo.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
count=${2:-100000}
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'mountpoint -q "$work/m" && umount "$work/m"; rm -rf "$work"' EXIT
mkdir "$work/m"

# volume IMAGE FILES BIG: FILES files, BIG of them in one folder, the rest in folders of 1,000.
volume() {
  truncate -s 2G "$1"
  TEST_DIR=1 TEST_DEV=1 QA_CHECK_FS=1 mkfs.xfs -q -f -d agcount=4 "$1"
  mount -o loop "$1" "$work/m"
  python3 "$here/bench/many_files.py" "$work/m" "$2" "$3"
  umount "$work/m"
}

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }

img=$work/xfs-many.img
volume "$img" "$count" 20000
theirs=$(seconds fsxfsinfo -H "$img")
ours=$(seconds "$fsdump" "$img")
echo "$count files: fsdump ${ours}s, fsxfsinfo -H ${theirs}s, ratio fsdump / fsxfsinfo = $(echo "scale=2; $ours / $theirs" | bc)"
for big in 5000 10000 20000 40000; do
  one=$work/xfs-folder-$big.img
  volume "$one" "$big" "$big"
  t=$(seconds "$fsdump" "$one")
  echo "one folder of $big files: fsdump ${t}s, $(echo "scale=1; $t * 1000000 / $big" | bc) us per file"
  rm -f "$one"
done
