#pragma once
// On-disk structures of Btrfs volumes, decoded from byte buffers: the superblock with its device item and
// system chunk array, chunk items and the chunk map they build, tree node headers, keys, key pointers, leaf
// items and the item data the reader works with (inodes, references, directory items, file extents, root
// items and references). Everything on disk is little-endian. Every decoder checks its bounds against the
// span it is given and never reads outside it; nothing here reads a disk or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace btrfs {

constexpr uint64_t kMagic = 0x4D5F53665248425FULL;  // "_BHRfS_M"
constexpr size_t kSuperblockSize = 4096;
// Where the three superblock copies lie on every device, and the names the hex viewer gives them.
constexpr int64_t kSuperblockOffsets[3] = {65536, int64_t{64} << 20, int64_t{256} << 30};
constexpr const char* kSuperblockNames[3] = {"Main", "Copy 1", "Copy 2"};

// Geometry this reader accepts; anything outside is a damaged or hostile superblock.
constexpr uint32_t kMinNodeSize = 4096;
constexpr uint32_t kMaxNodeSize = 65536;
constexpr uint32_t kMinSectorSize = 512;
constexpr uint32_t kMaxSectorSize = 65536;
// Trees are never deeper than this; a node claiming a higher level is damaged.
constexpr int kMaxLevel = 7;
// Item data never lies further than this from the start of its node, whatever the buffer holds.
constexpr int64_t kMaxItemEnd = 65536;
// More chunks than this come from a damaged chunk tree, not from a real volume.
constexpr size_t kMaxChunks = size_t{1} << 20;

constexpr size_t kHeaderSize = 101;
constexpr size_t kKeySize = 17;
constexpr size_t kKeyPointerSize = 33;
constexpr size_t kItemHeaderSize = 25;
constexpr size_t kDevItemSize = 98;
constexpr size_t kChunkItemSize = 48;  // without its stripes
constexpr size_t kStripeSize = 32;
constexpr size_t kInodeItemSize = 160;
constexpr size_t kSysChunkArrayOffset = 811;
constexpr size_t kSysChunkArrayMax = 2048;

// Key types.
constexpr uint8_t kInodeItem = 1;
constexpr uint8_t kInodeRef = 12;
constexpr uint8_t kDirItem = 84;
constexpr uint8_t kExtentData = 108;
constexpr uint8_t kRootItem = 132;
constexpr uint8_t kRootBackref = 144;
constexpr uint8_t kRootRef = 156;
constexpr uint8_t kDevItem = 216;
constexpr uint8_t kChunkItem = 228;

// Profile bits of a chunk's type (the lowest three bits say what the chunk holds).
constexpr uint64_t kProfileRaid0 = 8;
constexpr uint64_t kProfileRaid1 = 16;
constexpr uint64_t kProfileDup = 32;
constexpr uint64_t kProfileRaid10 = 64;
constexpr uint64_t kProfileRaid5 = 128;
constexpr uint64_t kProfileRaid6 = 256;
constexpr uint64_t kProfileRaid1C3 = 512;
constexpr uint64_t kProfileRaid1C4 = 1024;

enum class TFileType : uint8_t {
  ftUnknown,
  ftFIFO,
  ftCharacterDevice,
  ftDirectory,
  ftBlockDevice,
  ftRegularFile,
  ftSymbolicLink,
  ftSocket
};

struct Superblock {
  TUUID FSID{};
  int64_t Bytenr = 0;
  int64_t Root = 0;
  int64_t ChunkRoot = 0;
  int64_t TotalBytes = 0;
  int64_t BytesUsed = 0;
  int64_t NumDevices = 0;
  uint32_t SectorSize = 0;
  uint32_t NodeSize = 0;
  uint32_t SysChunkArraySize = 0;
  TBtrfsDevItem DevItem;
  std::string Label;
};

struct Key {
  int64_t ObjectID = 0;
  uint8_t ItemType = 0;
  int64_t Offset = 0;
};

struct NodeHeader {
  TUUID FSUUID{};
  TUUID ChunkTreeUUID{};
  int64_t LogicalAddress = 0;
  int64_t Owner = 0;
  uint8_t Level = 0;
  uint32_t ItemCount = 0;
};

struct Pointer {
  Key K;
  int64_t LogicalAddress = 0;
};
using Pointers = std::vector<Pointer>;

struct Item {
  Key K;
  TByteDynArray Data;
};
using Items = std::vector<Item>;

struct InodeItem {
  int64_t Size = 0;
  TFileType FileType = TFileType::ftUnknown;
  int64_t Flags = 0;
  double AccessTime = 0;
  double ChangeTime = 0;
  double ModifyTime = 0;
  double CreateTime = 0;
};

struct InodeInfo {
  int64_t ObjectID = 0;
  bool IsFolder = false;
  bool ReadOnly = false;
  bool Compressed = false;
  int64_t Size = 0;
  double ChangeTime = 0;
  double ModifyTime = 0;
  double AccessTime = 0;
  double CreateTime = 0;
};

struct InodeRef {
  int64_t ObjectID = 0;
  int64_t ParentID = 0;
  std::string Name;
};

struct DirItem {
  int64_t SubVolumeID = 0;
  int64_t ObjectID = 0;
  int64_t ParentID = 0;
  TFileType FileType = TFileType::ftUnknown;
  std::string Name;
};

struct Extent {
  int64_t Generation = 0;
  int64_t DecodedSize = 0;
  uint8_t Compression = 0;  // 0 none, 1 zlib, 2 LZO, 3 zstd
  uint8_t Encryption = 0;
  uint8_t AType = 0;  // 0 inline, 1 regular, 2 preallocated
  TByteDynArray InlineData;
  int64_t VirtualAddress = 0;
  int64_t ExtentSize = 0;
  int64_t ExtentOffset = 0;
  int64_t FileSize = 0;
  int64_t FileOffset = 0;
};

struct SubVolume {
  int64_t ID = 0;
  int64_t SubtreeID = 0;
  std::string Name;
  bool Added = false;
};

// Little-endian integer of `width` bytes at `pos`; 0 when it does not lie inside the span.
uint64_t ReadLE(const uint8_t* data, size_t size, int64_t pos, int width);
bool SameUUID(const TUUID& a, const TUUID& b);
bool IsEmptyUUID(const TUUID& a);

// ---- Superblock and chunks ----
// The superblock test: signature, sector size and node size within the accepted bounds.
bool IsSuperblock(const uint8_t* data, size_t size, int64_t start);
// Decodes a superblock that passes IsSuperblock.
bool ParseSuperblock(const uint8_t* data, size_t size, int64_t start, Superblock& result);
// A device item (false and all zero when its sector size is not a positive multiple of 512).
bool ParseDevItem(const uint8_t* data, size_t size, int64_t pos, TBtrfsDevItem& result);
// A chunk item of `available` bytes at `pos` describing the logical range from `logical`. False when the
// item does not fit, holds no stripe or more stripes than its bytes hold, has a stripe unit that is not a
// power of two from 512 bytes to 16 MiB, or a range that runs past the largest logical address; with
// `volumeBytes` above 0 also when its length or a stripe's offset lies beyond that many bytes.
bool ParseChunkItem(const uint8_t* data, size_t size, int64_t pos, int64_t available, int64_t logical,
                    int64_t volumeBytes, TBtrfsChunk& result);
TRaidType ProfileToRaidType(uint64_t type);
// Inserts a chunk keeping the map sorted by start and free of overlap; false when the chunk was dropped.
bool AddChunk(std::vector<TBtrfsChunk>& chunks, const TBtrfsChunk& chunk);
// The chunks of the superblock's system chunk array into `chunks` (which is cleared first).
void ReadSystemChunkArray(const uint8_t* data, size_t size, int64_t start, const Superblock& sb,
                          std::vector<TBtrfsChunk>& chunks);

// ---- Nodes ----
bool ParseHeader(const uint8_t* data, size_t size, int64_t pos, NodeHeader& result);
bool ParseKey(const uint8_t* data, size_t size, int64_t pos, Key& result);
// The key pointers of an internal node that starts at the beginning of the span.
void ParseKeyPointers(const uint8_t* data, size_t size, const NodeHeader& header, Pointers& result);
// One item whose header lies at `itemPos` of a leaf starting at `nodePos`.
bool ParseItem(const uint8_t* data, size_t size, int64_t itemPos, int64_t nodePos, Item& result);
// The items of a leaf starting at `nodePos`, up to the first that fails.
void ParseItems(const uint8_t* data, size_t size, int64_t nodePos, const NodeHeader& header, Items& result);

// ---- Item data ----
bool ParseInodeItem(const uint8_t* data, size_t size, int64_t pos, InodeItem& result);
bool ParseInodeInfo(const Item& item, InodeInfo& result);
bool ParseInodeRef(const Item& item, InodeRef& result);
bool ParseDirItem(const NodeHeader& header, const Item& item, DirItem& result);
bool ParseExtentData(const Item& item, Extent& result);
bool ParseRootRef(const Item& item, SubVolume& result);
// A root item: its inode part must parse; `rootNode` is the logical address of the tree's root node.
bool ParseRootItem(const Item& item, int64_t& rootNode);

}  // namespace btrfs
