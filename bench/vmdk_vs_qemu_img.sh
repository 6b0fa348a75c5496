#!/usr/bin/env bash
# Reading a 1 GiB VMDK through the virtual-disk layer beside qemu-img reading it, in one run.
#
#   bench/vmdk_vs_qemu_img.sh [WORKDIR]
#
# Makes (once, kept in WORKDIR) a 1 GiB raw disk of random and zero regions and its qemu-img conversions to
# monolithicSparse, twoGbMaxExtentSparse and streamOptimized (compressed grains) VMDK. With each image in the
# page cache it then times
#   - ours: fsdump IMAGE --vm vmware --read-drive 0 (Release build): the disk mounted as the wizard mounts it and
#     every virtual sector read through ReadSectors, written into a tmpfs file (/dev/shm);
#   - qemu: qemu-img convert -O raw IMAGE into a tmpfs file (/dev/shm);
# checks that both read the same bytes (sha256) and prints the times and the ratio.
#
# Needs: cmake, ninja, qemu-utils, python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-vmdk-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
build=$root/build/bench
for tool in qemu-img python3 sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
cmake --build "$build" --target fsdump >/dev/null

if [[ ! -f $work/stream.vmdk ]]; then
  # 1 GiB: 8 MiB of random data in every 16 MiB, the rest zeros (unallocated grains).
  python3 - "$work/disk.raw" <<'PY'
import os, sys
with open(sys.argv[1], "wb") as f:
    f.truncate(1 << 30)
    for i in range(64):
        f.seek(i * (16 << 20))
        f.write(os.urandom(8 << 20))
PY
  mkdir -p "$work/mono" "$work/split" "$work/stream"
  qemu-img convert -O vmdk -o subformat=monolithicSparse "$work/disk.raw" "$work/mono/mono.vmdk"
  qemu-img convert -O vmdk -o subformat=twoGbMaxExtentSparse "$work/disk.raw" "$work/split/split.vmdk"
  qemu-img convert -O vmdk -o subformat=streamOptimized "$work/disk.raw" "$work/stream/stream.vmdk"
  sha256sum "$work/disk.raw" | cut -d' ' -f1 > "$work/disk.sha256"
  rm -f "$work/disk.raw"
  touch "$work/stream.vmdk"
fi
want=$(cat "$work/disk.sha256")

seconds() { python3 -c 'import time; print(f"{time.time():.3f}")'; }
out=/dev/shm/kestrova-vmdk-bench
for image in mono/mono.vmdk split/split.vmdk stream/stream.vmdk; do
  cat "$work/$(dirname "$image")"/* > /dev/null  # into the page cache
  t0=$(seconds)
  "$build/fsdump" "$work/$image" --vm vmware --read-drive 0 > "$out.ours"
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
