#!/usr/bin/env bash
# Times fsdump's NTFS analysis beside The Sleuth Kit's `fls -r -p` and libfsntfs's `fsntfsinfo -H` on
# generated volumes of 250,000, 500,000 and 1,000,000 files (one folder of 200,000 among them, the rest in
# folders of 1,000, 1 % of the files deleted), all three tools on every volume in one run. Prints entries a
# second for each and the exponent of time against entry count from the smallest volume to the largest
# (1.0 = linear growth).
# The volumes are written through ntfs-3g once and kept in WORK_DIR (ntfs-COUNT.img, about 1.5 GiB for a
# million files), so a second run skips that; WORK_DIR must lie outside the source tree. Writing a million
# files through FUSE takes several minutes.
# Needs root (FUSE mount), mkntfs, ntfs-3g, fls, fsntfsinfo, python3, bc and a built fsdump (an optimised
# build for figures that mean something).
#   bench/ntfs_vs_fls.sh WORK_DIR [BUILD_DIR] [COUNT...]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 WORK_DIR [BUILD_DIR] [COUNT...]" >&2; exit 2; }
mkdir -p "$1"
work=$(cd "$1" && pwd)
case "$work/" in "$here"/*) echo "WORK_DIR must lie outside $here" >&2; exit 2 ;; esac
build=${2:-$here/build/release}
shift $(($# >= 2 ? 2 : 1))
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(250000 500000 1000000)
export LC_ALL=C.UTF-8
mnt=$work/mnt
mkdir -p "$mnt"
trap 'mountpoint -q "$mnt" && umount "$mnt"; rm -f "$work"/*.tmp' EXIT

# The master volume holds the live files 0..N-1 of the largest count made so far (its count in
# master.count); each listed volume is a copy of it grown to its count, with every hundredth file deleted.
# File i lives in /big when i < 200,000, else in /dNNNN with 1,000 files a folder.
master=$work/master.img
grow_master() {
  local want=$1 have=0
  [ -f "$master" ] && [ -f "$work/master.count" ] && have=$(cat "$work/master.count")
  if [ ! -f "$master" ] || [ ! -f "$work/master.count" ]; then
    rm -f "$master"
    truncate -s 6G "$master"
    mkntfs -F -f -q -c 4096 -L many "$master" >/dev/null 2>&1
    have=0
  fi
  [ "$have" -ge "$want" ] && return 0
  echo "writing files $have..$((want - 1)) through ntfs-3g (master volume)" >&2
  ntfs-3g "$master" "$mnt"
  python3 - "$mnt" "$have" "$want" <<'PY'
import os, sys
root, start, end = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def path(i):
    d = "big" if i < 200000 else "d%04d" % ((i - 200000) // 1000)
    return os.path.join(root, d), "file-%07d.txt" % i
for i in range(start, end):
    d, name = path(i)
    if i == 0 or (i >= 200000 and (i - 200000) % 1000 == 0): os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f: f.write(b"x" * (i % 500))
PY
  umount "$mnt"
  echo "$want" >"$work/master.count"
}

volume() {
  local count=$1 img=$work/ntfs-$1.img
  [ -f "$img" ] && return 0
  grow_master "$count"
  cp --sparse=always "$master" "$img.tmp"
  ntfs-3g "$img.tmp" "$mnt"
  python3 - "$mnt" "$(cat "$work/master.count")" "$count" <<'PY'
import os, shutil, sys
root, have, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def path(i):
    d = "big" if i < 200000 else "d%04d" % ((i - 200000) // 1000)
    return os.path.join(root, d, "file-%07d.txt" % i)
# The master may hold more files than this volume: those go first (whole folders where possible).
for i in range(count, have):
    os.unlink(path(i))
for i in range(0, count, 100):
    os.unlink(path(i))
PY
  umount "$mnt"
  mv "$img.tmp" "$img"
}

# Smallest count first, so the master grows once through all of them.
mapfile -t counts < <(printf '%s\n' "${counts[@]}" | sort -n -u)
for c in "${counts[@]}"; do volume "$c"; done
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build (the volumes are ready in $work)" >&2; exit 1; }

# Wall-clock and CPU (user + system) seconds of a command, its output counted into the file named by $1.
# CPU time says more than wall-clock time on a shared, loaded machine; both are printed.
timed() {
  local out=$1 t TIMEFORMAT='%R %U %S'; shift
  t=$({ time { "$@" 2>/dev/null | wc -l >"$out" || true; }; } 2>&1)
  echo "$t" | awk '{printf "%s %.3f\n", $1, $2 + $3}'
}

rate() { echo "$1 / $2" | bc -l; }

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
declare -A wall cpu lines
for c in "${counts[@]}"; do
  img=$work/ntfs-$c.img
  cat "$img" >/dev/null  # every tool reads from the page cache
  for t in ours fls info; do
    case $t in
      ours) cmd=("$fsdump" "$img") ;;
      fls) cmd=(fls -r -p "$img") ;;
      info) cmd=(fsntfsinfo -H "$img") ;;
    esac
    read -r wall[$t,$c] cpu[$t,$c] < <(timed "$work/n.tmp" "${cmd[@]}")
    lines[$t,$c]=$(cat "$work/n.tmp")
  done
  printf '%8d files:' "$c"
  for t in ours fls info; do
    name=$([ $t = ours ] && echo fsdump || { [ $t = fls ] && echo "fls -r -p" || echo "fsntfsinfo -H"; })
    printf ' | %s %d lines %.2fs (%.0f/s) cpu %.2fs (%.0f/s)' "$name" "${lines[$t,$c]}" "${wall[$t,$c]}" \
      "$(rate "${lines[$t,$c]}" "${wall[$t,$c]}")" "${cpu[$t,$c]}" "$(rate "${lines[$t,$c]}" "${cpu[$t,$c]}")"
  done
  printf ' | fsdump / fsntfsinfo %.1fx (cpu %.1fx)\n' \
    "$(echo "(${lines[ours,$c]} / ${wall[ours,$c]}) / (${lines[info,$c]} / ${wall[info,$c]})" | bc -l)" \
    "$(echo "(${lines[ours,$c]} / ${cpu[ours,$c]}) / (${lines[info,$c]} / ${cpu[info,$c]})" | bc -l)"
done
if [ ${#counts[@]} -ge 2 ]; then
  lo=${counts[0]} hi=${counts[-1]}
  for t in ours fls info; do
    name=$([ $t = ours ] && echo fsdump || { [ $t = fls ] && echo "fls -r -p" || echo "fsntfsinfo -H"; })
    printf 'exponent of time vs entries, %s -> %s files, %s: %.2f (cpu %.2f)\n' "$lo" "$hi" "$name" \
      "$(echo "l(${wall[$t,$hi]} / ${wall[$t,$lo]}) / l(${lines[$t,$hi]} / ${lines[$t,$lo]})" | bc -l)" \
      "$(echo "l(${cpu[$t,$hi]} / ${cpu[$t,$lo]}) / l(${lines[$t,$hi]} / ${lines[$t,$lo]})" | bc -l)"
  done
fi
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
