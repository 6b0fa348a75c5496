#pragma once
// On-disk structures of FAT12/16/32 as plain functions over byte buffers: the boot sector (BPB), the
// entries of the file allocation table and the 32-byte directory entries with their long-name parts.
// Every read is bounds-checked: a field that lies outside the buffer reads as 0, and a structure that
// does not fit is refused. Nothing here reads a disk; the reader (fat.h) feeds these with sectors.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fat {

// The FAT variant of a boot sector. Kept apart from the engine's file-system enumeration so that this
// layer stands alone (the fuzz target links nothing else).
enum class FatKind : uint8_t { None, Fat12, Fat16, Fat32 };

// Days since 1899-12-30 with the time of day as fraction, local time; 0 = no time (the engine's TDateTime).
using DateTime = double;

// A little-endian unsigned integer of 1 to 8 bytes at `offset`; 0 when any byte lies outside.
uint64_t ReadLE(const uint8_t* data, size_t size, size_t offset, size_t length);

// ---- Boot sector ---------------------------------------------------------------------------------------

// The BPB fields the reader uses, decoded from one boot sector (offsets relative to its first byte).
struct BootSector {
  uint16_t BytesPerSector = 0;   // offset 11
  uint8_t SectorsPerCluster = 0; // 13
  uint16_t ReservedSectors = 0;  // 14: first sector of the first FAT
  uint8_t FATCountByte = 0;      // 16
  uint16_t RootEntries = 0;      // 17: 32-byte entries of the FAT12/16 root folder
  uint16_t TotalSectors16 = 0;   // 19
  uint16_t FATSize16 = 0;        // 22: 0 on FAT32
  uint32_t TotalSectors32 = 0;   // 32
  uint32_t FATSize32 = 0;        // 36
  uint32_t RootCluster = 0;      // 44: FAT32 root folder
  std::array<uint8_t, 11> Label16{};  // 43: FAT12/16 volume label
  std::array<uint8_t, 11> Label32{};  // 71: FAT32 volume label

  // Two FATs when the byte says 2; any other count is taken as one.
  int FATCount() const { return FATCountByte == 2 ? 2 : 1; }
  uint64_t TotalSectors() const { return uint64_t{TotalSectors16} + TotalSectors32; }
};

// Whether the 512 bytes from `start` look like a FAT boot sector: the 0x55 0xAA mark, a sector size that
// is a power of two and a multiple of 512, and a cluster size of 1 or an even number of sectors.
bool IsBootSector(const uint8_t* data, size_t size, size_t start);

// Decodes the fields of a boot sector that passes IsBootSector; false (and `out` untouched) otherwise.
bool DecodeBootSector(const uint8_t* data, size_t size, size_t start, BootSector& out);

// Clusters of a FAT12/16 layout: (total − (reserved + FATs × FAT size + root sectors)) div cluster size,
// negative when the areas do not fit. 0 when the sector or cluster size is 0.
int64_t CountClusters(uint64_t totalSectors, uint32_t reservedSectors, int fatCount, uint32_t fatSize,
                      uint32_t rootEntries, uint32_t bytesPerSector, uint32_t sectorsPerCluster);

// The variant of a boot sector: FAT32 whenever the 16-bit FAT size is 0, else FAT16 from 4085 clusters
// up and FAT12 below; None for a cluster size of 0. Does not test IsBootSector itself.
FatKind DetectKind(const uint8_t* data, size_t size, size_t start);

// The volume label stored in the boot sector of that variant: its bytes taken as Latin-1, trimmed;
// empty for "NO NAME" (any case) and for other variants.
std::string BootSectorLabel(const BootSector& boot, FatKind kind);

// ---- File allocation table -------------------------------------------------------------------------------

// The 12-bit entry held in two bytes: an even entry is `first` and the low nibble of `second`, an odd one
// the high nibble of `first` and all of `second`.
uint32_t Fat12Entry(uint8_t first, uint8_t second, bool even);

// The bad-cluster value of a variant; end-of-chain values lie above it. 0 for None.
uint32_t BadClusterValue(FatKind kind);

// Decodes the entries `from` .. `to` − 1 (at most up to the table's length) of one FAT copy into `table`;
// entries 0 and 1 are 0. An entry whose bytes lie beyond `size` is 0. FAT32 entries keep all 32 bits.
void DecodeFatEntries(const uint8_t* fat, size_t size, FatKind kind, std::vector<uint32_t>& table,
                      size_t from = 0, size_t to = SIZE_MAX);

// ---- Directory entries ----------------------------------------------------------------------------------

inline constexpr size_t kDirEntrySize = 32;
inline constexpr uint8_t kAttrReadOnly = 0x01, kAttrHidden = 0x02, kAttrSystem = 0x04, kAttrVolume = 0x08,
                         kAttrFolder = 0x10, kAttrArchive = 0x20, kAttrLongName = 0x0F;
// Byte 12 of a short entry: Windows NT (and Linux, mtools) store a name that is all lower case in its base
// name, its extension or both as upper-case 8.3 bytes without a long name, and mark the parts to show in
// lower case with these bits.
inline constexpr uint8_t kLowerCaseBase = 0x08, kLowerCaseExtension = 0x10;

// Eleven name bytes whose first two are each "." or a space and whose other nine are spaces: the "." and
// ".." entries, and an all-blank name.
bool IsDotName(const uint8_t* name11);

// Whether `data` at `offset` starts with a "." entry followed by a ".." entry: the first sector of a folder.
bool IsFolderStart(const uint8_t* data, size_t size, size_t offset);

// What one 32-byte entry holds.
enum class EntryKind : uint8_t {
  Invalid,   // an all-zero entry (end of the folder) or a dot name: not a file
  LongPart,  // a part of a long name (attribute 0x0F)
  Skipped,   // a volume label met in a folder, or a folder entry met while looking for the label
  Short,     // a short entry with its decoded fields
};

struct DirEntry {
  EntryKind Kind = EntryKind::Invalid;
  bool AllZero = false;          // all 32 bytes are 0: the folder ends here
  // Long-name part: its UTF-16 characters in disk order without 0x0000 and 0xFFFF, and its checksum byte.
  std::u16string LongPart;
  uint8_t Checksum = 0;
  // Short entry.
  std::string Name;              // the 8.3 name ("README.TXT", "readme.txt"), or the 11-byte label in label mode
  bool Deleted = false;          // first name byte 0xE5 or 0x00
  uint8_t Attributes = 0;
  uint32_t FirstCluster = 0;     // word 26 + word 20 × 65,536
  uint32_t Size = 0;
  DateTime Created = 0, Modified = 0, Accessed = 0;
};

// Decodes the entry at `offset` (which must leave 32 bytes in the buffer; otherwise Invalid). In label
// mode only entries with the volume bit are decoded (the name is then all 11 bytes); in normal mode only
// entries without it, and the base name and the extension are shown in lower case (ANSI code page) where
// the case bits of byte 12 ask for it, in the case stored otherwise. Returns true for LongPart, Skipped
// and a Short entry with a non-empty name.
bool ParseDirEntry(const uint8_t* data, size_t size, size_t offset, bool labelMode, DirEntry& out);

// The text of `count` 8.3 name bytes: a first byte 0xE5 or 0x00 shows as "?", the others are read in the
// OEM code page (CP437); trimmed. Bytes that hold UTF-8 (seen by the box-drawing characters they turn into)
// are decoded as UTF-8 instead.
std::string ShortNameToStr(const uint8_t* data, size_t size, size_t offset, size_t count);

// Joins the parts of one long name, met in disk order (last part first), into UTF-8. Only the parts whose
// checksum equals that of the last part met are used; the text is trimmed. Unpaired surrogates become
// U+FFFD.
struct LongNamePart {
  std::u16string Text;
  uint8_t Checksum = 0;
};
std::string AssembleLongName(const std::vector<LongNamePart>& parts);

// The checksum a long-name part carries for the 11 short-name bytes it belongs to.
uint8_t ShortNameChecksum(const uint8_t* name11);

// A DOS date and time (local) as DateTime: 0 for a date of 0 or any field out of range. `hundredths`
// (creation time only, 0..199) adds one second from 100 up; the rest is dropped.
DateTime DosTimeToDateTime(uint16_t date, uint16_t time, uint8_t hundredths);

// UTF-8 helpers shared with the reader.
std::string CodePointToUtf8(uint32_t cp);
std::string Utf16ToUtf8(const std::u16string& text);
// The CP437 character of one byte, as UTF-8.
std::string Cp437ToUtf8(uint8_t ch);
// Trims spaces and control characters (below 0x20) at both ends.
std::string TrimText(const std::string& text);

}  // namespace fat
