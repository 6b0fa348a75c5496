/*
 * Exercises the FAT on-disk decoders against bytes laid out by hand: Put16 and Put32 write
 * little-endian fields, FloppyBoot gives a valid 1.44 MB boot sector that each test then alters,
 * and Entry and LongPart build 32-byte short and long-name directory entries. Each test changes
 * one field and checks what IsBootSector, DetectKind, DecodeBootSector, ParseDirEntry,
 * AssembleLongName, the FAT-entry decoders and DosTimeToDateTime make of it. The CP437 table is
 * checked against iconv, and the committed fixture images are checked for their sizes and the FAT
 * variant their boot sectors give.
 */
#include "engine/windows/fat_format.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace fat;

// Low byte first, so 512 (0x0200) is stored as 0x00, 0x02.
void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
  b[off] = v & 0xFF;
  b[off + 1] = v >> 8;
}
// Four bytes, least significant first; 0x0FFFFFF7 becomes F7 FF FF 0F.
void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; i++) b[off + i] = (v >> (8 * i)) & 0xFF;
}

// A 1.44 MB floppy boot sector as mkfs.fat writes it.
std::vector<uint8_t> FloppyBoot() {
  // Fields at their BPB offsets: 11 bytes per sector, 13 sectors per cluster, 14 reserved sectors,
  // 16 FAT count, 17 root entries, 19 the 16-bit total sectors, 22 sectors per FAT, 43 the
  // FAT12/16 label, and the 0x55 0xAA mark at 510.
  std::vector<uint8_t> b(512, 0);
  Put16(b, 11, 512);
  b[13] = 1;
  Put16(b, 14, 1);
  b[16] = 2;
  Put16(b, 17, 224);
  Put16(b, 19, 2880);
  Put16(b, 22, 9);
  std::memcpy(&b[43], "KFAT12     ", 11);
  b[510] = 0x55;
  b[511] = 0xAA;
  return b;
}

// The first cluster is split into a high word at 20 and a low word at 26, so 0x00123456 is stored
// as 0x0012 and 0x3456; the size goes at 28.
std::vector<uint8_t> Entry(const char* name11, uint8_t attr, uint32_t cluster = 0, uint32_t size = 0) {
  std::vector<uint8_t> e(32, 0);
  std::memcpy(e.data(), name11, 11);
  e[11] = attr;
  Put16(e, 20, cluster >> 16);
  Put16(e, 26, cluster & 0xFFFF);
  Put32(e, 28, size);
  return e;
}

// A long-name part holding up to 13 UTF-16 characters, padded the way Windows pads (0x0000 then 0xFFFF).
std::vector<uint8_t> LongPart(uint8_t seq, const std::u16string& text, uint8_t checksum) {
  std::vector<uint8_t> e(32, 0);
  e[0] = seq;
  e[11] = kAttrLongName;
  e[13] = checksum;
  // The 13 UTF-16 characters of one part sit in three runs: five from byte 1, six from byte 14,
  // two from byte 28.
  static constexpr int kOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (int i = 0; i < 13; i++) {
    // A shorter text gets one 0x0000 then 0xFFFF fill: "stale" has 0 in slot 5 and 0xFFFF in slots
    // 6 to 12; a 13-character text has no terminator.
    char16_t c = i < static_cast<int>(text.size()) ? text[i] : (i == static_cast<int>(text.size()) ? 0 : 0xFFFF);
    e[kOffsets[i]] = c & 0xFF;
    e[kOffsets[i] + 1] = c >> 8;
  }
  return e;
}

TEST(FatFormat, BootSectorChecksTable) {
  struct Case {
    uint16_t bps;
    uint8_t spc;
    bool mark;
    bool expected;
  } cases[] = {
      {512, 1, true, true},    {4096, 8, true, true},  {768, 1, true, false}, {256, 1, true, false},
      {1024, 3, true, false},  {512, 0, true, false},  {512, 64, true, true}, {512, 1, false, false},
      {0, 1, true, false},     {1536, 2, true, false},
  };
  // Of these rows, only 512 and 4096 bytes per sector with 1, 8 or 64 sectors per cluster and the
  // mark pass; 0, 256, 768 and 1536 bytes per sector, 0 or 3 sectors per cluster, or no mark fail.
  for (const Case& c : cases) {
    auto b = FloppyBoot();
    Put16(b, 11, c.bps);
    b[13] = c.spc;
    // Clearing the 0xAA half of the signature is enough to reject the sector.
    if (!c.mark) b[511] = 0;
    EXPECT_EQ(IsBootSector(b.data(), b.size(), 0), c.expected) << c.bps << " " << int(c.spc);
  }
  auto b = FloppyBoot();
  EXPECT_FALSE(IsBootSector(b.data(), 511, 0));  // truncated buffer
  // The third argument is a byte offset into the buffer: the sector copied to 1024 is found there,
  // but reading from 1025 shifts every field by one byte.
  std::vector<uint8_t> shifted(3 * 512, 0);
  std::memcpy(&shifted[1024], b.data(), 512);
  EXPECT_TRUE(IsBootSector(shifted.data(), shifted.size(), 1024));
  EXPECT_FALSE(IsBootSector(shifted.data(), shifted.size(), 1025));
}

TEST(FatFormat, DetectsVariantByClusterCount) {
  auto b = FloppyBoot();
  // 2880 - (1 + 2 * 9 + 14) = 2847 clusters.
  EXPECT_EQ(CountClusters(2880, 1, 2, 9, 224, 512, 1), 2847);
  EXPECT_EQ(DetectKind(b.data(), b.size(), 0), FatKind::Fat12);
  // With the 16-bit total at 0 the 32-bit total at offset 32 is used; 4085 + 33 sectors leave
  // exactly 4085 clusters, the first count taken as FAT16.
  Put16(b, 19, 0);
  Put32(b, 32, 4085 + 1 + 18 + 14);
  EXPECT_EQ(DetectKind(b.data(), b.size(), 0), FatKind::Fat16);
  // One cluster fewer, 4084, falls back to FAT12.
  Put32(b, 32, 4084 + 1 + 18 + 14);
  EXPECT_EQ(DetectKind(b.data(), b.size(), 0), FatKind::Fat12);
  Put32(b, 32, 5);  // areas do not fit: a negative count is FAT12
  EXPECT_EQ(DetectKind(b.data(), b.size(), 0), FatKind::Fat12);
  Put16(b, 22, 0);  // a 16-bit FAT size of 0 is FAT32 whatever the count
  EXPECT_EQ(DetectKind(b.data(), b.size(), 0), FatKind::Fat32);
  b = FloppyBoot();
  // Zero sectors per cluster makes the sector no FAT boot sector at all.
  b[13] = 0;
  EXPECT_EQ(DetectKind(b.data(), b.size(), 0), FatKind::None);
}

TEST(FatFormat, DecodesBootSectorFields) {
  auto b = FloppyBoot();
  BootSector s;
  ASSERT_TRUE(DecodeBootSector(b.data(), b.size(), 0, s));
  EXPECT_EQ(s.BytesPerSector, 512);
  EXPECT_EQ(s.ReservedSectors, 1);
  EXPECT_EQ(s.FATCount(), 2);
  EXPECT_EQ(s.RootEntries, 224);
  EXPECT_EQ(s.TotalSectors(), 2880u);
  EXPECT_EQ(BootSectorLabel(s, FatKind::Fat12), "KFAT12");
  EXPECT_EQ(BootSectorLabel(s, FatKind::Fat32), "");  // FAT32 keeps its label at 71
  EXPECT_EQ(BootSectorLabel(s, FatKind::None), "");
  b[16] = 3;  // three FATs are taken as one
  ASSERT_TRUE(DecodeBootSector(b.data(), b.size(), 0, s));
  EXPECT_EQ(s.FATCount(), 1);
  std::memcpy(&b[43], "no name    ", 11);
  ASSERT_TRUE(DecodeBootSector(b.data(), b.size(), 0, s));
  EXPECT_EQ(BootSectorLabel(s, FatKind::Fat16), "");
  b[510] = 0;
  EXPECT_FALSE(DecodeBootSector(b.data(), b.size(), 0, s));
}

TEST(FatFormat, DecodesFatEntriesOfEachWidth) {
  // The two bytes 0x34 0x12 read as 0x1234; the first flag keeps the low 12 bits (0x234), the
  // other takes the top 12 bits (0x123), as FAT12 packs two entries into three bytes.
  EXPECT_EQ(Fat12Entry(0x34, 0x12, true), 0x234u);
  EXPECT_EQ(Fat12Entry(0x34, 0x12, false), 0x123u);

  // FAT12: entries 2 = 0x003, 3 = 0xFFF, 4 = 0x005 packed in 1.5 bytes each.
  std::vector<uint8_t> fat12 = {0xF0, 0xFF, 0xFF, 0x03, 0xF0, 0xFF, 0x05, 0x00};
  std::vector<uint32_t> t(6);
  // Entries 2 and 3 come from bytes 3 to 5 (03 F0 FF), entry 4 from bytes 6 and 7; entries 0 and 1
  // come out 0 although their bytes are not.
  DecodeFatEntries(fat12.data(), fat12.size(), FatKind::Fat12, t);
  EXPECT_EQ(t, (std::vector<uint32_t>{0, 0, 0x003, 0xFFF, 0x005, 0}));  // entry 5 lies past the copy

  std::vector<uint8_t> fat16 = {0xF8, 0xFF, 0xFF, 0xFF, 0x03, 0x00, 0xF8, 0xFF};
  // Filling with 7 shows the decoder overwrites every slot: entries 0 and 1 and entry 4, past the
  // 8 bytes, all become 0.
  t.assign(5, 7);
  DecodeFatEntries(fat16.data(), fat16.size(), FatKind::Fat16, t);
  EXPECT_EQ(t, (std::vector<uint32_t>{0, 0, 3, 0xFFF8, 0}));

  std::vector<uint8_t> fat32(16, 0);
  Put32(fat32, 8, 0xFFFFFFFF);  // upper four bits are kept
  Put32(fat32, 12, 0x0FFFFFF7);
  t.assign(4, 0);
  DecodeFatEntries(fat32.data(), fat32.size(), FatKind::Fat32, t);
  EXPECT_EQ(t[2], 0xFFFFFFFFu);
  EXPECT_EQ(t[3], 0x0FFFFFF7u);
  EXPECT_EQ(BadClusterValue(FatKind::Fat12), 0xFF7u);
  EXPECT_EQ(BadClusterValue(FatKind::Fat16), 0xFFF7u);
  EXPECT_EQ(BadClusterValue(FatKind::Fat32), 0x0FFFFFF7u);
}

TEST(FatFormat, Cp437TableMatchesIconv) {
  // iconv serves as the reference for every byte from 0x20 to 0xFF.
  iconv_t cd = iconv_open("UTF-8", "CP437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int ch = 0x20; ch < 0x100; ch++) {
    char in[1] = {static_cast<char>(ch)};
    char out[8] = {};
    char* ip = in;
    char* op = out;
    size_t il = 1, ol = sizeof(out);
    ASSERT_NE(iconv(cd, &ip, &il, &op, &ol), static_cast<size_t>(-1));
    // Only the bytes iconv wrote (sizeof(out) - ol) are compared.
    EXPECT_EQ(Cp437ToUtf8(static_cast<uint8_t>(ch)), std::string(out, sizeof(out) - ol)) << ch;
  }
  iconv_close(cd);
}

TEST(FatFormat, ShortNamesTable) {
  struct Case {
    const char* bytes;  // 11 bytes
    const char* name;
  } cases[] = {
      {"README  TXT", "README.TXT"},             // no case bits: as stored
      {"MAKEFILE   ", "MAKEFILE"},               // empty extension: no dot
      {"\xE5" "EADME  TXT", "?EADME.TXT"},      // deleted
      {"\x8E\x99\x9A     TXT", "ÄÖÜ.TXT"},      // OEM code page
      {"ABC     \x8E\x99X", "ABC.ÄÖX"},          // ... in the extension too
      {"caf\xC3\xA9   TXT", "café.TXT"},        // UTF-8 bytes in the 8.3 name
      {"\xE5" "\xA9" "ab    TXT", "?ab.TXT"},  // ... whose lead byte the deletion overwrote
  };
  for (const Case& c : cases) {
    // Archive attribute, cluster 5 and size 10 make each row parse as an ordinary file entry.
    auto e = Entry(c.bytes, kAttrArchive, 5, 10);
    DirEntry d;
    EXPECT_TRUE(ParseDirEntry(e.data(), e.size(), 0, false, d)) << c.name;
    EXPECT_EQ(d.Kind, EntryKind::Short);
    EXPECT_EQ(d.Name, c.name);
  }
}

// Byte 12 says which parts of a short name without a long name are shown in lower case.
TEST(FatFormat, CaseBitsTable) {
  struct Case {
    const char* bytes;  // 11 bytes
    uint8_t bits;
    const char* name;
  } cases[] = {
      {"BEACH   PNG", 0, "BEACH.PNG"},
      {"BEACH   PNG", kLowerCaseBase, "beach.PNG"},
      {"BEACH   PNG", kLowerCaseExtension, "BEACH.png"},
      {"BEACH   PNG", kLowerCaseBase | kLowerCaseExtension, "beach.png"},
      {"BEACH   PNG", 0xE7, "BEACH.PNG"},                                      // other bits mean nothing here
      {"MAKEFILE   ", kLowerCaseBase | kLowerCaseExtension, "makefile"},      // no extension
      {"\xE5" "ONE    TXT", kLowerCaseBase | kLowerCaseExtension, "?one.txt"},  // deleted: "?" kept
      {"\0ONE    MD ", kLowerCaseExtension, "?ONE.md"},
      {"\x90T\x90     TXT", kLowerCaseBase, "été.TXT"},                      // OEM É, ANSI lower case
      {"ABC     \x8E\x99X", kLowerCaseExtension, "ABC.äöx"},
      {"CAF\xC3\xA9   TXT", kLowerCaseBase, "café.TXT"},                    // UTF-8 bytes
  };
  for (const Case& c : cases) {
    auto e = Entry(c.bytes, kAttrArchive, 5, 10);
    // Byte 12 holds the case bits; the name bytes stay upper case on disk.
    e[12] = c.bits;
    DirEntry d;
    EXPECT_TRUE(ParseDirEntry(e.data(), e.size(), 0, false, d)) << c.name;
    EXPECT_EQ(d.Name, c.name) << int{c.bits};
  }

  // The bits belong to file names: a volume label keeps its case.
  auto label = Entry("MY LABEL   ", kAttrVolume | kAttrArchive);
  label[12] = kLowerCaseBase | kLowerCaseExtension;
  DirEntry d;
  // The final true selects label mode, the only mode in which a volume entry is returned as a
  // name.
  ASSERT_TRUE(ParseDirEntry(label.data(), label.size(), 0, true, d));
  EXPECT_EQ(d.Name, "MY LABEL");
}

TEST(FatFormat, ClassifiesEntries) {
  DirEntry d;
  std::vector<uint8_t> zero(32, 0);
  // An all-zero slot is rejected but flagged AllZero, which tells it apart from the dot entries
  // that are rejected too.
  EXPECT_FALSE(ParseDirEntry(zero.data(), zero.size(), 0, false, d));
  EXPECT_TRUE(d.AllZero);
  auto dot = Entry(".          ", kAttrFolder, 3);
  EXPECT_FALSE(ParseDirEntry(dot.data(), dot.size(), 0, false, d));
  EXPECT_FALSE(d.AllZero);
  auto dotdot = Entry("..         ", kAttrFolder);
  EXPECT_FALSE(ParseDirEntry(dotdot.data(), dotdot.size(), 0, false, d));

  auto label = Entry("MY LABEL   ", kAttrVolume | kAttrArchive);
  // Outside label mode a volume label is returned as Skipped rather than rejected.
  EXPECT_TRUE(ParseDirEntry(label.data(), label.size(), 0, false, d));
  EXPECT_EQ(d.Kind, EntryKind::Skipped);
  EXPECT_TRUE(ParseDirEntry(label.data(), label.size(), 0, true, d));
  EXPECT_EQ(d.Kind, EntryKind::Short);
  EXPECT_EQ(d.Name, "MY LABEL");

  auto file = Entry("DATA    BIN", kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive, 0x00123456, 5000);
  EXPECT_TRUE(ParseDirEntry(file.data(), file.size(), 0, true, d));
  EXPECT_EQ(d.Kind, EntryKind::Skipped);  // label mode passes files over
  ASSERT_TRUE(ParseDirEntry(file.data(), file.size(), 0, false, d));
  EXPECT_EQ(d.FirstCluster, 0x00123456u);
  EXPECT_EQ(d.Size, 5000u);
  EXPECT_EQ(d.Attributes, kAttrReadOnly | kAttrHidden | kAttrSystem | kAttrArchive);
  EXPECT_FALSE(d.Deleted);

  auto gone = Entry("\0ONE    TXT", kAttrArchive, 9, 1);
  gone[0] = 0;
  ASSERT_TRUE(ParseDirEntry(gone.data(), gone.size(), 0, false, d));
  EXPECT_TRUE(d.Deleted);
  EXPECT_EQ(d.Name, "?ONE.TXT");

  // An entry that does not fit in the buffer is not read.
  EXPECT_FALSE(ParseDirEntry(file.data(), 31, 0, false, d));
  EXPECT_FALSE(ParseDirEntry(file.data(), file.size(), 1, false, d));
}

TEST(FatFormat, FolderStart) {
  std::vector<uint8_t> b = Entry(".          ", kAttrFolder, 7);
  auto dd = Entry("..         ", kAttrFolder, 0);
  b.insert(b.end(), dd.begin(), dd.end());
  // A folder start is "." followed by ".." in the next entry, so it needs 64 bytes; 42 are too
  // few.
  EXPECT_TRUE(IsFolderStart(b.data(), b.size(), 0));
  EXPECT_FALSE(IsFolderStart(b.data(), 42, 0));
  // Byte 33 is the second dot of ".."; a space there breaks the pair.
  b[33] = ' ';
  EXPECT_FALSE(IsFolderStart(b.data(), b.size(), 0));
}

TEST(FatFormat, AssemblesLongNames) {
  // "Long File Name Example.txt" = 26 characters in two parts, last part first on disk.
  std::u16string name = u"Long File Name Example.txt";
  // 0x42 is part 2 with the 0x40 last-part flag; parts are given in disk order and
  // AssembleLongName puts them back in reading order.
  std::vector<std::vector<uint8_t>> entries = {
      LongPart(0x42, name.substr(13), 0x5A), LongPart(0x01, name.substr(0, 13), 0x5A)};
  std::vector<LongNamePart> parts;
  for (auto& e : entries) {
    DirEntry d;
    ASSERT_TRUE(ParseDirEntry(e.data(), e.size(), 0, false, d));
    ASSERT_EQ(d.Kind, EntryKind::LongPart);
    parts.push_back({d.LongPart, d.Checksum});
  }
  EXPECT_EQ(AssembleLongName(parts), "Long File Name Example.txt");

  // An orphan part of an older file (other checksum) in front is dropped.
  auto orphan = LongPart(0x41, u"stale", 0x11);
  DirEntry d;
  ASSERT_TRUE(ParseDirEntry(orphan.data(), orphan.size(), 0, false, d));
  // The stray part's checksum 0x11 differs from the name's 0x5A, which is what gets it dropped.
  parts.insert(parts.begin(), {d.LongPart, d.Checksum});
  EXPECT_EQ(AssembleLongName(parts), "Long File Name Example.txt");

  // Characters outside the BMP may straddle two parts; a lone surrogate becomes U+FFFD.
  std::u16string emoji = u"abcdefghijkl\U0001F600z";  // the pair sits at positions 12 and 13
  // The high surrogate ends the first 13-unit part and the low surrogate starts the second; the
  // pair is joined into one code point.
  EXPECT_EQ(AssembleLongName({{emoji.substr(13), 1}, {emoji.substr(0, 13), 1}}), "abcdefghijkl\U0001F600z");
  // A high surrogate followed by an ordinary character has no partner and is replaced.
  EXPECT_EQ(AssembleLongName({{std::u16string(1, char16_t(0xD800)) + u"x", 1}}), "\uFFFDx");
  EXPECT_EQ(AssembleLongName({}), "");
}

TEST(FatFormat, DosTimes) {
  // 2026-12-14 06:20:02: date ((2026-1980) << 9) | (12 << 5) | 14, time (6 << 11) | (20 << 5) | 1.
  uint16_t date = ((2026 - 1980) << 9) | (12 << 5) | 14;
  // The time field stores seconds halved, so 1 means 2 seconds.
  uint16_t time = (6 << 11) | (20 << 5) | 1;
  const double day = 46370;  // 2026-12-14 counted from 1899-12-30
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(date, time, 0), day + (6 * 3600 + 20 * 60 + 2) / 86400.0);
  // The third argument counts 10 ms: 150 adds 1.5 s, of which only the whole second is kept, and
  // 99 adds nothing.
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(date, time, 150), day + (6 * 3600 + 20 * 60 + 3) / 86400.0);
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(date, time, 99), day + (6 * 3600 + 20 * 60 + 2) / 86400.0);
  EXPECT_DOUBLE_EQ(DosTimeToDateTime(date, 0, 0), day);
  // A zero date gives 0 whatever the time; so do impossible dates and an hour of 24.
  EXPECT_EQ(DosTimeToDateTime(0, time, 0), 0);
  EXPECT_EQ(DosTimeToDateTime((46 << 9) | (13 << 5) | 1, 0, 0), 0);  // month 13
  EXPECT_EQ(DosTimeToDateTime((46 << 9) | (2 << 5) | 30, 0, 0), 0);  // 30 February
  EXPECT_EQ(DosTimeToDateTime(date, (24 << 11), 0), 0);              // hour 24
  EXPECT_DOUBLE_EQ(DosTimeToDateTime((0 << 9) | (1 << 5) | 1, 0, 0), 29221);  // 1980-01-01
}

}  // namespace

#include "tests/support/fixtures.h"

#include <filesystem>
#include <fstream>

namespace {

// The committed images unpack to the sizes the tools made, holes included, with their boot sectors intact.
TEST(FatFixtures, UnpackToTheImagesTheToolsMade) {
  // Expected byte sizes of the unpacked images: 1440 KiB, 16 MiB, 33 MiB and 272 MiB.
  struct Case {
    const char* image;
    uintmax_t bytes;
    fat::FatKind kind;
  } cases[] = {{"fat/fat12.img", 1440 * 1024, fat::FatKind::Fat12},
               {"fat/fat16.img", 16 << 20, fat::FatKind::Fat16},
               {"fat/fat32.img", 33 << 20, fat::FatKind::Fat32},
               {"fat/fat32-4k.img", uintmax_t{272} << 20, fat::FatKind::Fat32}};
  for (const Case& c : cases) {
    std::string path = testsupport::FixtureImage(c.image);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(std::filesystem::file_size(path), c.bytes) << c.image;
    std::vector<uint8_t> boot(512);
    // Only the first sector is read; file_size above counts the whole length, holes included.
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(boot.data()), 512);
    EXPECT_TRUE(fat::IsBootSector(boot.data(), boot.size(), 0)) << c.image;
    EXPECT_EQ(fat::DetectKind(boot.data(), boot.size(), 0), c.kind) << c.image;
  }
}

}  // namespace
