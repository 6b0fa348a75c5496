// The VHD and VHDX decoding on small images built in memory from the formats: the run lists of block tables
// and bitmaps, the VHDX payload states and chunks, the bounds that refuse a header, and the rules by which a
// parent locator's paths are used or left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "engine/virtual/hyperv_format.h"

namespace {

struct Image {
  std::vector<uint8_t> Bytes;
  std::vector<std::pair<int64_t, int64_t>> Reads;  // offset, size of every read

  void Put(size_t at, uint64_t v, int n, bool bigEndian) {
    if (Bytes.size() < at + static_cast<size_t>(n)) Bytes.resize(at + static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
      Bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * (bigEndian ? n - 1 - i : i)));
  }
  void PutBytes(size_t at, const void* data, size_t n) {
    if (Bytes.size() < at + n) Bytes.resize(at + n);
    std::memcpy(Bytes.data() + at, data, n);
  }
  hyperv::ReadFn Reader() {
    return [this](int64_t offset, int64_t size, std::vector<uint8_t>& out) {
      Reads.emplace_back(offset, size);
      if (offset < 0 || size <= 0 || size > (64 << 20)) return false;
      out.assign(static_cast<size_t>(size), 0);
      for (int64_t i = 0; i < size && offset + i < static_cast<int64_t>(Bytes.size()); ++i)
        out[static_cast<size_t>(i)] = Bytes[static_cast<size_t>(offset + i)];
      return true;
    };
  }
};

// {offset or -1/-2, count} of each run.
using Runs = std::vector<std::pair<int64_t, int64_t>>;
Runs Of(const std::vector<TVMGrain>& grains) {
  Runs r;
  int64_t next = 0;
  for (const TVMGrain& g : grains) {
    EXPECT_EQ(g.FirstSector, next);
    next += g.SectorCount;
    r.emplace_back(g.OffsetSector, g.SectorCount);
  }
  return r;
}

// A dynamic VHD: footer copy at 0, dynamic header at 512, table at 1536, then `blocks` (each a one-sector
// bitmap whose first byte is given, or unstored) of `blockSize` bytes.
Image MakeVhd(uint32_t blockSize, const std::vector<int>& bitmaps, uint32_t diskType = 3) {
  Image img;
  const uint64_t size = uint64_t{blockSize} * bitmaps.size();
  auto footer = [&](size_t at) {
    img.PutBytes(at, "conectix", 8);
    img.Put(at + 16, 512, 8, true);
    img.Put(at + 48, size, 8, true);
    img.Put(at + 60, diskType, 4, true);
  };
  footer(0);
  img.PutBytes(512, "cxsparse", 8);
  img.Put(512 + 16, 1536, 8, true);
  img.Put(512 + 28, bitmaps.size(), 4, true);
  img.Put(512 + 32, blockSize, 4, true);
  size_t at = 1536 + 512;
  const size_t bitmapSectors = (blockSize / 512 / 8 + 511) / 512;
  for (size_t i = 0; i < bitmaps.size(); ++i) {
    if (bitmaps[i] < 0) {
      img.Put(1536 + 4 * i, 0xFFFFFFFF, 4, true);
      continue;
    }
    img.Put(1536 + 4 * i, at / 512, 4, true);
    std::vector<uint8_t> bitmap(bitmapSectors * 512, 0xFF);
    bitmap[0] = static_cast<uint8_t>(bitmaps[i]);
    img.PutBytes(at, bitmap.data(), bitmap.size());
    at += bitmap.size() + blockSize;
  }
  img.Bytes.resize(at);
  footer(at);
  img.Bytes.resize(at + 512);
  return img;
}

Runs VhdRuns(Image& img) {
  hyperv::VhdHeader h;
  const int64_t size = static_cast<int64_t>(img.Bytes.size());
  EXPECT_TRUE(hyperv::ReadVhdHeader(size, img.Reader(), h));
  std::vector<TVMGrain> grains;
  EXPECT_TRUE(hyperv::BuildVhdRuns(h, size, img.Reader(), grains));
  return Of(grains);
}

TEST(VhdRunsTest, BlocksAndBitmapBytes) {
  // 4 KiB blocks: 8 sectors, one bitmap byte in one bitmap sector. The first block's data starts at sector 5
  // (its bitmap at 4); each block then takes 9 sectors.
  struct Case {
    const char* Name;
    std::vector<int> Bitmaps;
    Runs Want;
  };
  const std::vector<Case> cases = {
      {"unstored block", {-1, 0xFF}, {{-1, 8}, {5, 8}}},
      {"full blocks do not merge across a bitmap", {0xFF, 0xFF}, {{5, 8}, {14, 8}}},
      // The first sector of a byte is its highest bit.
      {"0x01: the last sector", {0x01}, {{-1, 7}, {12, 1}}},
      {"0x80: the first sector", {0x80}, {{5, 1}, {-1, 7}}},
      {"0xA0", {0xA0}, {{5, 1}, {-1, 1}, {7, 1}, {-1, 5}}},
      {"empty bitmap", {0x00, -1}, {{-1, 16}}},
  };
  for (const Case& c : cases) {
    Image img = MakeVhd(4096, c.Bitmaps);
    EXPECT_EQ(VhdRuns(img), c.Want) << c.Name;
  }
}

TEST(VhdRunsTest, FixedDiskIsOneRunWhateverItsDynamicFields) {
  Image img = MakeVhd(4096, {0x01, -1}, hyperv::kVhdFixed);
  EXPECT_EQ(VhdRuns(img), (Runs{{0, 16}}));
}

TEST(VhdRunsTest, FooterFieldsAndTheCopyAtTheStart) {
  Image img = MakeVhd(4096, {0xFF});
  img.Put(img.Bytes.size() - 512 + 16, 0xFFFFFFFFFFFFFFFFull, 8, true);  // the copy at the end: no dynamic header
  hyperv::VhdHeader h;
  ASSERT_TRUE(hyperv::ReadVhdHeader(static_cast<int64_t>(img.Bytes.size()), img.Reader(), h));
  EXPECT_FALSE(h.HasDynamicHeader);
  EXPECT_EQ(h.ParentUUID, "");
  std::string why;
  EXPECT_FALSE(hyperv::IsUsableVhd(h, static_cast<int64_t>(img.Bytes.size()), &why));
  EXPECT_EQ(why, "no dynamic header");
  // A footer lost at the end: the copy at the start is read.
  img.Bytes[img.Bytes.size() - 512] = 'x';
  ASSERT_TRUE(hyperv::ReadVhdHeader(static_cast<int64_t>(img.Bytes.size()), img.Reader(), h));
  EXPECT_TRUE(h.HasDynamicHeader);
  EXPECT_EQ(h.CurrentSize, 4096);
  // No cookie anywhere: not a VHD.
  img.Bytes[0] = 'x';
  EXPECT_FALSE(hyperv::ReadVhdHeader(static_cast<int64_t>(img.Bytes.size()), img.Reader(), h));
}

TEST(VhdRunsTest, BoundsRefuseTheHeader) {
  struct Case {
    const char* Name;
    uint32_t BlockSize;
    uint32_t Entries;
    uint64_t TableOffset;
    int64_t CurrentSize;
    const char* Why;  // nullptr: accepted
  };
  const Case cases[] = {
      {"2 MiB", 2u << 20, 4, 1536, 8 << 20, nullptr},
      {"512 bytes", 512, 4, 1536, 2048, nullptr},
      {"256 MiB", 256u << 20, 1, 1536, 1, nullptr},
      {"block 1", 1, 4, 1536, 4, "block size"},
      {"block 256", 256, 4, 1536, 1024, "block size"},
      {"block 3 KiB", 3072, 4, 1536, 12288, "block size"},
      {"block 2^31", 1u << 31, 1, 1536, int64_t{1} << 31, "block size"},
      {"entries 2^32-1", 2u << 20, 0xFFFFFFFF, 1536, 8 << 20, "table entries"},
      {"one entry too many", 2u << 20, 5, 1536, 8 << 20, "table entries"},
      {"table past the end", 2u << 20, 4, 4096 - 15, 8 << 20, "table past the end"},
      {"table offset 2^64-1", 2u << 20, 4, ~uint64_t{0}, 8 << 20, "table offset"},
      {"no size", 2u << 20, 4, 1536, 0, "no size"},
  };
  for (const Case& c : cases) {
    hyperv::VhdHeader h;
    h.HasFooter = h.HasDynamicHeader = true;
    h.DiskType = hyperv::kVhdDynamic;
    h.BlockSize = c.BlockSize;
    h.MaxTableEntries = c.Entries;
    h.TableOffset = c.TableOffset;
    h.CurrentSize = c.CurrentSize;
    std::string why;
    EXPECT_EQ(hyperv::IsUsableVhd(h, 4096, &why), c.Why == nullptr) << c.Name;
    if (c.Why != nullptr) {
      EXPECT_EQ(why, c.Why) << c.Name;
    }
  }
}

TEST(VhdRunsTest, TooManyRunsIsRefusedInBoundedMemory) {
  // Every table entry names one bitmap of alternating bits: 4,096 runs per 2 MiB block.
  Image img;
  const uint32_t entries = 2048;
  img.PutBytes(0, "conectix", 8);
  img.Put(16, 512, 8, true);
  img.Put(48, uint64_t{entries} * (2u << 20), 8, true);
  img.Put(60, 4, 4, true);
  img.PutBytes(512, "cxsparse", 8);
  img.Put(512 + 16, 1536, 8, true);
  img.Put(512 + 28, entries, 4, true);
  img.Put(512 + 32, 2u << 20, 4, true);
  const size_t bitmap = 1536 + entries * 4;
  for (uint32_t i = 0; i < entries; ++i) img.Put(1536 + 4 * i, bitmap / 512, 4, true);
  std::vector<uint8_t> alternating(512, 0x55);
  img.PutBytes(bitmap, alternating.data(), alternating.size());
  hyperv::VhdHeader h;
  const int64_t size = static_cast<int64_t>(img.Bytes.size());
  ASSERT_TRUE(hyperv::ReadVhdHeader(size, img.Reader(), h));
  std::vector<TVMGrain> grains;
  EXPECT_FALSE(hyperv::BuildVhdRuns(h, size, img.Reader(), grains));
  EXPECT_TRUE(grains.empty());
}

// ---- VHDX ----

void PutGuid(Image& img, size_t at, const char* text) {
  // "{aabbccdd-eeff-gghh-iijj-kkllmmnnoopp}" in Microsoft byte order.
  unsigned a, b, c, d[8];
  std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
              &d[6], &d[7]);
  img.Put(at, a, 4, false);
  img.Put(at + 4, b, 2, false);
  img.Put(at + 6, c, 2, false);
  for (int i = 0; i < 8; ++i) img.Put(at + 8 + static_cast<size_t>(i), d[i], 1, false);
}

// A VHDX with both headers and region tables, metadata at 1 MiB (file parameters, size), the table at 2 MiB.
Image MakeVhdx(uint64_t blockSize, uint64_t diskSize, const std::vector<uint64_t>& table) {
  Image img;
  for (size_t at : {size_t{65536}, size_t{131072}}) {
    img.PutBytes(at, "head", 4);
    img.Put(at + 8, 1, 8, false);
  }
  for (size_t at : {size_t{196608}, size_t{262144}}) {
    img.PutBytes(at, "regi", 4);
    img.Put(at + 8, 2, 4, false);
    PutGuid(img, at + 16, "{2dc27766-f623-4200-9d64-115e9bfd4a08}");
    img.Put(at + 16 + 16, 2u << 20, 8, false);
    img.Put(at + 16 + 24, 1u << 20, 4, false);
    PutGuid(img, at + 48, "{8b7ca206-4790-4b9a-b8fe-575f050f886e}");
    img.Put(at + 48 + 16, 1u << 20, 8, false);
    img.Put(at + 48 + 24, 1u << 20, 4, false);
  }
  const size_t meta = 1u << 20;
  img.PutBytes(meta, "metadata", 8);
  img.Put(meta + 10, 2, 2, false);
  PutGuid(img, meta + 32, "{caa16737-fa36-4d43-b3b6-33f0aa44e76b}");
  img.Put(meta + 32 + 16, 65536, 4, false);
  img.Put(meta + 32 + 20, 8, 4, false);
  PutGuid(img, meta + 64, "{2fa54224-cd1b-4876-b211-5dbed83bf4b8}");
  img.Put(meta + 64 + 16, 65536 + 8, 4, false);
  img.Put(meta + 64 + 20, 8, 4, false);
  img.Put(meta + 65536, blockSize, 4, false);
  img.Put(meta + 65536 + 8, diskSize, 8, false);
  for (size_t i = 0; i < table.size(); ++i) img.Put((2u << 20) + 8 * i, table[i], 8, false);
  img.Bytes.resize(std::max<size_t>(img.Bytes.size(), 3u << 20));
  return img;
}

TEST(VhdxRunsTest, PayloadStatesAndTheSectorBitmap) {
  // 1 MiB blocks (2,048 sectors), chunk ratio 4,096: the bitmap entry is the 4,097th. Blocks: 6 at 8 MiB, 6 at
  // 9 MiB (merged), 2, 0, 3, 1, 7 without offset, 7 with its bitmap at 16 MiB (first bytes 0x01, 0x80, 0x00).
  const uint64_t mib = 1u << 20;
  std::vector<uint64_t> table(4097, 0);
  const uint64_t states[] = {8 * mib | 6, 9 * mib | 6, 2, 0, 3, 1, 7, 12 * mib | 7};
  for (size_t i = 0; i < std::size(states); ++i) table[i] = states[i];
  table[4096] = 16 * mib | 6;
  Image img = MakeVhdx(mib, 8 * mib, table);
  img.Bytes.resize(17 * mib);
  const size_t bits = 16 * mib + 7 * 256;  // block 7's 256 bytes
  img.Bytes[bits] = 0x01;
  img.Bytes[bits + 1] = 0x80;
  std::memset(img.Bytes.data() + bits + 3, 0xFF, 253);
  hyperv::VhdxHeader h;
  ASSERT_TRUE(hyperv::ReadVhdxHeader(img.Reader(), h));
  EXPECT_EQ(h.BlockSize, mib);
  EXPECT_EQ(h.VirtualDiskSize, 8 * mib);
  std::vector<TVMGrain> grains;
  ASSERT_TRUE(hyperv::BuildVhdxRuns(h, static_cast<int64_t>(img.Bytes.size()), img.Reader(), grains));
  const int64_t b7 = 12 * 2048;  // block 7's data, in sectors
  // The first sector of a byte is its lowest bit.
  const Runs want = {{8 * 2048, 4096}, {-2, 2048}, {-1, 2048 * 4}, {b7, 1}, {-1, 14}, {b7 + 15, 1}, {-1, 8},
                     {b7 + 24, 2048 - 24}};
  EXPECT_EQ(Of(grains), want);

  // Without a readable bitmap a partly present block is all the parent's.
  table[4096] = 0;
  Image none = MakeVhdx(mib, 8 * mib, table);
  ASSERT_TRUE(hyperv::ReadVhdxHeader(none.Reader(), h));
  ASSERT_TRUE(hyperv::BuildVhdxRuns(h, static_cast<int64_t>(none.Bytes.size()), none.Reader(), grains));
  EXPECT_EQ(Of(grains).back(), (std::pair<int64_t, int64_t>{-1, 2048 * 5}));
}

TEST(VhdxRunsTest, ChunkOf2MiBBlocksIs2049Entries) {
  const uint64_t mib = 1u << 20;
  // 4 GiB + 2 MiB: two chunks. The second chunk's first payload entry follows the first chunk's bitmap entry.
  std::vector<uint64_t> table(2049 + 1, 0);
  table[0] = 8 * mib | 6;
  table[2048] = 0;  // the first chunk's bitmap entry
  table[2049] = 2;
  Image img = MakeVhdx(2 * mib, 4096 * mib + 2 * mib, table);
  hyperv::VhdxHeader h;
  ASSERT_TRUE(hyperv::ReadVhdxHeader(img.Reader(), h));
  img.Reads.clear();
  std::vector<TVMGrain> grains;
  ASSERT_TRUE(hyperv::BuildVhdxRuns(h, static_cast<int64_t>(img.Bytes.size()), img.Reader(), grains));
  ASSERT_EQ(img.Reads.size(), 2u);
  EXPECT_EQ(img.Reads[0], (std::pair<int64_t, int64_t>{2 * mib, 16392}));
  EXPECT_EQ(img.Reads[1], (std::pair<int64_t, int64_t>{2 * mib + 16392, 16392}));
  EXPECT_EQ(Of(grains), (Runs{{8 * 2048, 4096}, {-1, 2047 * 4096}, {-2, 4096}}));
}

TEST(VhdxRunsTest, BoundsRefuseTheHeader) {
  const uint64_t mib = 1u << 20;
  struct Case {
    const char* Name;
    uint64_t BlockSize, Size;
    uint32_t MetadataLength;
    bool Header;  // ReadVhdxHeader accepts
    const char* Why;
  };
  const Case cases[] = {
      {"1 MiB", mib, 8 * mib, 1u << 20, true, nullptr},
      {"256 MiB", 256 * mib, 8 * mib, 1u << 20, true, nullptr},
      {"block 1", 1, 8 * mib, 1u << 20, true, "block size"},
      {"block 512 KiB", mib / 2, 8 * mib, 1u << 20, true, "block size"},
      {"block 3 MiB", 3 * mib, 8 * mib, 1u << 20, true, "block size"},
      {"block 2^31", uint64_t{1} << 31, 8 * mib, 1u << 20, true, "block size"},
      {"no size", mib, 0, 1u << 20, true, "virtual size"},
      {"table too short for the size", mib, uint64_t{1} << 40, 1u << 20, true, "table too short"},
      {"metadata 1 GiB", mib, 8 * mib, 1u << 30, false, nullptr},
      {"metadata 16 MiB + 1", mib, 8 * mib, (16u << 20) + 1, false, nullptr},
  };
  for (const Case& c : cases) {
    Image img = MakeVhdx(c.BlockSize, c.Size, {});
    img.Put(196608 + 48 + 24, c.MetadataLength, 4, false);
    img.Reads.clear();
    hyperv::VhdxHeader h;
    EXPECT_EQ(hyperv::ReadVhdxHeader(img.Reader(), h), c.Header) << c.Name;
    for (const auto& [offset, size] : img.Reads) EXPECT_LE(size, int64_t{16} << 20) << c.Name;
    if (!c.Header) continue;
    std::string why;
    EXPECT_EQ(hyperv::IsUsableVhdx(h, &why), c.Why == nullptr) << c.Name;
    if (c.Why != nullptr) {
      EXPECT_EQ(why, c.Why) << c.Name;
    }
  }
}

TEST(VhdxRunsTest, BitmapsNamedOverAndOverAreRefused) {
  // 256 MiB blocks: 16 per chunk. Every chunk's first block is partly present and every chunk names the one
  // bitmap at 4 MiB: a sound file never reads more bitmap bytes than it holds.
  const uint64_t mib = 1u << 20;
  const int chunks = 100;
  std::vector<uint64_t> table(static_cast<size_t>(chunks) * 17, 0);
  for (int i = 0; i < chunks; ++i) {
    table[static_cast<size_t>(i) * 17] = 5 * mib | 7;
    table[static_cast<size_t>(i) * 17 + 16] = 4 * mib | 6;
  }
  Image img = MakeVhdx(256 * mib, uint64_t{chunks} * 16 * 256 * mib, table);
  img.Bytes.resize(6 * mib);
  hyperv::VhdxHeader h;
  ASSERT_TRUE(hyperv::ReadVhdxHeader(img.Reader(), h));
  img.Reads.clear();
  std::vector<TVMGrain> grains;
  EXPECT_FALSE(hyperv::BuildVhdxRuns(h, static_cast<int64_t>(img.Bytes.size()), img.Reader(), grains));
  EXPECT_TRUE(grains.empty());
  int64_t read = 0;
  for (const auto& [offset, size] : img.Reads) read += size;
  EXPECT_LE(read, int64_t{72} << 20);
  // One chunk naming it is read as usual.
  table.resize(17);
  Image one = MakeVhdx(256 * mib, 16 * 256 * mib, table);
  one.Bytes.resize(6 * mib);
  ASSERT_TRUE(hyperv::ReadVhdxHeader(one.Reader(), h));
  EXPECT_TRUE(hyperv::BuildVhdxRuns(h, static_cast<int64_t>(one.Bytes.size()), one.Reader(), grains));
}

TEST(VhdxHeaderTest, LocatorEntriesNamingOneTextOverAndOverStop) {
  // 1,000 entries, all naming the same 200-byte key and value: decoding stops near the item's size.
  std::vector<uint8_t> item(20 + 1000 * 12 + 400, 0);
  item[18] = 1000 & 0xFF;
  item[19] = 1000 >> 8;
  const size_t text = 20 + 1000 * 12;
  for (size_t i = 0; i < 200; ++i) item[text + i] = 'k' * ((i % 2) == 0);
  for (size_t i = 0; i < 1000; ++i) {
    uint8_t* e = item.data() + 20 + 12 * i;
    e[0] = text & 0xFF, e[1] = (text >> 8) & 0xFF, e[4] = text & 0xFF, e[5] = (text >> 8) & 0xFF;
    e[8] = 200, e[10] = 200;
  }
  const auto pairs = hyperv::DecodeParentLocator(item.data(), item.size());
  EXPECT_GT(pairs.size(), 0u);
  EXPECT_LE(pairs.size() * 400, item.size());
}

TEST(VhdxHeaderTest, LocatorItemAndRegionFallback) {
  Image img = MakeVhdx(1u << 20, 8u << 20, {});
  // A third metadata item: the parent locator, with its texts in UTF-16.
  const size_t meta = 1u << 20, item = meta + 65536 + 64;
  img.Put(meta + 10, 3, 2, false);
  PutGuid(img, meta + 96, "{a8d35f2d-b30b-454d-abf7-d3d84834ab0c}");
  img.Put(meta + 96 + 16, 65536 + 64, 4, false);
  img.Put(meta + 96 + 20, 200, 4, false);
  img.Put(item + 18, 2, 2, false);
  auto text = [&](size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size(); ++i) img.Put(at + 2 * i, static_cast<uint8_t>(s[i]), 2, false);
    return 2 * s.size();
  };
  const size_t k1 = text(item + 60, "Parent_Linkage"), v1 = text(item + 60 + k1, "{1}");
  const size_t k2 = text(item + 100, "relative_path");
  text(item + 194, "x.vhdx");
  img.Put(item + 20, 60, 4, false), img.Put(item + 24, 60 + k1, 4, false), img.Put(item + 28, k1, 2, false),
      img.Put(item + 30, v1, 2, false);
  // The second value runs past the item's end: it is cut there.
  img.Put(item + 32, 100, 4, false), img.Put(item + 36, 194, 4, false), img.Put(item + 40, k2, 2, false),
      img.Put(item + 42, 12, 2, false);
  img.Bytes[196608] = 'x';  // the first region table is broken: the second serves
  hyperv::VhdxHeader h;
  ASSERT_TRUE(hyperv::ReadVhdxHeader(img.Reader(), h));
  ASSERT_EQ(h.Locator.size(), 2u);
  EXPECT_EQ(h.Locator[0], (std::pair<std::string, std::string>{"parent_linkage", "{1}"}));
  EXPECT_EQ(h.Locator[1].first, "relative_path");
  EXPECT_EQ(h.Locator[1].second, "x.v");  // three characters before the item's 200th byte
  EXPECT_EQ(h.ParentLinkage, "{1}");
}

TEST(VhdxLocatorTest, PathsAreUsedOnlyBesideTheChildOrBelowTheChosenFolder) {
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Locator;
    std::set<std::string> Existing;
    std::string Want;
  };
  const std::string child = "/vms/disks/child.avhdx";
  const std::vector<Case> cases = {
      {"relative path: its folders are dropped", {{"relative_path", "..\\base\\parent.vhdx"}}, {},
       "/vms/disks/parent.vhdx"},
      {"relative path climbing out", {{"relative_path", "..\\..\\x.vhdx"}}, {}, "/vms/disks/x.vhdx"},
      {"an existing relative path is kept",
       {{"relative_path", ".\\parent.vhdx"}, {"absolute_win32_path", "/vms/base/parent.vhdx"}},
       {"/vms/disks/parent.vhdx", "/vms/base/parent.vhdx"}, "/vms/disks/parent.vhdx"},
      {"a missing relative path gives way to an absolute one below the folder",
       {{"relative_path", ".\\parent.vhdx"}, {"absolute_win32_path", "/vms/base/parent.vhdx"}},
       {"/vms/base/parent.vhdx"}, "/vms/base/parent.vhdx"},
      {"a relative path after an absolute one wins",
       {{"absolute_win32_path", "/vms/base/parent.vhdx"}, {"relative_path", "p.vhdx"}}, {}, "/vms/disks/p.vhdx"},
      {"absolute path beside the child, in Windows form", {{"absolute_win32_path", "\\vms\\disks\\p.vhdx"}}, {},
       "/vms/disks/p.vhdx"},
      {"absolute path elsewhere", {{"absolute_win32_path", "/etc/passwd"}}, {"/etc/passwd"}, ""},
      {"absolute path climbing out", {{"absolute_win32_path", "..\\..\\x.vhdx"}}, {}, ""},
      {"absolute path climbing out through the folder", {{"absolute_win32_path", "/vms/../etc/passwd"}}, {}, ""},
      {"a Windows drive", {{"absolute_win32_path", "C:\\Hyper-V\\parent.vhdx"}}, {}, ""},
      {"a share", {{"absolute_win32_path", "\\\\server\\vms\\parent.vhdx"}}, {}, ""},
      {"other keys", {{"volume_path", "/vms/x.vhdx"}, {"parent_linkage", "{1}"}}, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    const auto exists = [&](const std::string& path) {
      asked.push_back(path);
      return c.Existing.count(path) > 0;
    };
    EXPECT_EQ(hyperv::ParentFileFromLocator(c.Locator, child, "/vms", exists), c.Want) << c.Name;
    for (const std::string& path : asked)
      EXPECT_TRUE(path.rfind("/vms/", 0) == 0 && path.find("..") == std::string::npos) << c.Name << ": " << path;
  }
  // Without a chosen folder only the child's own folder counts.
  EXPECT_EQ(hyperv::ParentFileFromLocator({{"absolute_win32_path", "/vms/base/parent.vhdx"}}, child, "", nullptr), "");
}

}  // namespace
