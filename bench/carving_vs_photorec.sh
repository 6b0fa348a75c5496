#!/usr/bin/env bash
# Deep analysis beside photorec on the same 1 GiB raw image of real files, in one run.
#
#   bench/carving_vs_photorec.sh [WORKDIR]
#
# Builds (once, kept in WORKDIR) a pool of real files made with ImageMagick, ghostscript, ffmpeg, zip and
# gzip plus files taken from /usr/share, and lays copies of them sector-aligned into a 1 GiB image with gaps
# of zeros and of random bytes between them. With the image in the page cache it then times
#   - our deep analysis: the carving_bench binary (Release build) running the deep scan of a drive over the
#     image (ReadSectors in 256-sector blocks, the carving step, every carved file added to the file list),
#     and once more followed by saving every carved file through the carving reader to a tmpfs folder;
#   - photorec: `photorec /d OUT /cmd IMAGE partition_none,fileopt,everything,enable,search`, writing what
#     it recovers to a tmpfs folder (its only mode of operation);
#   - fsdump IMAGE --deep: the image mounted and analysed as the program does it, then deep-analysed;
# and prints the times, the number of files each found, and the ratios.
#
# Needs: cmake, ninja, libbenchmark-dev, imagemagick, ghostscript, ffmpeg, zip, testdisk (photorec), python3.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-carving-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
image=$work/bench.img
build=$root/build/bench

for tool in convert gs ffmpeg zip photorec python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the list at the top of $0)" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=ON \
  -DKESTROVA_GUI=OFF >/dev/null
cmake --build "$build" --target carving_bench fsdump >/dev/null

# ---- pool of real files ---------------------------------------------------------------------------------
pool=$work/pool
if [[ ! -f $pool/.done ]]; then
  rm -rf "$pool"; mkdir -p "$pool"; cd "$pool"
  set +o pipefail  # `find | head` below ends find early on purpose
  echo "making the pool of real files in $pool ..."
  for i in $(seq 1 24); do
    w=$((400 + 53 * i)); h=$((300 + 41 * i))
    convert -seed "$i" -size "${w}x${h}" plasma:fractal -quality $((70 + i)) "photo$i.jpg"
  done
  for i in $(seq 1 8); do
    convert -seed $((100 + i)) -size $((200 + 40 * i))x$((150 + 30 * i)) plasma:fractal -colors 200 "image$i.png"
    convert -seed $((200 + i)) -size $((120 + 20 * i))x$((90 + 10 * i)) plasma:fractal -colors 64 "anim$i.gif"
    convert -seed $((300 + i)) -size $((100 + 30 * i))x$((80 + 20 * i)) plasma:fractal "BMP3:pic$i.bmp"
    convert -seed $((400 + i)) -size $((100 + 30 * i))x$((80 + 20 * i)) plasma:fractal -compress lzw "pic$i.tif"
  done
  for i in 1 2 3 4; do
    gs -q -sDEVICE=pdfwrite -dNOPAUSE -dBATCH -o "doc$i.pdf" -c "/Helvetica findfont 18 scalefont setfont \
      1 1 $((20 * i)) { 72 exch 30 mul 20 add moveto (Kestrova benchmark page) show } for showpage"
  done
  for i in 1 2 3; do
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((300 * i)):duration=$((60 * i))" \
      -f lavfi -i "anoisesrc=d=$((60 * i)):a=0.2:s=$i" -filter_complex amix=inputs=2 -ac 1 \
      -c:a libmp3lame -b:a 128k "song$i.mp3"
    ffmpeg -nostdin -v error -f lavfi -i "sine=frequency=$((200 * i)):duration=$((3 * i))" -ac 1 "sound$i.wav"
    ffmpeg -nostdin -v error -f lavfi -i "testsrc=size=320x240:rate=25:duration=$((4 * i))" -c:v mpeg4 "clip$i.avi"
  done
  docs=$(find /usr/share/doc -name '*.gz' -size +8k 2>/dev/null | head -200)
  for i in 1 2 3 4 5 6; do
    # shellcheck disable=SC2086
    zip -q -9 "archive$i.zip" $(echo "$docs" | sed -n "$((i * 20)),$((i * 20 + 25))p")
  done
  find /usr/share -name '*.png' -size +4k 2>/dev/null | head -120 | while read -r f; do cp "$f" "share-$(basename "$f")"; done
  echo "$docs" | head -150 | while read -r f; do cp "$f" "share-$(basename "$f")"; done
  set -o pipefail
  touch .done
  cd - >/dev/null
fi

# ---- the 1 GiB image --------------------------------------------------------------------------------------
if [[ ! -f $image ]]; then
  echo "laying out $image ..."
  python3 - "$pool" "$image" <<'EOF'
import os, random, sys
pool, image = sys.argv[1], sys.argv[2]
files = sorted(os.path.join(pool, f) for f in os.listdir(pool) if not f.startswith('.'))
blobs = [open(f, 'rb').read() for f in files]
size = 1 << 30
rng = random.Random(2026)
with open(image, 'wb') as out:
    pos = 0
    while True:
        blob = rng.choice(blobs)
        gap = rng.choice([0, 0, 1, 3, 8]) * 512
        noise = rng.random() < 0.1
        if pos + gap + len(blob) + (1 << 20) > size:
            break
        out.write(rng.randbytes(gap) if noise else bytes(gap))
        out.write(blob)
        pos += gap + len(blob)
        pad = -pos % 512
        out.write(bytes(pad))
        pos += pad
    out.write(bytes(size - pos))
EOF
fi

# ---- the run ----------------------------------------------------------------------------------------------
cat "$image" > /dev/null  # into the page cache for both tools
now() { date +%s.%N; }

json_field() { python3 -c "import json,sys; b=json.load(sys.stdin)['benchmarks'][0]; print(b.get('$1', 0))"; }

t0=$(now)
scan=$(KESTROVA_BENCH_IMAGE=$image "$build/bench/carving_bench" --benchmark_filter=BM_DeepAnalyseImage \
  --benchmark_format=json 2>/dev/null)
t1=$(now)
scan_files=$(echo "$scan" | json_field files)

cat "$image" > /dev/null
tf0=$(now)
fsdump_files=$("$build/fsdump" "$image" --deep | grep -c "/Deep analysis/.*	f	" || true)
tf1=$(now)

saved=$(mktemp -d /dev/shm/kestrova-carved.XXXXXX)
cat "$image" > /dev/null
t2=$(now)
save=$(KESTROVA_BENCH_IMAGE=$image KESTROVA_BENCH_SAVE_DIR=$saved "$build/bench/carving_bench" \
  --benchmark_filter=BM_DeepAnalyseAndSaveImage --benchmark_format=json 2>/dev/null)
t3=$(now)
save_mib=$(echo "$save" | json_field written_MiB)
rm -rf "$saved"

out=$(mktemp -d /dev/shm/kestrova-photorec.XXXXXX)
cat "$image" > /dev/null
t4=$(now)
(cd "$out" && photorec /log /d "$out/rec" /cmd "$image" partition_none,fileopt,everything,enable,search >/dev/null 2>&1) || true
t5=$(now)
photorec_files=$(find "$out" -path "$out/rec*" -type f ! -name report.xml | wc -l)
photorec_mib=$(du -sm "$out" | cut -f1)
rm -rf "$out"

python3 - "$t0" "$t1" "$t2" "$t3" "$t4" "$t5" "$scan_files" "$save_mib" "$photorec_files" "$photorec_mib" \
  "$tf0" "$tf1" "$fsdump_files" <<'EOF'
import sys
t = list(map(float, sys.argv[1:7]))
scan, save, pr = t[1] - t[0], t[3] - t[2], t[5] - t[4]
files, save_mib, pr_files, pr_mib = sys.argv[7], float(sys.argv[8]), sys.argv[9], sys.argv[10]
fsdump, fsdump_files = float(sys.argv[12]) - float(sys.argv[11]), sys.argv[13]
print("image: 1 GiB of real files, page cache warm; outputs on tmpfs")
print(f"deep analysis (scan + file list)  : {scan:7.2f} s  {1024 / scan:7.1f} MiB/s  {int(float(files))} files")
print(f"fsdump IMAGE --deep (whole program): {fsdump:7.2f} s  {1024 / fsdump:7.1f} MiB/s  {fsdump_files} files")
print(f"deep analysis + saving every file : {save:7.2f} s  {1024 / save:7.1f} MiB/s  {save_mib:.0f} MiB written")
print(f"photorec (search, writes files)   : {pr:7.2f} s  {1024 / pr:7.1f} MiB/s  {pr_files} files, {pr_mib} MiB")
print(f"ratio photorec / deep analysis          : {pr / scan:.1f}x")
print(f"ratio photorec / fsdump --deep          : {pr / fsdump:.1f}x")
print(f"ratio photorec / deep analysis + saving : {pr / save:.1f}x")
EOF
