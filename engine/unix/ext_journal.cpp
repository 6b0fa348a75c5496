/*
 * Decodes JBD2 structures from big-endian byte buffers. ReadSuperblock takes the journal's block
 * size, length and incompatible-feature word, and FeaturesOf turns that word into the flags that
 * TagSize and ParseDescriptorBlock use to step over tags. ScanJournal fetches the journal in
 * pieces through the caller's reader and keeps a list of pending targets from the latest
 * descriptor block. Each block that follows is then paired with the next target and passed to the
 * copy handler. FirstInodeOfTableBlock maps a file-system block to an inode number through the
 * volume's group table.
 */
#include "engine/unix/ext_journal.h"

#include <algorithm>

namespace ext::jbd2 {

namespace {

// Most significant byte first, so the bytes 00 00 01 00 give 256.
uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool AllZero(const uint8_t* data, size_t size) {
  return std::all_of(data, data + size, [](uint8_t b) { return b == 0; });
}

}  // namespace

Features FeaturesOf(uint32_t featureIncompat) {
  Features f;
  f.Bit64 = (featureIncompat & kIncompat64Bit) != 0;
  f.CsumV2 = (featureIncompat & kIncompatCsumV2) != 0;
  f.CsumV3 = (featureIncompat & kIncompatCsumV3) != 0;
  return f;
}

uint32_t BlockTypeOf(const uint8_t* data, size_t size) {
  // The block type is the word at bytes 4 to 7, right after the signature; the rest of the 12-byte
  // header is not read here.
  if (data == nullptr || size < kHeaderSize || Be32(data) != kMagic) return 0;
  return Be32(data + 4);
}

bool ReadSuperblock(const uint8_t* data, size_t size, Superblock& sb) {
  // Resetting first means every false return leaves all four fields at zero.
  sb = Superblock();
  if (size < static_cast<size_t>(kSuperblockSize)) return false;
  const uint32_t type = BlockTypeOf(data, size);
  if (type != kSuperblockV1 && type != kSuperblockV2) return false;
  sb.BlockType = type;
  // Only these three fields and the block type are kept: the block size at byte 12, the maximum
  // length at 16 and the incompatible features at 40.
  sb.BlockSize = Be32(data + 12);
  sb.MaxLen = Be32(data + 16);
  sb.FeatureIncompat = Be32(data + 40);
  return true;
}

int TagSize(const Features& features) {
  // CSUM_V3 wins over the other two flags. With 64-bit and CSUM_V2 but no CSUM_V3, the size is 8 +
  // 4 + 2 = 14.
  if (features.CsumV3) return 16;
  int size = 8;
  if (features.Bit64) size += 4;
  if (features.CsumV2) size += 2;
  return size;
}

void ParseDescriptorBlock(const uint8_t* data, size_t size, const Features& features, std::vector<uint64_t>& targets) {
  if (data == nullptr) return;
  const size_t tagSize = static_cast<size_t>(TagSize(features));
  size_t end = size;
  // A block shorter than the tail gives end 0, and the loop below then never runs.
  if (features.CsumV2 || features.CsumV3) end = size >= kDescriptorTailSize ? size - kDescriptorTailSize : 0;
  size_t at = kHeaderSize;
  // A tag is read only when it fits whole before end. With 4096-byte blocks and CSUM_V3, end is
  // 4092 and tags start at 12, 28 and so on, unless UUIDs come between them.
  while (at + tagSize <= end) {
    const uint8_t* tag = data + at;
    uint64_t target = Be32(tag);
    // The flags are a 32-bit field in CSUM_V3 tags, a 16-bit one behind a 16-bit checksum otherwise.
    const uint32_t flags = features.CsumV3 ? Be32(tag + 4) : Be16(tag + 6);
    if (features.Bit64) target |= uint64_t{Be32(tag + 8)} << 32;
    targets.push_back(target);
    if (flags & kFlagLastTag) break;
    at += tagSize;
    // The 16-byte UUID comes after the tag. A 12-byte tag at 12 without the flag puts the next tag
    // at 12 + 12 + 16 = 40.
    if (!(flags & kFlagSameUuid)) at += kUuidSize;
  }
}

uint64_t ScanLength(const Superblock& sb, int64_t journalBytes) {
  if (sb.BlockSize < kMinBlockSize || sb.BlockSize > kMaxBlockSize || journalBytes <= 0) return 0;
  // Example: s_maxlen 8192, 4096-byte blocks and a 16 MiB journal give min(8192, 32768, 4096) =
  // 4096.
  return std::min({uint64_t{sb.MaxLen}, kMaxScannedBlocks, static_cast<uint64_t>(journalBytes) / sb.BlockSize});
}

ScanResult ScanJournal(const Superblock& sb, uint64_t length, int64_t pieceBytes, const PieceReader& read,
                       const CopyHandler& onCopy, const BlockDone& onBlock) {
  ScanResult result;
  const uint32_t blockSize = sb.BlockSize;
  // Fewer than two blocks leaves nothing after the superblock, and the result stays all zero.
  if (blockSize < kMinBlockSize || blockSize > kMaxBlockSize || length < 2 || !read) return result;
  // The length is clamped again because a caller may pass one that did not come from ScanLength.
  length = std::min(length, kMaxScannedBlocks);
  const Features features = FeaturesOf(sb.FeatureIncompat);
  // At least one block per piece, even for a negative or tiny pieceBytes. 1 MiB with 4096-byte
  // blocks gives 256.
  const uint64_t perPiece = std::max<uint64_t>(1, static_cast<uint64_t>(std::max<int64_t>(0, pieceBytes)) / blockSize);
  std::vector<uint8_t> piece;
  std::vector<uint64_t> pending;  // targets of the current descriptor, first one first
  size_t nextPending = 0;
  int zeros = 0;
  // Block 0 is the superblock, so the walk starts at 1.
  for (uint64_t first = 1; first < length;) {
    const uint64_t count = std::min(perPiece, length - first);
    // Zero-filling every piece means bytes a short read did not fill never keep the previous
    // piece's data.
    piece.assign(static_cast<size_t>(count * blockSize), 0);
    const size_t got = std::min(read(first, count, piece), piece.size());
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t j = first + i;
      const size_t offset = static_cast<size_t>(i * blockSize);
      const uint8_t* block = piece.data() + offset;
      result.LastBlock = j;
      // A block starting at or past the bytes returned is empty. A block that came back partly is
      // judged by its contents.
      const bool empty = offset >= got || AllZero(block, blockSize);
      // Any non-empty block resets the run. The 16th empty block in a row returns before any copy
      // or onBlock call for it.
      zeros = empty ? zeros + 1 : 0;
      if (zeros >= kZeroBlocksToEnd) {
        result.EndedByZeros = true;
        return result;
      }
      const bool jbd2 = !empty && Be32(block) == kMagic;
      // A signed block drops any unused targets, so the data blocks of a cut-short transaction are
      // not paired with targets from the next one.
      if (jbd2) {
        pending.clear();
        nextPending = 0;
      }
      // A descriptor can start a new list only when none is pending. A signed block has just
      // cleared the list, so it always reaches this branch.
      if (nextPending >= pending.size()) {
        if (jbd2 && BlockTypeOf(block, blockSize) == kDescriptorBlock) {
          pending.clear();
          nextPending = 0;
          ParseDescriptorBlock(block, blockSize, features, pending);
        }
      } else {
        // An empty block is handed on too (as zeros): it uses up its target and holds no inode.
        const uint64_t target = pending[nextPending++];
        if (onCopy) onCopy(j, block, blockSize, target);
        ++result.Copies;
      }
      // On cancel, LastBlock already holds this block and its copy, if any, has been counted.
      if (onBlock && !onBlock(j)) {
        result.Cancelled = true;
        return result;
      }
    }
    first += count;
  }
  return result;
}

uint64_t FirstInodeOfTableBlock(uint64_t block, const TExtXInfo& info) {
  // All four are divisors or multipliers below; a zero one gives 0 instead of a division by zero.
  if (info.BlocksPerGroup == 0 || info.FlexibleBlockGroupsSize == 0 || info.InodeSize == 0 || info.BlockSize == 0)
    return 0;
  const uint64_t g = block / info.BlocksPerGroup;
  // c is the flexible group's first group: with 8 groups per flexible group, group 13 gives c = 8.
  const uint64_t c = g - g % info.FlexibleBlockGroupsSize;
  if (c >= info.Groups.size()) return 0;
  const int64_t table = info.Groups[static_cast<size_t>(c)].InodesLocation;
  if (table <= 0 || block < static_cast<uint64_t>(table)) return 0;
  // The 128-bit product cannot overflow. Table + 3 with 4096-byte blocks and 256-byte inodes gives
  // q = 48. With c = 8 and 8192 inodes per group, the result is 48 + 65536 + 1 = 65585.
  const unsigned __int128 q =
      static_cast<unsigned __int128>(block - static_cast<uint64_t>(table)) * info.BlockSize / info.InodeSize;
  const unsigned __int128 limit = static_cast<unsigned __int128>(info.InodesPerGroup) * info.FlexibleBlockGroupsSize;
  // A block past the flexible group's combined tables holds none of its inodes.
  if (q >= limit) return 0;
  return static_cast<uint64_t>(q) + c * info.InodesPerGroup + 1;
}

}  // namespace ext::jbd2
