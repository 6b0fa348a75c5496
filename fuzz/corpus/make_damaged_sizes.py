#!/usr/bin/env python3
"""Writes the damaged-size and overflow seeds of the ext, UFS, XFS, exFAT and partition-recovery corpora.

Each seed is a committed seed of the same corpus with one size field set past what its format can address
(or to a value whose product with another field overflows 64 bits). Run from the repository root; the
output is deterministic.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def read(corpus, name):
    with open(os.path.join(HERE, corpus, name), "rb") as f:
        return bytearray(f.read())


def write(corpus, name, data):
    with open(os.path.join(HERE, corpus, name), "wb") as f:
        f.write(bytes(data))


def ext_size(data, size):
    # i_size_lo at 4, i_size_high at 108 of the inode.
    struct.pack_into("<I", data, 4, size & 0xFFFFFFFF)
    struct.pack_into("<I", data, 108, size >> 32)
    return data


def exfat_checksum(region, bps):
    total = 0
    for i in range(11 * bps):
        if i in (106, 107, 112):
            continue
        total = (((total << 31) | (total >> 1)) + region[i]) & 0xFFFFFFFF
    return total


def exfat_extreme(region, bps=512):
    struct.pack_into("<Q", region, 72, 0xFFFFFFFFFFFFFFFF)  # volume length
    struct.pack_into("<I", region, 92, 0xFFFFFFFF)  # cluster count
    region[112] = 0  # percent in use
    s = exfat_checksum(region, bps)
    for at in range(11 * bps, 12 * bps, 4):
        struct.pack_into("<I", region, at, s)
    return region


def main():
    write("ext", "inode-extent-tree-size-2p60", ext_size(read("ext", "inode-extent-tree"), 1 << 60))
    write("ext", "inode-extent-tree-size-max", ext_size(read("ext", "inode-extent-tree"), (1 << 64) - 1))
    write("ext", "inode-triple-indirect-size-2p60", ext_size(read("ext", "inode-triple-indirect"), 1 << 60))

    # UFS1 keeps di_size at 8, UFS2 at 16 (in the volume's byte order).
    for name, offset, fmt in (("inode-folder-ufs1-le", 8, "<q"), ("inode-folder-ufs1-be", 8, ">q"),
                              ("inode-folder-ufs2-le", 16, "<q")):
        data = read("ufs", name)
        struct.pack_into(fmt, data, offset, 1 << 60)
        write("ufs", name + "-size-2p60", data)

    # XFS keeps di_size at 56 of the inode core, big-endian and signed.
    for suffix, value in (("size-2p60", 1 << 60), ("size-negative", -(1 << 62))):
        data = read("xfs", "inode-block-directory")
        struct.pack_into(">q", data, 56, value)
        write("xfs", "inode-block-directory-" + suffix, data)

    region = exfat_extreme(read("exfat", "boot-region-exfat512"))
    write("exfat", "boot-region-extreme", region)
    # The same region as the first sectors of a disk for the recovery scan, with room for the scan after it.
    write("partition_recovery", "exfat-boot-region-extreme", region + bytearray(64 * 512))


if __name__ == "__main__":
    main()
