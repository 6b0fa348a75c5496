#pragma once
// On-disk structures of XFS volumes, decoded from byte buffers: the superblock (with the bounds this reader
// accepts), the address arithmetic of blocks and inodes, inode cores, packed extent records, extent B-tree
// blocks, short-form directories and directory data blocks (with the deleted entries left in their free
// regions). Metadata on disk is big-endian; inode cores copied into the log are in the writer's byte order,
// so the core decoder takes the order. Every decoder checks its own bounds against the span it is given and
// never reads outside it; nothing here reads a disk or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace xfs {

constexpr uint32_t kSuperblockMagic = 0x58465342;  // "XFSB"
constexpr uint32_t kAGFMagic = 0x58414746;         // "XAGF"
constexpr uint16_t kInodeMagic = 0x494E;           // "IN"
constexpr uint32_t kBmapMagic = 0x424D4150;        // "BMAP", extent B-tree block of version 4
constexpr uint32_t kBma3Magic = 0x424D4133;        // "BMA3", version 5
constexpr uint32_t kDir2BlockMagic = 0x58443242;   // "XD2B": single-block directory
constexpr uint32_t kDir3BlockMagic = 0x58444233;   // "XDB3"
constexpr uint32_t kDir2DataMagic = 0x58443244;    // "XD2D": data block of a larger directory
constexpr uint32_t kDir3DataMagic = 0x58444433;    // "XDD3"

// Limits of the geometry this reader accepts; anything outside is a damaged or hostile superblock.
constexpr uint32_t kMinBlockSize = 512;
constexpr uint32_t kMaxBlockSize = 65536;
constexpr uint32_t kMaxDirBlockSize = 65536;
constexpr uint32_t kMinInodeSize = 256;
constexpr uint32_t kMaxInodeSize = 2048;
// Directory data blocks live below this byte offset of the directory; leaf and free-index blocks above.
constexpr uint64_t kDirLeafOffset = uint64_t{32} << 30;
// A file with more extents than this comes from a damaged tree, not from a real volume.
constexpr size_t kMaxFileExtents = size_t{1} << 22;

constexpr uint32_t kIncompatFileType = 0x1;  // directory entries carry a file-type byte (version 5)
constexpr uint32_t kIncompatMetaUUID = 0x4;
constexpr uint32_t kFeatures2FileType = 0x200;  // the same for version 4
constexpr uint64_t kFlags2BigTime = 0x8;        // timestamps are 64-bit nanosecond counters
constexpr uint64_t kFlags2NRExt64 = 0x10;       // the data extent count is 64-bit, at byte 24

// The superblock fields this reader uses, as stored.
struct Superblock {
  uint32_t BlockSize = 0;
  uint64_t DataBlocks = 0;
  TUUID UUID{};
  uint64_t LogStart = 0;
  uint64_t RootInode = 0;
  uint32_t AGBlocks = 0;
  uint32_t AGCount = 0;
  uint32_t LogBlocks = 0;
  uint16_t VersionNum = 0;
  uint16_t SectorSize = 0;
  uint16_t InodeSize = 0;
  uint16_t InodesPerBlock = 0;
  std::string Name;  // sb_fname, cut at the first NUL and trimmed
  uint8_t BlockLog = 0;
  uint8_t InodesPerBlockLog = 0;
  uint8_t AGBlockLog = 0;
  uint64_t InodeCount = 0;
  uint64_t FreeBlocks = 0;
  uint8_t DirBlockLog = 0;
  uint32_t Features2 = 0;
  uint32_t BadFeatures2 = 0;
  uint32_t FeaturesIncompat = 0;
  TUUID MetaUUID{};
};

// The superblock `start` bytes into the span; false when the span is too short or the magic is not "XFSB".
bool ReadSuperblock(const uint8_t* data, size_t size, int64_t start, Superblock& sb);
// Whether the superblock describes a geometry this reader can walk: block size a power of two of 512 B to
// 64 KiB, directory blocks of at most 64 KiB, inodes a power of two of 256 to 2048 bytes with inodes per
// block = block size / inode size and its log, the group size's log rounded up, the groups covering the
// data blocks (the last one possibly short), the root inode inside the groups.
bool IsSaneSuperblock(const Superblock& sb);
// Recognition at `start`: the magic, a sane geometry.
bool IsSuperblock(const uint8_t* data, size_t size, int64_t start);
// The drive's XFS record from a sane superblock (SuperBlockSector is left alone).
void FillInfo(const Superblock& sb, TXFSInfo& info);
// The record's geometry is one IsSaneSuperblock accepts (for records loaded from elsewhere).
bool IsSaneInfo(const TXFSInfo& info);

// Linear block (from the volume's start) of an XFS block number: the group above the low BlockRelativePart
// bits, the block in the group below. False when the group or the block in it is outside the volume.
bool BlockToLinear(const TXFSInfo& info, uint64_t block, uint64_t& linear);
// Where an inode lies: its group, its number inside the group and the byte offset of the inode from the
// volume's start. False when the inode lies outside the groups or the data blocks.
bool InodePosition(const TXFSInfo& info, uint64_t inode, uint32_t& group, uint64_t& relative, uint64_t& byteOffset);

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

enum class TInodeFormat : uint8_t {
  XFS_DINODE_FMT_DEV,
  XFS_DINODE_FMT_LOCAL,
  XFS_DINODE_FMT_EXTENTS,
  XFS_DINODE_FMT_BTREE,
  XFS_DINODE_FMT_UUID,
  XFS_DINODE_FMT_RMAP
};

struct InodeCore {
  int64_t SectorNumber = 0;
  uint8_t Version = 0;
  int64_t InodeNumber = 0;
  TFileType FileType = TFileType::ftUnknown;
  int64_t Size = 0;
  TDateTime dtCreated = 0;
  TDateTime dtModified = 0;
  TDateTime dtAccessed = 0;
  TInodeFormat DataForkFormat = TInodeFormat::XFS_DINODE_FMT_DEV;
  int64_t DataForkCount = 0;     // di_nblocks
  uint64_t DataExtentCount = 0;  // di_nextents (di_big_nextents on volumes with 64-bit counts)
  uint16_t ExtAttrOffset = 0;    // bytes of the data fork when an attribute fork follows; 0 otherwise
  TUUID UUID{};
  uint16_t CoreSize = 0;  // 100 or 176: where the data fork begins
};
using InodeCores = std::vector<InodeCore>;

// The file type of a POSIX mode (its top four bits).
TFileType ModeToFileType(uint32_t mode);
// An inode core at `offset`, in big-endian or (log copies) little-endian order; on success `offset`
// moves to the data fork. False when the magic is wrong or the core does not fit.
bool ReadInodeCore(const uint8_t* data, size_t size, int64_t& offset, InodeCore& core, bool littleEndian);
// Bytes of an inode's data fork: up to the attribute fork when there is one, else to the inode's end.
int64_t DataForkSize(const InodeCore& core, uint32_t inodeSize);

// One run of a file: `Count` blocks from file block `FileBlock` at XFS block `Block` (0: a hole).
struct Extent {
  int64_t FileBlock = 0;
  int64_t Block = 0;
  uint32_t Count = 0;
  bool Unwritten = false;  // preallocated, never written: reads as zeros
};
using Extents = std::vector<Extent>;

// The packed 16-byte record at `offset` (the caller checked that it fits).
Extent DecodeExtent(const uint8_t* data, int64_t offset);

// Appends the packed records at `offset`. `count` > 0: that many (fewer where the span ends or a record
// has no blocks). `count` <= 0 is the scan of a freed inode's fork, whose count is gone: up to 256 records,
// ending at a record without blocks, at block 0, at a first record whose leading six bytes are not zero,
// or at a record whose block `info` does not map. Never grows `out` past kMaxFileExtents.
void ReadExtents(const uint8_t* data, size_t size, int64_t offset, int64_t count, const TXFSInfo& info, Extents& out);

struct BTreeBlockHeader {
  int HeaderSize = 0;  // 24 ("BMAP") or 72 ("BMA3")
  uint16_t Level = 0;
  uint16_t RecordCount = 0;
};
// The header of an extent B-tree block at the span's start.
bool ReadBTreeBlockHeader(const uint8_t* data, size_t size, BTreeBlockHeader& header);
// The child pointers of a B-tree node (or of the root in an inode) whose keys begin at `offset`: keys and
// pointers share `area` bytes (area <= 0: the rest of the span), the pointers begin (area / 16) x 8 bytes
// behind `offset`. At most `count`; pointers of 0 or less are skipped; none past the span.
std::vector<int64_t> ReadBTreePointers(const uint8_t* data, size_t size, int64_t offset, int64_t count, int64_t area);

struct FileEntry {
  int64_t Inode = 0;
  TFileType FileType = TFileType::ftUnknown;
  bool Deleted = false;
  std::string FileName;
  bool Added = false;
};
using FileEntries = std::vector<FileEntry>;

struct DirectoryEntry {
  int64_t SectorNumber = 0;
  int64_t Inode = 0;
  FileEntries Entries;
};
using DirectoryEntries = std::vector<DirectoryEntry>;

// The file type of a directory entry's type byte.
TFileType DirTypeToFileType(uint8_t type);
// The type of an entry without a type byte, from its name: a regular file when its extension (the last dot
// included) is 1 to `maxExtension` characters long, else a folder.
TFileType GuessFileType(const std::string& name, int maxExtension);
// Whether a name could be a file name (no control characters and none of < > : " / \ |; wildcards pass).
bool IsPlausibleName(const std::string& name);

// Entries of a short-form directory whose fork spans `size` bytes of `data` (the span ends where the fork
// ends). Only folders and regular files are taken; "." and ".." are not stored in this form.
void ReadShortFormEntries(const uint8_t* data, size_t size, bool fileTypes, FileEntries& entries);

// 0 none, 1 single-block directory, 2 data block; `headerSize` the bytes before the first entry.
int GetDirectoryBlockKind(const uint8_t* data, size_t size, int& headerSize);
// The entries of one directory block: live ones and the deleted ones left in free regions. With
// `wholeBlock` the span is the whole directory block, and a single-block directory's entries end where its
// leaf array begins; without it (the first part of a block, as the log keeps it) they run to the span's end.
// The "." entry sets `directoryInode`, else the owner that version 5 headers carry.
void ReadDirectoryBlockEntries(const uint8_t* data, size_t size, bool fileTypes, int64_t& directoryInode,
                               FileEntries& entries, bool wholeBlock = true);

// ---- The log ----------------------------------------------------------------------------------------------

constexpr uint32_t kLogRecordMagic = 0xFEEDBABE;
constexpr uint16_t kLogInodeItem = 0x123B;
constexpr uint16_t kLogBufferItem = 0x123C;
constexpr int kLogBlock = 512;               // the log counts in 512-byte blocks, whatever the sector size
constexpr int kLogCycleWords = 64;           // saved first words per header block
constexpr int64_t kMaxLogRecordData = 131072;  // record data examined; the rest is skipped

// A log record header (big-endian). The first word of every 512-byte block of the record's data was
// replaced by the cycle number when it was written; the header keeps the words it replaced, 64 in its first
// block and 64 in each further header block (logs whose buffers exceed 32 KiB).
struct LogRecordHeader {
  uint32_t Length = 0;       // h_len: bytes of data
  bool LittleEndian = false; // h_fmt 1: items were written little-endian
  int HeaderBlocks = 1;      // blocks of header before the data
  std::vector<uint32_t> SavedWords;  // as stored (big-endian values), one per data block the headers cover
};
// The header at the span's start (its header blocks as far as the span holds them); false without the magic.
bool ReadLogRecordHeader(const uint8_t* data, size_t size, LogRecordHeader& header);
// Puts the saved words back over the first four bytes of each 512-byte block of `data`.
void RestoreCycleWords(const LogRecordHeader& header, uint8_t* data, size_t size);

// A log operation header at `offset` (always big-endian): false when it does not fit, its reserved bytes are
// not zero or its data leave the span. `length` is oh_len.
bool ReadLogOperationHeader(const uint8_t* data, size_t size, int64_t offset, int64_t& length);

// Log item formats, in the record's byte order.
struct InodeLogFormat {
  uint16_t Size = 0;    // regions, the format included
  uint32_t Fields = 0;  // which regions follow: 0x1 core, 0x2 inline data, 0x4 extents, 0x8 B-tree root
  uint64_t Inode = 0;
};
bool ReadInodeLogFormat(const uint8_t* data, size_t size, bool littleEndian, InodeLogFormat& format);
constexpr uint32_t kLogCore = 0x1;
constexpr uint32_t kLogInlineData = 0x2;
constexpr uint32_t kLogExtents = 0x4;
constexpr uint32_t kLogBTreeRoot = 0x8;

}  // namespace xfs
