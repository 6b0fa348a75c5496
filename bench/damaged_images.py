#!/usr/bin/env python3
"""Damaged-image runs: mutants of the committed fixture images, each analysed and saved by fsdump.

Per reader, N mutants of one or more fixtures: 1 to 4 fields (2, 4 or 8 bytes) overwritten with values that
damaged structures hold (0, all ones, a power of two up to 2^63, a small count, a random word), at offsets
taken among the image's non-zero aligned words, three in four of them inside the volume's first 1 MiB where
its superblocks, group headers, inode tables, B-tree roots, boot regions and VM-disk headers lie. Each
mutant runs `fsdump IMAGE --save DIR` (listing, then every file read and saved) with a time limit; a
sanitizer report on standard error, a crash or the time limit counts as a failure.

    bench/damaged_images.py --fsdump build/test/fsdump [--mutants 200] [--jobs 4] [--seed 1] [--reader ext]

Prints per reader: mutants, failures, sanitizer reports, timeouts, exit codes, the slowest run; exits 1 when
any mutant failed (its image is kept under --keep).
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FIX = os.path.join(ROOT, "tests", "fixtures")

READERS = {
    "ext": ["ext/ext2.img.zst", "ext/ext4.img.zst", "ext/journal-ext4-1k.img.zst"],
    "ufs": ["ufs/ufs1-8k-le.img.zst", "ufs/ufs1-16k-be.img.zst", "ufs/ufs2-le.img.zst"],
    "xfs": ["xfs/v5-4k.img.zst", "xfs/v4.img.zst"],
    "btrfs": ["btrfs/files.img.zst", "btrfs/holes.img.zst"],
    "exfat": ["exfat/exfat4k.img.zst", "exfat/exfat256k.img.zst"],
    "vhd": ["vm/hyperv/d.vhd.zst", "vm/hyperv/d.vhdx.zst"],
    "vdi": ["vm/vdi/d.vdi.zst"],
    "qcow": ["vm/d-v3-64k.qcow2.zst", "vm/d.qcow.zst"],
}

REPORTS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "AddressSanitizer:")


def unpack(src, dest_dir):
    out = os.path.join(dest_dir, os.path.basename(src)[:-4])
    if not os.path.exists(out):
        subprocess.run(["zstd", "-q", "-d", "-f", src, "-o", out], check=True)
    return out


def candidate_offsets(data):
    """Aligned offsets of non-zero 8-byte words: where structures lie (data blocks of zeros are left alone)."""
    head, rest = [], []
    for at in range(0, len(data) - 8, 8):
        if data[at:at + 8] != b"\0" * 8:
            (head if at < (1 << 20) else rest).append(at)
    return head, rest


def value(rng, width):
    bits = width * 8
    kind = rng.randrange(6)
    if kind == 0:
        return 0
    if kind == 1:
        return (1 << bits) - 1
    if kind == 2:
        return 1 << rng.randrange(bits)
    if kind == 3:
        return rng.randrange(1, 64)
    if kind == 4:
        return ((1 << (bits - 1)) + rng.randrange(1 << 16)) & ((1 << bits) - 1)
    return rng.getrandbits(bits)


def mutation(data_size, offsets, rng):
    """The fields one mutant overwrites: (offset, bytes) pairs."""
    head, rest = offsets
    fields = []
    for _ in range(rng.randrange(1, 5)):
        pool = head if (rng.random() < 0.75 and head) or not rest else rest
        at = rng.choice(pool) + rng.choice((0, 0, 2, 4))
        width = rng.choice((2, 4, 8))
        at = min(at, data_size - width)
        order = "little" if rng.random() < 0.8 else "big"
        fields.append((at, value(rng, width).to_bytes(width, order)))
    return fields


def run_one(fsdump, base, fields, image, timeout, env):
    """Writes the mutant, runs fsdump on it, removes it again (200 mutants of a large image would not fit)."""
    data = bytearray(base)
    for at, b in fields:
        data[at:at + len(b)] = b
    with open(image, "wb") as f:
        f.write(data)
    save = tempfile.mkdtemp(prefix="save-", dir=os.path.dirname(image))
    start = time.monotonic()
    try:
        p = subprocess.run([fsdump, image, "--save", save], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                           timeout=timeout, env=env)
        code, err, timed_out = p.returncode, p.stderr.decode("utf-8", "replace"), False
    except subprocess.TimeoutExpired as e:
        code, err, timed_out = None, (e.stderr or b"").decode("utf-8", "replace"), True
    elapsed = time.monotonic() - start
    shutil.rmtree(save, ignore_errors=True)
    report = any(r in err for r in REPORTS)
    if not report and not timed_out and code is not None and code >= 0:
        os.remove(image)
    return code, elapsed, timed_out, report, err


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fsdump", required=True)
    ap.add_argument("--mutants", type=int, default=200)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--reader", action="append", help="only these readers (repeatable)")
    ap.add_argument("--keep", default=os.path.join(tempfile.gettempdir(), "kestrova-mutants-failed"))
    args = ap.parse_args()
    fsdump = os.path.abspath(args.fsdump)
    env = dict(os.environ)
    env.setdefault("ASAN_OPTIONS", "halt_on_error=1:abort_on_error=1:detect_leaks=1")
    env.setdefault("UBSAN_OPTIONS", "halt_on_error=1:print_stacktrace=1")
    supp = os.path.join(ROOT, "scripts", "lsan.supp")
    if os.path.exists(supp):
        env.setdefault("LSAN_OPTIONS", "suppressions=" + supp)
    failed_any = False
    work = tempfile.mkdtemp(prefix="kestrova-mutants-")
    try:
        for reader, sources in READERS.items():
            if args.reader and reader not in args.reader:
                continue
            rng = random.Random(f"{args.seed}-{reader}")
            bases = []
            for s in sources:
                path = unpack(os.path.join(FIX, s), work)
                with open(path, "rb") as f:
                    data = f.read()
                bases.append((path, data, candidate_offsets(data)))
            jobs = []
            for i in range(args.mutants):
                path, data, offsets = bases[i % len(bases)]
                name = os.path.join(work, f"{reader}-{i:04d}-{os.path.basename(path)}")
                jobs.append((name, data, mutation(len(data), offsets, rng)))
            results = []
            with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
                futures = {pool.submit(run_one, fsdump, data, fields, name, args.timeout, env): name
                           for name, data, fields in jobs}
                for fut in concurrent.futures.as_completed(futures):
                    r = (futures[fut],) + fut.result()
                    results.append(r)
                    if r[3] or r[4] or r[1] is None or r[1] < 0:
                        print(f"\tfailed: {os.path.basename(r[0])} exit {r[1]} {r[2]:.1f} s\n" + r[5][-2000:], flush=True)
            codes = {}
            slowest = max(results, key=lambda r: r[2])
            bad = [r for r in results if r[3] or r[4] or r[1] is None or r[1] < 0]
            for r in results:
                codes[r[1]] = codes.get(r[1], 0) + 1
            print(f"{reader}\tmutants {len(results)}\tfailed {len(bad)}\tsanitizer {sum(1 for r in results if r[4])}"
                  f"\ttimeouts {sum(1 for r in results if r[3])}\texit codes {dict(sorted(codes.items(), key=str))}"
                  f"\tslowest {slowest[2]:.2f} s ({os.path.basename(slowest[0])})", flush=True)
            if bad:
                failed_any = True
                os.makedirs(args.keep, exist_ok=True)
                for r in bad:
                    shutil.copy(r[0], args.keep)
                    with open(os.path.join(args.keep, os.path.basename(r[0]) + ".stderr"), "w") as f:
                        f.write(r[5])
                print(f"\tkept in {args.keep}: " + " ".join(os.path.basename(r[0]) for r in bad), flush=True)
            for name, _, _ in jobs:
                if os.path.exists(name):
                    os.remove(name)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed_any else 0


if __name__ == "__main__":
    sys.exit(main())
