#pragma once
// Readers of the partition-table layouts (MBR with its chain of extended boot records, GPT, Apple partition
// map, IPStor segment list) over a sector-reading callback. They know nothing of drives or devices, so the
// same code serves disks, images, RAID and volume-manager drives, tests on buffers and the fuzzers.
// Nothing here writes, throws or allocates more than the table itself can justify.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ptable {

enum class Style : uint8_t { MBR = 0, GPT = 1, APM = 2, IPStor = 3, Raw = 4 };

// Partition kinds as bits, member n = bit n, in the order of the drive model's partition-type set.
enum TypeBit : uint16_t {
  kBoot = 1u << 0,
  kPrimary = 1u << 1,
  kLogical = 1u << 2,
  kEFI = 1u << 3,
  kReserved = 1u << 4,
  kRecovery = 1u << 5,
  kLdmMetadata = 1u << 6,
  kLdmData = 1u << 7,
  kAppleRaid = 1u << 8,
};

// One 16-byte MBR/EBR entry as stored.
struct MBREntry {
  uint8_t BootIndicator = 0;
  uint8_t StartingHead = 0;
  uint16_t StartingCylAndSect = 0;
  uint8_t SystemIndicator = 0;
  uint8_t EndingHead = 0;
  uint16_t EndingCylAndSect = 0;
  uint32_t StartingSector = 0;
  uint32_t NumberOfSects = 0;
};

// One 128-byte GPT entry as stored (integers decoded, GUIDs and name kept as bytes).
struct GPTEntry {
  uint8_t PartitionType[16] = {};
  uint8_t PartitionId[16] = {};
  uint64_t StartingLBA = 0;
  uint64_t EndingLBA = 0;
  uint64_t Attributes = 0;
  uint8_t Name[72] = {};  // UTF-16LE, zero-padded
};

struct Volume {
  uint64_t StartingSector = 0;
  uint64_t SectorCount = 0;
  uint16_t PartitionType = 0;  // TypeBit set
  std::string Caption;         // IPStor device name only
  uint32_t MBRRelativeSector = 0;
  MBREntry MBR;
  GPTEntry GPT;
};

// Where the sectors come from. Sector numbers are relative to the start of the disk being read.
struct Source {
  // Reads `count` sectors at `sector` into `buffer` (room for count × bytesPerSector bytes); returns the
  // number of bytes read, 0 on failure. Short reads leave the rest of the buffer as it was (zero).
  std::function<uint32_t(uint64_t sector, uint64_t count, uint8_t* buffer)> read;
  uint32_t bytesPerSector = 512;
  int64_t sectorsCount = 0;  // 0 or less: unknown
  // Whether a sector is a file-system boot sector (decides whether a volume beyond the disk's end came
  // from a genuine table sector). Absent: never.
  std::function<bool(const std::vector<uint8_t>& sector)> isFileSystemSector;
  // Milliseconds of a monotonic clock for the time box of the GPT scan. Absent: the steady clock.
  std::function<int64_t()> nowMs;
  // Lets pending window messages run during the scan. Absent: nothing.
  std::function<void()> pump;
};

struct StyleInfo {
  Style style = Style::Raw;
  uint64_t gptHeaderSector = 0;
  uint32_t apmEntryCount = 0;
  uint32_t apmBlockSize = 0;
};

// Limits that keep damaged or hostile tables bounded.
inline constexpr uint32_t kMaxExtendedTables = 1024;  // EBRs followed per disk
inline constexpr uint64_t kLastScannedGPTSector = 1024;
inline constexpr int64_t kGPTScanMilliseconds = 2000;
inline constexpr uint32_t kMaxAPMEntries = 64;

StyleInfo DetectPartitionStyle(const Source& src);

// The volumes of the table, by detected style; GPT and RAW both go through the GPT scan.
std::vector<Volume> GetVolumes(const Source& src);

// The steps, exposed for tests.
void ReadMBRVolumes(const Source& src, std::vector<Volume>& out);
bool ReadGPTVolumes(const Source& src, uint64_t headerSector, std::vector<Volume>& out);
std::vector<Volume> ScanGPT(const Source& src, uint64_t firstHeaderSector);
void ReadAPMVolumes(const Source& src, uint32_t blockSize, uint32_t entryCount, std::vector<Volume>& out);
void ReadIPStorVolumes(const Source& src, std::vector<Volume>& out);

// "{C12A7328-F81F-11D2-BA4B-00A0C93EC93B}" from the 16 bytes of an on-disk GUID.
std::string GuidToRegistryText(const uint8_t* guid);
uint16_t PartitionTypeOfGUID(const uint8_t* guid);
uint16_t PartitionTypeOfAPM(std::string_view typeText);

// Attribute value of a one-line XML-like element: name="value". Empty when absent.
std::string GetXmlAttribute(std::string_view line, std::string_view name);
std::optional<int64_t> GetXmlInt64Attribute(std::string_view line, std::string_view name);

}  // namespace ptable
