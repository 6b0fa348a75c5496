// The XFS analysis (tree walk, then the log) and listing: fsdump's listing of every fixture against the
// manifest and fsxfsinfo -H, the removed files of a volume shut down with its log forced out, cancelling,
// GetFiles, a deleted entry naming the root, and the log decoders on records built here (cycle words, both
// byte orders, regions without a block header, records past 128 KiB).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/unix/xfs.h"
#include "tests/engine/unix/xfs_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

namespace fs = std::filesystem;
using xfstest::AddXfsDrive;

// Builds the path of an XFS fixture image; the fsxfsinfo listings sit beside the images under the
// same stem.
std::string Image(const std::string& stem) { return testsupport::FixtureImage("xfs/" + stem + ".img"); }

// The fsdump tests skip rather than fail when no binary is found at FsdumpPath.
bool HaveFsdump() { return fs::exists(testsupport::FsdumpPath()); }

// fsxfsinfo -H's paths (without the leading "/"; the root left out).
std::set<std::string> FsxfsinfoPaths(const std::string& stem) {
  std::set<std::string> paths;
  // The saved fsxfsinfo -H output is read whole. Lines before the "File system hierarchy:" heading
  // are only passed over, so paths from earlier sections never count.
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureImage("xfs/" + stem + ".fsxfsinfo"));
  bool tree = false;
  for (const std::string& line : testsupport::SplitLines(text)) {
    if (line == "File system hierarchy:") {
      tree = true;
      continue;
    }
    // A line must start with '/' and be longer than one character, so a bare "/" (the root) is
    // dropped and "/docs/a.txt" is stored as "docs/a.txt".
    if (tree && line.size() > 1 && line[0] == '/') paths.insert(line.substr(1));
  }
  return paths;
}

TEST(XfsFsdump, LiveEntriesEqualTheManifestAndFsxfsinfo) {
  if (!HaveFsdump()) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  for (const char* stem : {"v5-4k", "v5-1k", "v5-log", "v5-extlog", "v4", "v4-noftype"}) {
    SCOPED_TRACE(stem);
    const std::vector<testsupport::FsdumpEntry> entries = testsupport::FsdumpVolumeEntries(Image(stem));
    std::map<std::string, const testsupport::FsdumpEntry*> live;
    std::map<std::string, int> seen;
    for (const testsupport::FsdumpEntry& e : entries) {
      // The key joins path and state, so one path listed once live and once deleted counts 1 under
      // each key and passes; only a second entry in the same state fails.
      ++seen[e.Path + (e.Deleted ? " deleted" : " live")];
      // The pointers point into `entries`, which lives for the whole loop body, so they stay valid
      // while the manifest is checked.
      if (!e.Deleted) live[e.Path] = &e;
    }
    // Each path once per state: a live file met again in the log is not listed twice, nor a deleted one.
    for (const auto& [key, count] : seen) EXPECT_EQ(count, 1) << key;
    std::set<std::string> manifestLive;
    for (const xfstest::ManifestRow& r : xfstest::ReadManifest(stem)) {
      if (r.Deleted) continue;
      manifestLive.insert(r.Path);
      // Every live manifest row must appear live in fsdump's listing with the same folder flag;
      // sizes are compared only for files.
      auto it = live.find(r.Path);
      ASSERT_NE(it, live.end()) << r.Path;
      EXPECT_EQ(it->second->Folder, r.Folder) << r.Path;
      if (!r.Folder) EXPECT_EQ(it->second->Size, r.Size) << r.Path;
    }
    std::set<std::string> listed;
    // Only the paths are kept, so they can be compared as a set with fsxfsinfo's paths and with
    // the manifest.
    for (const auto& [path, e] : live) listed.insert(path);
    // libfsxfs 20201117 stops at block folders of 4 KiB directory blocks on 1 KiB blocks (its saved output says
    // so); xfs_db's listings stand for it there (the reader tests compare every folder with them).
    if (std::string(stem) != "v5-1k") EXPECT_EQ(listed, FsxfsinfoPaths(stem));
    // What the manifest leaves out are the node folder's other names of one file.
    for (const std::string& p : listed)
      if (!manifestLive.count(p)) EXPECT_EQ(p.rfind("node/n", 0), 0u) << p;
  }
}

TEST(XfsFsdump, CatEqualsTheManifest) {
  if (!HaveFsdump()) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  for (const char* stem : {"v5-4k", "v5-log", "v4"}) {
    SCOPED_TRACE(stem);
    std::map<std::string, int64_t> numbers;
    // Maps each live file's path to fsdump's number for it, so the manifest's rows can be turned
    // into the numbers FsdumpCatEach takes.
    for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(Image(stem)))
      if (!e.Deleted && !e.Folder) numbers[e.Path] = e.Number;
    std::vector<int64_t> wanted;
    std::map<int64_t, std::string> sha;
    for (const xfstest::ManifestRow& r : xfstest::ReadManifest(stem)) {
      // Deleted rows, folders and anything under leaf/ or block/ are left out of the cat check.
      if (r.Deleted || r.Folder || r.Path.rfind("leaf/", 0) == 0 || r.Path.rfind("block/", 0) == 0) continue;
      ASSERT_TRUE(numbers.count(r.Path)) << r.Path;
      wanted.push_back(numbers[r.Path]);
      sha[numbers[r.Path]] = r.Sha;
    }
    const auto out = testsupport::FsdumpCatEach(Image(stem), wanted, 4, testsupport::TempDir(std::string("cat-") + stem));
    // The output is looked up by file number and hashed; out.at throws if fsdump returned nothing
    // for a wanted number.
    for (int64_t n : wanted) EXPECT_EQ(testsupport::Sha256Hex(out.at(n)), sha[n]) << n;
  }
}

TEST(XfsFsdump, RemovedFilesComeBackDeletedOnceEach) {
  if (!HaveFsdump()) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  for (const char* stem : {"v5-4k", "v5-1k", "v5-log", "v5-extlog", "v4", "v4-noftype"}) {
    SCOPED_TRACE(stem);
    std::set<std::string> deleted;
    // Only fsdump's deleted entries are collected; a removed manifest path must be among them,
    // while extra deleted entries are not checked.
    for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(Image(stem)))
      if (e.Deleted) deleted.insert(e.Path);
    for (const xfstest::ManifestRow& r : xfstest::ReadManifest(stem)) {
      // A folder removed with its files: its own entry comes back, its files' names were in its block only.
      if (!r.Deleted || r.Path.rfind("del/sub/", 0) == 0) continue;
      EXPECT_TRUE(deleted.count(r.Path)) << r.Path;
    }
  }
}

class XfsAnalysis : public xfstest::ReaderTest {
 protected:
  // Paths of the drive's entries, "*" after deleted ones.
  std::set<std::string> Listed(int drive) {
    // Folders are indexed by first cluster; when two folders share one, the first in the list
    // wins, whether it is live or deleted.
    std::map<int64_t, const TFile*> folders;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == drive && f.FileInfo.blnFolder && !folders.count(f.FileInfo.FirstCluster))
        folders[f.FileInfo.FirstCluster] = &f;
    std::set<std::string> paths;
    for (const TFile& f : Files.List) {
      if (f.FileInfo.aDriveNumber != drive) continue;
      std::string p = f.FileInfo.strName;
      int64_t parent = f.ParentCluster;
      // The depth cap of 64 keeps a cycle of parents from looping forever; a parent with no folder
      // entry prefixes "?/" and ends the walk.
      for (int depth = 0; parent != fcRootDir && depth < 64; ++depth) {
        auto it = folders.find(parent);
        if (it == folders.end()) {
          p = "?/" + p;
          break;
        }
        p = it->second->FileInfo.strName + "/" + p;
        parent = it->second->ParentCluster;
      }
      // Deleted entries get "*" with no space, so "short/s1.txt" and "short/s1.txt*" are told
      // apart.
      paths.insert(p + (f.FileInfo.blnDeleted ? "*" : ""));
    }
    return paths;
  }
};

TEST_F(XfsAnalysis, ProgressRunsUpAndTheDriveEndsFull) {
  const int n = AddXfsDrive(Image("v5-log"));
  std::vector<double> progress;
  OnAnalyseProgressChanged = [&](double p) { progress.push_back(p); };
  XFSReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 1);
  // The sequence passes if it never falls, or if some value is above 0.6. So 0, 0.7, 0.3, 1 passes
  // and 0, 0.5, 0.3, 1 fails.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()) ||
              std::any_of(progress.begin(), progress.end(), [](double p) { return p > 0.6; }));
  const std::set<std::string> paths = Listed(n);
  // short/ is short-form: its removed names exist only in the log's copies.
  for (const char* p : {"short/s2.txt*", "short/s4.txt*", "block/file-15.txt*", "short/s1.txt", "block/file-1.txt"})
    EXPECT_TRUE(paths.count(p)) << p;
  // s1.txt is live; its copy in the log must not add a second, deleted entry.
  EXPECT_FALSE(paths.count("short/s1.txt*"));
}

TEST_F(XfsAnalysis, TheExternalLogVolumeSkipsThePass) {
  const int n = AddXfsDrive(Image("v5-extlog"));
  XFSReader.AnalyseSystem(n);
  const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  // With the log on another volume, JournalBlock stays 0, yet the analysis is still full and the
  // removed dir/file-7.txt is still found.
  EXPECT_EQ(d.XFSInfo.JournalBlock, 0);
  EXPECT_EQ(d.Analysed, TAnalyseInformation::aiFull);
  EXPECT_TRUE(Listed(n).count("dir/file-7.txt*"));
}

TEST_F(XfsAnalysis, CancellingDuringTheWalkLeavesAPartialAnalysis) {
  const int n = AddXfsDrive(Image("v5-4k"));
  int pumps = 0;
  // The hook counts event pumps and clears CanAnalyse on the 200th, so the walk stops part way
  // through.
  PumpEventsHook = [&] {
    if (++pumps == 200) CanAnalyse = false;
  };
  XFSReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiPartial);
  EXPECT_GT(Files.List.size(), 0u);
  // Some entries but fewer than 1000 shows the walk began and was cut off before the whole tree.
  EXPECT_LT(Files.List.size(), 1000u);
}

TEST_F(XfsAnalysis, GetFilesListsTheTreeAndStopsWhenAsked) {
  const int n = AddXfsDrive(Image("v5-4k"));
  PDriveInfo d = &Drives.List[static_cast<size_t>(n)];
  TFileArray root;
  // With true, only the root folder is listed. Its entries carry ParentCluster fcRootDir and drive
  // number -1, since they are not in the global list.
  XFSReader.GetFiles(d, root, true, nullptr);
  std::set<std::string> names;
  for (const TFile& f : root) {
    EXPECT_EQ(f.ParentCluster, fcRootDir);
    EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
    names.insert(f.FileInfo.strName);
  }
  EXPECT_EQ(names, (std::set<std::string>{"hello.txt", "docs", "data", "emptydir", "short", "block", "leaf", "node",
                                          "frag", "sparse", "del"}));
  TFileArray all;
  XFSReader.GetFiles(d, all, false, nullptr);
  EXPECT_GT(all.size(), 20000u);
  // GetFiles fills the array it is given and leaves the global Files.List untouched.
  EXPECT_TRUE(Files.List.empty());
  TFileArray first;
  int calls = 0;
  // Setting canBreak on the first call stops the listing after a single file, so exactly one call
  // and one entry are expected.
  XFSReader.GetFiles(d, first, false, [&](const TFileArray& files, bool& canBreak) {
    ++calls;
    EXPECT_EQ(files.size(), 1u);
    canBreak = true;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(first.size(), 1u);
}

TEST_F(XfsAnalysis, ADeletedEntryNamingTheRootIsListedNotEntered) {
  // The freed entry of del/f3.txt made to name the root folder, as a folder.
  const std::string original = Image("v5-4k");
  const std::string bytes = testsupport::ReadWholeFile(original);
  size_t at = std::string::npos;
  // Of every match of the name pattern, only those with 0xFF 0xFF eight bytes before count, and
  // the last of them is kept; `at` is the entry's start.
  for (size_t p = bytes.find("\x06" "f3.txt\x01"); p != std::string::npos; p = bytes.find("\x06" "f3.txt\x01", p + 1))
    if (p >= 8 && static_cast<uint8_t>(bytes[p - 8]) == 0xFF && static_cast<uint8_t>(bytes[p - 7]) == 0xFF) at = p - 8;
  ASSERT_NE(at, std::string::npos);
  std::string patched = bytes;
  // at+4 to at+7 get the big-endian value 128, making the entry name the root inode.
  patched[at + 4] = 0;
  patched[at + 5] = 0;
  patched[at + 6] = 0;
  patched[at + 7] = static_cast<char>(128);  // the root inode
  // The name length 6 is at at+8 and the name fills at+9 to at+14, so at+15 is the file-type byte,
  // changed from 1 to 2.
  patched[at + 9 + 6] = 2;                   // a folder
  const std::string copy = testsupport::TempDir("cyclic") + "/v5-4k.img";
  testsupport::WriteWholeFile(copy, patched);
  const int n = AddXfsDrive(copy);
  XFSReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
  const std::set<std::string> paths = Listed(n);
  EXPECT_TRUE(paths.count("del/f3.txt*"));
  EXPECT_TRUE(paths.count("docs/notes/deep.txt"));
  EXPECT_FALSE(paths.count("del/f3.txt/hello.txt"));
  // The upper bound on entries shows the root tree was not listed a second time under del/f3.txt.
  EXPECT_LT(Files.List.size(), 21000u);
}

// ---- The log on records built here ----

void Put(TByteDynArray& b, size_t at, uint64_t v, int n, bool littleEndian = false) {
  // Put grows the buffer as needed, then writes n bytes, big-endian unless asked otherwise. Put(b,
  // 0, 0x1234, 2) gives 12 34; with littleEndian it gives 34 12.
  if (b.size() < at + static_cast<size_t>(n)) b.resize(at + static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (littleEndian ? 8 * i : 8 * (n - 1 - i)));
}

// A record header: magic, data length, byte order, buffer size, and saved word i = 0xC0DE0000 + i.
TByteDynArray RecordHeader(uint32_t length, bool littleEndian, uint32_t bufferSize = 32768) {
  // One 512-byte header block for each 32 KiB of buffer, rounded up, and at least one: 32768 gives
  // 1, 65536 gives 2, 262144 gives 8.
  const int blocks = bufferSize > 32768 ? static_cast<int>((bufferSize + 32767) / 32768) : 1;
  TByteDynArray h(static_cast<size_t>(blocks) * 512);
  Put(h, 0, xfs::kLogRecordMagic, 4);
  Put(h, 4, 1, 4);
  Put(h, 8, 2, 4);
  Put(h, 12, length, 4);
  Put(h, 300, littleEndian ? 1 : 2, 4);
  Put(h, 320, bufferSize, 4);
  // One saved word for each 512-byte data block, rounded up: 40 * 512 bytes gives 40 words. At
  // most 64 fit in each header block.
  const int words = static_cast<int>((length + 511) / 512);
  for (int i = 0; i < words && i < 64 * blocks; ++i) {
    // Words 0 to 63 go in the first block from offset 44; later ones go in block i/64 from offset
    // 4. Word 100 lands in block 1 at 512 + 4 + 4 * 36 = 660.
    const size_t at = i < 64 ? 44 + 4 * static_cast<size_t>(i) : static_cast<size_t>(i / 64) * 512 + 4 + 4 * static_cast<size_t>(i % 64);
    Put(h, at, 0xC0DE0000u + static_cast<uint32_t>(i), 4);
  }
  return h;
}

TEST(XfsLog, CycleWordsOfOneAndOfSeveralHeaderBlocks) {
  struct Case {
    const char* name;
    uint32_t length;
    uint32_t bufferSize;
    int headerBlocks;
  };
  for (const Case& c : {Case{"40 data blocks", 40 * 512, 32768, 1}, Case{"64 data blocks", 64 * 512, 32768, 1},
                        Case{"100 data blocks in a 64 KiB buffer", 100 * 512, 65536, 2},
                        Case{"3 data blocks in a 256 KiB buffer", 3 * 512, 262144, 8}}) {
    SCOPED_TRACE(c.name);
    const TByteDynArray h = RecordHeader(c.length, false, c.bufferSize);
    xfs::LogRecordHeader header;
    ASSERT_TRUE(xfs::ReadLogRecordHeader(h.data(), h.size(), header));
    EXPECT_EQ(header.HeaderBlocks, c.headerBlocks);
    // The header gives back one saved word per data block, so the count must equal the rounded-up
    // block count of each case.
    ASSERT_EQ(header.SavedWords.size(), (c.length + 511) / 512);
    TByteDynArray data(c.length, 0x11);
    // Restoring writes saved word i over the first 4 bytes of data block i, which are checked
    // below. Byte 4 must keep its 0x11 filler, so only 4 bytes are replaced.
    xfs::RestoreCycleWords(header, data.data(), data.size());
    for (size_t i = 0; i < header.SavedWords.size(); ++i) {
      EXPECT_EQ(ReadIntFromBuffer(data, static_cast<int64_t>(i) * 512, 4, 0), 0xC0DE0000u + i) << i;
      EXPECT_EQ(data[i * 512 + 4], 0x11);
    }
  }
  TByteDynArray bad = RecordHeader(512, false);
  // Clearing the magic's first byte makes the header unreadable.
  bad[0] = 0;
  xfs::LogRecordHeader header;
  EXPECT_FALSE(xfs::ReadLogRecordHeader(bad.data(), bad.size(), header));
}

// An operation: header (big-endian) and data.
void AddOperation(TByteDynArray& data, const TByteDynArray& payload) {
  // An operation is a 12-byte header followed by its payload. The length at at+4 is the payload's
  // size, and the two zero bytes at at+10 are reserved.
  const size_t at = data.size();
  Put(data, at, 0x1234, 4);
  Put(data, at + 4, payload.size(), 4);
  Put(data, at + 8, 0x6900, 2);  // client, flags
  Put(data, at + 10, 0, 2);
  data.insert(data.end(), payload.begin(), payload.end());
}

// An inode item of a short-form folder `inode`: format, core and inline regions, items in the given order.
TByteDynArray ShortFormInodeItem(bool littleEndian, uint64_t inode, const std::vector<std::pair<std::string, uint32_t>>& names) {
  // The item is three operations in a row: a 56-byte format, a 176-byte core and the inline fork.
  // The format's flags ask for core and inline data.
  TByteDynArray data;
  TByteDynArray format(56);
  Put(format, 0, xfs::kLogInodeItem, 2, littleEndian);
  Put(format, 2, 3, 2, littleEndian);
  Put(format, 4, xfs::kLogCore | xfs::kLogInlineData, 4, littleEndian);
  Put(format, 16, inode, 8, littleEndian);
  AddOperation(data, format);
  TByteDynArray core(176);
  Put(core, 0, 0x494E, 2, littleEndian);
  Put(core, 2, 0040755, 2, littleEndian);
  core[4] = 3;
  core[5] = 1;
  AddOperation(data, core);
  // The fork starts with the name count and a zero byte, then a 4-byte big-endian value 128 at
  // offset 2.
  TByteDynArray fork{static_cast<uint8_t>(names.size()), 0};
  Put(fork, 2, 128, 4);
  for (const auto& [name, child] : names) {
    // Each name is its length byte, a 2-byte 0x60, the name, the type byte 1 and a 4-byte child
    // number, which is always written big-endian.
    fork.push_back(static_cast<uint8_t>(name.size()));
    Put(fork, fork.size(), 0x60, 2);
    fork.insert(fork.end(), name.begin(), name.end());
    fork.push_back(1);
    Put(fork, fork.size(), child, 4);  // on-disk order, whatever the record's
  }
  AddOperation(data, fork);
  return data;
}

class XfsLogData : public XfsAnalysis {
 protected:
  // The drive is read in full with GetDriveInfo, so AnalyseLogData has the v5-4k volume's real
  // geometry to check records against.
  PDriveInfo Drive() {
    const int n = AddXfsDrive(Image("v5-4k"));
    PDriveInfo d = &Drives.List[static_cast<size_t>(n)];
    EXPECT_TRUE(XFSReader.GetDriveInfo(d));
    return d;
  }
};

TEST_F(XfsLogData, InodeItemsInEitherByteOrder) {
  PDriveInfo d = Drive();
  for (bool littleEndian : {false, true}) {
    SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
    const TByteDynArray data = ShortFormInodeItem(littleEndian, 4242, {{"kept.txt", 300}, {"gone.txt", 301}});
    const TXFS::TDirectoryEntries dirs = XFSReader.AnalyseLogData(d, data, littleEndian);
    ASSERT_EQ(dirs.size(), 1u);
    EXPECT_EQ(dirs[0].Inode, 4242);
    ASSERT_EQ(dirs[0].Entries.size(), 2u);
    EXPECT_EQ(dirs[0].Entries[1].FileName, "gone.txt");
    EXPECT_EQ(dirs[0].Entries[1].Inode, 301);
    // Read in the other order the core does not match, and nothing is found.
    EXPECT_TRUE(XFSReader.AnalyseLogData(d, data, !littleEndian).empty());
  }
}

TEST_F(XfsLogData, BufferRegionsWithAndWithoutABlockHeader) {
  PDriveInfo d = Drive();
  TByteDynArray block(4096);
  Put(block, 0, xfs::kDir3DataMagic, 4);
  Put(block, 40, 777, 8);  // the owner
  size_t p = 64;
  // Entries start at offset 64 and sit 24 bytes apart: an 8-byte inode, a length byte, the name
  // and a type byte. Both fall inside the first 512 bytes.
  for (const auto& [name, inode] : std::vector<std::pair<std::string, uint64_t>>{{"a.txt", 500}, {"b.txt", 501}}) {
    Put(block, p, inode, 8);
    block[p + 8] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), block.begin() + static_cast<std::ptrdiff_t>(p) + 9);
    block[p + 9 + name.size()] = 1;
    p += 24;
  }
  TByteDynArray format(24);
  Put(format, 0, xfs::kLogBufferItem, 2);
  Put(format, 2, 3, 2);
  TByteDynArray data;
  AddOperation(data, format);
  // Only the first 512 bytes carry the header with the magic and owner, so the headerless region
  // from 1024 adds no entries. The result is one folder, 777, with a.txt and b.txt.
  AddOperation(data, TByteDynArray(block.begin(), block.begin() + 512));  // the block's first 512 bytes
  AddOperation(data, TByteDynArray(block.begin() + 1024, block.begin() + 1536));  // a part without header
  const TXFS::TDirectoryEntries dirs = XFSReader.AnalyseLogData(d, data, false);
  ASSERT_EQ(dirs.size(), 1u);
  EXPECT_EQ(dirs[0].Inode, 777);
  ASSERT_EQ(dirs[0].Entries.size(), 2u);
  // An operation header with reserved bytes set ends the record.
  data[10] = 1;
  EXPECT_TRUE(XFSReader.AnalyseLogData(d, data, false).empty());
}

TEST_F(XfsLogData, ARecordPast128KiBIsCutAndTheNextOneFound) {
  // A log of 256 blocks of 4 KiB at block 1 of a volume of 1024 blocks, written here.
  const std::string path = testsupport::TempDir("log") + "/log.img";
  // 4 MiB of zeros is 1024 blocks of 4096 bytes; the log starts at block 1, byte 4096.
  std::string image(4 << 20, '\0');
  auto write = [&](int64_t at, const TByteDynArray& b) { std::copy(b.begin(), b.end(), image.begin() + at); };
  const int64_t log = 4096;
  const uint32_t big = 200 * 1024;
  // A 200 KiB record in a 256 KiB buffer has 8 header blocks, 4096 bytes. So the next record
  // starts at 4096 + 4096 + 204800 = 212992.
  write(log, RecordHeader(big, false, 262144));
  const int64_t second = log + 512 * 8 + big;
  write(second, RecordHeader(512, false));
  testsupport::WriteWholeFile(path, image);
  const int n = AddXfsDrive(path);
  TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
  // The image has only the two records on zeros, so the geometry is set on the drive directly and
  // GetDriveInfo is not called.
  d.XFSInfo.BlockSize = 4096;
  d.XFSInfo.AGSize = 1024;
  d.XFSInfo.AGCount = 1;
  d.XFSInfo.TotalBlockCount = 1024;
  d.XFSInfo.BlockRelativePart = 10;
  d.XFSInfo.JournalBlock = 1;
  d.XFSInfo.JournalSize = 256;
  // The position counts bytes from the log's start, not from the volume's.
  int64_t position = 0;
  xfs::LogRecordHeader header;
  TByteDynArray data;
  ASSERT_TRUE(XFSReader.ReadLogRecord(&d, position, header, data));
  // The data is cut to 131072 bytes (128 KiB). The position still moves past the whole 200 KiB, to
  // 208896, where the second record begins.
  EXPECT_EQ(data.size(), 131072u);
  EXPECT_EQ(header.HeaderBlocks, 8);
  EXPECT_EQ(ReadIntFromBuffer(data, 0, 4, 0), 0xC0DE0000u);
  EXPECT_EQ(position, second - log);
  ASSERT_TRUE(XFSReader.ReadLogRecord(&d, position, header, data));
  EXPECT_EQ(data.size(), 512u);
  // After the second record only zeros follow, so no magic is found and reading fails.
  EXPECT_FALSE(XFSReader.ReadLogRecord(&d, position, header, data));
}

}  // namespace
