// The exFAT structure decoders on their own: boot sectors and boot-region checksums (real ones from the
// fixtures and damaged copies), timestamps with their UTC offsets, UTF-16 names and the assembly of entry
// sets from 32-byte entries.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "engine/windows/exfat_format.h"
#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/fixtures.h"
#include "tests/support/time_zone.h"

namespace {

using namespace exfat;

std::vector<uint8_t> BootRegion(const std::string& stem) {
  return fattest::ReadFileBytes(testsupport::FixtureImage("exfat/" + stem + ".img"), 0, 24 * 512);
}

// A DateTime as "YYYY-MM-DD hh:mm:ss.cc" (the engine's days since 1899-12-30).
std::string Text(DateTime t) {
  if (t == 0) return "0";
  const int64_t centis = std::llround((t - 25569.0) * 8640000.0);
  const time_t seconds = static_cast<time_t>(centis / 100);
  struct tm v;
  gmtime_r(&seconds, &v);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%02d", v.tm_year + 1900, v.tm_mon + 1, v.tm_mday,
                v.tm_hour, v.tm_min, v.tm_sec, static_cast<int>(centis % 100));
  return buf;
}

uint32_t Stamp(int y, int mo, int d, int h, int mi, int s) {
  return static_cast<uint32_t>((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
}

class ExFatLocalTime : public ::testing::Test {
 protected:
  void SetUp() override { zone_.emplace("UTC"); }
  void TearDown() override { zone_.reset(); }
  std::optional<TScopedTimeZone> zone_;
};

// ---- Boot sector ----

TEST(ExFatBoot, RecognisesTheFixturesAndRefusesDamage) {
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    bool expected;
  } cases[] = {
      {"as made", 0, 0xEB, true},
      {"any OEM name", 3, 'X', true},
      {"byte 11 set", 11, 1, false},
      {"byte 40 set", 40, 0x20, false},
      {"byte 63 set", 63, 0xFF, false},
      {"sector shift 8", 108, 8, false},
      {"sector shift 9", 108, 9, true},
      {"bad jump", 1, 0x3C, false},
      {"no end mark", 510, 0, false},
  };
  const std::vector<uint8_t> region = BootRegion("exfat4k");
  for (const Case& c : cases) {
    std::vector<uint8_t> b(region.begin(), region.begin() + 512);
    b[c.offset] = c.value;
    EXPECT_EQ(IsBootSector(b.data(), b.size(), 0), c.expected) << c.name;
  }
  std::vector<uint8_t> b(region.begin(), region.begin() + 512);
  for (int i = 72; i < 80; i++) b[i] = 0;
  EXPECT_FALSE(IsBootSector(b.data(), b.size(), 0)) << "volume length 0";
  b.assign(region.begin(), region.begin() + 512);
  for (int i = 80; i < 88; i++) b[i] = 0;
  EXPECT_FALSE(IsBootSector(b.data(), b.size(), 0)) << "no FAT offset or length";
  EXPECT_FALSE(IsBootSector(region.data(), 511, 0)) << "short buffer";
  EXPECT_FALSE(IsBootSector(region.data(), region.size(), region.size() - 100));
}

TEST(ExFatBoot, DecodesTheGeometryAndRefusesAbsurdShifts) {
  const std::vector<uint8_t> region = BootRegion("exfat4k");
  BootSector boot;
  ASSERT_TRUE(DecodeBootSector(region.data(), region.size(), 0, boot));
  EXPECT_EQ(boot.BytesPerSector(), 512u);
  EXPECT_EQ(boot.SectorsPerCluster(), 8u);
  EXPECT_EQ(boot.VolumeLength, 16384u);
  EXPECT_EQ(boot.FATOffset, 2048u);
  EXPECT_EQ(boot.FATLength, 16u);
  EXPECT_EQ(boot.ClusterHeapOffset, 4096u);
  EXPECT_EQ(boot.ClusterCount, 1536u);
  EXPECT_EQ(boot.RootCluster, 5u);
  EXPECT_EQ(boot.FATCount(), 1);
  struct Case {
    uint8_t sectorShift, clusterShift;
    bool ok;
  } cases[] = {{9, 16, true}, {12, 13, true}, {13, 0, false}, {9, 17, false}, {12, 14, false}, {9, 255, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> b(region.begin(), region.begin() + 512);
    b[108] = c.sectorShift;
    b[109] = c.clusterShift;
    BootSector d;
    EXPECT_EQ(DecodeBootSector(b.data(), b.size(), 0, d), c.ok) << int(c.sectorShift) << "/" << int(c.clusterShift);
  }
}

TEST(ExFatBoot, RegionChecksumOfRealVolumes) {
  for (const char* stem : {"exfat4k", "exfat512", "exfat256k"}) {
    const std::vector<uint8_t> region = BootRegion(stem);
    EXPECT_TRUE(IsBootRegionValid(region.data(), region.size(), 0, 512)) << stem << " main";
    EXPECT_TRUE(IsBootRegionValid(region.data(), region.size(), 12 * 512, 512)) << stem << " backup";
  }
  const std::vector<uint8_t> region = BootRegion("exfat4k");
  // The volume flags and the percentage in use change without the checksum being rewritten.
  for (size_t at : {size_t{106}, size_t{107}, size_t{112}}) {
    std::vector<uint8_t> b = region;
    b[at] ^= 0x5A;
    EXPECT_TRUE(IsBootRegionValid(b.data(), b.size(), 0, 512)) << at;
  }
  for (size_t at : {size_t{96}, size_t{600}, size_t{11 * 512 - 1}, size_t{11 * 512 + 8}}) {
    std::vector<uint8_t> b = region;
    b[at] ^= 0x01;
    EXPECT_FALSE(IsBootRegionValid(b.data(), b.size(), 0, 512)) << at;
  }
  EXPECT_FALSE(IsBootRegionValid(region.data(), 12 * 512 - 1, 0, 512)) << "short buffer";
}

// ---- Timestamps ----

TEST_F(ExFatLocalTime, TimestampsWithTheirOffsets) {
  struct Case {
    uint32_t stamp;
    uint8_t tenMs, offset;
    const char* expected;
  } cases[] = {
      {Stamp(2024, 1, 2, 3, 4, 6), 0, 0x00, "2024-01-02 03:04:06.00"},   // no offset: taken as local
      {Stamp(2024, 1, 2, 3, 4, 6), 0, 0x80, "2024-01-02 03:04:06.00"},   // +00:00
      {Stamp(2024, 1, 2, 3, 4, 6), 0, 0x84, "2024-01-02 02:04:06.00"},   // +01:00: one hour back
      {Stamp(2024, 1, 2, 3, 4, 6), 0, 0xFC, "2024-01-02 04:04:06.00"},   // -01:00: one hour on
      {Stamp(2024, 1, 2, 3, 4, 6), 0, 0x04, "2024-01-02 03:04:06.00"},   // offset without its valid bit
      {Stamp(2024, 1, 2, 8, 34, 4), 100, 0x96, "2024-01-02 03:04:05.00"},  // +05:30 and one odd second
      {Stamp(2024, 3, 1, 0, 10, 0), 0, 0xC0, "2024-03-01 16:10:00.00"},  // -16:00: 00:10 there is 16:10 UTC
      {Stamp(2024, 1, 2, 3, 4, 6), 199, 0x00, "2024-01-02 03:04:07.99"},
      {Stamp(2023, 2, 29, 0, 0, 0), 0, 0x00, "0"},  // impossible dates and times
      {Stamp(2024, 13, 1, 0, 0, 0), 0, 0x00, "0"},
      {Stamp(2024, 1, 0, 0, 0, 0), 0, 0x00, "0"},
      {Stamp(2024, 1, 1, 24, 0, 0), 0, 0x00, "0"},
      {Stamp(2024, 1, 1, 0, 60, 0), 0, 0x00, "0"},
      {Stamp(2024, 1, 1, 0, 0, 0) | 30, 0, 0x00, "0"},
      {0, 0, 0x80, "0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Text(DecodeTimestamp(c.stamp, c.tenMs, c.offset)), c.expected) << std::hex << c.stamp << " " << int(c.offset);
}

// ---- Names ----

TEST(ExFatNames, Utf16ToUtf8) {
  EXPECT_EQ(Utf16ToUtf8(u"Ünïcode Café.txt"), "Ünïcode Café.txt");
  EXPECT_EQ(Utf16ToUtf8(u"日本語"), "日本語");
  EXPECT_EQ(Utf16ToUtf8(u"smile \xD83D\xDE00"), "smile \xF0\x9F\x98\x80");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a") + char16_t(0xD83D) + u"b"), "a\xEF\xBF\xBD" "b");  // lone high
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDE00))), "\xEF\xBF\xBD");                  // lone low
  EXPECT_EQ(TrimText("  name \t"), "name");
}

// ---- Entry sets ----

struct Entries {
  std::vector<uint8_t> bytes;
  Entries& File(uint8_t type, uint8_t secondary, uint16_t attributes = 0x20) {
    std::vector<uint8_t> e(32, 0);
    e[0] = type;
    e[1] = secondary;
    e[4] = attributes & 0xFF;
    e[5] = attributes >> 8;
    const uint32_t t = Stamp(2024, 5, 6, 7, 8, 10);
    for (int k : {8, 12, 16})
      for (int i = 0; i < 4; i++) e[k + i] = (t >> (8 * i)) & 0xFF;
    e[21] = 150;   // 1.5 s on the modification time
    e[23] = 0x84;  // +01:00
    bytes.insert(bytes.end(), e.begin(), e.end());
    return *this;
  }
  Entries& Stream(uint8_t type, uint8_t nameLength, uint32_t cluster, uint64_t length, bool noFatChain) {
    std::vector<uint8_t> e(32, 0);
    e[0] = type;
    e[1] = noFatChain ? 0x03 : 0x01;
    e[3] = nameLength;
    for (int i = 0; i < 4; i++) e[20 + i] = (cluster >> (8 * i)) & 0xFF;
    for (int i = 0; i < 8; i++) e[24 + i] = (length >> (8 * i)) & 0xFF;
    bytes.insert(bytes.end(), e.begin(), e.end());
    return *this;
  }
  Entries& Name(uint8_t type, const std::u16string& chars) {
    std::vector<uint8_t> e(32, 0);
    e[0] = type;
    for (size_t i = 0; i < chars.size() && i < 15; i++) {
      e[2 + 2 * i] = chars[i] & 0xFF;
      e[3 + 2 * i] = chars[i] >> 8;
    }
    bytes.insert(bytes.end(), e.begin(), e.end());
    return *this;
  }
  Entries& Raw(uint8_t type) {
    std::vector<uint8_t> e(32, 0);
    e[0] = type;
    e[5] = 1;  // not all zero
    bytes.insert(bytes.end(), e.begin(), e.end());
    return *this;
  }
};

// Every completed set of a walk over `entries`, and whether it ended at an all-zero entry.
std::vector<EntrySet> Walk(const Entries& entries, bool deleted, bool* endedEmpty = nullptr, int* recognised = nullptr) {
  SetAssembler sets;
  std::vector<EntrySet> out;
  int ok = 0;
  for (size_t at = 0; at + 32 <= entries.bytes.size(); at += 32) {
    bool empty = false;
    if (ParseDirEntry(entries.bytes.data(), entries.bytes.size(), at, deleted, sets, empty)) {
      ok++;
      if (sets.Pending.size() > 1) {
        out.push_back(sets.Pending.front());
        sets.Pending.erase(sets.Pending.begin());
      }
    } else if (empty) {
      if (endedEmpty) *endedEmpty = true;
      break;
    }
  }
  for (const EntrySet& s : sets.Pending) out.push_back(s);
  if (recognised) *recognised = ok;
  return out;
}

TEST_F(ExFatLocalTime, EntrySets) {
  {  // a 20-character name over two name entries
    Entries e;
    e.File(0x85, 3).Stream(0xC0, 20, 77, 123456, false).Name(0xC1, u"twenty-characte").Name(0xC1, u"rs.txGARBAGE");
    auto sets = Walk(e, false);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(sets[0].Name), "twenty-characters.tx");
    EXPECT_EQ(sets[0].FirstCluster, 77u);
    EXPECT_EQ(sets[0].DataLength, 123456u);
    EXPECT_FALSE(sets[0].NoFatChain);
    EXPECT_FALSE(sets[0].Deleted);
    EXPECT_EQ(Text(sets[0].Modified), "2024-05-06 06:08:11.50");
    EXPECT_EQ(Text(sets[0].Created), "2024-05-06 07:08:10.00");  // no offset stored: local as it is
  }
  {  // a one-character name; the no-FAT-chain bit; a folder
    Entries e;
    e.File(0x85, 2, 0x10).Stream(0xC0, 1, 9, 4096, true).Name(0xC1, u"x");
    auto sets = Walk(e, false);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(Utf16ToUtf8(sets[0].Name), "x");
    EXPECT_TRUE(sets[0].NoFatChain);
    EXPECT_TRUE(sets[0].IsFolder());
  }
  {  // a deleted set keeps its name, size and first cluster
    Entries e;
    e.File(0x05, 2).Stream(0x40, 8, 300, 4400, true).Name(0x41, u"gone.txt");
    auto sets = Walk(e, false);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].Deleted);
    EXPECT_EQ(Utf16ToUtf8(sets[0].Name), "gone.txt");
    EXPECT_EQ(sets[0].FirstCluster, 300u);
    EXPECT_EQ(sets[0].DataLength, 4400u);
  }
  {  // inside a folder found deleted, a live set is deleted
    Entries e;
    e.File(0x85, 2).Stream(0xC0, 4, 12, 5, false).Name(0xC1, u"live");
    auto sets = Walk(e, true);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].Deleted);
  }
  {  // two sets in a row, the walk ending at an all-zero entry
    Entries e;
    e.File(0x85, 2).Stream(0xC0, 1, 10, 1, false).Name(0xC1, u"a");
    e.File(0x05, 2).Stream(0x40, 1, 11, 2, false).Name(0x41, u"b");
    e.bytes.resize(e.bytes.size() + 32, 0);
    e.File(0x85, 2).Stream(0xC0, 1, 12, 3, false).Name(0xC1, u"c");
    bool endedEmpty = false;
    auto sets = Walk(e, false, &endedEmpty);
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_TRUE(endedEmpty);
    EXPECT_EQ(Utf16ToUtf8(sets[1].Name), "b");
    EXPECT_TRUE(sets[1].Deleted);
    EXPECT_FALSE(sets[0].Deleted);
  }
}

// A file entry whose secondary count is 0 names nothing; the stream extension and names that follow it must
// not rename or move the file before it.
TEST(ExFatEntrySets, DamagedSecondaryCountLeavesTheSetBeforeAlone) {
  Entries e;
  e.File(0x85, 2).Stream(0xC0, 9, 6, 30, true).Name(0xC1, u"hello.txt");
  e.File(0x85, 0).Stream(0xC0, 4, 7, 4096, true).Name(0xC1, u"docs");
  e.File(0x85, 2).Stream(0xC0, 4, 9, 100, true).Name(0xC1, u"data");
  auto sets = Walk(e, false);
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(Utf16ToUtf8(sets[0].Name), "hello.txt");
  EXPECT_EQ(sets[0].FirstCluster, 6u);
  EXPECT_EQ(sets[0].DataLength, 30u);
  EXPECT_EQ(Utf16ToUtf8(sets[1].Name), "data");
}

TEST(ExFatEntrySets, UnusualEntries) {
  {  // name length 0: the set has no name
    Entries e;
    e.File(0x85, 2).Stream(0xC0, 0, 6, 30, true).Name(0xC1, u"ignored");
    auto sets = Walk(e, false);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_TRUE(sets[0].Name.empty());
    EXPECT_EQ(sets[0].FirstCluster, 0u);
  }
  {  // stream and names with no file entry before them change nothing
    Entries e;
    e.Stream(0xC0, 3, 6, 30, true).Name(0xC1, u"abc");
    int recognised = 0;
    EXPECT_TRUE(Walk(e, false, nullptr, &recognised).empty());
    EXPECT_EQ(recognised, 2);
  }
  {  // label, bitmap and up-case entries are recognised, others are not
    Entries e;
    e.Raw(0x83).Raw(0x03).Raw(0x81).Raw(0x82).Raw(0xA0).Raw(0xA1).Raw(0xE0).Raw(0x00);
    int recognised = 0;
    Walk(e, false, nullptr, &recognised);
    EXPECT_EQ(recognised, 4);
  }
  {  // an entry cut off by the end of the buffer
    Entries e;
    e.File(0x85, 2);
    SetAssembler sets;
    bool empty = true;
    EXPECT_FALSE(ParseDirEntry(e.bytes.data(), 31, 0, false, sets, empty));
    EXPECT_FALSE(empty);
  }
}

TEST(ExFatEntrySets, FolderStartsAndLabels) {
  Entries root;
  root.Raw(0x83).Raw(0x81).Raw(0x82);
  EXPECT_TRUE(IsDirClusterStart(root.bytes.data(), root.bytes.size(), 0, true));
  EXPECT_FALSE(IsDirClusterStart(root.bytes.data(), root.bytes.size(), 0, false));
  // The volume entries in any order, with or without a label; a bitmap and an up-case table are needed.
  const std::vector<std::pair<std::vector<uint8_t>, bool>> roots = {
      {{0x81, 0x82, 0x85}, true},        {{0x81, 0x82, 0x83}, true}, {{0xA0, 0x82, 0x81, 0x83}, true},
      {{0x81, 0x81, 0x82, 0x03}, true},  {{0x83, 0x81, 0x85}, false}, {{0x83, 0xA0, 0x85}, false},
      {{0x85, 0x81, 0x82}, false},       {{0x82, 0x99, 0x81}, false}};
  for (const auto& [types, isRoot] : roots) {
    Entries r;
    for (uint8_t t : types) r.Raw(t);
    EXPECT_EQ(IsDirClusterStart(r.bytes.data(), r.bytes.size(), 0, true), isRoot) << int(types[0]);
  }
  Entries folder;
  folder.File(0x05, 2).Stream(0xC0, 1, 2, 3, false).Name(0x41, u"a");
  EXPECT_TRUE(IsDirClusterStart(folder.bytes.data(), folder.bytes.size(), 0, false));
  EXPECT_FALSE(IsDirClusterStart(folder.bytes.data(), 95, 0, false));

  Entries label;
  label.Name(0x83, u"KEXFAT");
  label.bytes[1] = 6;
  EXPECT_EQ(VolumeLabel(label.bytes.data(), label.bytes.size(), 0), "KEXFAT");
  label.bytes[1] = 40;  // more than a label holds: cut at eleven characters
  EXPECT_EQ(VolumeLabel(label.bytes.data(), label.bytes.size(), 0), "KEXFAT");
  label.bytes[0] = 0x03;
  EXPECT_EQ(VolumeLabel(label.bytes.data(), label.bytes.size(), 0), "");
  // A label behind the other volume entries is found; one behind a file entry is not the volume's.
  Entries last;
  last.Raw(0x81).Raw(0x82).Name(0x83, u"KEXFAT");
  last.bytes[65] = 6;
  EXPECT_EQ(VolumeLabel(last.bytes.data(), last.bytes.size(), 0), "KEXFAT");
  last.bytes[32] = 0x85;
  EXPECT_EQ(VolumeLabel(last.bytes.data(), last.bytes.size(), 0), "");
}

}  // namespace
