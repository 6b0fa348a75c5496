#!/usr/bin/env bash
# Times fsdump's APFS analysis (container, object maps, the file-system tree and the passes for deleted
# records) of a container holding FILES files (a folder of 20,000 among them, the rest in folders of 1,000)
# beside The Sleuth Kit's `fls -r -p` and libfsapfs's `fsapfsinfo -H` on the same image.
# The host kernel has no APFS driver, so the files are written by the APFS module inside the libguestfs
# appliance, as the fixture script does. Needs guestfish (with the apfs module), mkapfs, pstat, fls,
# fsapfsinfo, python3 and a built fsdump (an optimised build for figures that mean something).
#   bench/apfs_vs_fls.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
count=${2:-20000}
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LIBGUESTFS_BACKEND=direct LC_ALL=C.UTF-8

python3 "$here/bench/many_files.py" "$work/src" "$count"
tar -C "$work/src" -cf "$work/src.tar" .

img=$work/apfs-many.img
truncate -s 1G "$img"
mkapfs -L BENCH "$img" >/dev/null
guestfish --rw -a "$img" >"$work/guestfish.log" 2>&1 <<E
run
modprobe apfs
mount-vfs "readwrite" apfs /dev/sda /
tar-in $work/src.tar /
sync
umount-all
E

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }

apsb=$(pstat "$img" | awk '/APSB Block Number/ {print $NF; exit}')
fls_time=$(seconds fls -r -p -P apfs -B "$apsb" "$img")
fls_lines=$(fls -r -p -P apfs -B "$apsb" "$img" | wc -l)
info_time=$(seconds fsapfsinfo -H "$img")
ours=$(seconds "$fsdump" "$img")
listed=$("$fsdump" "$img" | wc -l)
echo "$count files ($(du -m "$img" | cut -f1) MiB used): fsdump ${ours}s ($listed lines)," \
  "fls -r -p ${fls_time}s ($fls_lines lines), fsapfsinfo -H ${info_time}s;" \
  "ratio fsdump / fls = $(echo "scale=2; $ours / $fls_time" | bc)"
