#pragma once
// The JBD2 journal of ext3 and ext4 volumes, decoded from byte buffers: the journal superblock, descriptor
// blocks with their tags, and the walk over the journal's blocks that pairs every block copied into the
// journal with the file-system block it is a copy of. All JBD2 integers are big-endian. Nothing here reads
// a disk (the walk asks a callback for pieces of the journal) or throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/drive_model.h"

namespace ext::jbd2 {

constexpr uint32_t kMagic = 0xC03B3998;  // the bytes C0 3B 39 98 at the start of every JBD2 block
constexpr uint32_t kDescriptorBlock = 1;
constexpr uint32_t kSuperblockV1 = 3;
constexpr uint32_t kSuperblockV2 = 4;
constexpr int kHeaderSize = 12;
constexpr int kSuperblockSize = 1024;

constexpr uint32_t kIncompat64Bit = 0x2;
constexpr uint32_t kIncompatCsumV2 = 0x8;
constexpr uint32_t kIncompatCsumV3 = 0x10;
constexpr uint32_t kFlagSameUuid = 0x2;
constexpr uint32_t kFlagLastTag = 0x8;
constexpr int kUuidSize = 16;
// With either checksum feature a descriptor block ends in a 4-byte checksum tail that holds no tag.
constexpr int kDescriptorTailSize = 4;

// Journal block sizes the pass accepts: those ext itself allows. A larger value would size every read of
// the journal by an unchecked field.
constexpr uint32_t kMinBlockSize = 1024;
constexpr uint32_t kMaxBlockSize = 65536;
// Journal blocks 1 to 32,767 are scanned at most; 16 empty or all-zero blocks in a row end the scan.
constexpr uint64_t kMaxScannedBlocks = 32768;
constexpr int kZeroBlocksToEnd = 16;

struct Superblock {
  uint32_t BlockType = 0;
  uint32_t BlockSize = 0;        // s_blocksize
  uint32_t MaxLen = 0;           // s_maxlen, in blocks
  uint32_t FeatureIncompat = 0;  // s_feature_incompat
};

struct Features {
  bool Bit64 = false;
  bool CsumV2 = false;
  bool CsumV3 = false;
};
Features FeaturesOf(uint32_t featureIncompat);

// The block type of a JBD2 block header at the buffer's start; 0 when there is no header (too short, or
// not the signature).
uint32_t BlockTypeOf(const uint8_t* data, size_t size);
// Decodes the superblock at the buffer's start: false unless 1024 bytes are there, they begin with the
// signature and the block type is 3 or 4. The block size is not checked here.
bool ReadSuperblock(const uint8_t* data, size_t size, Superblock& sb);

// Bytes of a descriptor tag, without the UUID that follows a tag lacking the same-UUID flag. As JBD2 sizes
// them: 16 with CSUM_V3; otherwise 8, plus 4 with the 64-bit feature, plus 2 with CSUM_V2 (the 16-bit
// checksum field), so 8, 10, 12 or 14.
int TagSize(const Features& features);

// Appends the target blocks of the descriptor block's tags, in order: t_blocknr, plus t_blocknr_high
// × 2^32 with the 64-bit feature. Tags begin behind the 12-byte header; the walk ends after a tag with the
// last-tag flag, or when the next tag would not fit in the block (in front of the checksum tail with either
// checksum feature). So a block never yields more targets than it can hold tags.
void ParseDescriptorBlock(const uint8_t* data, size_t size, const Features& features, std::vector<uint64_t>& targets);

// How many journal blocks the scan may look at (block 0, the superblock, included): min(s_maxlen, 32768,
// the journal's bytes / block size); 0 when the block size is outside 1 to 64 KiB.
uint64_t ScanLength(const Superblock& sb, int64_t journalBytes);

// Reads journal blocks [first, first + count) into `buffer` (sized and zero-filled by the caller to
// count × block size); returns the bytes that came back, blocks past them read as empty.
using PieceReader = std::function<size_t(uint64_t first, uint64_t count, std::vector<uint8_t>& buffer)>;
// A journal block that is the copy of file-system block `target`.
using CopyHandler = std::function<void(uint64_t journalBlock, const uint8_t* data, size_t size, uint64_t target)>;
// Called after every block; false ends the scan (cancelled).
using BlockDone = std::function<bool(uint64_t journalBlock)>;

struct ScanResult {
  uint64_t LastBlock = 0;    // the last journal block looked at (0: none)
  uint64_t Copies = 0;       // blocks handed to the copy handler
  bool EndedByZeros = false;
  bool Cancelled = false;
};

// Walks journal blocks 1 to `length` − 1 in order, reading them in pieces of about `pieceBytes`:
//  - an empty or all-zero block counts towards 16 in a row, which end the scan;
//  - any block that begins with the signature empties the list of pending targets;
//  - with no target pending, a descriptor block's tags become the pending targets, other blocks are passed
//    over;
//  - with targets pending, the block is the copy of the first of them, which it uses up.
// Sequence numbers, the journal's start and commit or revoke contents are not looked at, so every
// transaction still in the journal area is met, in journal order.
ScanResult ScanJournal(const Superblock& sb, uint64_t length, int64_t pieceBytes, const PieceReader& read,
                       const CopyHandler& onCopy, const BlockDone& onBlock);

// The number of the first inode held by file-system block `block` when the block lies in an inode table
// (those of a flexible group read as one table from its first group's), else 0. The volume's group table
// must hold the first group of the block's flexible group.
uint64_t FirstInodeOfTableBlock(uint64_t block, const TExtXInfo& info);

}  // namespace ext::jbd2
