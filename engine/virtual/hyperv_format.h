#pragma once
// The two Hyper-V disk formats. VHD (big-endian): a 512-byte footer at the end of the file (a copy at its start
// in dynamic and differencing disks), a dynamic header naming the block table, and blocks that are a sector
// bitmap followed by the data. VHDX (little-endian): two headers, two region tables, a metadata region with the
// disk's parameters and parent locator, and a block table whose entries come in chunks closed by the entry of a
// sector-bitmap block.
//
// Everything here reads the image through a callback, so it runs alike over a host file, the content of a
// drive and a fuzzer's bytes. A header that fails a bound is refused: the file is not a disk of that format.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/drive_model.h"

namespace hyperv {

// Reads `size` bytes at `offset` of the image into `result` (zeros past its end); false when it cannot.
using ReadFn = std::function<bool(int64_t offset, int64_t size, std::vector<uint8_t>& result)>;

// More runs than this in one file is a damaged or hostile table, not a disk (about 160 MiB of runs).
constexpr size_t kMaxRuns = size_t{1} << 22;

// ---- VHD ----

constexpr uint32_t kVhdFixed = 2;
constexpr uint32_t kVhdDynamic = 3;
constexpr uint32_t kVhdDifferencing = 4;
constexpr uint32_t kVhdMinBlock = 512;
constexpr uint32_t kVhdMaxBlock = 256u << 20;

struct VhdHeader {
  bool HasFooter = false;         // a footer with its cookie was found
  bool HasDynamicHeader = false;  // the dynamic header was read and carries its cookie
  uint32_t Version = 0;
  uint64_t DataOffset = 0;
  uint32_t TimeStamp = 0;  // seconds since 2000-01-01 00:00:00 UTC
  int64_t CurrentSize = 0;
  uint32_t DiskType = 0;
  std::string UUID;
  uint64_t TableOffset = 0;
  uint32_t MaxTableEntries = 0;
  uint32_t BlockSize = 0;
  std::string ParentUUID;
  std::string ParentName;
};

// The footer fields of 512 bytes; false when the "conectix" cookie is not there.
bool DecodeVhdFooter(const uint8_t* data, size_t size, VhdHeader& header);
// The dynamic header fields of its 1,024 bytes; false when the "cxsparse" cookie is not there.
bool DecodeVhdDynamicHeader(const uint8_t* data, size_t size, VhdHeader& header);
// Footer (at the end of the image, else the copy at its start) and dynamic header. `fileSize` is the image's
// size in bytes (-1 or 0: unknown, only the copy at the start is looked at). False when no footer is found.
bool ReadVhdHeader(int64_t fileSize, const ReadFn& read, VhdHeader& header);
// Whether the block table can be walked: a fixed disk always; otherwise a block size that is a power of two
// from 512 bytes to 256 MiB, no more table entries than the disk's size needs, and the table inside the file
// (`fileSize` -1: unknown, not checked). `why` names the first check that failed.
bool IsUsableVhd(const VhdHeader& header, int64_t fileSize, std::string* why = nullptr);
// The run list of a usable header: one run for a fixed disk, the block table and each stored block's bitmap
// otherwise (a bit set: the sector is in this file; clear: the parent's, or zeros). `pump` runs once per
// table piece. False when the walk was refused or its runs would pass kMaxRuns (`grains` is then empty).
bool BuildVhdRuns(const VhdHeader& header, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
                  const std::function<void()>& pump = nullptr);

// ---- VHDX ----

constexpr int64_t kVhdxHeader1 = 65536;
constexpr int64_t kVhdxHeader2 = 131072;
constexpr int64_t kVhdxRegion1 = 196608;
constexpr int64_t kVhdxRegion2 = 262144;
constexpr int64_t kVhdxStructure = 4096;
constexpr uint64_t kVhdxMinBlock = 1u << 20;
constexpr uint64_t kVhdxMaxBlock = 256u << 20;
constexpr uint32_t kVhdxMaxMetadata = 16u << 20;
constexpr int64_t kVhdxBitmapBlock = 1 << 20;

// Payload block states.
constexpr uint8_t kPayloadNotPresent = 0;
constexpr uint8_t kPayloadZero = 2;
constexpr uint8_t kPayloadUnmapped = 3;
constexpr uint8_t kPayloadFullyPresent = 6;
constexpr uint8_t kPayloadPartiallyPresent = 7;

struct VhdxHeader {
  uint64_t Sequence = 0;
  std::string FileWriteGuid;
  std::string DataWriteGuid;
  std::string LogGuid;
  uint16_t LogVersion = 0;
  uint16_t Version = 0;
  uint32_t LogLength = 0;
  uint64_t LogOffset = 0;
  uint64_t BATOffset = 0;
  uint32_t BATLength = 0;
  uint64_t MetadataOffset = 0;
  uint32_t MetadataLength = 0;
  uint64_t BlockSize = 0;
  bool Fixed = false;
  bool HasParent = false;
  uint64_t VirtualDiskSize = 0;
  std::string VirtualDiskID;
  // The parent locator's key-value pairs in stored order, keys lower-cased.
  std::vector<std::pair<std::string, std::string>> Locator;
  std::string ParentLinkage;
};

// One header copy (4,096 bytes): its sequence number, 0 when the "head" signature is not there.
uint64_t DecodeVhdxFileHeader(const uint8_t* data, size_t size, VhdxHeader& header);
// One region table copy (4,096 bytes) into `header`: accepted when it carries "regi" and, afterwards, the
// block table and the metadata region both have an offset and a length.
bool DecodeRegionTable(const uint8_t* data, size_t size, VhdxHeader& header);
// The metadata region's bytes: the file parameters, the virtual disk size and identifier, and the parent
// locator. False when the "metadata" signature is not there.
bool DecodeMetadata(const uint8_t* data, size_t size, VhdxHeader& header);
// The key-value pairs of a parent locator item; texts are UTF-16 little-endian, cut at the item's end.
std::vector<std::pair<std::string, std::string>> DecodeParentLocator(const uint8_t* data, size_t size);
// The headers (the higher sequence number wins, the first copy on equal numbers), a region table (the first
// copy, else the second) and the metadata. False when no header copy or no region table is accepted, or the
// metadata region is longer than kVhdxMaxMetadata or cannot be read.
bool ReadVhdxHeader(const ReadFn& read, VhdxHeader& header);
// Whether the block table can be walked: a block size that is a power of two from 1 MiB to 256 MiB, a virtual
// size, and a table long enough for the virtual size.
bool IsUsableVhdx(const VhdxHeader& header, std::string* why = nullptr);
// The run list of a usable header; a table cut off by the end of the file (`fileSize`, -1 unknown) ends it
// there. False when refused or past kMaxRuns (`grains` is then empty).
bool BuildVhdxRuns(const VhdxHeader& header, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
                   const std::function<void()>& pump = nullptr);

// The parent file a locator names, as a full path, or empty. "\" separates folders. "relative_path" names the
// file of that name beside the child (its folders are dropped); "absolute_win32_path" is used only when the
// path chosen so far names no existing file, and only when it lies beside the child or below `root` (the
// folder the user chose; empty: none) — a path anywhere else is neither used nor looked at. `exists` tells
// whether a file exists; it is asked only about such paths.
std::string ParentFileFromLocator(const std::vector<std::pair<std::string, std::string>>& locator,
                                  const std::string& imagePath, const std::string& root,
                                  const std::function<bool(const std::string&)>& exists);

}  // namespace hyperv
