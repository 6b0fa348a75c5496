#!/usr/bin/env bash
# Times fsdump's Btrfs analysis (the current trees, then the scan of the metadata chunks for old leaves) of a
# volume holding FILES files (in folders of 1,000, a tenth of them removed after a commit) beside
# `btrfs restore -D` listing the same volume in one run.
# Needs root (a loop mount), btrfs-progs, python3 and a built fsdump (an optimised build for figures that mean
# something).
#   bench/btrfs_vs_restore.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
count=${2:-100000}
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build" >&2; exit 1; }
work=$(mktemp -d)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work"' EXIT

img=$work/btrfs.img
truncate -s 1G "$img"
mkfs.btrfs -q -f "$img"
mount -o loop "$img" "$mnt"
python3 - "$mnt" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    d = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0: os.mkdir(d)
    with open(os.path.join(d, "file-%06d.txt" % i), "wb") as f: f.write(b"y" * (i % 500))
PY
sync
python3 - "$mnt" "$count" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(0, count, 10): os.remove(os.path.join(root, "d%03d" % (i // 1000), "file-%06d.txt" % i))
PY
sync; umount "$mnt"

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }
# Each tool twice on the cached image, the faster run counting.
best() { local a b; a=$(seconds "$@"); b=$(seconds "$@"); echo "if ($a < $b) $a else $b" | bc; }

theirs=$(best btrfs restore -D -v "$img" "$work/out")
ours=$(best "$fsdump" "$img")
listed=$("$fsdump" "$img" | wc -l)
deleted=$("$fsdump" "$img" | grep -c $'\tdeleted\t' || true)
echo "$count files ($(du -m --apparent-size "$img" | cut -f1) MiB): fsdump ${ours}s ($listed lines, $deleted deleted)," \
  "btrfs restore -D ${theirs}s, ratio fsdump / restore = $(echo "scale=2; $ours / $theirs" | bc)"
