#!/usr/bin/env bash
# Times reading every file of the compressed folders of a 1 GiB Btrfs volume (zlib, lzo and zstd folders of
# MIB MiB each, compressible text in files of 1 to 8 MiB) through fsdump --save beside `btrfs restore` of the same
# volume, both writing into tmpfs; the copies are compared with each other.
# Needs root (a loop mount), btrfs-progs, python3, tmpfs at /dev/shm and a built fsdump (an optimised build for
# figures that mean something).
#   bench/btrfs_read_vs_restore.sh [BUILD_DIR] [MIB]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
mib=${2:-96}
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build" >&2; exit 1; }
work=$(mktemp -d)
out=$(mktemp -d -p /dev/shm)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -rf "$work" "$out"' EXIT

img=$work/btrfs.img
truncate -s 1G "$img"
mkfs.btrfs -q -f "$img"
mount -o loop "$img" "$mnt"
for a in zlib lzo zstd; do
  mkdir "$mnt/$a"; btrfs property set "$mnt/$a" compression $a
  python3 - "$mnt/$a" "$mib" <<'PY'
import random, sys
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(123)
words = [("w%05d" % rng.randrange(40000)).encode() for _ in range(5000)]
left, n = mib << 20, 0
while left > 0:
    size = min(left, rng.randrange(1, 9) << 20)
    out, got = [], 0
    while got < size:
        line = b" ".join(rng.choice(words) for _ in range(12)) + b"\n"
        out.append(line); got += len(line)
    with open("%s/file-%03d.txt" % (root, n), "wb") as f: f.write(b"".join(out)[:size])
    left -= size; n += 1
PY
done
sync; umount "$mnt"
sync; echo 3 > /proc/sys/vm/drop_caches 2>/dev/null || true

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }
# Each tool twice on the cached image into an empty DIR, the faster run counting; DIR keeps the last copy.
best() {
  local dir=$1 a b; shift
  rm -rf "$dir"; mkdir -p "$dir"; a=$(seconds "$@")
  rm -rf "$dir"; mkdir -p "$dir"; b=$(seconds "$@")
  echo "if ($a < $b) $a else $b" | bc
}
theirs=$(best "$out/restore" btrfs restore "$img" "$out/restore")
ours=$(best "$out/fsdump" "$fsdump" "$img" --save "$out/fsdump")
saved=$(find "$out/fsdump" -mindepth 1 -maxdepth 1 -type d | head -1)
diff -r "$out/restore" "$saved" >/dev/null && same=identical || same=DIFFERENT
bytes=$(du -sb --apparent-size "$out/restore" | cut -f1)
echo "$((bytes >> 20)) MiB in zlib, lzo and zstd folders: fsdump --save ${ours}s, btrfs restore ${theirs}s," \
  "ratio fsdump / restore = $(echo "scale=2; $ours / $theirs" | bc); copies $same"
