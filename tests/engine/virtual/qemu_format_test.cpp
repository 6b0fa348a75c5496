// The QCOW and QCOW2 decoders on headers and tables built here from the format: the header checks, the table
// entries of both versions (zero clusters, compressed clusters, flags around the offset), the merging of runs,
// and the table walk over damaged images, which must end in bounded time as holes.
#include "engine/virtual/qemu_format.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace qcow;

namespace {

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// A QCOW2 version 3 header: 64 KiB clusters, 96 MiB, the L1 table in cluster 3.
std::vector<uint8_t> Qcow2Header(uint32_t version = 3) {
  std::vector<uint8_t> b(512);
  std::memcpy(b.data(), kMagic, 4);
  Put(b, 4, version, 4);
  Put(b, 20, 16, 4);
  Put(b, 24, 96ull << 20, 8);
  Put(b, 36, 1, 4);
  Put(b, 40, 3 * 65536, 8);
  Put(b, 100, 112, 4);
  return b;
}

std::vector<uint8_t> Qcow1Header() {
  std::vector<uint8_t> b(512);
  std::memcpy(b.data(), kMagic, 4);
  Put(b, 4, 1, 4);
  Put(b, 24, 96ull << 20, 8);
  b[32] = 12;  // 4 KiB clusters
  b[33] = 9;   // 512 entries per L2 table
  Put(b, 40, 4096, 8);
  return b;
}

Header Decode(const std::vector<uint8_t>& b) {
  Header h;
  EXPECT_TRUE(DecodeHeader(b.data(), b.size(), h));
  return h;
}

// An image held in memory, read as the layer reads files: zeros past the end.
struct MemoryImage {
  std::vector<uint8_t> Bytes;
  int Reads = 0;
  ReadFn Reader() {
    return [this](int64_t offset, int64_t size, std::vector<uint8_t>& out) {
      ++Reads;
      out.assign(static_cast<size_t>(size), 0);
      if (offset < static_cast<int64_t>(Bytes.size()))
        std::memcpy(out.data(), Bytes.data() + offset,
                    static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(Bytes.size()) - offset)));
      return true;
    };
  }
};

}  // namespace

TEST(QcowHeaderTest, DecodesBothVersions) {
  const Header v3 = Decode(Qcow2Header());
  EXPECT_EQ(v3.Version, 3u);
  EXPECT_EQ(v3.ClusterBits, 16u);
  EXPECT_EQ(v3.L2Bits, 13u);
  EXPECT_EQ(v3.Size, 96ull << 20);
  EXPECT_EQ(L1EntriesNeeded(v3), 1u);  // one L2 table maps 512 MiB
  EXPECT_TRUE(IsUsableHeader(v3));
  const Header v1 = Decode(Qcow1Header());
  EXPECT_TRUE(v1.IsVersion1());
  EXPECT_EQ(v1.ClusterSize(), 4096u);
  EXPECT_EQ(L1EntriesNeeded(v1), 48u);  // 2 MiB per table
  EXPECT_TRUE(IsUsableHeader(v1));
  Header none;
  const uint8_t junk[8] = {'Q', 'F', 'I', 0};
  EXPECT_FALSE(DecodeHeader(junk, sizeof(junk), none));
  EXPECT_FALSE(DecodeHeader(nullptr, 0, none));
}

TEST(QcowHeaderTest, RefusesWhatCannotBeWalked) {
  struct Case {
    const char* name;
    bool version1;
    size_t at;
    uint64_t value;
    int width;
  };
  const Case cases[] = {
      {"cluster bits 0", false, 20, 0, 4},
      {"cluster bits 8", false, 20, 8, 4},
      {"cluster bits 22", false, 20, 22, 4},
      {"cluster bits 31", false, 20, 31, 4},
      {"l1_size 2^31", false, 36, 1ull << 31, 4},
      {"l1_size 0", false, 36, 0, 4},
      {"backing length 2^32-1", false, 16, 0xFFFFFFFFull, 4},
      {"backing name outside the first cluster", false, 16, 10, 4},
      {"size 0", false, 24, 0, 8},
      {"size 2^63", false, 24, 1ull << 63, 8},
      {"L1 offset 0", false, 40, 0, 8},
      {"L1 offset not cluster aligned", false, 40, 65536 + 512, 8},
      {"external data file", false, 72, 1u << 2, 8},
      {"extended L2 entries", false, 72, 1u << 4, 8},
      {"unknown incompatible feature", false, 72, 1ull << 40, 8},
      {"version 4", false, 4, 4, 4},
      {"version 0", false, 4, 0, 4},
      {"header length short", false, 100, 72, 4},
      {"QCOW cluster bits 0", true, 32, 0, 1},
      {"QCOW cluster bits 31", true, 32, 31, 1},
      {"QCOW L2 bits 0", true, 33, 0, 1},
      {"QCOW L2 bits 22", true, 33, 22, 1},
      {"QCOW backing length 2^32-1", true, 16, 0xFFFFFFFFull, 4},
      {"QCOW L1 offset 0", true, 40, 0, 8},
      {"QCOW size 2^62 with 512-byte clusters", true, 24, 1ull << 62, 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = c.version1 ? Qcow1Header() : Qcow2Header();
    if (std::string(c.name) == "backing name outside the first cluster") Put(b, 8, 65537, 8);
    if (std::string(c.name) == "QCOW size 2^62 with 512-byte clusters") b[32] = 9;
    Put(b, c.at, c.value, c.width);
    Header h;
    ASSERT_TRUE(DecodeHeader(b.data(), b.size(), h)) << c.name;
    std::string why;
    EXPECT_FALSE(IsUsableHeader(h, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    std::vector<TVMGrain> grains;
    EXPECT_FALSE(BuildRuns(h, 1 << 20, MemoryImage{}.Reader(), grains)) << c.name;
    EXPECT_TRUE(grains.empty()) << c.name;
  }
  // Dirty and corrupt bits, and the compression type field, leave the tables readable; zstd is a type.
  std::vector<uint8_t> b = Qcow2Header();
  Put(b, 72, (1u << 0) | (1u << 1) | (1u << 3), 8);
  b[104] = 1;
  EXPECT_TRUE(IsUsableHeader(Decode(b)));
  b[104] = 2;
  EXPECT_FALSE(IsUsableHeader(Decode(b)));
  Put(b, 72, 0, 8);
  b[104] = 1;  // a type without the feature bit
  EXPECT_FALSE(IsUsableHeader(Decode(b)));
}

TEST(QcowTableTest, Qcow2EntriesUseBits9To55AndTheirFlags) {
  const Header h = Decode(Qcow2Header());
  // The copied flag (bit 63) with 320 KiB in the offset bits: data at sector 640.
  Cluster c = DecodeL2Entry(h, (1ull << 63) | (320 * 1024));
  EXPECT_EQ(c.Kind, ClusterKind::Data);
  EXPECT_EQ(c.Offset / 512, 640u);
  // Bit 0 is the zero flag, with or without an offset (a preallocated zero cluster).
  EXPECT_EQ(DecodeL2Entry(h, 1).Kind, ClusterKind::Zeros);
  EXPECT_EQ(DecodeL2Entry(h, (1ull << 63) | (320 * 1024) | 1).Kind, ClusterKind::Zeros);
  EXPECT_EQ(DecodeL2Entry(h, 0).Kind, ClusterKind::Unallocated);
  EXPECT_EQ(DecodeL2Entry(h, 1ull << 63).Kind, ClusterKind::Unallocated);
  EXPECT_EQ(DecodeL2Entry(h, 65536 + 4096).Kind, ClusterKind::Damaged);  // not on a cluster
  // Compressed: 64 KiB clusters put the offset in bits 0-53 and the further sectors in bits 54-61.
  const uint64_t offset = 0x123456 + 7;
  c = DecodeL2Entry(h, (1ull << 62) | (3ull << 54) | offset);
  EXPECT_EQ(c.Kind, ClusterKind::Compressed);
  EXPECT_EQ(c.Offset, offset);
  EXPECT_EQ(c.CompressedSize, 4u * 512 - (offset & 511));
  EXPECT_EQ(DecodeL2Entry(h, 1ull << 62).Kind, ClusterKind::Damaged);
  // L1 entries: bits 9-55; the copied flag is dropped; a table off its cluster is damage.
  EXPECT_EQ(L2TableOffset(h, (1ull << 63) | (5 * 65536)), 5u * 65536);
  EXPECT_EQ(L2TableOffset(h, (1ull << 63)), 0u);
  EXPECT_EQ(L2TableOffset(h, 512), 0u);
}

TEST(QcowTableTest, Qcow1EntriesHaveOnlyTheCompressedFlag) {
  const Header h = Decode(Qcow1Header());
  Cluster c = DecodeL2Entry(h, 8 * 4096);
  EXPECT_EQ(c.Kind, ClusterKind::Data);
  EXPECT_EQ(c.Offset, 8u * 4096);
  EXPECT_EQ(DecodeL2Entry(h, 1).Kind, ClusterKind::Damaged);  // no zero flag in version 1
  // Compressed (bit 63): the offset in the low 63 - 12 bits, the byte count above it.
  c = DecodeL2Entry(h, (1ull << 63) | (1234ull << 51) | 70000);
  EXPECT_EQ(c.Kind, ClusterKind::Compressed);
  EXPECT_EQ(c.Offset, 70000u);
  EXPECT_EQ(c.CompressedSize, 1234u);
  EXPECT_EQ(L2TableOffset(h, 3 * 4096), 3u * 4096);
  EXPECT_EQ(L2TableOffset(h, 48), 0u);  // inside the header's cluster
}

TEST(QcowTableTest, RunsMergeByTheLayerRules) {
  std::vector<TVMGrain> g;
  ASSERT_TRUE(AddGrain(g, {0, kVMNotInFile, 8}));
  ASSERT_TRUE(AddGrain(g, {0, kVMNotInFile, 8}));
  ASSERT_TRUE(AddGrain(g, {0, 640, 128}));
  ASSERT_TRUE(AddGrain(g, {0, 768, 128}));  // stored back to back: one run
  ASSERT_TRUE(AddGrain(g, {0, 2000, 128}));
  ASSERT_TRUE(AddGrain(g, {0, kVMZeros, 4}));
  ASSERT_TRUE(AddGrain(g, {0, kVMZeros, 4}));
  TVMGrain packed{0, kVMDeflated, 128};
  ASSERT_TRUE(AddGrain(g, packed));
  ASSERT_TRUE(AddGrain(g, packed));  // compressed clusters never merge
  ASSERT_EQ(g.size(), 6u);
  const int64_t expect[][3] = {{0, -1, 16}, {16, 640, 256}, {272, 2000, 128}, {400, -2, 8}, {408, -3, 128}, {536, -3, 128}};
  for (size_t i = 0; i < g.size(); ++i) {
    EXPECT_EQ(g[i].FirstSector, expect[i][0]) << i;
    EXPECT_EQ(g[i].OffsetSector, expect[i][1]) << i;
    EXPECT_EQ(g[i].SectorCount, expect[i][2]) << i;
  }
}

TEST(QcowWalkTest, WalksTablesIntoRuns) {
  MemoryImage img;
  img.Bytes = Qcow2Header();
  Put(img.Bytes, 24, 1ull << 30, 8);  // 1 GiB: two L1 entries
  Put(img.Bytes, 36, 2, 4);
  Put(img.Bytes, 3 * 65536, (1ull << 63) | (4 * 65536), 8);  // L1[0] -> table at cluster 4, L1[1] = 0
  const size_t l2 = 4 * 65536;
  Put(img.Bytes, l2 + 0, (1ull << 63) | (5 * 65536), 8);  // two clusters back to back
  Put(img.Bytes, l2 + 8, (1ull << 63) | (6 * 65536), 8);
  Put(img.Bytes, l2 + 16, 1, 8);  // zero cluster
  Put(img.Bytes, l2 + 8191 * 8, 0, 8);
  img.Bytes.resize(7 * 65536);
  const Header h = Decode(img.Bytes);
  std::vector<TVMGrain> g;
  ASSERT_TRUE(BuildRuns(h, static_cast<int64_t>(img.Bytes.size()), img.Reader(), g));
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[0].OffsetSector, 5 * 128);
  EXPECT_EQ(g[0].SectorCount, 2 * 128);
  EXPECT_EQ(g[1].OffsetSector, kVMZeros);
  // The rest of the first table and the whole second one (L1 entry 0: 8,192 x 128 sectors) are one hole.
  EXPECT_EQ(g[2].OffsetSector, kVMNotInFile);
  EXPECT_EQ(g[2].FirstSector, 3 * 128);
  EXPECT_EQ(g[2].FirstSector + g[2].SectorCount, 2 * 1048576);
}

TEST(QcowWalkTest, DamagedTablesReadAsHolesInBoundedTime) {
  struct Case {
    const char* name;
    uint64_t l1Entry;
    size_t fileSize;
  };
  const Case cases[] = {
      {"L2 table at the header", 1ull << 63, 7 * 65536},
      {"L2 table off its cluster", 4 * 65536 + 512, 7 * 65536},
      {"L2 table past the end", 1000ull * 65536, 7 * 65536},
      {"L1 table past the end", 4 * 65536, 2 * 65536},
  };
  for (const Case& c : cases) {
    MemoryImage img;
    img.Bytes = Qcow2Header();
    Put(img.Bytes, 3 * 65536, c.l1Entry, 8);
    Put(img.Bytes, 4 * 65536, 5 * 65536, 8);
    img.Bytes.resize(c.fileSize);
    std::vector<TVMGrain> g;
    BuildRuns(Decode(img.Bytes), static_cast<int64_t>(img.Bytes.size()), img.Reader(), g);
    ASSERT_EQ(g.size(), 1u) << c.name;
    EXPECT_EQ(g[0].OffsetSector, kVMNotInFile) << c.name;
    EXPECT_EQ(g[0].SectorCount, 1048576) << c.name;
  }
  // The largest L1 table the checks let through, every entry naming the same L2 table (and the table naming
  // data everywhere): each table is read once, the rest are holes, and the walk ends promptly.
  MemoryImage img;
  img.Bytes = Qcow2Header();
  Put(img.Bytes, 20, 9, 4);  // 512-byte clusters, 64 entries per table: 32 KiB per L1 entry
  Put(img.Bytes, 24, kMaxL1Entries * 32768, 8);
  Put(img.Bytes, 36, kMaxL1Entries, 4);
  Put(img.Bytes, 40, 1024, 8);
  img.Bytes.resize(1024 + kMaxL1Entries * 8 + 512);
  for (uint64_t i = 0; i < kMaxL1Entries; ++i) Put(img.Bytes, 1024 + i * 8, 1024 + kMaxL1Entries * 8, 8);
  for (int e = 0; e < 64; ++e) Put(img.Bytes, 1024 + kMaxL1Entries * 8 + e * 8, 512 * (1 + e % 2), 8);
  const Header h = Decode(img.Bytes);
  ASSERT_TRUE(IsUsableHeader(h));
  std::vector<TVMGrain> g;
  const auto t0 = std::chrono::steady_clock::now();
  BuildRuns(h, static_cast<int64_t>(img.Bytes.size()), img.Reader(), g);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(20));
  EXPECT_LE(g.size(), 66u);
  EXPECT_EQ(g.back().FirstSector + g.back().SectorCount, static_cast<int64_t>(kMaxL1Entries) * 64);
  EXPECT_LT(img.Reads, 300);
}

TEST(QcowWalkTest, InflatesExactlyOneCluster) {
  std::vector<uint8_t> plain(4096);
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> packed(8192);
  z_stream s{};
  ASSERT_EQ(deflateInit2(&s, 6, Z_DEFLATED, -12, 8, Z_DEFAULT_STRATEGY), Z_OK);
  s.next_in = plain.data();
  s.avail_in = static_cast<uInt>(plain.size());
  s.next_out = packed.data();
  s.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  packed.resize(s.total_out);
  deflateEnd(&s);
  packed.resize(packed.size() + 300, 0xEE);  // the tail of the last sector belongs to the next cluster
  std::vector<uint8_t> out(4096);
  ASSERT_TRUE(InflateCluster(packed.data(), packed.size(), 0, out));
  EXPECT_EQ(out, plain);
  std::vector<uint8_t> larger(8192);  // the stream ends before a whole cluster came out
  EXPECT_FALSE(InflateCluster(packed.data(), packed.size(), 0, larger));
  EXPECT_FALSE(InflateCluster(plain.data(), 100, 0, out));
  EXPECT_FALSE(InflateCluster(packed.data(), packed.size(), 7, out));
}

TEST(QcowNameTest, BackingNamesJoinTheImageFolder) {
  EXPECT_EQ(BackingPath("/vm/F/top.qcow2", "base.qcow2"), "/vm/F/base.qcow2");
  EXPECT_EQ(BackingPath("/vm/F/top.qcow2", "/other/base.qcow2"), "/other/base.qcow2");
  EXPECT_EQ(BackingPath("/vm/F/top.qcow2", "../G/./base.qcow2"), "/vm/G/base.qcow2");
  EXPECT_EQ(BackingPath("/vm/F/top.qcow2", ""), "");
  const std::string stored = "sub\\base.qcow2";
  std::vector<uint8_t> bytes(stored.begin(), stored.end());
  bytes.push_back(0);
  bytes.push_back('x');
  EXPECT_EQ(BackingName(bytes), "sub/base.qcow2");
  EXPECT_EQ(BackingPath("/vm/F/top.qcow2", BackingName(bytes)), "/vm/F/sub/base.qcow2");
}
