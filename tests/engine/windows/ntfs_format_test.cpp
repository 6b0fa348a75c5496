// NTFS on-disk decoding on hand-made bytes: the cases that real images do not show (damaged and hostile
// fields). Real structures are covered by ntfs_test.cpp on the mkntfs fixtures.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/windows/ntfs_format.h"

namespace {

using namespace ntfs;

std::vector<uint8_t> BootSectorBytes(uint16_t bps, uint8_t spc, uint8_t perRecord) {
  std::vector<uint8_t> s(512, 0);
  std::memcpy(&s[3], "NTFS    ", 8);
  s[11] = bps & 0xFF;
  s[12] = bps >> 8;
  s[13] = spc;
  s[40] = 0x00;
  s[41] = 0x40;  // 16384 sectors
  s[48] = 4;     // MFT at cluster 4
  s[64] = perRecord;
  s[510] = 0x55;
  s[511] = 0xAA;
  return s;
}

TEST(NTFSFormat, BootSectorRecognition) {
  EXPECT_TRUE(IsBootSector(BootSectorBytes(512, 8, 0xF6).data(), 512, 0));
  EXPECT_TRUE(IsBootSector(BootSectorBytes(4096, 1, 0xF4).data(), 512, 0));
  EXPECT_TRUE(IsBootSector(BootSectorBytes(512, 0xF4, 0xF6).data(), 512, 0));  // even: 4096 sectors
  EXPECT_FALSE(IsBootSector(BootSectorBytes(512, 3, 0xF6).data(), 512, 0));    // odd and not 1
  EXPECT_FALSE(IsBootSector(BootSectorBytes(512, 0, 0xF6).data(), 512, 0));
  EXPECT_FALSE(IsBootSector(BootSectorBytes(0, 8, 0xF6).data(), 512, 0));
  EXPECT_FALSE(IsBootSector(BootSectorBytes(700, 8, 0xF6).data(), 512, 0));
  auto reserved = BootSectorBytes(512, 8, 0xF6);
  reserved[16] = 2;  // a FAT count: not NTFS
  EXPECT_FALSE(IsBootSector(reserved.data(), 512, 0));
  auto unsigned_ = BootSectorBytes(512, 8, 0xF6);
  unsigned_[511] = 0;
  EXPECT_FALSE(IsBootSector(unsigned_.data(), 512, 0));
  // Bounds: the sector must lie whole in the buffer.
  EXPECT_FALSE(IsBootSector(BootSectorBytes(512, 8, 0xF6).data(), 511, 0));
  std::vector<uint8_t> two(1024, 0);
  auto b = BootSectorBytes(512, 8, 0xF6);
  std::copy(b.begin(), b.end(), two.begin() + 512);
  EXPECT_TRUE(IsBootSector(two.data(), two.size(), 512));
  EXPECT_FALSE(IsBootSector(two.data(), two.size(), 513));
}

TEST(NTFSFormat, ClusterAndRecordSizes) {
  struct Case {
    uint8_t spcByte;
    int64_t spc;
  } spcCases[] = {{1, 1}, {8, 8}, {128, 128}, {0xF4, 4096}, {0xF0, 65536}, {0x81, 0}, {0, 0}};
  for (const auto& c : spcCases) EXPECT_EQ(SectorsPerClusterFromByte(c.spcByte), c.spc) << int(c.spcByte);

  struct RecordCase {
    uint8_t byte;
    int64_t spc, bps, size;
  } recordCases[] = {
      {0xF6, 8, 512, 1024},    // 2^10
      {0x02, 8, 512, 8192},    // two clusters
      {0xF4, 1, 4096, 4096},   // 2^12 on 4 KiB sectors
      {0xF6, 1, 4096, 0},      // 1 KiB records on 4 KiB sectors: below one sector, refused
      {0x00, 8, 512, 0},       // zero clusters: refused, never a division by zero
      {0x80, 8, 512, 0},       // 2^128: refused
      {0xEF, 8, 512, 0},       // 2^17: larger than any record
      {0xF7, 1, 512, 512},     // 2^9: one sector
      {0xFA, 1, 512, 1024},    // 2^6 = 64 is not a multiple of the sector: taken as 1024
      {0x01, 0, 512, 0},
  };
  for (const auto& c : recordCases)
    EXPECT_EQ(RecordSizeFromByte(c.byte, c.spc, c.bps), c.size) << std::hex << int(c.byte) << " " << c.bps;
}

// A 1024-byte record with the update sequence at 48 (three entries) and attributes from 56.
std::vector<uint8_t> Record() {
  std::vector<uint8_t> r(1024, 0);
  std::memcpy(r.data(), "FILE", 4);
  r[4] = 48;
  r[6] = 3;
  r[20] = 56;
  r[22] = 1;  // in use
  r[48] = 0x11;
  r[49] = 0x22;  // sequence number
  r[50] = 0xA1;
  r[51] = 0xA2;
  r[52] = 0xB1;
  r[53] = 0xB2;
  r[510] = 0x11;
  r[511] = 0x22;
  r[1022] = 0x11;
  r[1023] = 0x22;
  return r;
}

void PutAttribute(std::vector<uint8_t>& r, size_t pos, uint32_t type, uint32_t length) {
  std::memcpy(&r[pos], &type, 4);
  std::memcpy(&r[pos + 4], &length, 4);
}

TEST(NTFSFormat, FixupsRestoreSectorEnds) {
  auto r = Record();
  EXPECT_TRUE(ApplyRecordFixups(r.data(), r.size(), 0, 1024));
  EXPECT_EQ(r[510], 0xA1);
  EXPECT_EQ(r[511], 0xA2);
  EXPECT_EQ(r[1022], 0xB1);
  EXPECT_EQ(r[1023], 0xB2);
  // A torn record: the mismatching pair stays as read, the record is still usable, the answer says so.
  auto torn = Record();
  torn[1022] = 0x99;
  EXPECT_FALSE(ApplyRecordFixups(torn.data(), torn.size(), 0, 1024));
  EXPECT_EQ(torn[510], 0xA1);
  EXPECT_EQ(torn[1022], 0x99);
  // An update-sequence array that leaves the record is not used at all.
  auto outside = Record();
  outside[4] = 0xF0;
  outside[5] = 0x03;  // 1008 + 2 x 3 > 1024
  EXPECT_FALSE(ApplyRecordFixups(outside.data(), outside.size(), 0, 1024));
  EXPECT_EQ(outside[510], 0x11);
  // A count larger than the record covers stops at the record's end.
  auto many = Record();
  many[6] = 9;
  EXPECT_FALSE(ApplyRecordFixups(many.data(), many.size(), 0, 1024));
  EXPECT_EQ(many[1022], 0xB1);
  // Short buffers.
  EXPECT_FALSE(ApplyRecordFixups(many.data(), 7, 0, 1024));
}

TEST(NTFSFormat, AttributeWalkStopsAtDamage) {
  struct Case {
    const char* what;
    std::vector<std::pair<uint32_t, uint32_t>> attrs;  // type, length
    int visited;
  } cases[] = {
      {"end marker", {{0x10, 96}, {0x30, 104}, {0xFFFFFFFF, 0}}, 2},
      {"length 0 ends the walk", {{0x10, 0}}, 0},
      {"shorter than a header", {{0x10, 96}, {0x30, 8}}, 1},
      {"reaches past the record", {{0x10, 96}, {0x30, 2000}}, 1},
      {"overlaps the record end by one byte", {{0x10, 96}, {0x80, 1024 - 56 - 96 + 1}}, 1},
  };
  for (const auto& c : cases) {
    auto r = Record();
    size_t pos = 56;
    for (auto [type, length] : c.attrs) {
      PutAttribute(r, pos, type, length);
      r[pos + 20] = 24;  // resident value offset
      pos += length ? length : 0;
      if (pos >= 1020) break;
    }
    int visited = 0;
    WalkAttributes(r.data(), r.size(), 0, 1024, [&](const Attribute&) {
      ++visited;
      return true;
    });
    EXPECT_EQ(visited, c.visited) << c.what;
  }
  // Many tiny attributes: the walk is bounded by the attribute limit (and by the record).
  std::vector<uint8_t> big(65536, 0);
  std::memcpy(big.data(), "FILE", 4);
  big[20] = 56;
  for (size_t pos = 56; pos + 24 <= big.size(); pos += 24) {
    PutAttribute(big, pos, 0x40, 24);
    big[pos + 20] = 24;
  }
  int visited = 0;
  WalkAttributes(big.data(), big.size(), 0, big.size(), [&](const Attribute&) {
    ++visited;
    return true;
  });
  EXPECT_EQ(visited, kMaxAttributes);
}

// A non-resident $DATA attribute whose run list is `runs`, covering clusters 0 .. lastVCN.
std::vector<uint8_t> RunAttribute(const std::vector<uint8_t>& runs, int64_t lastVCN) {
  std::vector<uint8_t> a(64 + runs.size() + 8, 0);
  const uint32_t type = 0x80, length = static_cast<uint32_t>(a.size());
  std::memcpy(&a[0], &type, 4);
  std::memcpy(&a[4], &length, 4);
  a[8] = 1;
  std::memcpy(&a[24], &lastVCN, 8);
  a[32] = 64;
  std::copy(runs.begin(), runs.end(), a.begin() + 64);
  return a;
}

TEST(NTFSFormat, DataRuns) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    int64_t lastVCN;
    int64_t clusterCount;
    bool ok;
    std::vector<ntfs::Run> runs;
  } cases[] = {
      {"one run", {0x21, 0x10, 0x00, 0x01, 0x00}, 15, 0, true, {{256, 16}}},
      {"offset 0xF0 moves back by 16", {0x11, 0x04, 0x20, 0x11, 0x02, 0xF0, 0x00}, 5, 1000, true, {{32, 4}, {16, 2}}},
      {"sparse run", {0x11, 0x02, 0x08, 0x01, 0x05, 0x11, 0x01, 0x02, 0x00}, 7, 1000, true,
       {{8, 2}, {-1, 5}, {10, 1}}},
      {"a zero header ends the list", {0x11, 0x02, 0x08, 0x00, 0x11, 0x05, 0x10}, 9, 1000, true, {{8, 2}}},
      {"run past the volume", {0x11, 0x02, 0x08, 0x11, 0x04, 0x7F}, 5, 100, false, {{8, 2}}},
      {"run ending one past the volume", {0x11, 0x04, 0x61}, 3, 100, false, {}},
      {"run ending at the volume end", {0x11, 0x04, 0x60, 0x00}, 3, 100, true, {{96, 4}}},
      {"start below cluster 0", {0x11, 0x02, 0x08, 0x11, 0x02, 0xF0}, 3, 1000, false, {{8, 2}}},
      {"length field of 0 bytes", {0x10, 0x08}, 3, 1000, false, {}},
      {"length field of 9 bytes", {0x19, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 3, 0, false, {}},
      {"negative length", {0x11, 0xFF, 0x08}, 3, 1000, false, {}},
      {"longer than the clusters to cover", {0x11, 0x20, 0x10}, 7, 0, true, {{16, 8}}},
      {"20,000,000 clusters are kept", {0x14, 0x00, 0x2D, 0x31, 0x01, 0x10}, 19999999, 0, true, {{16, 20000000}}},
  };
  for (const auto& c : cases) {
    const auto a = RunAttribute(c.bytes, c.lastVCN);
    Attribute attr;
    ASSERT_TRUE(DecodeAttribute(a.data(), a.size(), 0, a.size(), attr)) << c.what;
    std::vector<ntfs::Run> runs;
    EXPECT_EQ(DecodeRuns(a.data(), a.size(), attr, c.clusterCount, runs), c.ok) << c.what;
    ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].Lcn, c.runs[i].Lcn) << c.what << " run " << i;
      EXPECT_EQ(runs[i].Length, c.runs[i].Length) << c.what << " run " << i;
    }
  }
  // The largest last VCN: the count of clusters to cover does not overflow.
  const auto widest = RunAttribute({0x01, 0x7F, 0x00}, INT64_MAX);
  Attribute wide;
  ASSERT_TRUE(DecodeAttribute(widest.data(), widest.size(), 0, widest.size(), wide));
  std::vector<ntfs::Run> wideRuns;
  EXPECT_TRUE(DecodeRuns(widest.data(), widest.size(), wide, 100, wideRuns));
  ASSERT_EQ(wideRuns.size(), 1u);
  EXPECT_EQ(wideRuns[0].Length, 127);
  // Runs that would be read past the attribute's bytes stop the decoding.
  auto cut = RunAttribute({0x11, 0x02, 0x08}, 9);
  Attribute attr;
  ASSERT_TRUE(DecodeAttribute(cut.data(), cut.size(), 0, cut.size(), attr));
  std::fill(cut.begin() + 67, cut.end(), 0x44);  // headers asking for 4+4 bytes up to the end
  std::vector<ntfs::Run> runs;
  EXPECT_FALSE(DecodeRuns(cut.data(), cut.size(), attr, 0, runs));
  EXPECT_EQ(runs.size(), 1u);
}

TEST(NTFSFormat, ValuesAndNames) {
  EXPECT_DOUBLE_EQ(FileTimeToDateTimeUTC(116444736000000000ULL), 25569.0);  // 1970-01-01
  EXPECT_EQ(FileTimeToDateTimeUTC(0), 0);
  EXPECT_EQ(NamespacePriority(1), 4);
  EXPECT_EQ(NamespacePriority(3), 3);
  EXPECT_EQ(NamespacePriority(0), 2);
  EXPECT_EQ(NamespacePriority(2), 1);
  EXPECT_EQ(NamespacePriority(7), 0);
  EXPECT_TRUE(IsMainDataName(""));
  EXPECT_TRUE(IsMainDataName("  "));
  EXPECT_TRUE(IsMainDataName("$DATA"));
  EXPECT_FALSE(IsMainDataName("note"));
  // UTF-16 with a surrogate pair and an unpaired surrogate; a 0 character ends the text.
  const uint8_t u[] = {'A', 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'B', 0, 0, 0, 'C', 0};
  EXPECT_EQ(Utf16ToUtf8(u, sizeof u, 0, 7), "A\xF0\x9F\x98\x80\xEF\xBF\xBD" "B");
  EXPECT_EQ(Utf16ToUtf8(u, sizeof u, 0, 8), "");  // does not fit
  // A $FILE_NAME whose name would leave the value is refused.
  std::vector<uint8_t> fn(80, 0);
  fn[64] = 7;
  FileNameValue v;
  EXPECT_FALSE(DecodeFileName(fn.data(), fn.size(), 0, 70, v));
  EXPECT_TRUE(DecodeFileName(fn.data(), fn.size(), 0, 80, v));
}

// The in-place test of an attribute's name gives what decoding the name and testing it gives, for blank,
// "$DATA", near misses, a 0 character ending the name, non-ASCII names and names outside the attribute.
TEST(NTFSFormat, MainDataNameReadInPlace) {
  using namespace std::string_literals;
  struct Case {
    std::u16string Name;
    uint16_t NameOffset;  // 0: right after the 24-byte header
    bool Main;
  };
  const Case cases[] = {
      {u""s, 0, true},          {u"   "s, 0, true},     {u" \t\r\n"s, 0, true}, {u"$DATA"s, 0, true},
      {u"$DATA\0x"s, 0, true}, {u"\0abc"s, 0, true},   {u"$DAT"s, 0, false},     {u"$DATAX"s, 0, false},
      {u"$data"s, 0, false},    {u"note"s, 0, false},   {u" x "s, 0, false},      {u"\u00e9t\u00e9"s, 0, false},
      {u"\xD800"s, 0, false},   {u"$DATA"s, 200, true},  // outside the attribute: no name, the main stream
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> buf(64 + 2 * c.Name.size(), 0);
    Attribute a;
    a.Pos = 8;
    a.Length = static_cast<uint32_t>(buf.size() - 8);
    a.NameLength = static_cast<uint8_t>(c.Name.size());
    a.NameOffset = c.NameOffset != 0 ? c.NameOffset : 24;
    for (size_t i = 0; i < c.Name.size() && a.Pos + a.NameOffset + 2 * i + 1 < buf.size(); ++i) {
      buf[a.Pos + a.NameOffset + 2 * i] = static_cast<uint8_t>(c.Name[i]);
      buf[a.Pos + a.NameOffset + 2 * i + 1] = static_cast<uint8_t>(c.Name[i] >> 8);
    }
    EXPECT_EQ(IsMainDataAttribute(buf.data(), buf.size(), a), c.Main) << c.Name.size();
    EXPECT_EQ(IsMainDataAttribute(buf.data(), buf.size(), a), IsMainDataName(AttributeName(buf.data(), buf.size(), a)));
  }
  // The name appended to existing text, and a $FILE_NAME decoded without its name still locates it.
  const uint8_t u[] = {'a', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE};
  std::string text = "x/";
  AppendUtf16AsUtf8(u, sizeof u, 0, 4, text);
  EXPECT_EQ(text, "x/a\xC3\xA9\xF0\x9F\x98\x80");
  std::vector<uint8_t> fn(70, 0);
  fn[64] = 2;
  fn[66] = 'o';
  fn[68] = 'k';
  FileNameValue v;
  ASSERT_TRUE(DecodeFileName(fn.data(), fn.size(), 0, fn.size(), v, false));
  EXPECT_TRUE(v.Name.empty());
  EXPECT_EQ(v.NameOffset, 66u);
  EXPECT_EQ(v.NameChars, 2u);
  EXPECT_EQ(Utf16ToUtf8(fn.data(), fn.size(), v.NameOffset, v.NameChars), "ok");
}

TEST(NTFSFormat, AttributeListEntries) {
  std::vector<uint8_t> list(32 * 3, 0);
  for (int i = 0; i < 3; ++i) {
    list[i * 32] = 0x80;
    list[i * 32 + 4] = 32;
    list[i * 32 + 16] = static_cast<uint8_t>(70 + i);
  }
  EXPECT_EQ(DecodeAttributeList(list.data(), list.size(), 0, list.size()).size(), 3u);
  list[32 + 4] = 8;  // shorter than an entry header: ends the list
  const auto entries = DecodeAttributeList(list.data(), list.size(), 0, list.size());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].Record, 70u);
  list[32 + 4] = 200;  // leaves the list
  EXPECT_EQ(DecodeAttributeList(list.data(), list.size(), 0, list.size()).size(), 1u);
  EXPECT_TRUE(DecodeAttributeList(list.data(), list.size(), 200, 50).empty());
}

TEST(NTFSFormat, FolderNumberFromIndexRoot) {
  // Index root value: 16-byte header, node header at 16, one entry at 32 with a $FILE_NAME key.
  std::vector<uint8_t> v(200, 0);
  v[16] = 16;  // entries start 16 bytes after the node header
  v[20] = 150;  // end of entries
  const size_t e = 32;
  v[e + 8] = 100;  // entry length
  v[e + 10] = 70;  // key length
  v[e + 16] = 42;  // parent reference in the key
  v[e + 16 + 64] = 2;  // two characters
  v[e + 16 + 65] = 1;  // Win32
  v[e + 16 + 66] = 'a';
  v[e + 16 + 68] = 'b';
  EXPECT_EQ(FolderNumberFromIndexRoot(v.data(), v.size(), 0, v.size(), 1000), 42);
  EXPECT_EQ(FolderNumberFromIndexRoot(v.data(), v.size(), 0, v.size(), 42), -1);  // beyond the MFT
  v[e + 16 + 68] = 0;  // a 0 character in the name stops the search
  EXPECT_EQ(FolderNumberFromIndexRoot(v.data(), v.size(), 0, v.size(), 1000), -1);
  v[e + 16 + 68] = 'b';
  v[e + 12] = 9;  // flags above 3
  EXPECT_EQ(FolderNumberFromIndexRoot(v.data(), v.size(), 0, v.size(), 1000), -1);
}

}  // namespace
