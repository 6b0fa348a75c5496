#pragma once
// On-disk structures of ReFS as plain functions over byte buffers: the volume header, the page header of
// both forms (48 bytes up to version 1, 80 bytes from version 2), the index root and index header that
// head every table node, its key index and rows (the live ones and the stale ones still lying in the
// node's free space), the superblock's checkpoint pair, the checkpoint's table references, the container
// translation of block numbers and the small sorted sets the reader keeps. Every read is bounds-checked: a
// field outside the buffer reads as 0, and counts and sizes taken from a page stop at the page's end.
// Nothing here reads a disk; the reader (refs.h) feeds these with pages.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "engine/core/drive_model.h"

namespace refs {

// ---- Sizes and identifiers -------------------------------------------------------------------------------

inline constexpr int kPointerCount = 13;           // table references a checkpoint hands on
inline constexpr int64_t kMinPageSize = 16384;     // a page is one cluster, but never less than this
inline constexpr int64_t kMaxClusterBytes = 65536; // ReFS clusters are 4 or 64 KiB; anything above is refused
inline constexpr int kPageHeaderV1 = 48;
inline constexpr int kPageHeaderV3 = 80;
inline constexpr int kIndexHeaderSize = 24;        // the index header must end this far before the buffer's end

// Table references by index (version-1 / version-3 meaning in the comments).
inline constexpr int kObjectIDPointer = 0;
inline constexpr int kLargeAllocatorPointerV1 = 1;   // the free size of a version-1 volume
inline constexpr int kObjectIDCopyPointer = 5;       // version-3 form
inline constexpr int kContainerPointer = 7;          // version-3 form, physical
inline constexpr int kContainerCopyPointer = 8;      // version-3 form, physical
inline constexpr int kSmallAllocatorPointer = 12;    // version-3 form, physical

inline constexpr int64_t kVolumeInfoID = 0x500;
inline constexpr int64_t kVolumeInfoCopyID = 0x501;
inline constexpr int64_t kUpcaseID = 0x520;
inline constexpr int64_t kRootDirectoryID = 0x600;
inline constexpr uint32_t kLabelRowKey = 0x510;
inline constexpr uint32_t kVersionRowKey = 0x520;

inline constexpr std::string_view kTablePage = "MSB+";
inline constexpr std::string_view kSuperblockPage = "SUPB";
inline constexpr std::string_view kCheckpointPage = "CHKP";

// ---- Volume header ---------------------------------------------------------------------------------------

// The fields of a volume header (offsets from its first byte).
struct VolumeHeader {
  int64_t SectorsCount = 0;       // 24
  int32_t BytesPerSector = 0;     // 32
  int32_t SectorsPerCluster = 0;  // 36, read in the version-3 form only (0 otherwise)
  uint8_t MajorVersion = 0;       // 40
  uint8_t MinorVersion = 0;       // 41
};

// "ReFS" and four zero bytes at 3, five zero bytes at 11.
bool HasSignature(const uint8_t* data, size_t size, int64_t start);
// Whether a volume header starts at `start`: the signature, a sector count above 0 and a sector size above 0
// that is a multiple of 512. Sectors per cluster and version are not tested.
bool IsVolumeHeader(const uint8_t* data, size_t size, int64_t start);
// Decodes the fields of a header that has the signature; false (and `out` untouched) without it.
bool DecodeVolumeHeader(const uint8_t* data, size_t size, int64_t start, VolumeHeader& out);
// Sectors per cluster of a decoded header: fixed by the 16 KiB page up to version 1, else the stored value.
// 0 when the sector size does not allow it.
int32_t SectorsPerCluster(const VolumeHeader& header);
// Whether a decoded header describes a volume the reader can walk: sector count and size as IsVolumeHeader
// asks, sectors per cluster 1 or even, and a cluster of at most 64 KiB.
bool IsUsableGeometry(const VolumeHeader& header);

// ---- Pages -----------------------------------------------------------------------------------------------

// 80 from version 2 on, else 48.
int PageHeaderSize(uint8_t majorVersion);
// A page's size in bytes for a cluster of `clusterBytes`: 16 KiB up to version 1; else the cluster, at least
// 16 KiB. 0 for a cluster outside 1 .. 64 KiB.
int64_t PageSize(uint8_t majorVersion, int64_t clusterBytes);

// A page's identity: its own block number and the identifier of the table it belongs to.
struct PageIdentity {
  bool Valid = false;
  int64_t Block = 0;
  int64_t Table = 0;
};
// The page test at `offset`. Version-3 form: the signature at +0 and zero at +8. Version-1 form: a block
// number above 0 at +0, and with `strict` (a recovery scan) also 0 at +16, 1 at +32 and 0 at +40.
PageIdentity CheckPage(uint8_t majorVersion, const uint8_t* data, size_t size, int64_t offset,
                       std::string_view signature, bool strict);

struct IndexRoot {
  uint32_t Size = 0;         // +0; the index header follows at root start + Size
  uint16_t FixedOffset = 0;  // +4; the fixed record the root heads (below 9 bytes: absent)
};
IndexRoot ReadIndexRoot(const uint8_t* data, size_t size, int64_t offset);

// Offsets inside are counted from the index header's own start.
struct IndexHeader {
  bool Valid = false;          // it ends at least 25 bytes before the buffer's end
  uint32_t DataStart = 0;      // +0
  uint8_t Level = 0;           // +12; 0 = leaf
  uint32_t KeyIndexStart = 0;  // +16
  uint32_t KeyCount = 0;       // +20
};
IndexHeader ReadIndexHeader(const uint8_t* data, size_t size, int64_t offset);

struct RowHeader {
  int32_t Size = 0;  // +0, the whole row
  uint16_t KeyOffset = 0;
  uint16_t KeyLength = 0;
  uint16_t ValueOffset = 0;
  uint16_t ValueLength = 0;
};
RowHeader ReadRowHeader(const uint8_t* data, size_t size, int64_t offset);

inline constexpr int kMinRowSize = 12;

// A byte range of a page taken by a row.
struct TAnalysedRecord {
  int32_t Start = 0;
  int32_t Size = 0;
};
// One row, copied whole (header, key and value); `Deleted`: found in free space, not listed by the key index.
struct TAnalysedValue {
  bool Deleted = false;
  std::vector<uint8_t> Data;
};

// The rows of one node whose index header lies at `headerOffset`: the rows the key index lists, in its
// order, then the rows still lying in the gaps of the data area that no listed row covers, flagged deleted,
// in gap order. `fixedRowSize` -1: rows carry a row header; otherwise every row has that size.
void ReadRows(const uint8_t* data, size_t size, int64_t headerOffset, const IndexHeader& header,
              std::vector<TAnalysedValue>& rows, int fixedRowSize);

// The used ranges of ReadRows: kept sorted by start; overlapping or touching ranges become one.
void AddUsedRange(std::vector<TAnalysedRecord>& ranges, TAnalysedRecord range);

// Fields of a copied row (the row header's offsets are from the row's start).
uint64_t RowKeyType(const TAnalysedValue& row);                 // 4 bytes at the key
uint64_t RowValueInt(const TAnalysedValue& row, int64_t at, int64_t length);  // at the value + `at`
uint64_t RowKeyInt(const TAnalysedValue& row, int64_t at, int64_t length);    // at the key + `at`
std::span<const uint8_t> RowValue(const TAnalysedValue& row);   // the value bytes that lie inside the row

// ---- Superblock and checkpoint --------------------------------------------------------------------------

// The checkpoint pair of a superblock page that passed its page test: 4 bytes at header size + 32 give the
// offset of two block numbers. False for an offset below 0 or above page size - 17.
bool ReadCheckpointPair(uint8_t majorVersion, const uint8_t* data, size_t pageSize, int64_t& primary,
                        int64_t& secondary);
// Stores a checkpoint page's table references into `pointers` (at most kPointerCount; an offset above page
// size - 9 is skipped and leaves its entry as it was). True when at least one stored value is 1 or more.
bool ReadCheckpointPointers(uint8_t majorVersion, const uint8_t* data, size_t pageSize, TReFSCheckpoint& pointers);

int64_t GetPointer(const TReFSCheckpoint& checkpoint, int index);
void SetPointer(TReFSCheckpoint& checkpoint, int index, int64_t block);

// ---- Tables ----------------------------------------------------------------------------------------------

// The container translation: block div band size gives the band, band div 2 the container looked up;
// found, its offset plus the block's place in the band. Unchanged without a table or a matching container.
int64_t TranslateBlock(const TReFSContainerTable& table, int64_t block);
// Inserts (`BandID`, `Offset`) in BandID order unless that BandID is known; false when it was.
bool AddContainer(std::vector<TReFSContainerValue>& values, TReFSContainerValue value);

// A sorted set of block or sector numbers: true when `value` is present; absent and `add`: inserted.
bool FindOrAddBlock(int64_t value, std::vector<int64_t>& set, bool add);

// Adds an object-ID entry after the entries of its ID, unless one of them has the same block.
void AddObjectID(std::vector<TReFSObjectIDValue>& table, const TReFSObjectIDValue& value);
// The block of the first entry of `id`; false when the ID is absent.
bool FindObjectBlock(const std::vector<TReFSObjectIDValue>& table, int64_t id, int64_t& block);

}  // namespace refs
