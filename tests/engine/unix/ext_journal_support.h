#pragma once
// A JBD2 journal laid out block by block in memory, as the kernel writes one, for the journal tests; and
// the walk of ext::jbd2::ScanJournal over it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/unix/ext_journal.h"

namespace extjournaltest {

using namespace ext::jbd2;

inline void PutBe32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PutBe16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// A journal laid out block by block, as JBD2 writes one.
struct Journal {
  uint32_t BlockSize = 1024;
  uint32_t Incompat = 0;
  std::vector<std::vector<uint8_t>> Blocks;

  Journal(uint32_t blockSize, uint32_t incompat, uint32_t maxLen = 1024) : BlockSize(blockSize), Incompat(incompat) {
    std::vector<uint8_t> sb(blockSize, 0);
    Header(sb, kSuperblockV2);
    PutBe32(sb, 12, blockSize);
    PutBe32(sb, 16, maxLen);
    PutBe32(sb, 40, incompat);
    Blocks.push_back(sb);
  }
  static void Header(std::vector<uint8_t>& b, uint32_t type) {
    PutBe32(b, 0, kMagic);
    PutBe32(b, 4, type);
    PutBe32(b, 8, 7);  // sequence
  }
  Superblock Super() const {
    Superblock sb;
    EXPECT_TRUE(ReadSuperblock(Blocks[0].data(), Blocks[0].size(), sb));
    return sb;
  }
  // A descriptor whose first tag carries a UUID and the others the same-UUID flag; the last one the last-tag
  // flag unless `last` is false.
  void Descriptor(const std::vector<uint64_t>& targets, bool last = true) {
    const Features f = FeaturesOf(Incompat);
    std::vector<uint8_t> b(BlockSize, 0);
    Header(b, kDescriptorBlock);
    size_t at = kHeaderSize;
    for (size_t i = 0; i < targets.size(); ++i) {
      uint32_t flags = i == 0 ? 0 : kFlagSameUuid;
      if (last && i + 1 == targets.size()) flags |= kFlagLastTag;
      PutBe32(b, at, static_cast<uint32_t>(targets[i]));
      if (f.CsumV3) {
        PutBe32(b, at + 4, flags);
      } else {
        PutBe16(b, at + 6, static_cast<uint16_t>(flags));
      }
      if (f.Bit64) PutBe32(b, at + 8, static_cast<uint32_t>(targets[i] >> 32));
      at += static_cast<size_t>(TagSize(f)) + (i == 0 ? kUuidSize : 0);
    }
    Blocks.push_back(b);
  }
  void Data(uint8_t fill) { Blocks.emplace_back(BlockSize, fill); }
  void Commit() {
    std::vector<uint8_t> b(BlockSize, 0);
    Header(b, 2);
    Blocks.push_back(b);
  }
  void Zeros(int n) {
    for (int i = 0; i < n; ++i) Blocks.emplace_back(BlockSize, 0);
  }
  int64_t Bytes() const { return static_cast<int64_t>(Blocks.size()) * BlockSize; }

  // (journal block, target, first byte of the block) of every copy the walk hands on.
  struct Copy {
    uint64_t Block;
    uint64_t Target;
    uint8_t Fill;
    bool operator==(const Copy&) const = default;
  };
  std::vector<Copy> Scan(ScanResult* result = nullptr, int64_t pieceBytes = 1 << 20) const {
    std::vector<Copy> copies;
    const PieceReader read = [&](uint64_t first, uint64_t count, std::vector<uint8_t>& buffer) {
      size_t n = 0;
      for (uint64_t j = first; j < first + count && j < Blocks.size(); ++j, n += BlockSize)
        std::memcpy(buffer.data() + n, Blocks[j].data(), BlockSize);
      return n;
    };
    const ScanResult r = ScanJournal(
        Super(), ScanLength(Super(), Bytes()), pieceBytes, read,
        [&](uint64_t j, const uint8_t* data, size_t, uint64_t target) { copies.push_back({j, target, data[0]}); },
        nullptr);
    if (result) *result = r;
    return copies;
  }
};

}  // namespace extjournaltest
