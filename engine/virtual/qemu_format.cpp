/*
 * Decodes and checks QCOW and QCOW2 headers, decodes L1 and L2 table entries, and resolves backing
 * names. It also turns the two-level tables into a run list and inflates single compressed
 * clusters with zlib or zstd. BuildRuns first repeats IsUsableHeader, then reads the L1 table in
 * chunks and each named L2 table through the callback. It classifies every entry with
 * DecodeL2Entry and appends one cluster-sized run per entry through AddGrain, which merges
 * neighbours and keeps FirstSector contiguous from 0. InflateCluster decodes the data of runs that
 * BuildRuns marks kVMDeflated, using the compression type stored on the run.
 */
#include "engine/virtual/qemu_format.h"

#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>

#include "engine/core/sectors.h"
#include "foundation/buffers.h"
#include "foundation/text.h"

namespace qcow {

namespace {

// Reads one integer of `length` bytes at `offset`, staying within `size`, through the shared
// buffer helper. Every field of this format is read through it.
uint64_t Be(const uint8_t* data, size_t size, int64_t offset, int64_t length) {
  return ReadIntFromBuffer(data, size, offset, length, 0);
}

// The low bit (the zero flag) and the flag bits 62 and 63 fall outside this mask, so a masked
// offset is always a multiple of 512.
constexpr uint64_t kQcow2OffsetMask = 0x00FFFFFFFFFFFE00ull;  // bits 9-55
constexpr uint64_t kQcow2Compressed = 1ull << 62;
constexpr uint64_t kQcow2ZeroFlag = 1ull;
constexpr uint64_t kQcow1Compressed = 1ull << 63;
// QCOW2 incompatible features: dirty (0), corrupt (1) and the compression type field (3) leave the tables
// readable; an external data file (2), extended L2 entries (4) and unknown bits do not.
constexpr uint64_t kReadableFeatures = (1ull << 0) | (1ull << 1) | (1ull << 3);
// This bit also decides whether the header's CompressionType byte is honoured, both when checking
// and when building runs.
constexpr uint64_t kCompressionTypeFeature = 1ull << 3;
constexpr int64_t kTableChunkEntries = 16384;  // 128 KiB of L1 entries per read
constexpr uint64_t kMaxVirtualSize = static_cast<uint64_t>(INT64_MAX) - 511;

bool Refuse(std::string* why, const char* reason) {
  if (why != nullptr) *why = reason;
  return false;
}

}  // namespace

bool DecodeHeader(const uint8_t* data, size_t size, Header& h) {
  // Resets first, so a missing magic leaves every field at its default.
  h = Header{};
  if (data == nullptr || size < 4 || std::memcmp(data, kMagic, 4) != 0) return false;
  h.Version = static_cast<uint32_t>(Be(data, size, 4, 4));
  h.BackingOffset = Be(data, size, 8, 8);
  h.BackingLength = static_cast<uint32_t>(Be(data, size, 16, 4));
  h.Size = Be(data, size, 24, 8);
  h.L1Offset = Be(data, size, 40, 8);
  // Version 0 also takes the version-1 layout here, and IsUsableHeader refuses it later.
  if (h.Version <= 1) {
    // In version 1, cluster bits and L2 bits are one byte each, at bytes 32 and 33.
    h.ClusterBits = static_cast<uint32_t>(Be(data, size, 32, 1));
    h.L2Bits = static_cast<uint32_t>(Be(data, size, 33, 1));
    h.CryptMethod = static_cast<uint32_t>(Be(data, size, 36, 4));
    h.HeaderLength = 48;
    return true;
  }
  h.ClusterBits = static_cast<uint32_t>(Be(data, size, 20, 4));
  // An L2 table fills one cluster with 8-byte entries, so it holds 2^(ClusterBits-3) of them. For
  // example, 16 bits (64 KiB) gives 8192 entries. A value below 3 gives 0, which the L2 bits check
  // refuses.
  h.L2Bits = h.ClusterBits >= 3 ? h.ClusterBits - 3 : 0;
  h.CryptMethod = static_cast<uint32_t>(Be(data, size, 32, 4));
  h.L1Size = Be(data, size, 36, 4);
  h.HeaderLength = 72;
  if (h.Version >= 3) {
    h.IncompatibleFeatures = Be(data, size, 72, 8);
    h.HeaderLength = static_cast<uint32_t>(Be(data, size, 100, 4));
    // The compression type byte is read only when the stated header length reaches past byte 104.
    if (h.HeaderLength > 104) h.CompressionType = static_cast<uint8_t>(Be(data, size, 104, 1));
  }
  return true;
}

// Computes ceil(Size / span), where span is the bytes one L1 entry covers. For example, 16 cluster
// bits plus 13 L2 bits gives a span of 512 MiB, so a 10 GiB disk needs 20 entries. At a shift of
// 63 or more, one entry covers any size that passes the checks.
uint64_t L1EntriesNeeded(const Header& h) {
  if (h.ClusterBits + h.L2Bits >= 63) return 1;
  const uint64_t span = uint64_t{1} << (h.ClusterBits + h.L2Bits);
  return h.Size / span + (h.Size % span != 0 ? 1 : 0);
}

bool IsUsableHeader(const Header& h, std::string* why) {
  if (h.Version < 1 || h.Version > 3) return Refuse(why, "unknown version");
  if (h.ClusterBits < kMinClusterBits || h.ClusterBits > kMaxClusterBits) return Refuse(why, "cluster bits");
  if (h.L2Bits < 1 || h.L2Bits > kMaxL2Bits) return Refuse(why, "L2 bits");
  if (h.Size == 0 || h.Size > kMaxVirtualSize) return Refuse(why, "virtual size");
  // The upper bound keeps L1Offset plus the L1 read positions within int64 in BuildRuns.
  if (h.L1Offset == 0 || h.L1Offset > static_cast<uint64_t>(INT64_MAX) / 2) return Refuse(why, "L1 offset");
  if (h.BackingLength > kMaxBackingName) return Refuse(why, "backing file name too long");
  if (h.BackingLength > 0 && (h.BackingOffset == 0 || h.BackingOffset > static_cast<uint64_t>(INT32_MAX)))
    return Refuse(why, "backing file name offset");
  const uint64_t needed = L1EntriesNeeded(h);
  if (needed > kMaxL1Entries) return Refuse(why, "virtual size needs too large an L1 table");
  // Version 1 stores no L1Size, so the remaining checks apply to QCOW2 only.
  if (h.IsVersion1()) return true;
  if (h.L1Size < needed) return Refuse(why, "L1 table smaller than the virtual size needs");
  if (h.L1Size > kMaxL1Entries) return Refuse(why, "L1 table too large");
  if (h.L1Offset % h.ClusterSize() != 0) return Refuse(why, "L1 table not cluster aligned");
  // The backing name must start within the first cluster, which holds the header.
  if (h.BackingLength > 0 && h.BackingOffset > h.ClusterSize()) return Refuse(why, "backing name outside the header");
  if (h.Version >= 3) {
    if (h.HeaderLength < 104) return Refuse(why, "header length");
    if ((h.IncompatibleFeatures & ~kReadableFeatures) != 0) return Refuse(why, "incompatible features");
    // The effective type is the header byte only when the feature bit is set. With the bit set,
    // type 1 (zstd) passes. With the bit clear, any nonzero byte is refused, as is any type above
    // 1.
    const uint8_t type = (h.IncompatibleFeatures & kCompressionTypeFeature) != 0 ? h.CompressionType : 0;
    if (type > 1 || (type == 0 && h.CompressionType != 0)) return Refuse(why, "compression type");
  }
  return true;
}

uint64_t L2TableOffset(const Header& h, uint64_t entry) {
  // Version 1 strips only its compressed flag, while QCOW2 keeps bits 9-55.
  const uint64_t offset = h.IsVersion1() ? entry & ~kQcow1Compressed : entry & kQcow2OffsetMask;
  // Tables sit in whole clusters after the header's: anything else is damage.
  if (offset == 0 || offset % h.ClusterSize() != 0) return 0;
  return offset;
}

Cluster DecodeL2Entry(const Header& h, uint64_t entry) {
  Cluster c;
  const uint64_t clusterSize = h.ClusterSize();
  if (h.IsVersion1()) {
    if ((entry & kQcow1Compressed) != 0) {
      // With 12 cluster bits the shift is 51: the offset is the low 51 bits, and the byte count
      // comes from the bits above, masked to cluster size minus 1.
      const uint32_t shift = 63 - h.ClusterBits;
      c.Offset = entry & ((uint64_t{1} << shift) - 1);
      c.CompressedSize = static_cast<uint32_t>((entry >> shift) & (clusterSize - 1));
      c.Kind = c.Offset == 0 || c.CompressedSize == 0 ? ClusterKind::Damaged : ClusterKind::Compressed;
      return c;
    }
    c.Offset = entry;
  } else {
    if ((entry & kQcow2Compressed) != 0) {
      // Offset in the low 62 - (cluster bits - 8) bits, then the count of further 512-byte sectors.
      const uint32_t shift = 62 - (h.ClusterBits - 8);
      // For example, with 16 cluster bits the shift is 54. Offset 0x10100 (low bits 256) with a
      // sector field of 1 gives 2 sectors, so 1024 - 256 = 768 bytes to read.
      c.Offset = entry & ((uint64_t{1} << shift) - 1);
      const uint64_t sectors = ((entry >> shift) & ((uint64_t{1} << (h.ClusterBits - 8)) - 1)) + 1;
      // At most 2^13 sectors (21 cluster bits) times 512 is 4 MiB, which fits in uint32.
      c.CompressedSize = static_cast<uint32_t>(sectors * 512 - (c.Offset & 511));
      c.Kind = c.Offset == 0 || c.Offset > static_cast<uint64_t>(INT64_MAX) / 2 ? ClusterKind::Damaged
                                                                                : ClusterKind::Compressed;
      return c;
    }
    // The zero flag is tested before the offset, so a flagged entry reads as zeros even if it
    // names an offset.
    if ((entry & kQcow2ZeroFlag) != 0) {
      c.Kind = ClusterKind::Zeros;
      return c;
    }
    c.Offset = entry & kQcow2OffsetMask;
  }
  if (c.Offset == 0) c.Kind = ClusterKind::Unallocated;
  else if (c.Offset % clusterSize != 0 || c.Offset > static_cast<uint64_t>(INT64_MAX) / 2) c.Kind = ClusterKind::Damaged;
  else c.Kind = ClusterKind::Data;
  return c;
}

std::string BackingName(const std::vector<uint8_t>& bytes) {
  std::string name = BytesToStr(TTextEncoding::teUTF8, bytes.data(), bytes.size());
  // Backslashes become slashes so that std::filesystem splits a Windows-style name into folders.
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string BackingPath(const std::string& imagePath, const std::string& name) {
  if (name.empty()) return std::string();
  try {
    const std::filesystem::path p(name);
    // lexically_normal resolves "." and ".." without touching the disk.
    if (p.is_absolute()) return p.lexically_normal().string();
    return (std::filesystem::path(imagePath).parent_path() / p).lexically_normal().string();
  } catch (...) {
    return std::string();
  }
}

bool AddGrain(std::vector<TVMGrain>& grains, const TVMGrain& run) {
  // Runs of zero or negative length are dropped and still count as success.
  if (run.SectorCount <= 0) return true;
  if (!grains.empty()) {
    TVMGrain& last = grains.back();
    const bool special = run.OffsetSector == kVMNotInFile || run.OffsetSector == kVMZeros;
    // Two holes or two zero runs merge. File-backed runs merge only when contiguous in the file: a
    // run at sector 100 with count 128, followed by one at 228, becomes a single run of 256.
    if ((special && last.OffsetSector == run.OffsetSector) ||
        (run.OffsetSector >= 0 && last.OffsetSector >= 0 && last.OffsetSector + last.SectorCount == run.OffsetSector)) {
      last.SectorCount += run.SectorCount;
      return true;
    }
  }
  // Before a push_back that would reallocate, SafeSetLengthAllowed is asked about a doubled
  // length. A refusal fails the append.
  if (grains.size() == grains.capacity() && !SafeSetLengthAllowed(static_cast<int64_t>(grains.size()) * 2 + 1,
                                                                  sizeof(TVMGrain)))
    return false;
  TVMGrain g = run;
  // Each new run starts where the previous one ended, so the list stays contiguous from sector 0.
  g.FirstSector = grains.empty() ? 0 : grains.back().FirstSector + grains.back().SectorCount;
  grains.push_back(g);
  return true;
}

bool BuildRuns(const Header& h, int64_t fileSize, const ReadFn& read, std::vector<TVMGrain>& grains,
               const std::function<void()>& pump) {
  grains.clear();
  // A refused header or an empty callback gives false with an empty list.
  if (!IsUsableHeader(h) || !read) return false;
  const int64_t c = static_cast<int64_t>(h.ClusterSize() / 512);
  const int64_t entries = int64_t{1} << h.L2Bits;
  // For example, 64 KiB clusters (c = 128) and 8192 entries give 1,048,576 sectors (512 MiB) per
  // L2 table.
  const int64_t span = entries * c;  // sectors one L2 table maps
  // Only the entries that cover the virtual size are walked; any further L1 entries are ignored.
  // The list always covers whole L2 spans, so it can reach past Size.
  const int64_t walk = static_cast<int64_t>(L1EntriesNeeded(h));
  std::set<uint64_t> seen;  // an L2 table named twice is damage (and would repeat the work)
  auto hole = [&](int64_t sectors) { return AddGrain(grains, TVMGrain{0, kVMNotInFile, sectors}); };
  std::vector<uint8_t> l1, l2;
  for (int64_t i = 0; i < walk; i += kTableChunkEntries) {
    const int64_t n = std::min(kTableChunkEntries, walk - i);
    // Each chunk holds up to 16384 entries of 8 bytes, so chunk i starts 8*i bytes into the table.
    const int64_t at = static_cast<int64_t>(h.L1Offset) + i * 8;
    if ((fileSize >= 0 && at >= fileSize) || !read(at, n * 8, l1) || l1.size() < static_cast<size_t>(n * 8))
      return hole((walk - i) * span);
    for (int64_t k = 0; k < n; ++k) {
      const uint64_t table = L2TableOffset(h, Be(l1.data(), l1.size(), k * 8, 8));
      // The second mention of an L2 table fails the set insert and becomes a hole.
      const bool present = table != 0 && (fileSize < 0 || table < static_cast<uint64_t>(fileSize)) &&
                           seen.insert(table).second;
      // A missing, repeated or short-read L2 table maps its whole span as a hole, and the walk
      // goes on.
      if (!present || !read(static_cast<int64_t>(table), entries * 8, l2) || l2.size() < static_cast<size_t>(entries * 8)) {
        if (!hole(span)) return false;
        continue;
      }
      for (int64_t e = 0; e < entries; ++e) {
        const Cluster cl = DecodeL2Entry(h, Be(l2.data(), l2.size(), e * 8, 8));
        // Unallocated and damaged clusters both stay kVMNotInFile, so they read from the parent or
        // as zeros.
        TVMGrain g{0, kVMNotInFile, c};
        if (cl.Kind == ClusterKind::Zeros) g.OffsetSector = kVMZeros;
        else if (cl.Kind == ClusterKind::Data) g.OffsetSector = static_cast<int64_t>(cl.Offset / 512);
        else if (cl.Kind == ClusterKind::Compressed) {
          g.OffsetSector = kVMDeflated;
          g.CompressedOffset = static_cast<int64_t>(cl.Offset);
          g.CompressedSize = static_cast<int32_t>(cl.CompressedSize);
          // Version 1 is always deflate. QCOW2 uses the header byte only when the feature bit is
          // set, matching the check in IsUsableHeader.
          g.CompressionType = h.IsVersion1() ? 0 : ((h.IncompatibleFeatures & kCompressionTypeFeature) ? h.CompressionType : 0);
        }
        if (!AddGrain(grains, g)) return false;
      }
      if (pump) pump();
    }
    if (pump) pump();
  }
  return true;
}

bool InflateCluster(const uint8_t* data, size_t size, uint8_t compressionType, std::vector<uint8_t>& out) {
  // The caller sizes `out` to the cluster, and that size is the exact target. An empty `out`
  // fails.
  if (data == nullptr || size == 0 || out.empty()) return false;
  if (compressionType == 1) {
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx*)> ctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!ctx) return false;
    ZSTD_inBuffer in{data, size, 0};
    ZSTD_outBuffer o{out.data(), out.size(), 0};
    // The loop ends when `out` is full or the input is used up. A step that moves neither position
    // also ends it, which prevents an endless loop on stalled input.
    while (o.pos < o.size && in.pos < in.size) {
      const size_t before = o.pos + in.pos;
      if (ZSTD_isError(ZSTD_decompressStream(ctx.get(), &o, &in))) return false;
      if (o.pos + in.pos == before) break;
    }
    return o.pos == o.size;
  }
  if (compressionType != 0) return false;
  z_stream s{};
  // A window of -15 selects raw deflate with no zlib header.
  if (inflateInit2(&s, -15) != Z_OK) return false;  // raw deflate; any window up to 32 KiB
  s.next_in = const_cast<Bytef*>(data);
  // avail_in is a uInt, so the input length is clamped to its range.
  s.avail_in = static_cast<uInt>(std::min<size_t>(size, UINT32_MAX));
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&s, Z_FINISH);
  // Each of these codes counts as success once every byte of `out` is written, since the stream
  // need not end exactly there.
  const bool full = s.avail_out == 0 && (rc == Z_STREAM_END || rc == Z_OK || rc == Z_BUF_ERROR);
  // Called on every path after a successful init, so the inflate state is always freed.
  inflateEnd(&s);
  return full;
}

}  // namespace qcow
