// Feeds arbitrary bytes to the ext superblock, group-descriptor, inode, extent-node and directory-block
// decoders, and to the block-map and extent walks with the input itself as the volume's blocks; and to the
// JBD2 journal superblock and descriptor decoders and the journal walk, with the input as the journal.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/core/mapped_data.h"
#include "engine/unix/ext_format.h"
#include "engine/unix/ext_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ext;
  Superblock sb;
  if (ReadSuperblock(data, size, 0, sb)) {
    (void)IsUsable(sb);
    (void)FileSystemOf(sb);
    (void)GroupCountOf(sb);
  }
  GroupDescriptor gd;
  for (uint16_t descSize : {32, 64}) (void)ReadGroupDescriptor(data, size, 0, descSize, gd);
  ExtentHeader header;
  if (ReadExtentHeader(data, size, 0, header)) {
    uint64_t child = 0;
    ExtentLeaf leaf;
    for (int i = 0; i < header.Entries; ++i) {
      if (!ReadExtentIndex(data, size, 0, i, child) || !ReadExtentLeaf(data, size, 0, i, leaf)) break;
    }
  }
  (void)IsDirectoryBlockStart(data, size, 0);
  for (bool first : {true, false}) {
    DirectoryEntries entries;
    int64_t consumed = 0;
    (void)ParseDirectoryBlock(data, size, 0, first, first, entries, consumed);
    (void)ParseDirectoryBlock(data, size, 0, first, false, entries, consumed);
  }
  // The input's first 128 bytes are an inode; blocks are 1 KiB pieces of the input (the rest read as zeros).
  Inode inode;
  if (ReadInode(data, size, 0, 128, inode)) {
    const RunGeometry geometry{1024, size / 1024 + 16};
    const BlockReader read = [&](uint64_t block, std::vector<uint8_t>& buffer) {
      const uint64_t at = block * 1024;
      if (at >= size) return false;
      const size_t n = static_cast<size_t>(std::min<uint64_t>(1024, size - at));
      std::copy(data + at, data + at + n, buffer.begin());
      return true;
    };
    for (uint32_t flags : {0u, kInodeFlagExtents}) {
      inode.Flags = flags;
      // Any size, damaged ones included: the runs never go past what the map can address, and their byte
      // offsets are computed with an overflow test.
      DataBlocks runs;
      CollectRuns(inode, geometry, read, runs);
      const uint64_t reach = FileReach(inode, geometry.BlockSize);
      uint64_t blocks = 0;
      TDataMap map;
      for (const DataBlock& run : runs) {
        int64_t at = 0, bytes = 0;
        if (run.Count <= 0 || !MappedBytes(blocks, geometry.BlockSize, at) ||
            !MappedBytes(static_cast<uint64_t>(run.Count), geometry.BlockSize, bytes))
          __builtin_trap();
        if (run.Start != 0) AddMappedRange(map, at, bytes);
        blocks += static_cast<uint64_t>(run.Count);
      }
      if (blocks > reach / geometry.BlockSize + 1) __builtin_trap();
      FinishDataMap(map, static_cast<int64_t>(std::min<uint64_t>(inode.Size, INT64_MAX)), reach);
      if (map.End < 0 || (!map.Damaged && map.End != static_cast<int64_t>(std::min<uint64_t>(inode.Size, INT64_MAX))))
        __builtin_trap();
    }
  }
  // The input as a journal: its superblock, every block a descriptor under each feature combination.
  jbd2::Superblock jsb;
  if (jbd2::ReadSuperblock(data, size, jsb)) {
    const uint64_t length = jbd2::ScanLength(jsb, static_cast<int64_t>(size));
    uint64_t sum = 0;
    jbd2::ScanJournal(
        jsb, length, 1 << 16,
        [&](uint64_t first, uint64_t count, std::vector<uint8_t>& buffer) -> size_t {
          const uint64_t at = first * jsb.BlockSize;
          if (at >= size) return 0;
          const size_t n = static_cast<size_t>(std::min<uint64_t>({count * jsb.BlockSize, size - at, buffer.size()}));
          std::copy(data + at, data + at + n, buffer.begin());
          return n;
        },
        [&](uint64_t j, const uint8_t* block, size_t n, uint64_t target) { sum += j + target + block[n - 1]; },
        nullptr);
    (void)sum;
  }
  (void)jbd2::BlockTypeOf(data, size);
  for (uint32_t incompat : {0u, 0x2u, 0x8u, 0xAu, 0x10u, 0x12u, 0x30u}) {
    std::vector<uint64_t> targets;
    jbd2::ParseDescriptorBlock(data, size, jbd2::FeaturesOf(incompat), targets);
    if (targets.size() > size / 8 + 1) __builtin_trap();
  }
  return 0;
}
