#pragma once
// On-disk structures of UFS1 and UFS2 volumes (the Berkeley fast file system), decoded from byte buffers in
// the volume's byte order: the superblock (with the bounds this reader accepts), the cylinder-group geometry,
// inodes, block pointers and directory blocks with the deleted entries left in the spare tail of a live
// entry's record. Every decoder checks its own bounds against the span it is given and never reads outside
// it; nothing here reads a disk or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace ufs {

constexpr uint32_t kUFS1Magic = 0x011954;
constexpr uint32_t kUFS2Magic = 0x19540119;
constexpr uint32_t kGroupMagic = 0x090255;
constexpr int64_t kUFS1SuperblockOffset = 8192;
constexpr int64_t kUFS2SuperblockOffset = 65536;
constexpr int64_t kSuperblockSize = 1376;  // the fields read end with the signature at 1372
constexpr int64_t kMagicOffset = 1372;
constexpr uint32_t kMaxBlockSize = 65536;
constexpr uint32_t kMinFragmentSize = 512;
constexpr int kUFS1InodeSize = 128;
constexpr int kUFS2InodeSize = 256;
constexpr int kDirectPointers = 12;
// Directory records never cross a chunk of this size.
constexpr int kDirectoryChunk = 512;

// The superblock fields this reader uses, as stored (one layout, one byte order).
struct Superblock {
  bool UFS2 = false;
  bool LittleEndian = true;
  uint32_t SuperblockOffset = 0;  // fs_sblkno, fragments from a group's start
  uint32_t GroupHeaderOffset = 0;  // fs_cblkno
  uint32_t InodeOffset = 0;        // fs_iblkno
  uint32_t GroupOffset = 0;        // fs_old_cgoffset (UFS1 stagger)
  uint32_t GroupMask = 0;          // fs_old_cgmask
  uint32_t Groups = 0;             // fs_ncg
  uint32_t BlockSize = 0;          // fs_bsize
  uint32_t FragmentSize = 0;       // fs_fsize, or sectors per fragment x sector size when that is 0 (UFS1)
  uint32_t Frag = 0;               // fs_frag
  uint32_t InodesPerGroup = 0;     // fs_ipg
  uint32_t FragmentsPerGroup = 0;  // fs_fpg
  int64_t TotalFragments = 0;      // fs_size; 0 replaced by groups x fragments per group
  int64_t FreeBlocks = 0;
  int64_t FreeInodes = 0;
  std::string MountPoint;  // fs_fsmnt, cut at the first NUL and trimmed
  std::string VolumeName;  // fs_volname (UFS2)
};

// The superblock of one layout in one byte order `start` bytes into the span; false when the span is too
// short or the signature is not that layout's. `bytesPerSector` serves the UFS1 fragment-size fallback.
bool ReadSuperblock(const uint8_t* data, size_t size, int64_t start, bool ufs2, bool littleEndian,
                    int32_t bytesPerSector, Superblock& sb);
// Whether the superblock describes a geometry this reader can walk: block size a power of two of at most
// 64 KiB holding 1, 2, 4 or 8 fragments, fragments a power of two of at least 512 bytes, fragments per group a
// multiple of the block whose free-fragment bitmap fits in a block, the header, superblock copy and inode
// table inside a group, the groups covering the volume (the last one possibly short).
bool IsSaneSuperblock(const Superblock& sb);
// The drive's UFS record (SuperBlockSector left alone).
void FillInfo(const Superblock& sb, TUFSInfo& info);
// The record's geometry is one IsSaneSuperblock accepts (records filled elsewhere: loaded, or crafted).
bool IsSaneInfo(const TUFSInfo& info, bool ufs2);

// 1 shifted left by the number of the mask's lowest set bit; 1 when none is set.
uint32_t OffsetCycle(uint32_t mask);
// Fragments by which group g is moved from g x fragments per group (UFS1 only).
int64_t GroupStagger(const TUFSInfo& info, bool ufs2, int64_t group);
// First fragment of group g.
int64_t GroupStart(const TUFSInfo& info, bool ufs2, int64_t group);
inline int InodeSize(bool ufs2) { return ufs2 ? kUFS2InodeSize : kUFS1InodeSize; }
// Byte offset of an inode from the volume's start; false when its group is beyond the last.
bool InodePosition(const TUFSInfo& info, bool ufs2, int64_t inode, int64_t& byteOffset);

enum class TFileType : uint8_t {
  ftUnknown,
  ftFIFO,
  ftCharacterDevice,
  ftDirectory,
  ftBlockDevice,
  ftRegularFile,
  ftSymbolicLink,
  ftSocket,
  ftDuplicate
};
TFileType DirTypeToFileType(uint8_t type);

// An inode as this reader uses it. Times are UTC Unix seconds and nanoseconds.
struct Inode {
  uint16_t Mode = 0;
  int64_t Size = 0;  // negative sizes are stored as 0
  int64_t CreatedSeconds = 0, ModifiedSeconds = 0, AccessedSeconds = 0;
  uint32_t CreatedNanos = 0, ModifiedNanos = 0, AccessedNanos = 0;
  uint64_t Direct[kDirectPointers] = {};
  uint64_t Indirect[3] = {};  // single, double, triple
  // The mode's top bits: 2 a directory, 4 a regular file.
  int Type() const { return Mode >> 13; }
};
// The inode at `offset` of the span; false when it does not fit.
bool ReadInode(const uint8_t* data, size_t size, int64_t offset, bool ufs2, bool littleEndian, Inode& inode);
// Pointer `index` of an indirect block of `width`-byte pointers; 0 outside the span.
uint64_t ReadPointer(const uint8_t* data, size_t size, int64_t index, int width, bool littleEndian);

struct DirectoryEntry {
  uint32_t Inode = 0;
  bool Deleted = false;  // it lies in the spare tail of a live entry's record, or its inode number is 0
  TFileType FileType = TFileType::ftUnknown;
  std::string FileName;
};
using DirectoryEntries = std::vector<DirectoryEntry>;

// Bytes a record with a name of `nameLength` needs: 8 + name + NUL rounded up to 4; 0 for no name.
int GetEntrySize(int nameLength);
// Whether the 24 bytes at `position` are a directory's first two records, "." and "..".
bool MatchesFirstBlockPattern(const uint8_t* data, size_t size, int64_t position, bool littleEndian);
// With `pattern` the first-block pattern; without, a record whose length is a multiple of 4 and its own
// minimal size, of a folder or a regular file.
bool CheckDirectoryEntry(const uint8_t* data, size_t size, int64_t position, bool pattern, bool littleEndian);
// The records of a directory block from `start`: each live record, then the deleted records packed into the
// rest of its length, each stepped over by its size, until the next live record. `first`: the block is a
// directory's first (its first record is "."); `check`: the block must pass CheckDirectoryEntry at its start
// and at every 4096 bytes. Entries with a name are appended; false where the block ends in damage (a record
// length of 0, a "." past the first record, a failed check, a record passing the span), entries read so far
// kept. `consumed` counts the bytes stepped over record by record.
bool ParseDirectoryBlock(const uint8_t* data, size_t size, int64_t start, bool littleEndian, bool first, bool check,
                         DirectoryEntries& entries, int64_t& consumed);

}  // namespace ufs
