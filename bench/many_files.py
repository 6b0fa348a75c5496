#!/usr/bin/env python3
# The file tree the file-system benches copy onto their volumes: COUNT small files under ROOT, a folder
# "big" of BIG among them (by default up to 20,000) and the rest in folders of 1,000 (d000, d001, ...).
#   python3 bench/many_files.py ROOT COUNT [BIG]
import os, sys

root, count = sys.argv[1], int(sys.argv[2])
big = int(sys.argv[3]) if len(sys.argv) > 3 else min(20000, count)
os.makedirs(os.path.join(root, "big"))
for i in range(big):
    with open(os.path.join(root, "big", "file-%06d.txt" % i), "wb") as f: f.write(b"x" * (i % 700))
for i in range(count - big):
    d = os.path.join(root, "d%03d" % (i // 1000))
    if i % 1000 == 0: os.mkdir(d)
    with open(os.path.join(d, "file-%06d.txt" % i), "wb") as f: f.write(b"y" * (i % 500))
