// Directory blocks on hand-made records: live entries, deleted ones in the slack of live records, the slot a
// removed first entry leaves, the directory-start pattern and the damaged cases that end a block's parse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/unix/ext_format.h"

namespace {

struct Record {
  uint32_t inode;
  uint16_t recLen;
  uint8_t type;
  std::string name;
  uint8_t nameLen = 0;  // 0: the name's length
};

// Writes a record at `at` (a deleted entry inside another's rec_len, or one of a block's records).
void Overlay(std::vector<uint8_t>& b, size_t at, const Record& r) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(r.inode >> (8 * i));
  b[at + 4] = static_cast<uint8_t>(r.recLen);
  b[at + 5] = static_cast<uint8_t>(r.recLen >> 8);
  b[at + 6] = r.nameLen != 0 ? r.nameLen : static_cast<uint8_t>(r.name.size());
  b[at + 7] = r.type;
  std::copy(r.name.begin(), r.name.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
}

// Records laid one after another, each at its rec_len; the block is `size` bytes.
std::vector<uint8_t> Block(const std::vector<Record>& records, size_t size = 1024) {
  std::vector<uint8_t> b(size, 0);
  size_t p = 0;
  for (const Record& r : records) {
    Overlay(b, p, r);
    p += r.recLen;
  }
  return b;
}

struct Parsed {
  bool ok = false;
  ext::DirectoryEntries entries;
  int64_t consumed = 0;
};
Parsed Parse(const std::vector<uint8_t>& b, bool first = true, bool requireStart = false) {
  Parsed p;
  p.ok = ext::ParseDirectoryBlock(b.data(), b.size(), 0, first, requireStart, p.entries, p.consumed);
  return p;
}

std::string Names(const ext::DirectoryEntries& entries) {
  std::string s;
  for (const auto& e : entries) s += (s.empty() ? "" : ",") + e.FileName + (e.Deleted ? "*" : "");
  return s;
}

TEST(ExtDirectory, LiveRecords) {
  // ".", "..", one file whose rec_len runs to the end of the block.
  const auto b = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 1000, 1, "file.txt"}});
  const Parsed p = Parse(b);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(Names(p.entries), ".,..,file.txt");
  EXPECT_EQ(p.entries[2].Inode, 12u);
  EXPECT_EQ(p.entries[2].FileType, ext::TFileType::ftRegularFile);
  // The last record's minimal length ends exactly at the block's end.
  const auto exact = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 16, 1, "abcdefg"}}, 40);
  EXPECT_TRUE(Parse(exact).ok);
  EXPECT_EQ(Names(Parse(exact).entries), ".,..,abcdefg");
}

TEST(ExtDirectory, DeletedEntriesInSlack) {
  // After the middle one of three files was removed, the first one's rec_len covers it.
  auto b = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 32, 1, "one.txt"}, {14, 968, 1, "three.txt"}});
  Overlay(b, 24 + 16, {13, 16, 1, "two.txt"});
  const Parsed p = Parse(b);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(Names(p.entries), ".,..,one.txt,two.txt*,three.txt");
  EXPECT_EQ(p.entries[3].Inode, 13u);

  // "abc", NUL, "de" with name_len 6 in a gap: the name is "abc" and the next record 11 bytes further.
  auto c = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 1000, 1, "a"}});
  Overlay(c, 24 + 12, {20, 0, 1, std::string("abc\0de", 6)});
  // The next record begins at the NUL itself: an inode number whose low byte is 0 keeps it.
  Overlay(c, 24 + 12 + 11, {0x100, 0, 1, "next.bin"});
  const Parsed q = Parse(c);
  EXPECT_EQ(Names(q.entries), ".,..,a,abc*,next.bin*");
}

TEST(ExtDirectory, HashedDirectoryRootHoldsNoDeletedEntries) {
  // The index root after "..": zero word, hash version 1, info length 8, one indirect level, then the
  // index entries (limit, count, block, hashes...).
  auto b = Block({{11, 12, 2, "."}, {2, 1012, 2, ".."}});
  const uint8_t root[] = {0, 0, 0, 0, 1, 8, 1, 0, 0xFC, 0x01, 0x05, 0x00, 1, 0, 0, 0, 0x30, 0x31, 0x32, 0x33, 2, 0, 0, 0};
  std::copy(std::begin(root), std::end(root), b.begin() + 24);
  const Parsed p = Parse(b);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(Names(p.entries), ".,..");
}

TEST(ExtDirectory, FreedFirstSlotIsDeleted) {
  // ext removes the first entry of a later block by setting its inode to 0: the name left there is a
  // deleted entry, not a live file.
  const auto b = Block({{0, 40, 1, "entry-one.txt"}, {30, 984, 1, "entry-two.txt"}});
  const Parsed p = Parse(b, false);
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(Names(p.entries), "entry-one.txt*,entry-two.txt");
}

TEST(ExtDirectory, DamagedBlocksEndTheParse) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    bool first, requireStart;
    bool ok;
    const char* names;
  };
  auto spaces = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 1000, 1, "   "}});
  auto zeroRec = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 12, 1, "ok"}, {13, 0, 1, "bad"}});
  auto dotMiddle = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 12, 1, "ok"}, {13, 988, 2, "."}});
  auto dotLater = Block({{11, 12, 2, "."}, {2, 1012, 2, ".."}});
  auto noType = Block({{11, 12, 2, "."}, {2, 1012, 0, ".."}});
  auto unknown = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 1000, 9, "odd"}});
  const Case cases[] = {
      {"a name of three spaces gives no entry", spaces, true, false, true, ".,.."},
      {"rec_len 0 keeps the entries before it", zeroRec, true, false, false, ".,..,ok"},
      {"a \".\" in the middle of a block", dotMiddle, true, false, false, ".,..,ok"},
      {"a \".\" at the start of a later block", dotLater, false, false, false, ""},
      {"scan mode: a \"..\" without file type is no directory start", noType, true, true, false, ""},
      {"scan mode: the pattern", dotLater, true, true, true, ".,.."},
      {"unknown file type", unknown, true, false, true, ".,..,odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed p = Parse(c.block, c.first, c.requireStart);
    EXPECT_EQ(p.ok, c.ok);
    EXPECT_EQ(Names(p.entries), c.names);
  }
  EXPECT_EQ(Parse(unknown).entries[2].FileType, ext::TFileType::ftUnknown);
  // Records whose rec_len points past the block, or a buffer shorter than a record: bounded, no overrun.
  auto past = Block({{11, 12, 2, "."}, {2, 12, 2, ".."}, {12, 60000, 1, "far"}});
  EXPECT_EQ(Names(Parse(past).entries), ".,..,far");
  const std::vector<uint8_t> tiny(5, 0);
  EXPECT_FALSE(Parse(tiny).ok);
}

}  // namespace
