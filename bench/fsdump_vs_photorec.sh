#!/usr/bin/env bash
# fsdump --deep beside photorec on the same 1 GiB raw image of real files, in one run, with the share of
# planted files each gives back byte for byte.
#
#   bench/fsdump_vs_photorec.sh [WORKDIR]
#
# Takes the pool of real files that bench/carving_vs_photorec.sh makes (it is run once to make it when
# WORKDIR has none) and lays copies of them sector-aligned into a 1 GiB image with gaps of zeros and of
# random bytes between them, noting where each copy lies and its SHA-256. With the image in the page cache
# it then times
#   - fsdump IMAGE --deep: the image mounted, analysed and deep-analysed as the program does it;
#   - fsdump IMAGE --deep --save DIR: the same, then every found file saved the way a recovery saves it;
#   - photorec /d DIR /cmd IMAGE partition_none,fileopt,everything,enable,search (it always writes);
# both writing to tmpfs, and prints the times and, for each tool, how many planted copies come back as a
# file with exactly their bytes (each recovered file counts for one copy at most).
#
# Needs: cmake, ninja, testdisk (photorec), python3, and what carving_vs_photorec.sh needs for the pool.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-/var/tmp/kestrova-carving-bench}
mkdir -p "$work"
work=$(cd "$work" && pwd)
pool=$work/pool
image=$work/fsdump-bench.img
manifest=$work/fsdump-bench.manifest
build=$root/build/bench

for tool in photorec python3 cmake ninja; do
  command -v "$tool" >/dev/null || { echo "missing $tool (see the list at the top of $0)" >&2; exit 2; }
done
if [[ ! -f $pool/.done ]]; then
  echo "no pool of real files in $pool: making it with carving_vs_photorec.sh ..."
  "$root/bench/carving_vs_photorec.sh" "$work"
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTROVA_BENCH=ON -DKESTROVA_TESTS=ON \
  -DKESTROVA_GUI=OFF >/dev/null
cmake --build "$build" --target fsdump -j "${KESTROVA_JOBS:-3}" >/dev/null

# ---- the 1 GiB image and where each planted copy lies --------------------------------------------------
if [[ ! -f $image || ! -f $manifest ]]; then
  echo "laying out $image ..."
  python3 - "$pool" "$image" "$manifest" <<'EOF'
import hashlib, os, random, sys
pool, image, manifest = sys.argv[1], sys.argv[2], sys.argv[3]
files = sorted(os.path.join(pool, f) for f in os.listdir(pool) if not f.startswith('.'))
blobs = [(os.path.basename(f), open(f, 'rb').read()) for f in files]
size = 1 << 30
rng = random.Random(2027)
with open(image, 'wb') as out, open(manifest, 'w') as m:
    m.write("# name\toffset\tsize\tsha256\n")
    pos = 0
    while True:
        name, blob = rng.choice(blobs)
        gap = rng.choice([0, 0, 1, 3, 8]) * 512
        noise = rng.random() < 0.1
        if pos + gap + len(blob) + (1 << 20) > size:
            break
        out.write(rng.randbytes(gap) if noise else bytes(gap))
        pos += gap
        out.write(blob)
        m.write(f"{name}\t{pos}\t{len(blob)}\t{hashlib.sha256(blob).hexdigest()}\n")
        pos += len(blob)
        pad = -pos % 512
        out.write(bytes(pad))
        pos += pad
    out.write(bytes(size - pos))
EOF
fi

# ---- the run ----------------------------------------------------------------------------------------------
now() { date +%s.%N; }
ours=$(mktemp -d /dev/shm/kestrova-fsdump.XXXXXX)
theirs=$(mktemp -d /dev/shm/kestrova-photorec.XXXXXX)
trap 'rm -rf "$ours" "$theirs"' EXIT

cat "$image" > /dev/null  # into the page cache for every run
t0=$(now)
"$build/fsdump" "$image" --deep > /dev/null
t1=$(now)

cat "$image" > /dev/null
t2=$(now)
summary=$("$build/fsdump" "$image" --deep --save "$ours/saved" | tail -n 1)
t3=$(now)

cat "$image" > /dev/null
t4=$(now)
(cd "$theirs" && photorec /log /d "$theirs/rec" /cmd "$image" partition_none,fileopt,everything,enable,search \
  >/dev/null 2>&1) || true
t5=$(now)

python3 - "$manifest" "$ours/saved" "$theirs" "$summary" "$t0" "$t1" "$t2" "$t3" "$t4" "$t5" <<'EOF'
import collections, hashlib, os, sys
manifest, ours, theirs, summary = sys.argv[1:5]
t = list(map(float, sys.argv[5:11]))
planted = collections.Counter()
total = 0
for line in open(manifest):
    if line.startswith('#'):
        continue
    name, offset, size, digest = line.rstrip('\n').split('\t')
    planted[digest] += 1
    total += 1

def recovered(folder, skip=()):
    got = collections.Counter()
    files = 0
    for base, _, names in os.walk(folder):
        for n in names:
            if n in skip:
                continue
            files += 1
            h = hashlib.sha256()
            with open(os.path.join(base, n), 'rb') as f:
                for chunk in iter(lambda: f.read(1 << 20), b''):
                    h.update(chunk)
            got[h.hexdigest()] += 1
    exact = sum(min(c, got[d]) for d, c in planted.items())
    return files, exact

our_files, our_exact = recovered(ours)
pr_files, pr_exact = recovered(theirs, skip=('report.xml', 'photorec.log'))
deep, save, pr = t[1] - t[0], t[3] - t[2], t[5] - t[4]
print(f"image: 1 GiB of real files, {total} planted copies, page cache warm; outputs on tmpfs")
print(f"fsdump IMAGE --deep             : {deep:7.2f} s  {1024 / deep:7.1f} MiB/s")
print(f"fsdump IMAGE --deep --save DIR  : {save:7.2f} s  {1024 / save:7.1f} MiB/s  {our_files} files ({summary})")
print(f"photorec (search, writes files) : {pr:7.2f} s  {1024 / pr:7.1f} MiB/s  {pr_files} files")
print(f"planted copies back byte-exact  : fsdump {our_exact}/{total} ({100 * our_exact / total:.1f}%)"
      f"   photorec {pr_exact}/{total} ({100 * pr_exact / total:.1f}%)")
print(f"ratio photorec / fsdump --deep --save: {pr / save:.1f}x")
EOF
