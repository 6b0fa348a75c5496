#pragma once
// On-disk structures of exFAT as plain functions over byte buffers: the boot sector and the checksum of
// its boot region, FAT entry values, the 32-byte directory entries and the assembly of entry sets (file
// entry, stream extension, name entries) into found files. Every read is bounds-checked: a field outside
// the buffer reads as 0 and an entry that does not fit is refused. Nothing here reads a disk; the reader
// (exfat.h) feeds these with sectors.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace exfat {

// Days since 1899-12-30 with the time of day as fraction, local time; 0 = no time (the engine's TDateTime).
using DateTime = double;

// A little-endian unsigned integer of 1 to 8 bytes at `offset`; 0 when any byte lies outside.
uint64_t ReadLE(const uint8_t* data, size_t size, size_t offset, size_t length);

// ---- Boot region ---------------------------------------------------------------------------------------

inline constexpr int kBootRegionSectors = 12;   // boot sector, 8 extended, OEM, reserved, checksum sector
inline constexpr int kBackupBootOffset = 12;    // the backup region follows the main one
inline constexpr uint32_t kMaxBytesPerSectorShift = 12;
inline constexpr uint32_t kMaxClusterShift = 25;  // bytes-per-sector shift + sectors-per-cluster shift

// The fields of an exFAT boot sector (offsets from its first byte).
struct BootSector {
  uint64_t VolumeLength = 0;        // 72: sectors
  uint32_t FATOffset = 0;           // 80
  uint32_t FATLength = 0;           // 84
  uint32_t ClusterHeapOffset = 0;   // 88: first sector of cluster 2
  uint32_t ClusterCount = 0;        // 92
  uint32_t RootCluster = 0;         // 96
  uint8_t BytesPerSectorShift = 0;  // 108
  uint8_t SectorsPerClusterShift = 0;  // 109
  uint8_t NumberOfFats = 0;         // 110
  uint8_t PercentInUse = 0;         // 112; above 100: unknown

  uint32_t BytesPerSector() const { return 1u << BytesPerSectorShift; }
  uint32_t SectorsPerCluster() const { return 1u << SectorsPerClusterShift; }
  int FATCount() const { return NumberOfFats == 2 ? 2 : 1; }
};

// Whether the 512 bytes from `start` are an exFAT boot sector: jump bytes EB 76 90, bytes 11 to 63 all 0,
// the 0x55 0xAA mark, a non-zero volume length, a FAT offset and length not both 0, and a bytes-per-sector
// shift above 8. The OEM name is not looked at.
bool IsBootSector(const uint8_t* data, size_t size, size_t start);

// Decodes a boot sector that passes IsBootSector and whose shifts give a sector of at most 4096 bytes and
// a cluster of at most 32 MiB; false (and `out` untouched) otherwise.
bool DecodeBootSector(const uint8_t* data, size_t size, size_t start, BootSector& out);

// The checksum of a boot region: the first 11 sectors of `bytesPerSector` bytes from `start`, leaving out
// the volume-flags and percent-in-use bytes (106, 107, 112) of the boot sector.
uint32_t BootRegionChecksum(const uint8_t* data, size_t size, size_t start, uint32_t bytesPerSector);

// Whether the twelfth sector of the region from `start` repeats the region's checksum throughout.
bool IsBootRegionValid(const uint8_t* data, size_t size, size_t start, uint32_t bytesPerSector);

// ---- FAT entries -----------------------------------------------------------------------------------------

inline constexpr uint32_t kBadCluster = 0xFFFFFFF7;  // above it: end of chain; 0: free

// ---- Directory entries -----------------------------------------------------------------------------------

inline constexpr size_t kEntrySize = 32;
inline constexpr uint8_t kTypeFile = 0x85, kTypeFileDeleted = 0x05;
inline constexpr uint8_t kTypeStream = 0xC0, kTypeStreamDeleted = 0x40;
inline constexpr uint8_t kTypeName = 0xC1, kTypeNameDeleted = 0x41;
inline constexpr uint8_t kTypeLabel = 0x83, kTypeLabelDeleted = 0x03;
inline constexpr uint8_t kTypeBitmap = 0x81, kTypeUpcase = 0x82;
inline constexpr uint8_t kTypeVolumeGuid = 0xA0;
inline constexpr uint16_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrFolder = 0x10,
                          kAttrArchive = 0x20;
inline constexpr int kNameCharsPerEntry = 15;

// A timestamp with its 10 ms increment and UTC offset byte as a local DateTime; 0 for an impossible date.
// With bit 7 of the offset set, bits 0..6 are a signed count of 15-minute steps east of UTC: the stored
// time minus that offset is UTC, turned into the local time of this machine. Without it the stored time is
// taken as local.
DateTime DecodeTimestamp(uint32_t timestamp, uint8_t tenMs, uint8_t utcOffset);

// UTF-16 code units (little-endian pairs) to UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);
// Trims spaces and control characters (below 0x20) at both ends.
std::string TrimText(const std::string& text);

// One file's entry set as it is being assembled.
struct EntrySet {
  bool Deleted = false;        // a deleted file entry, or the folder holding it was found deleted
  uint16_t Attributes = 0;
  DateTime Created = 0, Modified = 0, Accessed = 0;
  bool HasStream = false;      // the stream extension has been applied
  bool NoFatChain = false;     // the data lies in consecutive clusters
  uint32_t FirstCluster = 0;
  uint64_t DataLength = 0;
  std::u16string Name;

  bool IsFolder() const { return (Attributes & kAttrFolder) != 0; }
};

// The state of one folder walk: the sets being assembled (stream and name entries go to the last one) and
// the count of name characters still expected.
struct SetAssembler {
  std::vector<EntrySet> Pending;
  int RemainingName = 0;
  void Clear() {
    Pending.clear();
    RemainingName = 0;
  }
};

// Applies the 32-byte entry at `offset` to the walk. True for a file, stream extension, file name, volume
// label, allocation bitmap or up-case table entry (live or deleted form), false for an all-zero entry
// (`empty` set: the folder ends there), for any other type and for an entry that does not fit.
//  - A file entry with at least one secondary entry starts a new set (deleted when `deleted` is set or its
//    type is 0x05); one with none is passed over.
//  - A stream extension sets the name length still expected and, when the name length is not 0, the last
//    set's data fields. A set takes one stream extension only: a second one (after a damaged file entry that
//    was passed over) is not allowed to rewrite the data of the file before it.
//  - A name entry adds up to 15 characters to the last set while name characters are still expected.
bool ParseDirEntry(const uint8_t* data, size_t size, size_t offset, bool deleted, SetAssembler& sets, bool& empty);

// Whether the entries from `offset` start a folder: in root mode the leading volume entries (label, volume
// GUID, allocation bitmaps, up-case table, in any order) include a bitmap and an up-case table; otherwise
// a file entry, a stream extension and a name entry (each live or deleted).
bool IsDirClusterStart(const uint8_t* data, size_t size, size_t offset, bool rootMode);

// The allocation-bitmap and up-case entries among a root folder's leading volume entries (the first bitmap
// entry of the two a TexFAT volume may have). `ReservedZero`: their reserved bytes 8 to 19 are all zero, as
// every formatter leaves them.
struct RootVolumeEntries {
  bool Bitmap = false, Upcase = false, ReservedZero = true;
  uint32_t BitmapCluster = 0, UpcaseCluster = 0;
  uint64_t BitmapLength = 0, UpcaseLength = 0;
};
// False when the entries at `offset` do not open a root folder (IsDirClusterStart in root mode).
bool ReadRootVolumeEntries(const uint8_t* data, size_t size, size_t offset, RootVolumeEntries& out);

// The volume label among a root folder's leading volume entries: its characters (at most 11) when there is
// a live label, trimmed; empty otherwise.
std::string VolumeLabel(const uint8_t* data, size_t size, size_t offset);

}  // namespace exfat
