#pragma once
// On-disk structures of ext2, ext3 and ext4 volumes, decoded from byte buffers: the superblock and its
// sanity limits, group descriptors, inodes, extent-tree nodes, the walk that turns an inode's block map or
// extent tree into block runs, and directory blocks with the deleted entries left in their slack. All
// fields are little-endian. Every decoder checks its bounds against the buffer it is given; nothing here
// reads a disk (the run walk asks a callback for the blocks it needs) or throws.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace ext {

constexpr int64_t kSuperblockOffset = 1024;  // of the primary superblock, from the volume's start
constexpr int kSuperblockSize = 1024;
constexpr uint16_t kSignature = 0xEF53;
constexpr uint32_t kRootInode = 2;

constexpr uint32_t kCompatHasJournal = 0x4;
constexpr uint32_t kCompatResizeInode = 0x10;
constexpr uint32_t kIncompatExtents = 0x40;
constexpr uint32_t kIncompat64Bit = 0x80;
constexpr uint32_t kIncompatFlexBg = 0x200;
constexpr uint32_t kIncompatEaInode = 0x400;
constexpr uint32_t kIncompatDirData = 0x800;

// Sanity limits of a volume the reader accepts: block sizes of 1 to 64 KiB (what ext itself allows), at
// most 2^31 groups in a flexible group.
constexpr uint32_t kMinBlockSize = 1024;
constexpr uint32_t kMaxBlockSize = 65536;
constexpr uint32_t kMaxLogGroupsPerFlex = 31;

constexpr uint16_t kExtentMagic = 0xF30A;
constexpr int kMaxExtentDepth = 5;
constexpr int kExtentEntrySize = 12;
constexpr uint32_t kInodeFlagExtents = 0x80000;
constexpr uint32_t kInodeFlagInlineData = 0x10000000;
constexpr uint16_t kUnwrittenLengthBase = 32768;

enum class TFileType : uint8_t {
  ftUnknown,
  ftFIFO,
  ftCharacterDevice,
  ftDirectory,
  ftBlockDevice,
  ftRegularFile,
  ftSymbolicLink,
  ftSocket,
};

// The superblock fields the reader uses, as stored.
struct Superblock {
  uint32_t InodesCount = 0;
  uint64_t BlocksCount = 0;      // low word, plus the high word with the 64-bit feature
  uint64_t FreeBlocksCount = 0;  // the same
  uint32_t LogBlockSize = 0;
  uint32_t BlocksPerGroup = 0;
  uint32_t ClustersPerGroup = 0;
  uint32_t InodesPerGroup = 0;
  uint32_t MountTime = 0;
  uint16_t Signature = 0;
  uint32_t RevLevel = 0;
  uint16_t InodeSizeField = 0;
  uint16_t BlockGroupNr = 0;
  uint32_t FeatureCompat = 0;
  uint32_t FeatureIncompat = 0;
  std::string VolumeName;
  std::string LastMounted;
  uint32_t JournalInode = 0;
  uint16_t DescSizeField = 0;
  uint8_t LogGroupsPerFlex = 0;
  uint16_t ReservedGdtBlocks = 0;  // blocks kept behind each descriptor-table copy for growing the volume
};

// Decodes the 1024-byte superblock at `offset`; false when it does not fit in the buffer or the signature
// is not 0xEF53.
bool ReadSuperblock(const uint8_t* data, size_t size, int64_t offset, Superblock& sb);
// 1024 << LogBlockSize, or 0 outside 1 to 64 KiB.
uint32_t BlockSizeOf(const Superblock& sb);
// The inode size the volume uses: 128 for revision 0, else the field.
uint16_t InodeSizeOf(const Superblock& sb);
// Descriptor bytes: the field (32 when 0) with the 64-bit feature, else 32.
uint16_t DescriptorSizeOf(const Superblock& sb);
// Groups per flexible group: 2^LogGroupsPerFlex with flex_bg, else 1 (0 beyond the limit).
uint32_t FlexSizeOf(const Superblock& sb);
// ceil(BlocksCount / BlocksPerGroup); 0 when BlocksPerGroup is 0.
uint64_t GroupCountOf(const Superblock& sb);
// Extended attributes in inodes (incompatible 0x400 without 0x800): the inode times are not read then.
bool InodesExtendedAttributesOf(const Superblock& sb);
// ext4 with extents, flex_bg or in-inode attributes; else ext3 with a journal; else ext2.
TFileSystem FileSystemOf(const Superblock& sb);
// The detection test: signature, block size of 1 to 64 KiB, non-zero inode, group and cluster counts,
// an inode size of 128 to the block size, a flexible-group exponent of at most 31, and a group count the
// volume can hold (groups × inodes per group is the inode count; the descriptors fit in the volume).
bool IsUsable(const Superblock& sb);

// Groups 0 and 1 and the powers of 3, 5 and 7 begin with a superblock copy and a descriptor-table copy.
bool HasSuperBlockCopy(uint64_t group);

struct GroupDescriptor {
  uint64_t BlockBitmap = 0;
  uint64_t InodeBitmap = 0;
  uint64_t InodeTable = 0;
  uint32_t FreeBlocks = 0;  // low word only
  uint32_t UsedDirs = 0;    // low word, plus the high word in descriptors of 44 bytes or more
};
// The descriptor of `descSize` bytes at `offset`; false when it does not fit.
bool ReadGroupDescriptor(const uint8_t* data, size_t size, int64_t offset, uint16_t descSize, GroupDescriptor& gd);

struct Inode {
  uint16_t Mode = 0;
  uint64_t Size = 0;
  uint32_t AccessTime = 0;
  uint32_t ChangeTime = 0;
  uint32_t ModifyTime = 0;
  uint32_t Flags = 0;
  uint8_t Block[60] = {};  // i_block: 15 block pointers or the extent-tree root
};
// The inode of `inodeSize` bytes at `offset` (the size's high word only when the inode is longer than 108
// bytes); false when it does not fit or is shorter than 128 bytes.
bool ReadInode(const uint8_t* data, size_t size, int64_t offset, uint32_t inodeSize, Inode& inode);
// The type of an i_mode: 2 character device, 4 folder, 6 block device, 8 regular file, 10 symbolic link,
// 12 socket (of bits 13-15); anything else unknown (FIFOs included, as their code shares bit 12).
TFileType FileTypeOfMode(uint16_t mode);
// The type byte of a directory record: 1 file, 2 folder, 3 character device, 4 block device, 5 FIFO,
// 6 socket, 7 symbolic link.
TFileType FileTypeOfDirectoryType(uint8_t type);
// An inode whose data lies in an extent tree (flag 0x80000 set, 0x100000 clear).
bool UsesExtents(const Inode& inode);

struct ExtentHeader {
  uint16_t Entries = 0;
  uint16_t Depth = 0;
};
// A node header: true when the magic is 0xF30A and the depth at most 5.
bool ReadExtentHeader(const uint8_t* data, size_t size, int64_t offset, ExtentHeader& header);
// Entry `index` of the node at `offset` (0-based, after the header); false when it does not fit.
bool ReadExtentIndex(const uint8_t* data, size_t size, int64_t offset, int index, uint64_t& child);
struct ExtentLeaf {
  uint32_t Block = 0;  // first logical block
  uint32_t Count = 0;  // blocks
  uint64_t Start = 0;  // first physical block
  bool Unwritten = false;
};
bool ReadExtentLeaf(const uint8_t* data, size_t size, int64_t offset, int index, ExtentLeaf& leaf);

// One run of a file's blocks in file order; Start 0 is a hole that reads as zeros. An unwritten
// (preallocated) extent is a hole whose blocks are allocated: `Allocated` keeps them for the size on disk.
struct DataBlock {
  int64_t Start = 0;
  int64_t Count = 0;
  int64_t Allocated = 0;  // a hole's allocated first block (unwritten extents); 0 otherwise
  bool operator==(const DataBlock&) const = default;
};
using DataBlocks = std::vector<DataBlock>;

// Reads block `block` (BlockSize bytes) into the buffer; false when it cannot. The walk zero-fills the
// buffer before every call.
using BlockReader = std::function<bool(uint64_t block, std::vector<uint8_t>& buffer)>;

struct RunGeometry {
  uint32_t BlockSize = 0;
  uint64_t TotalBlocks = 0;
};

// How many bytes an inode's data can reach: 2^32 blocks through an extent tree (its logical block numbers
// are 32-bit), 12 direct blocks and the single, double and triple indirect trees through a block map. A
// recorded size past this is damaged.
uint64_t FileReach(const Inode& inode, uint32_t blockSize);

// The runs of an inode's data, from its block map or its extent tree, covering ceil(Size / BlockSize)
// blocks at most. A pointer or extent beyond the volume ends the walk with what was collected; a failed
// block read gives zeros. Extent nodes must keep a depth of at most 5 that falls by each level; no
// indirect block or extent node is followed twice, so a damaged inode ends in time linear in the volume.
// The blocks past the last extent up to the file's size are a hole (a file truncated to a larger size);
// a size past the file's reach (damaged) gets no trailing hole: the runs end with the last mapped block.
void CollectRuns(const Inode& inode, const RunGeometry& geometry, const BlockReader& read, DataBlocks& runs);

// ---- Directory blocks ----

struct DirectoryEntry {
  uint32_t Inode = 0;
  bool Deleted = false;
  TFileType FileType = TFileType::ftUnknown;
  std::string FileName;
};
using DirectoryEntries = std::vector<DirectoryEntry>;

// Parses directory records from `offset` to the end of the buffer into `entries`. Each live record is taken
// at its minimal length (8 + name length, rounded up to 4) and the rest of its rec_len is searched for the
// records of deleted entries, which come out `Deleted`; so does a live record whose inode is 0 (the slot
// ext leaves when it removes the first entry of a block). `first` says the buffer begins a directory: only
// there, as the very first record, may "." stand; with `requireStart` that first block must begin with the
// directory-start pattern. `consumed` counts the bytes stepped over at minimal lengths. False when a
// rec_len is 0, a "." stands elsewhere, a record runs past the buffer or `canGoOn` answers false; the
// entries found before stay.
bool ParseDirectoryBlock(const uint8_t* data, size_t size, int64_t offset, bool first, bool requireStart,
                         DirectoryEntries& entries, int64_t& consumed, const std::function<bool()>& canGoOn = nullptr);

// Whether the 24 bytes at `offset` begin a directory: "." (rec_len 12, name_len 1, type folder) then ".."
// (name_len 2, type folder).
bool IsDirectoryBlockStart(const uint8_t* data, size_t size, int64_t offset);

}  // namespace ext
