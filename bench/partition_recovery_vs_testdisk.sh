#!/usr/bin/env bash
# The partition-recovery scan beside testdisk's search on the same 2 GiB mostly empty disk, from the page cache.
#
#   bench/partition_recovery_vs_testdisk.sh [BUILD]
#
# Lays the partition-search fixture disk (FAT16, FAT32, NTFS, exFAT, HFS+ and ext4 volumes; its partition
# table zeroed) at the start of a 2 GiB sparse file, reads the file once so that it sits in the page cache,
# then times
#   - fsdump DISK --recover fat,exfat,ntfs: the scan reads and examines every sector of the 2 GiB once (boot
#     sectors, candidates, the collecting sub-drives and their readers' hooks), then lists what it left;
#   - testdisk /cmd DISK partition_i386,analyze,search,quit: testdisk's search over the same disk;
# and prints both times, the scan's rate over the disk (the goal is 300 MB/s or more) and the ratio. BUILD is a
# Release build folder with fsdump (default build/release, configured and built when missing).
#
# Needs: cmake, ninja, zstd, testdisk, bc.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
command -v testdisk >/dev/null || { echo "missing testdisk" >&2; exit 2; }
if [[ ! -x $build/fsdump ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON >/dev/null
  cmake --build "$build" --target fsdump >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
disk=$work/disk.img
zstd -dqf "$root/tests/fixtures/partsearch/disk.img.zst" -o "$work/fixture.img"
truncate -s 2G "$disk"
dd if="$work/fixture.img" of="$disk" conv=notrunc,sparse bs=1M status=none
dd if=/dev/zero of="$disk" bs=512 count=1 conv=notrunc status=none
cat "$disk" >/dev/null

# Wall seconds of a command, its output in $work/out and its processor seconds (user + system) in $work/cpu.
seconds() {
  local s e
  s=$(date +%s.%N)
  /usr/bin/time -f '%U %S' -o "$work/time" "$@" >"$work/out" 2>&1 || true
  e=$(date +%s.%N)
  awk '{print $1 + $2}' "$work/time" >"$work/cpu"
  echo "$e - $s" | bc -l
}
ours=$(seconds "$build/fsdump" "$disk" --recover fat,exfat,ntfs --drives)
ourscpu=$(cat "$work/cpu")
drives=$(grep -c '^drive' "$work/out" || true)
cd "$work"
theirs=$(seconds testdisk /log /cmd "$disk" partition_i386,analyze,search,quit)
theirscpu=$(cat "$work/cpu")
listed=$(grep -cE '^ *[0-9]+ [*PLDE] ' testdisk.log 2>/dev/null || true)
bytes=$(stat -c %s "$disk")
printf 'fsdump --recover fat,exfat,ntfs: %.2f s (%.2f s processor), %d drives left, %.0f MB/s over the disk (%.0f MB/s per processor second)\n' \
  "$ours" "$ourscpu" "$drives" "$(echo "$bytes / $ours / 1000000" | bc -l)" \
  "$(echo "$bytes / ($ourscpu + 0.001) / 1000000" | bc -l)"
printf 'testdisk search:                 %.2f s (%.2f s processor), %d partition lines in testdisk.log\n' "$theirs" "$theirscpu" "$listed"
printf 'ratio (ours / testdisk): %.2f wall, %.2f processor\n' "$(echo "$ours / $theirs" | bc -l)" \
  "$(echo "($ourscpu + 0.001) / ($theirscpu + 0.001)" | bc -l)"
