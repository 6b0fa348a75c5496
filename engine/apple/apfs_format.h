#pragma once
// On-disk structures of an APFS container, decoded from byte buffers: the object header every object
// begins with, the container and volume superblocks, B-tree nodes (header, tree information, table of
// contents) and the object-map leaf entries. All integers are little-endian. Every decoder checks its own
// bounds against the buffer it is given and never reads outside it; nothing here reads a disk or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace apfs {

constexpr uint8_t kTypeContainerSuperblock = 1;
constexpr uint8_t kTypeBtreeRoot = 2;
constexpr uint8_t kTypeBtreeNode = 3;
constexpr uint8_t kTypeObjectMap = 11;
constexpr uint8_t kTypeVolumeSuperblock = 13;

constexpr uint8_t kSubtypeObjectMapTree = 11;
constexpr uint8_t kSubtypeFileSystemTree = 14;
constexpr uint8_t kSubtypeBlockReferenceTree = 15;

constexpr int64_t kObjectHeaderSize = 32;
constexpr int64_t kNodeHeaderEnd = 56;    // the table of contents is counted from here
constexpr int64_t kTreeInfoSize = 40;     // at the end of a root node
constexpr int kVolumeListEntries = 100;
constexpr int64_t kVolumeListOffset = 184;
constexpr int64_t kVolumeNameOffset = 704;
constexpr int64_t kVolumeNameSize = 256;
// A container superblock is read up to the end of its volume list; a volume superblock up to its name.
constexpr int64_t kContainerSuperblockSize = kVolumeListOffset + 8 * kVolumeListEntries;
constexpr int64_t kVolumeSuperblockSize = kVolumeNameOffset + kVolumeNameSize;
// Blocks are 4 KiB to 64 KiB on every container the format allows; anything else is damage.
constexpr uint32_t kMinBlockSize = 4096;
constexpr uint32_t kMaxBlockSize = 65536;

enum class TStorage : uint8_t { Ephemeral, Physical, Virtual, NoHeader, Encrypted, NonPersistent };
using TStorageSet = TEnumSet<TStorage>;

struct ObjectHeader {
  int64_t ObjectID = 0;
  int64_t TransactionID = 0;
  uint8_t Type = 0;
  TStorageSet Storage;
  uint8_t Subtype = 0;
};

struct ContainerSuperblock {
  ObjectHeader Header;
  uint32_t BlockSize = 0;
  int64_t BlockCount = 0;
  TUUID UUID{};
  uint32_t DescriptorBlocks = 0;  // bit 31 cleared
  bool DescriptorIsTree = false;  // bit 31 of the count: the area is listed by a B-tree
  int64_t DescriptorBase = 0;
  int64_t DataBase = 0;
  int64_t ObjectMap = 0;
  std::vector<int64_t> VolumeIDs;  // the non-zero entries of the volume list, in order
};

struct VolumeSuperblock {
  ObjectHeader Header;
  int64_t AllocBlockCount = 0;
  int64_t ObjectMap = 0;
  int64_t RootTreeID = 0;
  int64_t ExtentReferenceTree = 0;
  int64_t SnapshotTree = 0;
  int64_t FilesCount = 0;
  int64_t FoldersCount = 0;
  TUUID UUID{};
  uint64_t Flags = 0;
  std::string Name;
};

enum class TNodeFlag : uint8_t { Root, Leaf, FixedKV, CheckOffsets };
using TNodeFlags = TEnumSet<TNodeFlag>;
enum class TTreeFlag : uint8_t { SequentialInsert, AllowGhosts, Ephemeral, Physical, NonPersistent, UnalignedEntries };
using TTreeFlags = TEnumSet<TTreeFlag>;

struct NodeHeader {
  TNodeFlags Flags;
  uint16_t Level = 0;
  uint32_t EntryCount = 0;
  uint16_t TableOffset = 0;
  uint16_t TableLength = 0;
};

struct TreeInfo {
  TTreeFlags Flags;
  uint32_t KeySize = 0;
  uint32_t ValueSize = 0;
};

struct TOCEntry {
  uint32_t KeyOffset = 0;
  uint32_t KeyLength = 0;
  uint32_t ValOffset = 0;
  uint32_t ValLength = 0;
};

// One node of a B-tree as read from a block: where its keys begin and its values end, and its entries
// with absolute positions in the block.
struct Node {
  ObjectHeader Header;
  NodeHeader Info;
  int64_t KeyStart = 0;
  int64_t ValueEnd = 0;
  std::vector<TOCEntry> Entries;
  // Byte position of entry i's key and value in the node's buffer.
  int64_t KeyAt(const TOCEntry& e) const { return KeyStart + e.KeyOffset; }
  int64_t ValueAt(const TOCEntry& e) const { return ValueEnd - static_cast<int64_t>(e.ValOffset); }
};

struct MapElement {
  int64_t ObjectID = 0;
  int64_t TransactionID = 0;
  int64_t Address = 0;
  uint32_t Size = 0;
};

// The object header at `offset`; false (header unchanged) when the buffer is too short.
bool ReadObjectHeader(const uint8_t* data, size_t size, int64_t offset, ObjectHeader& header);
// A container superblock ("NXSB", object type 1) at `offset`. Fields are filled as far as the buffer holds
// them; the block size is not judged here.
bool ReadContainerSuperblock(const uint8_t* data, size_t size, int64_t offset, ContainerSuperblock& sb);
// A volume superblock ("APSB", object type 13) at `offset`.
bool ReadVolumeSuperblock(const uint8_t* data, size_t size, int64_t offset, VolumeSuperblock& sb);
bool IsValidBlockSize(uint32_t blockSize, int32_t bytesPerSector);

NodeHeader ReadNodeHeader(const uint8_t* data, size_t size, int64_t offset);
TreeInfo ReadTreeInfo(const uint8_t* data, size_t size, int64_t offset);
// Decodes the B-tree node that fills the buffer (one block): object type 2 or 3 and a level below
// `levelLimit`, else false. A root node refreshes `info` from its tree information; fixed-size entries of
// other nodes take their sizes from it. Entries whose table slot, key or value would leave the block are
// dropped.
bool ReadNode(const uint8_t* data, size_t size, int levelLimit, TreeInfo& info, Node& node);
// The object-map entry at entry `e` of a leaf (16-byte key, 16-byte value); false when either runs short.
bool ReadMapElement(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, MapElement& element);
// The 64-bit value of an index-node entry (a child's block or virtual id); false when it runs short.
bool ReadChildPointer(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, int64_t& child);

// The Fletcher-64 checksum the format stores in the first 8 bytes of an object, over bytes 8 to the end.
uint64_t Fletcher64(const uint8_t* data, size_t size);

// ---- File-system tree records ----
constexpr uint8_t kRecordInode = 3;
constexpr uint8_t kRecordFileExtent = 8;
constexpr uint8_t kRecordDirectory = 9;
constexpr int64_t kRootDirectoryID = 2;
constexpr int64_t kPrivateDirectoryID = 3;

// The 8-byte header every file-system record key begins with: object id (low 60 bits) and record type.
struct RecordKey {
  int64_t ObjectID = 0;
  uint8_t Type = 0;
};

struct InodeRecord {
  int64_t ParentID = 0;
  int64_t Created = 0;  // nanoseconds since 1970
  int64_t Modified = 0;
  int64_t Accessed = 0;
  uint16_t Mode = 0;
  std::string Name;  // from the name extended field; empty when there is none
  int64_t Size = 0;  // from the data-stream extended field; 0 when there is none
};

struct DirectoryRecord {
  int64_t ParentID = 0;
  int64_t FileID = 0;
  int64_t Added = 0;
  uint16_t Flags = 0;
  std::string Name;
};

struct FileExtentRecord {
  int64_t ObjectID = 0;
  int64_t LogicalAddress = 0;
  int64_t Length = 0;  // bytes (the flag bits cleared)
  int64_t PhysicalBlock = 0;
};

// Reads the key header of entry `e`; false when the key does not hold one.
bool ReadRecordKey(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, RecordKey& key);
// An inode value. Its extended fields (name, data-stream size) are read only when the value lies wholly
// in the buffer and every field header fits the value; a field whose data would pass the value's end ends
// the fields.
bool ReadInodeRecord(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, InodeRecord& inode);
// A directory record: key (parent id, 10-bit name length, name) and value (file id, date added, flags).
bool ReadDirectoryRecord(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e, DirectoryRecord& dir);
bool ReadFileExtentRecord(const uint8_t* data, size_t size, const Node& node, const TOCEntry& e,
                          FileExtentRecord& extent);
// Nanoseconds since 1970 as a date rounded to whole milliseconds; 0 (no date) for 0 or less.
TDateTime NanosecondsToDateTime(int64_t nanoseconds);

}  // namespace apfs
