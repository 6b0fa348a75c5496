#pragma once
// VMware disks. A disk is either a text descriptor whose extent lines name the files that hold its sectors in
// turn (flat files that hold the data as it is, or sparse files), or a hosted sparse file ("KDMV") that embeds
// its descriptor. The sparse formats map grains (runs of sectors) through a grain directory of grain tables:
// hosted sparse (32-bit entries, optionally zlib-compressed grains behind markers, as streamOptimized disks
// are), server sparse ("COWD", ESX 2 redo logs) and seSparse (64-bit entries, ESX 6 snapshots). A machine's
// .vmsd file names its snapshots and the disk files each one froze. All integers are little-endian.
//
// Everything here reads the image through a callback, so it runs alike over a host file, the content of a
// drive and a fuzzer's bytes. A header that fails a bound is refused: the file then has no runs.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace vmdk {

// Reads `size` bytes at `offset` of the image into `result` (zeros past its end); false when it cannot.
using ReadFn = std::function<bool(int64_t offset, int64_t size, std::vector<uint8_t>& result)>;

// More runs than this in one file is a damaged or hostile table, not a disk (about 320 MiB of runs).
constexpr size_t kMaxRuns = size_t{1} << 23;
// The largest virtual disk taken for real: 2^40 sectors (512 TiB), beyond every VMware format's limit.
constexpr uint64_t kMaxCapacity = uint64_t{1} << 40;
// The largest grain (qemu's bound too): 128 MiB.
constexpr uint64_t kMaxGrainSectors = uint64_t{1} << 18;
// Hosted sparse grain tables hold 512 entries in every disk VMware or qemu writes; more is taken for damage.
constexpr uint32_t kMaxHostedGtEntries = 4096;
// A descriptor embedded in a hosted sparse file is at most this many sectors (16 MiB).
constexpr uint64_t kMaxDescriptorSectors = 0x8000;
// Server sparse grain tables always hold 4,096 entries.
constexpr uint32_t kServerGtEntries = 4096;
constexpr uint64_t kGdAtEnd = UINT64_MAX;
// Compressed grains: the run's CompressionType says the bytes at CompressedOffset are a grain marker (LBA,
// size, zlib stream) rather than bare compressed data.
constexpr uint8_t kGrainMarkerZlib = 2;

// ---- Descriptor ----

struct Extent {
  std::string Access;
  int64_t Sectors = 0;  // 0 when the size is not an integer
  std::string Kind;     // upper case
  std::string FileName;  // as written, between the double quotes; empty for a ZERO extent
  int64_t Offset = 0;    // start sector of a FLAT extent inside its file
};

struct Descriptor {
  std::string UUID;        // "ddb.uuid.image"
  std::string ParentUUID;  // "ddb.uuid.parent"
  std::string ParentHint;  // "parentFileNameHint", as written
  std::string CreateType;
  uint64_t Size = 0;          // bytes: the sum of the extent sizes
  bool NamesDevice = false;   // an extent line names a device, not a file
  std::vector<Extent> Extents;
};

// The text split into trimmed lines (CR, LF or CR LF ends a line).
std::vector<std::string> SplitLines(const std::string& text);
// Key and value of a `key = "value"` line: the key lower-cased and trimmed, the value trimmed and, when it
// begins with a double quote, what lies between it and the last double quote. False without "=".
bool SplitKeyValue(const std::string& line, std::string& key, std::string& value);
Descriptor ParseDescriptor(const std::vector<std::string>& lines);
// Whether a file name from a descriptor names a device ("\\.\PhysicalDrive0", "/dev/sda", ...).
bool NamesDevice(const std::string& name);

// Where an extent or parent file named `name` by the descriptor at `descriptorPath` lies: the name with "\"
// taken as "/", joined to the descriptor's folder unless rooted, lexically normalised. Empty (refused) when it
// names a device, or does not resolve (symlinks followed) to an existing regular file in the descriptor's
// folder or below it, or below `root` (the folder the user chose; empty: none).
std::string ResolveFile(const std::string& descriptorPath, const std::string& name, const std::string& root);

// Whether file name `x` is a part of disk `y` (extents and redo logs): without regard to case and with the
// length of x's extension cut from both, x is y followed by "-" and "flat", "delta", "sesparse", or one
// character that is not a digit followed by an integer (y-s001, y-f001).
bool IsPartOf(const std::string& x, const std::string& y);
// Removes from `files` (paths) every file that is a part of another one.
void DeleteSubFiles(std::vector<std::string>& files);

// ---- .vmsd snapshot lists ----

struct Snapshot {
  int32_t Number = 0;
  std::string DisplayName;
  std::string Description;
  std::vector<std::string> DiskFileNames;
};
// The text of a .vmsd file: a Unicode byte order mark names its encoding; else a first line ".encoding =
// "UTF-8"" or "UTF-7" selects that one; else the ANSI code page.
std::string DecodeVmsdText(const std::vector<uint8_t>& bytes);
std::vector<Snapshot> ParseSnapshotList(const std::string& text);

// ---- Hosted sparse ("KDMV") ----

constexpr uint32_t kHostedFlagZeroedGrain = 1u << 2;
constexpr uint32_t kHostedFlagCompressed = 1u << 16;
constexpr uint32_t kHostedFlagMarkers = 1u << 17;

struct HostedHeader {
  uint32_t Version = 0;
  uint32_t Flags = 0;
  uint64_t Capacity = 0;
  uint64_t GrainSize = 0;
  uint64_t DescriptorOffset = 0;
  uint64_t DescriptorSize = 0;
  uint32_t GtEntries = 0;
  uint64_t GdOffset = 0;
  uint16_t CompressAlgorithm = 0;
  bool Compressed() const { return (Flags & kHostedFlagCompressed) != 0 && CompressAlgorithm == 1; }
  bool ZeroedGrain() const { return (Flags & kHostedFlagZeroedGrain) != 0; }
};
// The fields of the first 512 bytes; false without "KDMV".
bool DecodeHostedHeader(const uint8_t* data, size_t size, HostedHeader& header);
// The header at the start; when its grain directory is "at the end" (streamOptimized), the footer's copy
// (the sector before the end-of-stream marker) supplies the directory. False without a usable "KDMV".
bool ReadHostedHeader(int64_t fileSize, const ReadFn& read, HostedHeader& header);
// Whether the directory can be walked: capacity, grain size, table size and directory inside their bounds
// and (with `fileSize` known) the directory inside the file.
bool IsUsableHosted(const HostedHeader& header, int64_t fileSize, std::string* why = nullptr);
// The run list of `sectorCount` virtual sectors. A grain table entry of 0 is the parent's (or zeros); 1 with
// the zeroed-grain flag is zeros; with compressed grains every other entry is the sector of a grain marker.
bool BuildHostedRuns(const HostedHeader& header, int64_t sectorCount, int64_t fileSize, const ReadFn& read,
                     std::vector<TVMGrain>& grains, const std::function<void()>& pump = nullptr);
// The embedded descriptor's text, empty when there is none or it is out of bounds.
std::string ReadEmbeddedDescriptor(const HostedHeader& header, int64_t fileSize, const ReadFn& read);

// ---- Server sparse ("COWD") ----

struct ServerHeader {
  uint32_t Version = 0;
  uint32_t Flags = 0;
  uint32_t NumSectors = 0;
  uint32_t GrainSize = 0;
  uint32_t GdOffset = 0;
  uint32_t NumGDEntries = 0;
  std::string ParentFileName;
};
bool DecodeServerHeader(const uint8_t* data, size_t size, ServerHeader& header);
bool IsUsableServer(const ServerHeader& header, int64_t fileSize, std::string* why = nullptr);
bool BuildServerRuns(const ServerHeader& header, int64_t sectorCount, int64_t fileSize, const ReadFn& read,
                     std::vector<TVMGrain>& grains, const std::function<void()>& pump = nullptr);

// ---- seSparse ----

struct SeSparseHeader {
  uint64_t Capacity = 0;
  uint64_t GrainSize = 0;
  uint64_t GtSize = 0;  // sectors per grain table
  uint64_t GdOffset = 0;
  uint64_t GdSize = 0;
  uint64_t GtOffset = 0;
  uint64_t GtTotal = 0;  // sectors of all grain tables
  uint64_t GrainsOffset = 0;
};
bool DecodeSeSparseHeader(const uint8_t* data, size_t size, SeSparseHeader& header);
bool IsUsableSeSparse(const SeSparseHeader& header, int64_t fileSize, std::string* why = nullptr);
// Table entries: top nibble 0 the parent's, 1 (unmapped) and 2 (zeroed) zeros, 3 a stored grain; others are
// damage and read as the parent's.
bool BuildSeSparseRuns(const SeSparseHeader& header, int64_t sectorCount, int64_t fileSize, const ReadFn& read,
                       std::vector<TVMGrain>& grains, const std::function<void()>& pump = nullptr);

// Appends a run of `count` sectors at image sector `offset` (kVMNotInFile, kVMZeros or a sector), merged with
// the last one where the rules allow. False when the list is full.
bool AddRun(std::vector<TVMGrain>& grains, int64_t offset, int64_t count);

// Inflates one compressed grain into `out` (its size is the grain's): with `marker`, the bytes are a grain
// marker (LBA, data size, then the zlib stream), else the zlib stream alone. False unless the stream gives
// exactly that many bytes.
bool InflateGrainMarker(const uint8_t* data, size_t size, std::vector<uint8_t>& out, bool marker = true);

}  // namespace vmdk
