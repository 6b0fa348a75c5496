// Decoding of HFS+ catalog records from hand-written node bytes: names, record types and modes, records in
// a node's free space, thread records, index pointers and bounds.
#include "engine/apple/hfs_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace hfs;

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& be(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
  }
  Bytes& zeros(size_t n) {
    b.insert(b.end(), n, 0);
    return *this;
  }
  Bytes& utf16(const std::u16string& s) {
    for (char16_t c : s) be(c, 2);
    return *this;
  }
};

// A catalog key (2-byte length) followed by a record.
void Key(Bytes& n, uint32_t parent, const std::u16string& name) {
  n.be(6 + 2 * name.size(), 2).be(parent, 4).be(name.size(), 2).utf16(name);
}
void FileRecord(Bytes& n, uint32_t id, uint16_t mode, uint64_t size, uint32_t reserved = 0) {
  size_t at = n.b.size();
  n.be(2, 2).be(0, 2).be(reserved, 4).be(id, 4).zeros(30).be(mode, 2).zeros(44).be(size, 8).zeros(8);
  n.be(100, 4).be(3, 4).zeros(56).zeros(80);
  ASSERT_EQ(n.b.size() - at, 248u);
}
void FolderRecord(Bytes& n, uint32_t id) {
  n.be(1, 2).be(0, 2).be(0, 4).be(id, 4).zeros(30).be(0x41ED, 2).zeros(44);
}
void Thread(Bytes& n, bool folder, uint32_t parent, const std::u16string& name) {
  n.be(folder ? 3 : 4, 2).be(0, 2).be(parent, 4).be(name.size(), 2).utf16(name);
}

TEST(HfsFormat, CatalogNames) {
  struct Case {
    std::u16string units;
    bool deleted;
    std::string want;
  } cases[] = {
      {u"a", false, "a"},
      {u"hello.txt", false, "hello.txt"},
      {std::u16string(u"ab\0cd", 5), false, "ab"},
      {std::u16string(u"ab\0cd", 5), true, ""},
      {std::u16string(u"\0\0name", 6), false, "name"},
      {u"  padded \x01", false, "padded"},
      {u"caf\u00e9", false, "caf\xc3\xa9"},
      {u"\xd83d\xde00", false, "\xf0\x9f\x98\x80"},
      {u"\xdc00x", false, "\xef\xbf\xbdx"},
  };
  for (const Case& c : cases) {
    Bytes b;
    b.utf16(c.units);
    EXPECT_EQ(ReadCatalogName(b.b.data(), b.b.size(), 0, static_cast<int64_t>(b.b.size()), c.deleted), c.want);
  }
  Bytes b;
  b.utf16(u"abc");
  EXPECT_EQ(ReadCatalogName(b.b.data(), b.b.size(), 0, 8, false), "");  // past the buffer
  EXPECT_EQ(ReadCatalogName(b.b.data(), b.b.size(), 0, 1, false), "");
}

TEST(HfsFormat, LeafRecordsSlackModesAndThreads) {
  Bytes n;
  n.zeros(8).be(0xFF, 1).be(1, 1).be(4, 2).zeros(2);
  Key(n, 2, u"docs");
  FolderRecord(n, 16);
  Key(n, 2, u"file.txt");
  FileRecord(n, 20, 0x81A4, 1234);
  Key(n, 2, u"link");
  FileRecord(n, 21, 0xA1ED, 5);  // a symbolic link is a file too
  Key(n, 20, u"");
  Thread(n, false, 2, u"renamed.txt");  // names the file parsed before it
  // Free space: a sound stale file record, one that fails the soundness test, and a stale thread of an
  // entry not in the node.
  Key(n, 16, u"old.txt");
  FileRecord(n, 30, 0x81A4, 99);
  Key(n, 16, u"bad.txt");
  FileRecord(n, 31, 0x81A4, 99, 7);
  n.b.resize(4096, 0);
  TFileArray entries;
  ThreadRecords threads;
  ParseLeafRecords(5, n.b.data(), n.b.size(), 14, 4096 - 2 * 4 - 14, 4, true, entries, threads, false);
  std::vector<std::string> names;
  for (const TFile& f : entries) names.push_back(f.FileInfo.strName + (f.FileInfo.blnDeleted ? "*" : ""));
  ASSERT_EQ(names, (std::vector<std::string>{"docs", "renamed.txt", "link", "old.txt*"}));
  EXPECT_TRUE(entries[0].FileInfo.blnFolder);
  EXPECT_EQ(entries[1].FileInfo.aSize, 1234);
  EXPECT_EQ(entries[1].FileInfo.FirstCluster, 20);
  EXPECT_EQ(entries[1].ParentCluster, 2);
  EXPECT_EQ(entries[1].FileInfo.FirstClusters.ToVector(), std::vector<int64_t>{5});
  EXPECT_EQ(entries[2].FileInfo.aSize, 5);  // the link, its target path
  EXPECT_EQ(entries[3].ParentCluster, 16);
  EXPECT_TRUE(threads.empty());

  // The same node read as a journal copy: every record deleted, and the fork of each file findable.
  entries.clear();
  ParseLeafRecords(5, n.b.data(), n.b.size(), 14, 4096, 4, true, entries, threads, true);
  for (const TFile& f : entries) EXPECT_TRUE(f.FileInfo.blnDeleted);
  ForkRecord fork;
  ASSERT_TRUE(FindFileFork(n.b.data(), n.b.size(), 14, true, 30, fork));
  EXPECT_EQ(fork.LogicalSize, 99u);
  EXPECT_EQ(fork.Extents[0].Start, 100u);
  EXPECT_EQ(fork.Extents[0].Count, 3u);
  EXPECT_FALSE(FindFileFork(n.b.data(), n.b.size(), 14, true, 77, fork));
  // A node cut short anywhere parses without reading past its end.
  for (size_t cut = 0; cut < 700; cut += 7) {
    TFileArray e;
    ThreadRecords t;
    ParseLeafRecords(5, n.b.data(), cut, 14, 4096, 4, true, e, t, false);
  }
}

TEST(HfsFormat, ThreadRecordsKeptUntilTheirEntryAppears) {
  ThreadRecords threads;
  AddThreadRecord({20, 2, false, "a.txt"}, threads);
  AddThreadRecord({20, 2, false, "a.txt"}, threads);
  AddThreadRecord({21, 2, false, ""}, threads);
  EXPECT_EQ(threads.size(), 1u);
  TFileArray entries(1);
  entries[0].ParentCluster = 2;
  entries[0].FileInfo.FirstCluster = 20;
  entries[0].FileInfo.strName = "x";
  EXPECT_TRUE(ApplyThreadName({20, 2, false, "   "}, entries));
  EXPECT_EQ(entries[0].FileInfo.strName, "x");
  EXPECT_TRUE(ApplyThreadName(threads[0], entries));
  EXPECT_EQ(entries[0].FileInfo.strName, "a.txt");
  EXPECT_FALSE(ApplyThreadName({20, 3, false, "b"}, entries));
}

TEST(HfsFormat, HeaderRecordAndIndexPointers) {
  for (uint32_t size : {512u, 4096u, 8192u, 32768u}) EXPECT_TRUE(IsValidNodeSize(size)) << size;
  for (uint32_t size : {0u, 256u, 4100u, 40960u}) EXPECT_FALSE(IsValidNodeSize(size)) << size;
  Bytes n;
  n.zeros(14);
  n.be(2, 2).be(7, 4).be(0, 4).be(3, 4).be(0, 4).be(4096, 2).be(516, 2).be(100, 4).zeros(12).be(6, 4).zeros(64);
  HeaderRecord h;
  ASSERT_TRUE(ReadHeaderRecord(n.b.data(), n.b.size(), 14, h));
  EXPECT_EQ(h.TreeDepth, 2);
  EXPECT_EQ(h.RootNode, 7u);
  EXPECT_EQ(h.NodeSize, 4096);
  EXPECT_TRUE(h.BigKeys);

  Bytes idx;
  idx.zeros(14);
  Key(idx, 1, u"a");
  idx.be(5, 4);
  Key(idx, 2, u"bb");
  idx.be(9, 4);
  Key(idx, 3, u"c");
  idx.be(0, 4);  // a child of 0 ends the list
  Key(idx, 4, u"d");
  idx.be(11, 4);
  EXPECT_EQ(ReadIndexPointers(idx.b.data(), idx.b.size(), 14, 4, true), (std::vector<uint32_t>{5, 9}));
  EXPECT_EQ(ReadIndexPointers(idx.b.data(), idx.b.size(), 14, 1, true), (std::vector<uint32_t>{5}));
  EXPECT_EQ(ReadIndexPointers(idx.b.data(), 30, 14, 4, true), (std::vector<uint32_t>{5}));  // the second key passes the end
}

TEST(HfsFormat, ModeToFileType) {
  EXPECT_EQ(ModeToFileType(0x81A4), 5);
  EXPECT_EQ(ModeToFileType(0x41ED), 3);
  EXPECT_EQ(ModeToFileType(0xA1ED), 6);
  EXPECT_EQ(ModeToFileType(0), 0);
  EXPECT_EQ(ModeToFileType(0xE000), 8);
}

TEST(HfsFormat, DatesFrom1904) {
  EXPECT_EQ(HFSDateToDateTime(0), 0);
  // 1904-01-01 + 2082844800 s is 1970-01-01 00:00 UTC: 25569 days after 1899-12-30, plus the local offset.
  const double d = HFSDateToDateTime(2082844800u);
  EXPECT_NEAR(d, 25569.0, 1.0);
}

}  // namespace
