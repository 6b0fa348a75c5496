#pragma once
// On-disk structures of NTFS as plain functions over byte buffers: the boot sector, the update-sequence
// fix-up of a file record, the attribute walk, attribute headers and values, data runs and attribute-list
// entries. Every read is bounds-checked against the buffer and, where a structure belongs to a record or
// an attribute, against that record or attribute: a field outside reads as 0 and a structure that does
// not fit is refused. Nothing here reads a disk; the reader (ntfs.h) feeds these with sectors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ntfs {

// A little-endian unsigned integer of 1 to 8 bytes at `offset`; 0 when any byte lies outside.
uint64_t ReadLE(const uint8_t* data, size_t size, size_t offset, size_t length);

// ---- Boot sector -----------------------------------------------------------------------------------------

// Whether the sector at `start` looks like an NTFS boot sector: the 0x55 0xAA mark, a sector size that is
// a non-zero multiple of 512, a sectors-per-cluster byte that is 1 or even, and bytes 14..20 all zero.
bool IsBootSector(const uint8_t* data, size_t size, size_t start);

struct BootSector {
  uint32_t BytesPerSector = 0;     // +11
  uint8_t SectorsPerClusterByte = 0;  // +13
  uint64_t TotalSectors = 0;       // +40
  uint64_t MFTCluster = 0;         // +48
  uint8_t ClustersPerRecordByte = 0;  // +64
};
// Decodes a sector that passes IsBootSector; false (and `out` untouched) otherwise.
bool DecodeBootSector(const uint8_t* data, size_t size, size_t start, BootSector& out);

// Sectors per cluster from byte 13: up to 128 the value itself, above that 2^(256 - value). 0 for 0 and
// for exponents too large to be a cluster (above 2^24 sectors).
int64_t SectorsPerClusterFromByte(uint8_t value);

// Bytes per file record from byte 64: below 128 that many clusters, otherwise 2^(256 - value) bytes. A
// result that is not a multiple of the sector size becomes 1024. 0 (refused) when the result is 0,
// smaller than one sector or larger than 64 KiB, so that no caller ever divides by it.
int64_t RecordSizeFromByte(uint8_t value, int64_t sectorsPerCluster, int64_t bytesPerSector);

// ---- File records -------------------------------------------------------------------------------------------

// Whether the four bytes at `start` are "FILE" or "BAAD".
bool IsFileRecordSignature(const uint8_t* data, size_t size, size_t start);
// Whether the four bytes at `start` are "INDX".
bool IsIndexRecordSignature(const uint8_t* data, size_t size, size_t start);

// Applies the update-sequence fix-up to the record at `start` (`recordSize` bytes; the stride is 512 bytes
// whatever the sector size). A pair that does not match the update sequence number is left as read, since
// a torn record still holds recoverable attributes. Nothing happens when the update-sequence array does not
// lie inside the record. Returns true when every protected pair matched.
bool ApplyRecordFixups(uint8_t* data, size_t size, size_t start, size_t recordSize);

struct RecordHeader {
  uint16_t FirstAttribute = 0;  // +20
  uint16_t Flags = 0;           // +22: bit 0 in use, bit 1 folder
  uint64_t BaseRecord = 0;      // +32, low 48 bits: the base record's number (0 in a base record)
  bool InUse() const { return Flags & 1; }
  bool IsFolder() const { return Flags & 2; }
};
bool DecodeRecordHeader(const uint8_t* data, size_t size, size_t start, RecordHeader& out);

// ---- Attributes ---------------------------------------------------------------------------------------------

constexpr uint32_t kStandardInformation = 0x10;
constexpr uint32_t kAttributeList = 0x20;
constexpr uint32_t kFileName = 0x30;
constexpr uint32_t kVolumeName = 0x60;
constexpr uint32_t kData = 0x80;
constexpr uint32_t kIndexRoot = 0x90;
constexpr uint32_t kIndexAllocation = 0xA0;
constexpr uint32_t kBitmap = 0xB0;
constexpr uint32_t kEndMarker = 0xFFFFFFFF;

// The most attributes walked in one record and the most records (base and extensions) of one file.
constexpr int kMaxAttributes = 257;
constexpr int kMaxRecords = 257;

// One attribute header, checked to lie whole inside its record.
struct Attribute {
  size_t Pos = 0;         // offset of the header in the buffer
  uint32_t Type = 0;      // +0
  uint32_t Length = 0;    // +4
  bool NonResident = false;  // +8
  uint8_t NameLength = 0;    // +9, UTF-16 characters
  uint16_t NameOffset = 0;   // +10
  uint16_t Flags = 0;        // +12: bit 0 compressed, bit 14 encrypted, bit 15 sparse
  // Resident.
  uint32_t ValueLength = 0;  // +16
  uint16_t ValueOffset = 0;  // +20
  // Non-resident.
  int64_t FirstVCN = 0;         // +16
  int64_t LastVCN = 0;          // +24
  uint16_t RunsOffset = 0;      // +32
  uint16_t CompressionUnit = 0; // +34: a power of two of clusters
  int64_t AllocatedSize = 0;    // +40
  int64_t DataSize = 0;         // +48
  int64_t InitializedSize = 0;  // +56

  bool Compressed() const { return Flags & 1; }
  bool Encrypted() const { return Flags & 0x4000; }
  // The resident value, or nothing when it does not lie inside the attribute.
  bool ValueBounds(size_t& offset, size_t& length) const;
};

// Decodes the attribute at `pos`, which must lie whole between `pos` and `recordEnd` (and the buffer).
bool DecodeAttribute(const uint8_t* data, size_t size, size_t pos, size_t recordEnd, Attribute& out);

// Walks the attributes of the record at `start` (`recordSize` bytes) in order: stops at the end marker,
// at an attribute that does not fit the record or is shorter than a header, and after kMaxAttributes.
// `visit` returns false to stop.
template <class F>
void WalkAttributes(const uint8_t* data, size_t size, size_t start, size_t recordSize, F&& visit);

// The attribute's name decoded from UTF-16 (empty when it has none or it lies outside the attribute).
std::string AttributeName(const uint8_t* data, size_t size, const Attribute& a);
// Whether an attribute holds a file's main data stream: no name, a blank name, or exactly "$DATA".
bool IsMainDataName(const std::string& name);
// IsMainDataName of the attribute's own name, read in place (no text is built).
bool IsMainDataAttribute(const uint8_t* data, size_t size, const Attribute& a);

// A UTF-16LE text of `chars` characters at `offset` as UTF-8 (unpaired surrogates become U+FFFD); the text
// ends at a 0 character. Empty when it does not lie in the buffer.
std::string Utf16ToUtf8(const uint8_t* data, size_t size, size_t offset, size_t chars);
// The same text appended to `out` (nothing when it does not lie in the buffer).
void AppendUtf16AsUtf8(const uint8_t* data, size_t size, size_t offset, size_t chars, std::string& out);

// ---- Data runs -----------------------------------------------------------------------------------------------

// One run of a non-resident attribute: `Length` clusters from cluster `Lcn`, or a sparse run (Lcn -1).
struct Run {
  int64_t Lcn = -1;
  int64_t Length = 0;
};

// Decodes the run list of a non-resident attribute into runs covering at most LastVCN - FirstVCN + 1
// clusters. Stops (keeping what was decoded) at a zero header byte, at a length field of 0 or more than
// 8 bytes, an offset field of more than 8 bytes, a length that is not positive, a run that would leave the
// attribute's bytes, and a real run that starts below cluster 0 or ends past `clusterCount` (when above 0).
// A run longer than the clusters left to cover is cut to them. Returns false when it stopped at a damaged
// run (not at the end).
bool DecodeRuns(const uint8_t* data, size_t size, const Attribute& a, int64_t clusterCount, std::vector<Run>& runs);

// Total clusters of a run list.
int64_t RunClusters(const std::vector<Run>& runs);

// Clusters a stream of `size` bytes needs: whole clusters, and whole compression units for a compressed one
// (`unitClusters` above 1).
int64_t ClustersNeeded(int64_t size, int64_t clusterBytes, int64_t unitClusters);

// Cuts a run list to its first `clusters` clusters. A run is bounded only by its attribute's own VCNs, which
// a damaged or crafted attribute sets as it likes (a sparse run of 2^62 clusters): nothing past what the
// stream's size needs is read or reported.
void CapRuns(std::vector<Run>& runs, int64_t clusters);

// ---- Attribute values ---------------------------------------------------------------------------------------

// A $FILE_NAME value.
struct FileNameValue {
  uint64_t Parent = 0;      // low 48 bits of the parent reference at +0
  uint64_t Created = 0;     // +8 (FILETIME)
  int64_t AllocatedSize = 0;  // +40
  int64_t DataSize = 0;       // +48
  uint8_t Namespace = 0;      // +65: 0 POSIX, 1 Win32, 2 DOS, 3 Win32 and DOS
  std::string Name;           // +66, (+64) characters
  size_t NameOffset = 0;      // where the UTF-16 name lies in the buffer
  size_t NameChars = 0;
};
// With `decodeName` false, Name stays empty and only NameOffset and NameChars locate it.
bool DecodeFileName(const uint8_t* data, size_t size, size_t value, size_t valueLength, FileNameValue& out,
                    bool decodeName = true);

// Priority of a $FILE_NAME namespace when a file has several names under one parent (higher wins):
// Win32 4, Win32 and DOS 3, POSIX 2, DOS 1, other 0.
int NamespacePriority(uint8_t ns);

// $STANDARD_INFORMATION: the times and the flags.
struct StandardInformation {
  uint64_t Created = 0;   // +0
  uint64_t Modified = 0;  // +8
  uint64_t MFTChanged = 0;  // +16
  uint64_t Accessed = 0;  // +24
  uint32_t Flags = 0;     // +32
};
bool DecodeStandardInformation(const uint8_t* data, size_t size, size_t value, size_t valueLength,
                               StandardInformation& out);

// A FILETIME (100-ns ticks since 1601, UTC) as days since 1899-12-30 in UTC; 0 stays 0.
double FileTimeToDateTimeUTC(uint64_t fileTime);

// One entry of an $ATTRIBUTE_LIST.
struct AttributeListEntry {
  uint32_t Type = 0;       // +0
  uint16_t Length = 0;     // +4
  int64_t FirstVCN = 0;    // +8
  uint64_t Record = 0;     // +16, low 48 bits
};
// Decodes the entries in `data[offset, offset + length)` in order, at most `maxEntries` of them; stops at
// an entry shorter than its header or one that leaves the range.
std::vector<AttributeListEntry> DecodeAttributeList(const uint8_t* data, size_t size, size_t offset, size_t length,
                                                    int maxEntries = kMaxAttributes);

// ---- Index root ---------------------------------------------------------------------------------------------

// The parent reference named by the first usable $FILE_NAME key of an $INDEX_ROOT value's entries (a
// folder's children name it as their parent): entries in the DOS namespace are passed over, a name holding
// a 0 character ends the search. `maxRecord` bounds an acceptable number (exclusive). -1 when none.
int64_t FolderNumberFromIndexRoot(const uint8_t* data, size_t size, size_t value, size_t valueLength,
                                  int64_t maxRecord);

// ---- Template definition ------------------------------------------------------------------------------------

template <class F>
void WalkAttributes(const uint8_t* data, size_t size, size_t start, size_t recordSize, F&& visit) {
  RecordHeader h;
  if (!DecodeRecordHeader(data, size, start, h)) return;
  const size_t end = start + recordSize;
  size_t pos = start + h.FirstAttribute;
  for (int n = 0; n < kMaxAttributes; ++n) {
    if (pos + 4 > end) return;
    if (ReadLE(data, size, pos, 4) == kEndMarker) return;
    Attribute a;
    if (!DecodeAttribute(data, size, pos, end, a)) return;
    if (!visit(a)) return;
    pos += a.Length;
  }
}

}  // namespace ntfs
