// The XFS decoders on buffers built here from the on-disk format: superblock bounds, address arithmetic,
// inode cores (big-endian and logged little-endian, 64-bit times), packed extents and the scan of a freed
// fork, B-tree pointers, short-form directories and directory blocks with the deleted entries of their free
// regions.
#include "engine/unix/xfs_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/datetime.h"

using namespace xfs;

namespace {

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n, bool littleEndian = false) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) {
    const int shift = littleEndian ? 8 * i : 8 * (n - 1 - i);
    b[at + i] = static_cast<uint8_t>(v >> shift);
  }
}
void PutText(std::vector<uint8_t>& b, size_t at, const std::string& s) {
  if (b.size() < at + s.size()) b.resize(at + s.size());
  std::copy(s.begin(), s.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
}

// A superblock of a 4 KiB-block volume of 4 groups of 4096 blocks (the last one short).
std::vector<uint8_t> SuperblockBytes() {
  std::vector<uint8_t> b(512);
  Put(b, 0, kSuperblockMagic, 4);
  Put(b, 4, 4096, 4);
  Put(b, 8, 3 * 4096 + 1000, 8);
  Put(b, 48, 8196, 8);
  Put(b, 56, 128, 8);
  Put(b, 84, 4096, 4);
  Put(b, 88, 4, 4);
  Put(b, 96, 1200, 4);
  Put(b, 100, 0xB4A5, 2);
  Put(b, 102, 512, 2);
  Put(b, 104, 512, 2);
  Put(b, 106, 8, 2);
  PutText(b, 108, "LABEL");
  b[120] = 12;
  b[123] = 3;
  b[124] = 12;
  Put(b, 128, 64, 8);
  Put(b, 144, 5000, 8);
  Put(b, 216, kIncompatFileType, 4);
  return b;
}

TXFSInfo InfoOf(const std::vector<uint8_t>& b) {
  Superblock sb;
  EXPECT_TRUE(ReadSuperblock(b.data(), b.size(), 0, sb));
  TXFSInfo info;
  FillInfo(sb, info);
  return info;
}

}  // namespace

TEST(XfsFormat, SuperblockFieldsAndFileTypeFlag) {
  std::vector<uint8_t> b = SuperblockBytes();
  ASSERT_TRUE(IsSuperblock(b.data(), b.size(), 0));
  TXFSInfo info = InfoOf(b);
  EXPECT_EQ(info.Version, 5);
  EXPECT_EQ(info.BlockSize, 4096u);
  EXPECT_EQ(info.TotalBlockCount, 3 * 4096 + 1000);
  EXPECT_EQ(info.RootInode, 128);
  EXPECT_EQ(info.AGSize, 4096u);
  EXPECT_EQ(info.AGCount, 4u);
  EXPECT_EQ(info.JournalBlock, 8196);
  EXPECT_EQ(info.JournalSize, 1200u);
  EXPECT_EQ(info.InodeSize, 512);
  EXPECT_EQ(info.InodesPerBlock, 8);
  EXPECT_EQ(info.BlockRelativePart, 12);
  EXPECT_EQ(info.InodeRelativePart, 15);
  EXPECT_EQ(info.DirectoryBlocks, 1u);
  EXPECT_TRUE(info.FlagInodeTypeInDir);
  EXPECT_TRUE(IsSaneInfo(info));

  // Version 4: the flag is bit 0x200 of features2, or of the misplaced copy when features2 is 0.
  Put(b, 100, 0xB4A4, 2);
  Put(b, 200, 0, 4);
  Put(b, 204, kFeatures2FileType, 4);
  EXPECT_TRUE(InfoOf(b).FlagInodeTypeInDir);
  Put(b, 200, 0x8, 4);
  EXPECT_FALSE(InfoOf(b).FlagInodeTypeInDir);
}

TEST(XfsFormat, SuperblockBoundsTable) {
  struct Case {
    const char* name;
    size_t offset;
    uint64_t value;
    int width;
  };
  const Case cases[] = {
      {"group size log 0", 124, 0, 1},
      {"group size log not the size's", 124, 13, 1},
      {"block size 256", 4, 256, 4},
      {"block size 128 KiB", 4, 131072, 4},
      {"block size not a power of two", 4, 4097, 4},
      {"directory block log 20", 192, 20, 1},
      {"directory blocks of 128 KiB", 192, 5, 1},
      {"inode size 128", 104, 128, 2},
      {"inode size 4096", 104, 4096, 2},
      {"inodes per block not block / inode size", 106, 16, 2},
      {"no groups", 88, 0, 4},
      {"data blocks past the groups", 8, 4 * 4096 + 1, 8},
      {"data blocks leave a group empty", 8, 3 * 4096, 8},
      {"data blocks with the top bit set", 8, uint64_t{1} << 63, 8},
      {"no data blocks", 8, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> b = SuperblockBytes();
    Put(b, c.offset, c.value, c.width);
    EXPECT_FALSE(IsSuperblock(b.data(), b.size(), 0));
  }
  std::vector<uint8_t> b = SuperblockBytes();
  Put(b, 192, 4, 1);  // 64 KiB directory blocks are the largest
  EXPECT_TRUE(IsSuperblock(b.data(), b.size(), 0));
  EXPECT_EQ(InfoOf(b).DirectoryBlocks, 16u);
  EXPECT_FALSE(IsSuperblock(b.data(), 263, 0));  // cut short
  EXPECT_TRUE(IsSuperblock(b.data(), b.size() + 0, 0));
}

TEST(XfsFormat, BlockAndInodeAddresses) {
  TXFSInfo info = InfoOf(SuperblockBytes());
  uint64_t linear = 0;
  ASSERT_TRUE(BlockToLinear(info, (uint64_t{2} << 12) | 7, linear));
  EXPECT_EQ(linear, 2u * 4096 + 7);
  EXPECT_FALSE(BlockToLinear(info, uint64_t{4} << 12, linear));             // group 4 of 4
  EXPECT_FALSE(BlockToLinear(info, (uint64_t{3} << 12) | 1000, linear));    // past the short last group
  EXPECT_TRUE(BlockToLinear(info, (uint64_t{3} << 12) | 999, linear));

  uint32_t group = 0;
  uint64_t relative = 0, position = 0;
  ASSERT_TRUE(InodePosition(info, 131, group, relative, position));
  EXPECT_EQ(group, 0u);
  EXPECT_EQ(relative, 131u);
  EXPECT_EQ(position, 16u * 4096 + 3 * 512);
  ASSERT_TRUE(InodePosition(info, (uint64_t{2} << 15) | 9, group, relative, position));
  EXPECT_EQ(group, 2u);
  EXPECT_EQ(position, (2u * 4096 + 1) * 4096 + 512);
  EXPECT_FALSE(InodePosition(info, uint64_t{4} << 15, group, relative, position));
  EXPECT_FALSE(InodePosition(info, uint64_t{1} << 62, group, relative, position));

  // Groups far beyond 2^32 blocks from the volume's start: 64-bit arithmetic throughout.
  TXFSInfo big = info;
  big.AGSize = 1u << 30;
  big.BlockRelativePart = 30;
  big.InodeRelativePart = 33;
  big.AGCount = 16;
  big.TotalBlockCount = int64_t{16} << 30;
  ASSERT_TRUE(InodePosition(big, (uint64_t{9} << 33) | 8, group, relative, position));
  EXPECT_EQ(position, ((uint64_t{9} << 30) + 1) * 4096);
}

namespace {

// An inode of `size` bytes with the given core fields, big-endian unless said otherwise.
std::vector<uint8_t> InodeBytes(int version, uint16_t mode, uint8_t format, bool littleEndian = false,
                                size_t size = 512) {
  std::vector<uint8_t> b(size);
  Put(b, 0, kInodeMagic, 2, littleEndian);
  Put(b, 2, mode, 2, littleEndian);
  b[4] = static_cast<uint8_t>(version);
  b[5] = format;
  Put(b, 32, 1700000000, 4, littleEndian);
  Put(b, 36, 250000000, 4, littleEndian);
  Put(b, 40, 1700000100, 4, littleEndian);
  Put(b, 48, 1700000200, 4, littleEndian);
  Put(b, 56, 12345, 8, littleEndian);
  Put(b, 64, 4, 8, littleEndian);
  Put(b, 76, 2, 4, littleEndian);
  if (version >= 3) {
    Put(b, 144, 1600000000, 4, littleEndian);
    Put(b, 152, 777, 8, littleEndian);
  }
  return b;
}

double Unix(TDateTime t) { return DateTimeToUnix(t).value_or(-1); }

}  // namespace

TEST(XfsFormat, InodeCoresOfEveryVersionAndOrder) {
  for (bool littleEndian : {false, true}) {
    for (int version : {1, 2, 3}) {
      SCOPED_TRACE(std::to_string(version) + (littleEndian ? " little-endian" : " big-endian"));
      std::vector<uint8_t> b = InodeBytes(version, 0100644, 2, littleEndian);
      int64_t offset = 0;
      InodeCore core;
      ASSERT_TRUE(ReadInodeCore(b.data(), b.size(), offset, core, littleEndian));
      EXPECT_EQ(offset, version >= 3 ? 176 : 100);
      EXPECT_EQ(core.FileType, TFileType::ftRegularFile);
      EXPECT_EQ(core.DataForkFormat, TInodeFormat::XFS_DINODE_FMT_EXTENTS);
      EXPECT_EQ(core.Size, 12345);
      EXPECT_EQ(core.DataExtentCount, 2u);
      EXPECT_NEAR(Unix(core.dtAccessed), 1700000000.25, 1e-3);
      EXPECT_NEAR(Unix(core.dtModified), 1700000100, 1e-3);
      EXPECT_NEAR(Unix(core.dtCreated), version >= 3 ? 1600000000 : 1700000200, 1e-3);
      EXPECT_EQ(core.InodeNumber, version >= 3 ? 777 : 0);
      // Read in the other order, the magic does not match.
      offset = 0;
      EXPECT_FALSE(ReadInodeCore(b.data(), b.size(), offset, core, !littleEndian));
    }
  }
  std::vector<uint8_t> b = InodeBytes(3, 0040755, 1);
  int64_t offset = 0;
  InodeCore core;
  EXPECT_FALSE(ReadInodeCore(b.data(), 175, offset, core, false));  // a version 3 core needs 176 bytes
  EXPECT_EQ(offset, 0);
}

TEST(XfsFormat, BigTimeAndWideExtentCounts) {
  std::vector<uint8_t> b = InodeBytes(3, 0100644, 2);
  Put(b, 120, kFlags2BigTime | kFlags2NRExt64, 8);
  // 2^31 seconds after the earliest 32-bit time is 1970; add 1.5 s.
  Put(b, 40, (uint64_t{1} << 31) * 1000000000ULL + 1500000000ULL, 8);
  Put(b, 24, 70000, 8);
  int64_t offset = 0;
  InodeCore core;
  ASSERT_TRUE(ReadInodeCore(b.data(), b.size(), offset, core, false));
  EXPECT_NEAR(Unix(core.dtModified), 1.5, 1e-3);
  EXPECT_EQ(core.DataExtentCount, 70000u);
  Put(b, 40, 0, 8);
  ASSERT_TRUE(ReadInodeCore(b.data(), b.size(), offset = 0, core, false));
  EXPECT_EQ(core.dtModified, 0);
}

namespace {

void PutExtent(std::vector<uint8_t>& b, size_t at, uint64_t fileBlock, uint64_t block, uint32_t count,
               bool unwritten = false) {
  const uint64_t hi = (uint64_t{unwritten} << 63) | (fileBlock << 9) | (block >> 43);
  const uint64_t lo = (block << 21) | count;
  Put(b, at, hi, 8);
  Put(b, at + 8, lo, 8);
}

}  // namespace

TEST(XfsFormat, PackedExtentsAndTheScanOfAFreedFork) {
  TXFSInfo info = InfoOf(SuperblockBytes());
  std::vector<uint8_t> fork(336);
  PutExtent(fork, 0, 0, 100, 3);
  PutExtent(fork, 16, 7, (uint64_t{1} << 12) | 5, 2, true);
  Extent e = DecodeExtent(fork.data(), 16);
  EXPECT_EQ(e.FileBlock, 7);
  EXPECT_EQ(e.Block, (1 << 12) | 5);
  EXPECT_EQ(e.Count, 2u);
  EXPECT_TRUE(e.Unwritten);
  const Extent wide = [] {
    std::vector<uint8_t> r(16);
    PutExtent(r, 0, (uint64_t{1} << 54) - 1, (uint64_t{1} << 52) - 1, 0x1FFFFF);
    return DecodeExtent(r.data(), 0);
  }();
  EXPECT_EQ(wide.FileBlock, (int64_t{1} << 54) - 1);
  EXPECT_EQ(wide.Block, (int64_t{1} << 52) - 1);
  EXPECT_EQ(wide.Count, 0x1FFFFFu);

  // A freed inode's count is 0: its records are scanned while they look valid.
  Extents out;
  ReadExtents(fork.data(), fork.size(), 0, 0, info, out);
  ASSERT_EQ(out.size(), 2u);
  out.clear();
  ReadExtents(fork.data(), fork.size(), 0, 1, info, out);
  EXPECT_EQ(out.size(), 1u);
  // A record of block 0 ends the scan; so does one that does not map.
  std::vector<uint8_t> zeroBlock = fork;
  PutExtent(zeroBlock, 16, 7, 0, 2);
  out.clear();
  ReadExtents(zeroBlock.data(), zeroBlock.size(), 0, 0, info, out);
  EXPECT_EQ(out.size(), 1u);
  std::vector<uint8_t> outside = fork;
  PutExtent(outside, 16, 7, uint64_t{9} << 12, 2);
  out.clear();
  ReadExtents(outside.data(), outside.size(), 0, 0, info, out);
  EXPECT_EQ(out.size(), 1u);
  // A first record with a byte set among its first six is not an extent list at all.
  std::vector<uint8_t> noisy = fork;
  noisy[2] = 0x40;
  out.clear();
  ReadExtents(noisy.data(), noisy.size(), 0, 0, info, out);
  EXPECT_TRUE(out.empty());
  // A count beyond the fork stops at the fork's end.
  out.clear();
  ReadExtents(fork.data(), 32, 0, 1000000, info, out);
  EXPECT_EQ(out.size(), 2u);
}

TEST(XfsFormat, BTreeHeadersAndPointers) {
  std::vector<uint8_t> node(4096);
  Put(node, 0, kBma3Magic, 4);
  Put(node, 4, 1, 2);
  Put(node, 6, 3, 2);
  BTreeBlockHeader h;
  ASSERT_TRUE(ReadBTreeBlockHeader(node.data(), node.size(), h));
  EXPECT_EQ(h.HeaderSize, 72);
  EXPECT_EQ(h.Level, 1);
  EXPECT_EQ(h.RecordCount, 3);
  // Keys and pointers share the rest of the block: pointers from 72 + (4024 / 16) * 8.
  const size_t ptrs = 72 + (4024 / 16) * 8;
  Put(node, ptrs, 11, 8);
  Put(node, ptrs + 8, 0, 8);  // skipped
  Put(node, ptrs + 16, 33, 8);
  EXPECT_EQ(ReadBTreePointers(node.data(), node.size(), 72, 3, 4024), (std::vector<int64_t>{11, 33}));
  // A count beyond what the area holds is cut to it.
  EXPECT_EQ(ReadBTreePointers(node.data(), node.size(), 72, 60000, 0).size(), 2u);
  Put(node, 0, kBmapMagic, 4);
  ASSERT_TRUE(ReadBTreeBlockHeader(node.data(), node.size(), h));
  EXPECT_EQ(h.HeaderSize, 24);
  Put(node, 0, 0x58445233, 4);
  EXPECT_FALSE(ReadBTreeBlockHeader(node.data(), node.size(), h));
}

namespace {

// A short-form fork: 4-byte inode numbers, entries (name, type byte, inode).
std::vector<uint8_t> ShortForm(const std::vector<std::pair<std::string, uint32_t>>& entries, bool types,
                               int claimed = -1) {
  std::vector<uint8_t> b{static_cast<uint8_t>(claimed >= 0 ? claimed : static_cast<int>(entries.size())), 0};
  Put(b, 2, 128, 4);
  for (const auto& [name, inode] : entries) {
    b.push_back(static_cast<uint8_t>(name.size()));
    b.push_back(0);
    b.push_back(0x60);
    b.insert(b.end(), name.begin(), name.end());
    if (types) b.push_back(name.find('.') == std::string::npos ? 2 : 1);
    Put(b, b.size(), inode, 4);
  }
  return b;
}

std::vector<std::string> Names(const FileEntries& entries) {
  std::vector<std::string> names;
  for (const FileEntry& e : entries) names.push_back(e.FileName + (e.Deleted ? "*" : "") + "@" + std::to_string(e.Inode));
  return names;
}

}  // namespace

TEST(XfsFormat, ShortFormDirectories) {
  FileEntries entries;
  std::vector<uint8_t> b = ShortForm({{"a.txt", 131}, {"sub", 132}, {"c.bin", 133}}, true);
  ReadShortFormEntries(b.data(), b.size(), true, entries);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.txt@131", "sub@132", "c.bin@133"}));
  EXPECT_EQ(entries[1].FileType, TFileType::ftDirectory);
  // A count of 5 over a fork that ends after 3 entries gives 3.
  entries.clear();
  b = ShortForm({{"a.txt", 131}, {"sub", 132}, {"c.bin", 133}}, true, 5);
  ReadShortFormEntries(b.data(), b.size(), true, entries);
  EXPECT_EQ(entries.size(), 3u);
  // Without type bytes the type comes from the name: up to 4 characters of extension make a file.
  entries.clear();
  b = ShortForm({{"photo.jpeg", 140}, {"n.txt", 141}, {"plain", 142}}, false);
  ReadShortFormEntries(b.data(), b.size(), false, entries);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].FileType, TFileType::ftDirectory);
  EXPECT_EQ(entries[1].FileType, TFileType::ftRegularFile);
  EXPECT_EQ(entries[2].FileType, TFileType::ftDirectory);
  // Symbolic links, devices and FIFOs are never entries.
  entries.clear();
  b = ShortForm({{"link", 150}, {"f.txt", 151}}, true);
  b[2 + 4 + 3 + 4] = 7;  // the first entry's type byte: a symbolic link
  ReadShortFormEntries(b.data(), b.size(), true, entries);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"f.txt@151"}));

  // The padded arrangement: 2 more header bytes, names 8 bytes after their length, 3 bytes after inodes.
  std::vector<uint8_t> p{2, 0, 0, 0};
  Put(p, 4, 128, 4);
  for (const auto& [name, inode] : std::vector<std::pair<std::string, uint32_t>>{{"x.txt", 160}, {"dir", 161}}) {
    p.push_back(static_cast<uint8_t>(name.size()));
    p.insert(p.end(), 7, 0);
    p.insert(p.end(), name.begin(), name.end());
    Put(p, p.size(), inode, 4);
    p.insert(p.end(), 3, 0);
  }
  entries.clear();
  ReadShortFormEntries(p.data(), p.size(), false, entries);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"x.txt@160", "dir@161"}));
}

namespace {

// A directory data block ("XDD3") of `size` bytes with entries written by Add, Free and FreeRegion.
struct DataBlock {
  std::vector<uint8_t> b;
  size_t at = 64;
  bool types = true;
  explicit DataBlock(size_t size = 4096, bool fileTypes = true, uint32_t magic = kDir3DataMagic) : b(size), types(fileTypes) {
    Put(b, 0, magic, 4);
    if (magic == kDir2DataMagic || magic == kDir2BlockMagic) at = 16;
  }
  size_t Length(const std::string& name) const { return (name.size() + 11 + (types ? 1 : 0) + 7) / 8 * 8; }
  size_t Add(const std::string& name, uint64_t inode, uint8_t type = 1) {
    const size_t p = at;
    Put(b, p, inode, 8);
    b[p + 8] = static_cast<uint8_t>(name.size());
    PutText(b, p + 9, name);
    if (types) b[p + 9 + name.size()] = type;
    Put(b, p + Length(name) - 2, p, 2);
    at += Length(name);
    return p;
  }
  // Frees the entries from `first` up to the current end as one region, as the kernel does.
  void FreeFrom(size_t first) {
    Put(b, first, 0xFFFF, 2);
    Put(b, first + 2, at - first, 2);
  }
};

}  // namespace

TEST(XfsFormat, DeletedEntriesInFreeRegions) {
  DataBlock d;
  d.Add(".", 200, 2);
  d.Add("..", 128, 2);
  const size_t gone = d.Add("gone-first.txt", 0x0000000100000201ULL);
  d.FreeFrom(gone);
  d.Add("live.txt", 202);
  const size_t merged = d.Add("one.txt", 203);
  d.Add("two.txt", 204);
  d.Add("three", 205, 2);
  d.FreeFrom(merged);
  d.Add("after.txt", 206);
  d.FreeFrom(d.at);  // the rest of the block is one free region
  int64_t directory = 0;
  FileEntries entries;
  ReadDirectoryBlockEntries(d.b.data(), d.b.size(), true, directory, entries);
  EXPECT_EQ(directory, 200);
  // The freed first entry keeps only the low half of its inode number.
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"gone-first.txt*@513", "live.txt@202", "one.txt*@203",
                                                      "two.txt*@204", "three*@205", "after.txt@206"}));
  EXPECT_EQ(entries[4].FileType, TFileType::ftDirectory);
}

TEST(XfsFormat, DeletedEntryChecksTable) {
  struct Case {
    const char* name;
    std::string entry;
    uint64_t inode;
    uint8_t following;  // the byte after the freed entry
    bool taken;
  };
  const Case cases[] = {
      {"followed by a live entry", "a.txt", 300, 0x00, true},
      {"followed by a free tag", "a.txt", 300, 0xFF, true},
      {"followed by other bytes", "a.txt", 300, 0x41, false},
      {"a character no file name holds", "a|b.txt", 300, 0x00, false},
      {"wildcards pass", "a*?.txt", 300, 0x00, true},
      {"an inode number with its top 16 bits set", "a.txt", 0x0001000000000000ULL | 300, 0x00, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataBlock d;
    d.Add("live.txt", 299);
    const size_t first = d.Add("x", 1);
    // The freed region covers an old entry "x" and then the entry under test, written whole.
    const size_t tested = d.Add(c.entry, c.inode);
    d.FreeFrom(first);
    d.b[d.at] = c.following;
    int64_t directory = 0;
    FileEntries entries;
    ReadDirectoryBlockEntries(d.b.data(), d.b.size(), true, directory, entries);
    bool found = false;
    for (const FileEntry& e : entries) found |= e.FileName == c.entry && e.Deleted;
    EXPECT_EQ(found, c.taken) << tested;
  }
  // A live entry with a character no deleted one may hold is taken.
  DataBlock d;
  d.Add("a|b.txt", 301);
  int64_t directory = 0;
  FileEntries entries;
  ReadDirectoryBlockEntries(d.b.data(), d.b.size(), true, directory, entries);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a|b.txt@301"}));
}

TEST(XfsFormat, VersionFourBlocksWithoutTypeBytes) {
  // A single-block directory: the entries end where its leaf array begins.
  DataBlock d(4096, false, kDir2BlockMagic);
  d.Add(".", 400);
  d.Add("..", 128);
  d.Add("photo.jpeg", 401);
  d.Add("notes.txt", 402);
  d.Add("folder", 403);
  d.Add("archive.tar.gz", 404);
  d.FreeFrom(d.at);
  Put(d.b, 4096 - 8, 6, 4);  // six leaf entries
  for (int i = 0; i < 6; ++i) Put(d.b, 4096 - 8 - 48 + 8 * i, 0x41414141, 4);
  int64_t directory = 0;
  FileEntries entries;
  ReadDirectoryBlockEntries(d.b.data(), d.b.size(), false, directory, entries);
  EXPECT_EQ(directory, 400);
  ASSERT_EQ(Names(entries), (std::vector<std::string>{"photo.jpeg@401", "notes.txt@402", "folder@403",
                                                      "archive.tar.gz@404"}));
  EXPECT_EQ(entries[0].FileType, TFileType::ftRegularFile);  // 5 characters with the dot
  EXPECT_EQ(entries[1].FileType, TFileType::ftRegularFile);
  EXPECT_EQ(entries[2].FileType, TFileType::ftDirectory);
  EXPECT_EQ(entries[3].FileType, TFileType::ftRegularFile);
  EXPECT_EQ(GuessFileType("x.jpeg", 4), TFileType::ftDirectory);
  EXPECT_EQ(GuessFileType("Café.é", 2), TFileType::ftRegularFile);  // characters, not bytes
}

TEST(XfsFormat, FreeRegionWithoutLengthStillEnds) {
  // A free tag whose length is 0 would send the walk back to where it stands; it must still move on.
  DataBlock d;
  d.Add("a.txt", 500);
  const size_t p = d.Add("b.txt", 501);
  Put(d.b, p, 0xFFFF, 2);
  Put(d.b, p + 2, 0, 2);
  d.Add("c.txt", 502);
  int64_t directory = 0;
  FileEntries entries;
  ReadDirectoryBlockEntries(d.b.data(), d.b.size(), true, directory, entries);
  EXPECT_EQ(Names(entries), (std::vector<std::string>{"a.txt@500", "b.txt*@501", "c.txt@502"}));
  // Names that are not UTF-8 stay empty and are not taken.
  DataBlock bad;
  bad.Add(std::string("\xC3\x28.txt"), 600);
  entries.clear();
  ReadDirectoryBlockEntries(bad.b.data(), bad.b.size(), true, directory, entries);
  EXPECT_TRUE(entries.empty());
}
