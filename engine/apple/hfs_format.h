#pragma once
// On-disk structures of HFS+ and HFSX volumes, decoded from byte buffers: the volume header, fork records,
// B-tree node descriptors, header and index records, catalog leaf records (folders, files, threads) and
// extents-overflow leaf records. All fields are big-endian. Every decoder checks its own bounds against the
// buffer it is given and never reads outside it; nothing here reads a disk or throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"

namespace hfs {

constexpr uint16_t kSignatureHFSPlus = 0x482B;  // "H+"
constexpr uint16_t kSignatureHFSX = 0x4858;     // "HX"
constexpr int64_t kVolumeHeaderOffset = 1024;

constexpr uint32_t kRootParentID = 1;
constexpr uint32_t kRootFolderID = 2;
constexpr uint32_t kExtentsFileID = 3;
constexpr uint32_t kCatalogFileID = 4;
constexpr uint32_t kAllocationFileID = 6;
constexpr uint32_t kStartupFileID = 7;
constexpr uint32_t kAttributesFileID = 8;
constexpr uint32_t kJournalID = 17;  // the structure map's number for the journal

constexpr int8_t kNodeKindLeaf = -1;
constexpr int8_t kNodeKindIndex = 0;
constexpr int8_t kNodeKindHeader = 1;

constexpr int64_t kNodeDescriptorSize = 14;
constexpr int64_t kFolderRecordSize = 88;
constexpr int64_t kFileRecordSize = 248;
constexpr int64_t kForkRecordSize = 80;
constexpr int kExtentsPerRecord = 8;

// One fork record: logical size and its eight extent descriptors as stored (zero descriptors included).
struct ForkRecord {
  uint64_t LogicalSize = 0;
  THFSFileExtent Extents[kExtentsPerRecord];
};

struct VolumeHeader {
  uint16_t Signature = 0;
  uint32_t JournalInfoBlock = 0;
  uint32_t CreateDate = 0;  // seconds since 1904-01-01 00:00 UTC
  uint32_t FileCount = 0;
  uint32_t FolderCount = 0;
  uint32_t BlockSize = 0;
  uint32_t TotalBlocks = 0;
  uint32_t FreeBlocks = 0;
  ForkRecord Allocation, Extents, Catalog, Attributes, Startup;
};

// Whether the big-endian 16-bit value `start` + 1024 bytes into the buffer is an HFS+ or HFSX signature.
bool IsHFSSignature(const uint8_t* data, size_t size, int64_t start);
// The header whose volume begins `start` bytes into the buffer (the header itself lies 1024 bytes later).
// False when the buffer is too short or the signature is not HFS+/HFSX.
bool ReadVolumeHeader(const uint8_t* data, size_t size, int64_t start, VolumeHeader& header);
// A fork record at `offset`; false when it reaches past the buffer.
bool ReadForkRecord(const uint8_t* data, size_t size, int64_t offset, ForkRecord& fork);

struct NodeDescriptor {
  uint32_t ForwardLink = 0;
  int8_t Kind = 0;
  uint8_t Height = 0;
  uint16_t RecordCount = 0;
};
bool ReadNodeDescriptor(const uint8_t* data, size_t size, int64_t offset, NodeDescriptor& node);

struct HeaderRecord {
  uint16_t TreeDepth = 0;
  uint32_t RootNode = 0;
  uint32_t FirstLeafNode = 0;
  uint16_t NodeSize = 0;
  uint32_t TotalNodes = 0;
  bool BigKeys = false;
};
// The header record at `offset` (14 in node 0); true when its node size is 512..32768 and a multiple of 512.
bool ReadHeaderRecord(const uint8_t* data, size_t size, int64_t offset, HeaderRecord& header);
bool IsValidNodeSize(uint32_t nodeSize);

// Child node numbers of an index node's records, read one after another from `offset`. A child of 0 ends
// the list; a key or pointer that would pass the buffer ends it too.
std::vector<uint32_t> ReadIndexPointers(const uint8_t* data, size_t size, int64_t offset, int recordCount,
                                        bool bigKeys);

// A file record whose Finder type and creator are "hlnk" and "hfs+" is a hard link: its data is that of
// the file "iNode<Inode>" in the volume's private folder. `Entry` is the link's index among the entries.
struct HardLink {
  size_t Entry = 0;
  uint32_t Inode = 0;
};
using HardLinks = std::vector<HardLink>;

// The name of the folder at the root that holds the files hard links point at (four NUL characters lead
// it on disk; names are read without them).
constexpr const char* kPrivateFolderName = "HFS+ Private Data";

// A thread record that named no parsed entry: `ID` is the CNID the thread names, `ParentID` its parent.
struct ThreadRecord {
  uint32_t ID = 0;
  uint32_t ParentID = 0;
  bool Folder = false;
  std::string Name;
};
using ThreadRecords = std::vector<ThreadRecord>;

// The file type of a POSIX mode: 1 FIFO, 2 character device, 3 folder, 4 block device, 5 regular file,
// 6 symbolic link, 7 socket, 8 whiteout, 0 anything else.
int ModeToFileType(uint16_t mode);

// A catalog name of `byteLength` bytes of UTF-16BE at `offset`, as UTF-8, trimmed of spaces and control
// characters. A zero character after others ends the name (a deleted record's name becomes empty instead).
std::string ReadCatalogName(const uint8_t* data, size_t size, int64_t offset, int64_t byteLength, bool deleted);

// Seconds since 1904 (UTC) as a local date-time; 0 stays 0.
TDateTime HFSDateToDateTime(uint32_t seconds);

// Catalog leaf records from `start` over `length` bytes. Records beyond `recordCount` (a leaf's free space)
// are parsed too and marked deleted; with `allDeleted` every record is. Deleted records must look sound
// (non-zero CNID, zero reserved words); a record that does not is stepped over by its type field. Every
// folder record becomes a folder and every file record a file, whatever its mode says (symbolic links,
// devices and records written without a mode are listed too); entries get drive number -1 and, for files,
// FirstClusters = {nodeNumber}; a file the file system compresses has Atributes.blnCompressed set. Hard
// links go to `links` when given. Thread records rename an entry parsed before them or go to `threads`.
// Never reads past the buffer.
void ParseLeafRecords(int64_t nodeNumber, const uint8_t* data, size_t size, int64_t start, int64_t length,
                      int recordCount, bool bigKeys, TFileArray& entries, ThreadRecords& threads, bool allDeleted,
                      HardLinks* links = nullptr);

// The last entry matching the thread's ParentID and ID takes its (non-blank) name; true when one matched.
bool ApplyThreadName(const ThreadRecord& thread, TFileArray& entries);
// Keeps a thread unless its name is empty or an equal thread is already listed.
void AddThreadRecord(const ThreadRecord& thread, ThreadRecords& threads);

// What the reader needs of a file record: its flags and both forks.
struct FileRecord {
  uint32_t ID = 0;
  uint16_t Mode = 0;
  uint8_t OwnerFlags = 0;   // bit 0x20: the file system compresses the file
  uint32_t Special = 0;     // a hard link's node number
  uint32_t FinderType = 0;
  uint32_t Creator = 0;
  ForkRecord Data, Resource;
  bool Compressed() const { return (OwnerFlags & 0x20) != 0; }
  bool HardLink() const { return FinderType == 0x686C6E6B && Creator == 0x6866732B; }  // "hlnk", "hfs+"
};
// Decodes the file record whose type field is at `pos`; false when it runs past the buffer.
bool ReadFileRecord(const uint8_t* data, size_t size, int64_t pos, FileRecord& record);

// The file record of `cnid` in a catalog node (records in its free space searched too). False when no such
// record is found.
bool FindFileRecord(const uint8_t* data, size_t size, int64_t start, bool bigKeys, uint32_t cnid, FileRecord& record);
// Its data fork only.
bool FindFileFork(const uint8_t* data, size_t size, int64_t start, bool bigKeys, uint32_t cnid, ForkRecord& fork);

// One record of an attributes-file node, found through the node's offset table: its key (file, name, first
// block) and, in a leaf, an inline value (type 0x10) or, in an index node, the child it points at.
struct AttributeRecord {
  uint32_t FileID = 0;
  std::u16string Name;
  uint32_t StartBlock = 0;
  uint32_t Type = 0;          // leaf: 0x10 inline data, 0x20 fork, 0x30 extents
  int64_t ValueOffset = 0;    // inline data: where its bytes lie in the node
  uint32_t ValueLength = 0;
  uint32_t Child = 0;         // index node: the child node
};
// The records of an attributes-file node of `size` bytes (the whole node); stops at a record that does not
// lie inside the node.
std::vector<AttributeRecord> ParseAttributeNode(const uint8_t* data, size_t size, int recordCount, bool index);
// Key order of the attributes file: by file, then name (UTF-16 code units), then first block.
int CompareAttributeKeys(uint32_t fileA, const std::u16string& nameA, uint32_t blockA, uint32_t fileB,
                         const std::u16string& nameB, uint32_t blockB);

// One leaf record of the extents-overflow file.
struct ExtentsRecord {
  uint8_t ForkType = 0;  // 0 data, 0xFF resource
  uint32_t FileID = 0;
  uint32_t StartBlock = 0;  // the fork's logical block where these extents begin
  THFSFileExtent Extents[kExtentsPerRecord];
};
// The records of an extents-overflow leaf node (only the first `recordCount`, the node's live ones).
std::vector<ExtentsRecord> ParseExtentsLeaf(const uint8_t* data, size_t size, int recordCount, bool bigKeys);

}  // namespace hfs
