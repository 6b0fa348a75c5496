#pragma once
// The ReiserFS on-disk records the reader uses, parsed from byte buffers with every read bounds-checked:
// the superblock, the 24-byte node head, the child pointers of internal nodes, item heads in both key
// formats, stat data in both layouts and directory entries. All integers are little-endian. Nothing here
// reads a drive or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace reiserfs {

constexpr int64_t kSuperblockOffset = 65536;
constexpr int kNodeHeadSize = 24;
constexpr int kItemHeadSize = 24;
constexpr int kKeySize = 16;
constexpr int kPointerSize = 8;
constexpr int kEntryHeadSize = 16;
// Old (format 3.5) stat data is exactly this long; anything else is the newer layout.
constexpr int kOldStatDataSize = 32;
// Tree levels: 1 is a leaf; no real tree comes near this many.
constexpr int kMaxLevel = 32;
constexpr int kRootObjectId = 2;

// The fields of the superblock the reader keeps.
struct Superblock {
  uint32_t BlockCount = 0;
  uint32_t FreeBlocks = 0;
  uint32_t RootBlock = 0;
  uint32_t JournalBlock = 0;
  uint32_t JournalSize = 0;
  uint32_t BlockSize = 0;
  uint16_t TreeHeight = 0;
  uint16_t BitmapCount = 0;
  uint16_t Version = 0;
  uint8_t Signature[12] = {};
  std::string Label;
};

// Reads the superblock `start` bytes into `data`; false when it does not fit.
bool ReadSuperblock(const uint8_t* data, size_t size, int64_t start, Superblock& sb);
// The signature test: the 12 bytes (up to the first NUL when `toNul`) contain "REISER" in any letter case.
bool HasSignature(const Superblock& sb, bool toNul);
// A block size this reader can walk: a power of two from 512 bytes to 64 KiB.
bool IsSaneBlockSize(uint32_t blockSize);
// A format 3.5 volume as mkreiserfs writes it: version 0 beside one of the two magics such a volume has.
bool IsFormat35(const Superblock& sb);
// Every check that makes a superblock ReiserFS: counts non-zero, sane block size, version non-zero (or 0
// on a format 3.5 volume) and the signature.
bool IsReiserSuperblock(const Superblock& sb, bool toNul);
void FillInfo(const Superblock& sb, TReiserFSInfo& info);

// A journal descriptor block: "ReIsErLB" at 12 bytes before the end of the block.
bool IsJournalDescriptor(const uint8_t* block, size_t blockSize);

struct NodeHead {
  uint16_t Level = 0;
  uint16_t Count = 0;
  uint16_t FreeSpace = 0;
  bool Valid = false;
};
// The node head at `offset`. With `blockSize` > 0 the count and free space are checked against it; bytes
// 8..23 must be zero and the count non-zero. Level and count are given even when invalid.
NodeHead ReadNodeHead(const uint8_t* data, size_t size, size_t offset, uint32_t blockSize);

// Child block numbers of an internal node of `count` keys at `offset`: the used pointers, then any
// non-zero ones left behind them in the free space, up to the first zero one.
std::vector<uint32_t> ReadPointers(const uint8_t* data, size_t size, size_t offset, uint32_t count);

enum class ItemKind { Stat, Indirect, Direct, Directory, Other };

struct ItemHead {
  uint32_t ParentId = 0;
  uint32_t ObjectId = 0;
  ItemKind Kind = ItemKind::Other;
  uint16_t Count = 0;
  uint16_t Length = 0;
  uint16_t Location = 0;
  uint16_t Version = 0;
};
// The item heads of a leaf at `offset` (at most `count`, as many as fit in `size`).
std::vector<ItemHead> ReadItemHeads(const uint8_t* data, size_t size, size_t offset, uint32_t count);
// Whether an item's body lies inside a node of `blockSize` bytes and its head is of a known version.
bool IsItemInside(const ItemHead& item, uint32_t blockSize);

enum class ObjectType { Directory, Regular, Other };
struct StatData {
  ObjectType Type = ObjectType::Other;
  uint64_t Size = 0;
  uint32_t Accessed = 0;
  uint32_t Modified = 0;
  uint32_t Changed = 0;
};
// The stat data body `length` bytes at `data`; false when it is too short for its layout.
bool ReadStatData(const uint8_t* data, size_t length, StatData& sd);

struct DirectoryEntry {
  uint32_t ParentId = 0;
  uint32_t ObjectId = 0;
  std::string Name;
};
// The entries of a directory item body of `length` bytes holding `count` entry heads; "", "." and ".."
// are left out, an entry whose name would not lie inside the body ends the list.
std::vector<DirectoryEntry> ReadDirectoryItem(const uint8_t* data, size_t length, uint32_t count);

}  // namespace reiserfs
