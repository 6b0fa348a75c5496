#!/usr/bin/env bash
# Times fsdump's ReiserFS analysis (the tree walk, the journal's node copies and the final pass) of a
# volume with FILES files (a folder of 20,000 among them, the rest in folders of 1,000), written by the
# kernel's driver inside the libguestfs appliance, beside `debugreiserfs -d` (which prints every leaf) on
# the same image. Needs guestfish (LIBGUESTFS_BACKEND=direct), mkreiserfs, debugreiserfs, python3, bc and a
# built fsdump (an optimised build for figures that mean something).
#   bench/reiserfs_vs_debugreiserfs.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
count=${2:-100000}
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build" >&2; exit 1; }
export LIBGUESTFS_BACKEND=direct
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/src.tar" "$count" <<'PY'
import io, sys, tarfile
out, count = sys.argv[1], int(sys.argv[2])
big = min(20000, count)
with tarfile.open(out, "w") as t:
    def put(name, size, fill):
        info = tarfile.TarInfo(name); info.size = size; info.mtime = 1704164645
        t.addfile(info, io.BytesIO(fill * size))
    for i in range(big):
        put("big/file-%06d.txt" % i, i % 700, b"x")
    for i in range(count - big):
        put("d%03d/file-%06d.txt" % (i // 1000, i), i % 500 + (9000 if i % 50 == 0 else 0), b"y")
PY

img=$work/reiserfs.img
truncate -s 1G "$img"
mkreiserfs -f -f -q -b 4096 "$img" >/dev/null 2>&1
guestfish --rw -a "$img" >/dev/null <<E
run
mount /dev/sda /
tar-in $work/src.tar /
umount-all
E

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }
best() {  # each tool runs twice on a cached image; the faster run counts
  local a b
  a=$(seconds "$@"); b=$(seconds "$@")
  if (( $(echo "$a < $b" | bc) )); then echo "$a"; else echo "$b"; fi
}
theirs=$(best debugreiserfs -d "$img")
ours=$(best "$fsdump" "$img")
listed=$("$fsdump" "$img" | wc -l)
echo "$count files ($(du -m "$img" | cut -f1) MiB used): fsdump ${ours}s ($listed lines)," \
  "debugreiserfs -d ${theirs}s, ratio fsdump / debugreiserfs = $(echo "scale=2; $ours / $theirs" | bc)"
