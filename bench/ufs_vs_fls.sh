#!/usr/bin/env bash
# Times fsdump's UFS1 analysis (tree walk and the scan of the touched groups) of a makefs volume with
# FILES files (a folder of 20,000 among them, the rest in folders of 1,000) beside The Sleuth Kit's
# `fls -r -p` on the same image, little- and big-endian.
# Needs makefs, fls, python3 and a built fsdump (an optimised build for figures that mean something).
#   bench/ufs_vs_fls.sh [BUILD_DIR] [FILES]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
count=${2:-100000}
fsdump=$build/fsdump
[ -x "$fsdump" ] || { echo "no fsdump in $build" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 "$here/bench/many_files.py" "$work/src" "$count"

seconds() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; echo "$(date +%s.%N) - $s" | bc; }

for endian in le be; do
  img=$work/ufs1-$endian.img
  makefs -t ffs -B $endian -o version=1,bsize=16384,fsize=2048 -T 1704164645 "$img" "$work/src" >/dev/null
  theirs=$(seconds fls -r -p -f ufs1 "$img")
  ours=$(seconds "$fsdump" "$img")
  listed=$("$fsdump" "$img" | wc -l)
  echo "$count files ($endian, $(du -m --apparent-size "$img" | cut -f1) MiB): fsdump ${ours}s ($listed lines)," \
    "fls -r -p ${theirs}s, ratio fsdump / fls = $(echo "scale=2; $ours / $theirs" | bc)"
  rm -f "$img"
done
