#!/usr/bin/env bash
# Saving a 1 GiB file from FAT32 and from exFAT, contiguous and fragmented, beside The Sleuth Kit's icat on
# the same file in the same run. The file is read through fsdump --cat (the recovery read path: 128 KiB
# chunks with rising offsets) from a release build; both outputs are checked to be equal.
# Needs root (loop device and FUSE for exFAT), dosfstools, mtools, exfatprogs, exfat-fuse, sleuthkit.
#   bench/fat_save_vs_icat.sh [BUILD_DIR]      (default build/bench-release, configured and built here)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/bench-release}
if [ ! -x "$build/fsdump" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-4}" --target fsdump >/dev/null
fi
work=$(mktemp -d)
dev=
trap 'mountpoint -q "$work/m" && umount "$work/m"; [ -n "$dev" ] && losetup -d "$dev"; rm -rf "$work"' EXIT
mkdir "$work/m"

# 1 GiB of data, and 256 KiB pieces that are written first and every other one deleted, so that the
# fragmented file fills 2,048 holes before it runs on contiguously.
head -c 1G /dev/urandom >"$work/big.bin"
head -c 256K /dev/urandom >"$work/piece.bin"
mkdir "$work/p"
for i in $(seq -w 0 4095); do ln "$work/piece.bin" "$work/p/f$i"; done

# FAT32, 4 KiB clusters, written with mtools (no mount).
fat=$work/fat32.img
truncate -s 3G "$fat"
mkfs.vfat -F 32 -s 8 -n BENCH "$fat" >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -i "$fat" "$work/big.bin" ::/contiguous.bin
# The pieces one by one in name order (mcopy -s takes them in directory order, which leaves holes side by
# side), so that deleting every other one leaves 2,048 separate holes.
mmd -i "$fat" ::/p
mcopy -i "$fat" "$work"/p/f* ::/p/
for i in $(seq 0 2 4095); do printf '::/p/f%04d\n' "$i"; done | xargs mdel -i "$fat"
# mtools allocates from FSInfo's next-free hint, behind everything written so far: point it at the volume's
# start so the file fills the holes first.
printf '\x02\x00\x00\x00' | dd of="$fat" bs=1 seek=$((512 * $(od -An -tu2 -j48 -N2 "$fat") + 492)) conv=notrunc status=none
mcopy -i "$fat" "$work/big.bin" ::/fragmented.bin

# exFAT, 4 KiB clusters, through the FUSE driver on a loop device.
exf=$work/exfat.img
truncate -s 3G "$exf"
mkfs.exfat -L BENCH -c 4K "$exf" >/dev/null
dev=$(losetup -f --show "$exf")
mount.exfat-fuse "$dev" "$work/m"
cp "$work/big.bin" "$work/m/contiguous.bin"
mkdir "$work/m/p"
cp "$work"/p/f* "$work/m/p/"
for i in $(seq 0 2 4095); do rm "$work/m/p/f$(printf %04d "$i")"; done
cp "$work/big.bin" "$work/m/fragmented.bin"
umount "$work/m"
losetup -d "$dev"
dev=

# Each tool twice, in turn, with the image in the page cache; the faster run of each counts (the first read
# of an image would otherwise charge whichever tool came first with the disk).
now() { date +%s.%N; }
seconds() { local t0 t1; t0=$(now); "$@"; t1=$(now); echo "$t1 - $t0" | bc; }
min() { echo "if ($1 < $2) $1 else $2" | bc; }
sync
printf '%-8s %-16s %10s %10s %8s %s\n' "fs" "file" "icat s" "ours s" "ratio" "fragments"
for img in "$fat" "$exf"; do
  fs=$(basename "$img" .img)
  cat "$img" >/dev/null
  for name in contiguous.bin fragmented.bin; do
    inode=$(fls -p "$img" | awk -F'\t' -v n="$name" '$2 == n {split($1, a, " "); sub(":", "", a[2]); print a[2]}')
    runs=$("$build/fsdump" "$img" --frags "/$name" | wc -l)
    icat_s=999999 ours_s=999999
    for round in 1 2; do
      icat_s=$(min "$icat_s" "$(seconds sh -c 'icat "$1" "$2" >"$3"' - "$img" "$inode" "$work/icat.out")")
      ours_s=$(min "$ours_s" "$(seconds sh -c '"$1" "$2" --cat "$3" >"$4"' - "$build/fsdump" "$img" "/$name" "$work/ours.out")")
      cmp -s "$work/icat.out" "$work/ours.out" || { echo "$fs $name: outputs differ" >&2; exit 1; }
      cmp -s "$work/big.bin" "$work/ours.out" || { echo "$fs $name: not the file written" >&2; exit 1; }
      rm -f "$work/icat.out" "$work/ours.out"
    done
    printf '%-8s %-16s %10.2f %10.2f %8.2f %s\n' "$fs" "$name" "$icat_s" "$ours_s" "$(echo "scale=3; $ours_s / $icat_s" | bc)" "$runs"
  done
done
