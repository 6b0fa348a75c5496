#!/usr/bin/env bash
# Reading 1 GiB VHD and VHDX disks through the virtual-disk layer beside qemu-img reading them, in one run.
#
#   bench/vhd_vs_qemu_img.sh [WORKDIR]
#
# Makes (once, kept in WORKDIR) a 1 GiB raw disk of random and zero regions and its conversions to a dynamic VHD
# (2 MiB blocks, force_size=on), a dynamic VHDX (default 32 MiB blocks) and one with 1 MiB blocks. With each
# image in the page cache it then times
#   - ours: fsdump IMAGE --vm hyperv --read-drive 0 (Release build): the disk mounted as the wizard mounts it and
#     every virtual sector read through ReadSectors in 1 MiB pieces, written into a tmpfs file (/dev/shm);
#   - qemu: qemu-img convert -O raw IMAGE into a tmpfs file (/dev/shm);
# checks that both read the same bytes (sha256) and prints the times and the ratio.
#
# Needs: cmake, ninja, qemu-utils, python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-vhd-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
build=$root/build/bench
for tool in qemu-img python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
cmake --build "$build" --target fsdump >/dev/null

if [[ ! -f $work/disk-1m.vhdx ]]; then
  # 1 GiB: 8 MiB of random data in every 16 MiB, the rest zeros (blocks the images leave out).
  python3 - "$work/disk.raw" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.truncate(1 << 30)
    for i in range(64):
        f.seek(i * (16 << 20))
        f.write(os.urandom(8 << 20))
PY
  qemu-img convert -O vpc -o subformat=dynamic,force_size=on "$work/disk.raw" "$work/disk.vhd"
  qemu-img convert -O vhdx -o subformat=dynamic "$work/disk.raw" "$work/disk.vhdx"
  qemu-img convert -O vhdx -o subformat=dynamic,block_size=1M "$work/disk.raw" "$work/disk-1m.vhdx"
  sha256sum "$work/disk.raw" | cut -d' ' -f1 > "$work/disk.sha256"
  rm -f "$work/disk.raw"
fi
want=$(cat "$work/disk.sha256")

seconds() { python3 -c 'import time; print(f"{time.time():.3f}")'; }
out=/dev/shm/kestrova-vhd-bench
for image in disk.vhd disk.vhdx disk-1m.vhdx; do
  cat "$work/$image" > /dev/null  # into the page cache
  t0=$(seconds)
  "$build/fsdump" "$work/$image" --vm hyperv --read-drive 0 > "$out.ours"
  t1=$(seconds)
  qemu-img convert -O raw "$work/$image" "$out.qemu"
  t2=$(seconds)
  ours=$(sha256sum "$out.ours" | cut -d' ' -f1)
  theirs=$(sha256sum "$out.qemu" | cut -d' ' -f1)
  rm -f "$out.ours" "$out.qemu"
  [[ $ours == "$want" && $theirs == "$want" ]] || { echo "$image: the readers disagree" >&2; exit 1; }
  python3 -c "
o, q = $t1 - $t0, $t2 - $t1
print(f'$image: fsdump --read-drive {o:.2f} s, qemu-img convert {q:.2f} s, ratio {o / q:.2f}')"
done
