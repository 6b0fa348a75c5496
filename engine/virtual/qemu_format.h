#pragma once
// QEMU copy-on-write images, QCOW (version 1) and QCOW2 (versions 2 and 3): the header, its checks, the
// table entries, and the walk of the L1 and L2 tables into a run list. All integers are big-endian.
//
// The walk reads the image through a callback, so it runs alike over a host file, the content of a drive and
// a fuzzer's bytes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

namespace qcow {

constexpr uint8_t kMagic[4] = {0x51, 0x46, 0x49, 0xFB};  // "QFI" 0xFB
constexpr size_t kHeaderRead = 1024;
constexpr uint32_t kMinClusterBits = 9;
constexpr uint32_t kMaxClusterBits = 21;
constexpr uint32_t kMaxL2Bits = 21;
constexpr uint32_t kMaxBackingName = 1023;
// The largest L1 table QEMU opens (32 MiB of entries).
constexpr uint64_t kMaxL1Entries = 1u << 22;

// The decoded header of either version. QCOW (version 1) has no l1_size (the table is as long as the virtual
// size needs) and stores the L2 table size; QCOW2 derives it from the cluster size.
struct Header {
  uint32_t Version = 0;
  uint64_t BackingOffset = 0;
  uint32_t BackingLength = 0;
  uint64_t Size = 0;  // virtual disk, bytes
  uint32_t ClusterBits = 0;
  uint32_t L2Bits = 0;  // log2 of the entries of one L2 table
  uint32_t CryptMethod = 0;
  uint64_t L1Size = 0;  // entries
  uint64_t L1Offset = 0;
  uint64_t IncompatibleFeatures = 0;
  uint32_t HeaderLength = 0;
  uint8_t CompressionType = 0;  // 0 deflate, 1 zstd
  bool IsVersion1() const { return Version == 1; }
  uint64_t ClusterSize() const { return uint64_t{1} << ClusterBits; }
};

// Decodes the fields of the first bytes of an image; false when the magic is not there.
bool DecodeHeader(const uint8_t* data, size_t size, Header& header);
// Whether the reader can walk the image's tables; `why` names the first check that failed. A refused header
// leaves the file a raw image.
bool IsUsableHeader(const Header& header, std::string* why = nullptr);
// The L1 entries that cover the virtual size.
uint64_t L1EntriesNeeded(const Header& header);

// What one L2 entry says about its cluster.
enum class ClusterKind : uint8_t { Unallocated, Zeros, Data, Compressed, Damaged };
struct Cluster {
  ClusterKind Kind = ClusterKind::Unallocated;
  uint64_t Offset = 0;          // byte offset of the data in the image
  uint32_t CompressedSize = 0;  // bytes to read for a compressed cluster
};
Cluster DecodeL2Entry(const Header& header, uint64_t entry);
// The byte offset of the L2 table an L1 entry names; 0 when it names none or a place no table can be.
uint64_t L2TableOffset(const Header& header, uint64_t entry);

// The backing file name stored in the image: `length` bytes at `offset`, UTF-8, cut at the first NUL and
// trimmed; "\" counts as a folder separator. Empty when there is none.
std::string BackingName(const std::vector<uint8_t>& bytes);
// The name joined to the image's folder (a rooted name stays as it is), normalised.
std::string BackingPath(const std::string& imagePath, const std::string& name);

// Reads `size` bytes at `offset` of the image into `result` (zeros past its end); false when it cannot.
using ReadFn = std::function<bool(int64_t offset, int64_t size, std::vector<uint8_t>& result)>;

// Walks the tables of a usable header into `grains` (the run list rules of the virtual-disk layer: sorted,
// contiguous from 0, covering the virtual size). `fileSize` is the image's size in bytes (-1 unknown): tables
// beyond it read as unallocated. `pump` runs after every table.
bool BuildRuns(const Header& header, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
               const std::function<void()>& pump = nullptr);

// Appends a run of `count` sectors, merged with the last one where the rules allow.
bool AddGrain(std::vector<TVMGrain>& grains, const TVMGrain& run);

// Inflates one compressed cluster into exactly `out.size()` bytes; false when the data does not give that.
bool InflateCluster(const uint8_t* data, size_t size, uint8_t compressionType, std::vector<uint8_t>& out);

}  // namespace qcow
