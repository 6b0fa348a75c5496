#!/usr/bin/env bash
# Times the NTFS analysis with its journal scan on a volume whose 64 MiB $LogFile is full, beside The Sleuth
# Kit's `fls -r` on the same image (fls does not read the journal; it is the walk of the MFT both share).
# Three journals: 0xFF (as ntfs-3g leaves it: nothing to find), random bytes (a record tried at every 8
# bytes, none kept), and record pages repeated from the journal fixture (images and updates everywhere).
# Needs mkntfs, fls, istat, zstd, python3 and a build with fsdump (-DKESTROVA_TESTS=ON; RelWithDebInfo).
#   bench/ntfs_logfile_vs_fls.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
img=$work/ntfs-log.img
truncate -s 8G "$img"
mkntfs -F -f -q -c 4096 -L log "$img" >/dev/null 2>&1
# The journal's clusters (one run) and its size.
read -r first count < <(istat "$img" 2 | awk '/^Type: \$DATA/ {take=1; next} take && NF {print $1, NF; exit}')
size=$(istat "$img" 2 | sed -n 's/.*Non-Resident.*size: \([0-9]*\).*/\1/p' | head -1)
echo "image: $img; \$LogFile ${size} bytes from cluster $first"
zstd -q -d -f "$here/tests/fixtures/ntfs/logfile.img.zst" -o "$work/fixture.img"

fill() {  # $1 = kind
  python3 - "$img" "$first" "$size" "$1" "$work/fixture.img" <<'PY'
import os, sys
img, first, size, kind, fixture = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
data = open(fixture, "rb").read()
at = data.find(b"RSTR")
while at % 4096: at = data.find(b"RSTR", at + 1)
journal = data[at:at + 5 * 4096]
restart = bytearray(journal[:8192])
restart[48 + 24:48 + 32] = size.to_bytes(8, "little")
if kind == "ff":
    body = b"\xFF" * (size - 8192)
elif kind == "random":
    body = os.urandom(size - 8192)
else:
    pages = journal[8192:]
    body = (pages * ((size - 8192) // len(pages) + 1))[:size - 8192]
with open(img, "r+b") as f:
    f.seek(first * 4096)
    f.write(bytes(restart) + body)
PY
}

start=$(date +%s.%N)
fls -r "$img" | wc -l >/dev/null
fls_time=$(echo "$(date +%s.%N) - $start" | bc)
echo "fls -r: ${fls_time}s"
for kind in ff random records; do
  fill "$kind"
  /usr/bin/time -f "%e %M" -o "$work/time" "$build/fsdump" "$img" >"$work/list"
  read -r secs kb <"$work/time"
  echo "journal $kind: fsdump ${secs}s, ${kb} KiB peak, $(wc -l <"$work/list") entries;" \
    "ratio fsdump / fls = $(echo "scale=2; $secs / $fls_time" | bc)"
done
