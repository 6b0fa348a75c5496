#!/usr/bin/env bash
# ZIP export of 1 GiB of found files beside bsdtar writing a ZIP of the same files, stored and deflated.
#
#   bench/zip_vs_bsdtar.sh [WORKDIR [BUILD_DIR]]   (BUILD_DIR default build/bench, configured and built here
#                                                 when it has no fsdump)
#
# Builds (once, kept in WORKDIR) a FAT32 image holding 1 GiB of files: half of them random bytes, half text
# that deflates well. With the image in the page cache it then times
#   - fsdump IMAGE --zip OUT --method store|normal: the image analysed as the program does it, then every
#     found file read through the recovery link and written into the archive (Release build);
#   - bsdtar --format zip over the same files extracted by fsdump --save, with zip:compression=store and
#     with deflate at level 5 (what "normal" means here);
# and prints wall time, peak resident memory and archive size of each, and checks every archive with unzip -t.
#
# Needs: cmake, ninja, dosfstools, mtools, libarchive-tools (bsdtar), unzip.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-zip-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
image=$work/bench.img
build=${2:-$root/build/bench}

for tool in mkfs.fat mcopy bsdtar unzip /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the list at the top of $0)" >&2; exit 2; }
done

if [ ! -x "$build/fsdump" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_TESTS=ON -DKESTROVA_GUI=OFF >/dev/null
  cmake --build "$build" -j "${KESTROVA_JOBS:-4}" --target fsdump >/dev/null
fi
fsdump=$build/fsdump

# ---- the image ------------------------------------------------------------------------------------------
if [[ ! -f $image.done ]]; then
  echo "making the 1 GiB image in $work ..."
  rm -rf "$work/files" "$image"
  mkdir -p "$work/files"
  for i in 1 2 3 4; do
    head -c $((128 << 20)) /dev/urandom >"$work/files/random$i.bin"
    # Text that deflates to about a third: numbered lines with random words.
    python3 - "$work/files/text$i.txt" "$i" <<'PY'
import random, sys
random.seed(int(sys.argv[2]))
words = [''.join(random.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(random.randint(2, 9))) for _ in range(4000)]
target = 128 << 20
with open(sys.argv[1], 'w') as f:
    n = 0; size = 0
    while size < target:
        line = '%08d %s\n' % (n, ' '.join(random.choice(words) for _ in range(12)))
        line = line[:target - size] if size + len(line) > target else line
        f.write(line); size += len(line); n += 1
PY
  done
  mkfs.fat -F 32 -C "$image" $((1100 * 1024)) >/dev/null
  mmd -i "$image" ::/data
  mcopy -i "$image" "$work/files"/* ::/data/
  rm -rf "$work/files"
  touch "$image.done"
fi
cat "$image" >/dev/null  # into the page cache

out=$work/out
rm -rf "$out"; mkdir -p "$out"
"$fsdump" "$image" --save "$out/extracted" >/dev/null
cat $(find "$out/extracted" -type f) >/dev/null

run() {  # label, command...
  local label=$1; shift
  local stats
  # time's figures go to a file of their own: the command's output is thrown away.
  /usr/bin/time -o "$out/time" -f '%e %M' "$@" >/dev/null 2>&1
  stats=$(tail -1 "$out/time")
  printf '%-28s %8.2f s %9d KB peak RSS\n' "$label" ${stats% *} ${stats#* }
}

for method in store normal; do
  rm -f "$out/ours-$method.zip"
  run "fsdump --zip ($method)" "$fsdump" "$image" --zip "$out/ours-$method.zip" --method "$method"
  opts="zip:compression=store"
  [[ $method == normal ]] && opts="zip:compression=deflate,zip:compression-level=5"
  run "bsdtar --format zip ($method)" bsdtar -C "$out/extracted" --format zip --options "$opts" -cf "$out/bsdtar-$method.zip" .
done
echo
for f in "$out"/*.zip; do
  if unzip -tqq "$f" >/dev/null 2>&1; then ok=ok; else ok=FAILED; fi
  printf '%-24s %12d bytes  unzip -t %s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$ok"
done
