// The journal pass of the ext analysis: on the journal fixtures (files emptied by the kernel and removed
// with debugfs, whose older sizes only the journal keeps) compared with their manifests and with debugfs's
// reading of the journal; and on journals written by test code into a copy of a fixture, case by case.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/unix/ext.h"
#include "engine/unix/ext_journal.h"
#include "tests/engine/unix/ext_journal_support.h"
#include "tests/engine/unix/ext_test_support.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/found_files.h"
#include "tests/support/sha256.h"

namespace {

namespace fs = std::filesystem;

using exttest::AddImageDrive;
using exttest::Paths;
using exttest::ResetEngine;
using extjournaltest::Journal;

// One row of N.journal: a file the journal alone keeps the size of.
struct Original {
  uint32_t Inode = 0;
  int64_t Size = 0;
  std::string Sha256;
  bool Intact = false;  // its blocks still hold its bytes
  bool Removed = false;  // removed with debugfs (else emptied on the mount, still listed live)
  std::string Path;
};

std::vector<Original> Manifest(const std::string& name) {
  std::vector<Original> rows;
  for (const std::string& line :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".journal")))) {
    const auto f = testsupport::SplitTabs(line);
    if (f.size() != 6) continue;
    rows.push_back({static_cast<uint32_t>(std::stoul(f[0])), std::stoll(f[1]), f[2], f[3] == "intact",
                    f[4] == "removed", f[5]});
  }
  return rows;
}

// (journal block, file-system block) of every copy debugfs's logdump names.
std::vector<std::pair<uint64_t, uint64_t>> LogdumpCopies(const std::string& name) {
  std::vector<std::pair<uint64_t, uint64_t>> copies;
  const std::regex line(R"(^  FS block (\d+) logged at journal block (\d+) )");
  for (const std::string& l :
       testsupport::SplitLines(testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".logdump")))) {
    std::smatch m;
    if (std::regex_search(l, m, line)) copies.emplace_back(std::stoull(m[2]), std::stoull(m[1]));
  }
  return copies;
}

const TFile* Find(const std::multimap<std::string, const TFile*>& paths, const std::string& path, bool deleted) {
  auto [from, to] = paths.equal_range(path);
  for (auto it = from; it != to; ++it)
    if (it->second->FileInfo.blnDeleted == deleted && !it->second->FileInfo.blnFolder) return it->second;
  return nullptr;
}

class ExtJournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    RegisterExtXReader();
    CanAnalyse = true;
    OnAnalyseProgressChanged = nullptr;
  }
  void TearDown() override {
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    ResetEngine();
  }
};

struct FixtureCase {
  const char* name;
  bool bit64;
  bool csumV3;
  int tagSize;
};

class ExtJournalFixture : public ExtJournalTest, public ::testing::WithParamInterface<FixtureCase> {};

TEST_P(ExtJournalFixture, EmptiedAndRemovedFilesGetTheirSizesAndData) {
  const FixtureCase& c = GetParam();
  const int n = AddImageDrive(testsupport::FixtureImage(std::string("ext/") + c.name + ".img"));
  TDriveInfo& drive = Drives.List[static_cast<size_t>(n)];
  const std::vector<Original> originals = Manifest(c.name);
  ASSERT_EQ(originals.size(), 5u);
  // Without the journal their inodes show size 0.
  for (const Original& o : originals) {
    TExtX::TAnalyzedInode inode;
    ASSERT_TRUE(ExtXReader.ReadInode(&drive, o.Inode, inode)) << o.Path;
    EXPECT_EQ(inode.Size, 0) << o.Path;
  }
  std::vector<double> progress;
  OnAnalyseProgressChanged = [&](double p) { progress.push_back(p); };
  ExtXReader.AnalyseSystem(n);
  EXPECT_EQ(drive.Analysed, TAnalyseInformation::aiFull);
  // The pass reports inside 0.90 to 1.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_GT(progress[progress.size() - 2], 0.90);
  EXPECT_EQ(progress.back(), 1.0);

  const TExtXJournal& journal = drive.ExtXInfo.Journal;
  EXPECT_EQ(journal.Inode, 8u);
  EXPECT_GT(journal.Size, 0);
  EXPECT_EQ(journal.BlockSize, drive.ExtXInfo.BlockSize);
  EXPECT_EQ(int64_t{journal.BlocksCount} * journal.BlockSize, journal.Size);
  EXPECT_EQ(journal.JBD2_FEATURE_INCOMPAT_64BIT, c.bit64);
  EXPECT_EQ(journal.JBD2_FEATURE_INCOMPAT_CSUM_V3, c.csumV3);
  EXPECT_FALSE(journal.JBD2_FEATURE_INCOMPAT_CSUM_V2);
  EXPECT_EQ(ext::jbd2::TagSize(ext::jbd2::FeaturesOf((c.bit64 ? 0x2 : 0) | (c.csumV3 ? 0x10 : 0))), c.tagSize);

  const auto paths = Paths(Files.List);
  for (const Original& o : originals) {
    SCOPED_TRACE(o.Path);
    // An emptied file keeps its live name; a removed one is found deleted.
    const TFile* f = Find(paths, o.Path, o.Removed);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->FileInfo.FirstCluster, o.Inode);
    EXPECT_EQ(f->FileInfo.aSize, o.Size);
    EXPECT_GT(f->FileInfo.JournalPosition, 0);
    EXPECT_EQ(f->FileInfo.JournalPosition % drive.ExtXInfo.InodeSize, 0);
    if (o.Intact) {
      EXPECT_EQ(testsupport::Sha256Hex(testsupport::ReadFoundFile(*f)), o.Sha256);
    }
  }
  // A file whose inode has its size is not touched.
  const TFile* keep = Find(paths, "keep.txt", false);
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->FileInfo.aSize, 3000);
  EXPECT_EQ(keep->FileInfo.JournalPosition, 0);
}

TEST_P(ExtJournalFixture, CopiesAreWhatDebugfsReadsInTheJournal) {
  const FixtureCase& c = GetParam();
  const int n = AddImageDrive(testsupport::FixtureImage(std::string("ext/") + c.name + ".img"));
  TDriveInfo& drive = Drives.List[static_cast<size_t>(n)];
  ExtXReader.AnalyseSystem(n);
  TByteDynArray bytes;
  ExtXReader.ReadJournal(&drive, bytes, 0, drive.ExtXInfo.Journal.Size);
  ASSERT_EQ(static_cast<int64_t>(bytes.size()), drive.ExtXInfo.Journal.Size);
  ext::jbd2::Superblock sb;
  ASSERT_TRUE(ext::jbd2::ReadSuperblock(bytes.data(), bytes.size(), sb));
  std::vector<std::pair<uint64_t, uint64_t>> ours;
  ext::jbd2::ScanJournal(
      sb, ext::jbd2::ScanLength(sb, static_cast<int64_t>(bytes.size())), 1 << 16,
      [&](uint64_t first, uint64_t, std::vector<uint8_t>& buffer) {
        const size_t at = static_cast<size_t>(first * sb.BlockSize);
        const size_t n = std::min(buffer.size(), bytes.size() - std::min(at, bytes.size()));
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + n),
                  buffer.begin());
        return n;
      },
      [&](uint64_t j, const uint8_t*, size_t, uint64_t target) { ours.emplace_back(j, target); }, nullptr);
  const auto theirs = LogdumpCopies(c.name);
  ASSERT_GT(theirs.size(), 10u);
  EXPECT_EQ(ours, theirs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ExtJournalFixture,
                         ::testing::Values(FixtureCase{"journal-ext4-1k", true, true, 16},
                                           FixtureCase{"journal-ext4-4k", true, true, 16},
                                           FixtureCase{"journal-nocsum", true, false, 12},
                                           FixtureCase{"journal-ext3", false, false, 8}),
                         [](const auto& info) {
                           std::string s = info.param.name;
                           for (char& ch : s)
                             if (ch == '-') ch = '_';
                           return s;
                         });

// ---- Journals written by test code into a copy of the 4 KiB fixture -------------------------------------

// An inode copy put into the slot of one inode of a copied inode-table block.
struct InodeCopy {
  uint16_t Mode = 0x81A4;  // regular file
  int64_t Size = 0;
  std::vector<std::pair<uint32_t, uint16_t>> Extents;  // (first block, length), at logical blocks in turn
  bool OfKeep = false;  // the slot of keep.txt (whose inode has its size) instead of emptied.bin's
};

class ExtJournalBuilt : public ExtJournalTest {
 protected:
  static constexpr uint32_t kBlock = 4096;
  static constexpr size_t kInode = 256;
  uint64_t table_ = 0;      // the inode-table block holding emptied.bin and keep.txt
  size_t emptiedAt_ = 0;    // their offsets in it
  size_t keepAt_ = 0;
  TExtX::TDataBlocks journalRuns_;
  int64_t journalBlocks_ = 0;
  int copies_ = 0;

  void SetUp() override {
    ExtJournalTest::SetUp();
    uint32_t emptied = 0, keep = 0;
    for (const Original& o : Manifest("journal-ext4-4k"))
      if (o.Path == "emptied.bin") emptied = o.Inode;
    for (const std::string& line : testsupport::SplitLines(
             testsupport::ReadWholeFile(testsupport::FixtureSource("ext/journal-ext4-4k.icat")))) {
      const auto f = testsupport::SplitTabs(line);
      if (f.size() == 4 && f[3] == "keep.txt") keep = static_cast<uint32_t>(std::stoul(f[0]));
    }
    ASSERT_NE(emptied, 0u);
    ASSERT_NE(keep, 0u);
    const int n = AddImageDrive(testsupport::FixtureImage("ext/journal-ext4-4k.img"));
    TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    ASSERT_EQ(d.ExtXInfo.BlockSize, kBlock);
    ASSERT_EQ(d.ExtXInfo.InodeSize, kInode);
    ExtXReader.FillGroups(&d, false, d.ExtXInfo.Groups);
    const auto where = [&](uint32_t inode) {
      int64_t sector = 0, offset = 0;
      EXPECT_TRUE(ExtXReader.InodeLocation(&d, inode, sector, offset));
      return sector * d.BytesPerSector + offset;
    };
    table_ = static_cast<uint64_t>(where(emptied) / kBlock);
    emptiedAt_ = static_cast<size_t>(where(emptied) % kBlock);
    keepAt_ = static_cast<size_t>(where(keep) % kBlock);
    // Both in one table block: one target serves every case.
    ASSERT_EQ(static_cast<uint64_t>(where(keep) / kBlock), table_);
    TExtX::TAnalyzedInode journal;
    ASSERT_TRUE(ExtXReader.ReadInode(&d, d.ExtXInfo.Journal.Inode, journal));
    journalRuns_ = journal.DataBlocks;
    journalBlocks_ = journal.Size / kBlock;
    ResetEngine();
  }

  // A copy of the fixture whose journal is the one `build` lays out (zeros behind it), its superblock's block
  // size field set to `blockSizeField`. `build` gets the journal and a function that appends a copy of the
  // table block with one inode replaced; `positions` receives each such inode's byte position in the journal.
  std::string WithJournal(const std::function<void(Journal&, const std::function<void(const InodeCopy&)>&)>& build,
                          uint32_t incompat, std::vector<int64_t>* positions = nullptr,
                          uint32_t blockSizeField = kBlock) {
    const std::string image = testsupport::TempDir("ext-journal-" + std::to_string(++copies_)) + "/image";
    fs::copy_file(testsupport::FixtureImage("ext/journal-ext4-4k.img"), image);
    fs::permissions(image, fs::perms::owner_write, fs::perm_options::add);
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    std::vector<uint8_t> table(kBlock);
    f.seekg(static_cast<std::streamoff>(table_ * kBlock));
    f.read(reinterpret_cast<char*>(table.data()), kBlock);
    const std::vector<uint8_t> keepInode(table.begin() + static_cast<std::ptrdiff_t>(keepAt_),
                                         table.begin() + static_cast<std::ptrdiff_t>(keepAt_ + kInode));

    Journal j(kBlock, incompat, static_cast<uint32_t>(journalBlocks_));
    const auto addCopy = [&](const InodeCopy& c) {
      std::vector<uint8_t> block = table;
      const size_t at = c.OfKeep ? keepAt_ : emptiedAt_;
      // keep.txt's inode, changed: mode, size and an extent root of its own.
      std::copy(keepInode.begin(), keepInode.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
      const auto le = [&](size_t o, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) block[at + o + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
      };
      le(0, c.Mode, 2);
      le(4, static_cast<uint64_t>(c.Size), 4);
      le(108, static_cast<uint64_t>(c.Size) >> 32, 4);
      std::fill(block.begin() + static_cast<std::ptrdiff_t>(at + 40), block.begin() + static_cast<std::ptrdiff_t>(at + 100),
                0);
      le(40, 0xF30A, 2);
      le(42, c.Extents.size(), 2);
      le(44, 4, 2);
      uint32_t logical = 0;
      for (size_t e = 0; e < c.Extents.size(); ++e) {
        const size_t o = 52 + 12 * e;
        le(o, logical, 4);
        le(o + 4, c.Extents[e].second, 2);
        le(o + 8, c.Extents[e].first, 4);
        logical += c.Extents[e].second;
      }
      if (positions) positions->push_back(static_cast<int64_t>(j.Blocks.size()) * kBlock + static_cast<int64_t>(at));
      j.Blocks.push_back(block);
    };
    build(j, addCopy);
    extjournaltest::PutBe32(j.Blocks[0], 12, blockSizeField);
    int64_t logical = 0;
    for (const auto& run : journalRuns_)
      for (int64_t b = 0; b < run.Count; ++b, ++logical) {
        std::vector<uint8_t> block(kBlock, 0);
        if (logical < static_cast<int64_t>(j.Blocks.size())) block = j.Blocks[static_cast<size_t>(logical)];
        f.seekp(static_cast<std::streamoff>((run.Start + b) * kBlock));
        f.write(reinterpret_cast<const char*>(block.data()), kBlock);
      }
    return image;
  }

  // Analyses `image` and returns its live file `path`.
  const TFile* Analysed(const std::string& image, const std::string& path) {
    ResetEngine();
    const int n = AddImageDrive(image);
    ExtXReader.AnalyseSystem(n);
    EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
    paths_ = Paths(Files.List);
    return Find(paths_, path, false);
  }
  std::multimap<std::string, const TFile*> paths_;
};

TEST_F(ExtJournalBuilt, TheBestCopyWins) {
  struct Case {
    const char* name;
    uint32_t incompat;
    std::vector<InodeCopy> copies;  // one transaction each, in journal order
    bool commitBeforeCopy;
    int64_t size;  // of emptied.bin afterwards (keep.txt keeps its 3000 in every case)
    int winner;    // the copy whose position it gets, -1 none
  };
  const InodeCopy one4k{0x81A4, 4096, {{3000, 1}}};
  const InodeCopy one8k{0x81A4, 8192, {{3000, 2}}};
  const InodeCopy two8k{0x81A4, 8192, {{3000, 1}, {3100, 1}}};
  const InodeCopy one12k{0x81A4, 12288, {{3000, 3}}};
  const std::vector<Case> cases = {
      {"a directory copy changes nothing", 0x12, {InodeCopy{0x41ED, 8192, {{3000, 2}}}}, false, 0, -1},
      {"a copy of a file that still has its size changes nothing", 0x12,
       {InodeCopy{0x81A4, 99999, {{3000, 25}}, true}}, false, 0, -1},
      {"4096 then 8192 with as many runs: 8192", 0x12, {one4k, one8k}, false, 8192, 1},
      {"8192 then 4096: the smaller later copy loses", 0x12, {one8k, one4k}, false, 8192, 0},
      {"two runs, then a larger copy in one run: fewer runs lose", 0x12, {two8k, one12k}, false, 8192, 0},
      {"as large with more runs: the later copy wins", 0x12, {one8k, two8k}, false, 8192, 1},
      {"a commit block between descriptor and copy", 0x12, {one8k}, true, 0, -1},
      {"flags 0x30: 16-byte tags", 0x30, {one8k}, false, 8192, 0},
      {"64-bit without CSUM_V3: 28- and 12-byte tags", 0x2, {one8k}, false, 8192, 0},
      {"8-byte tags", 0x0, {one8k}, false, 8192, 0},
      {"CSUM_V2 with 64-bit: 14-byte tags", 0xA, {one8k}, false, 8192, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int64_t> positions;
    const std::string image = WithJournal(
        [&](Journal& j, const std::function<void(const InodeCopy&)>& copy) {
          for (const InodeCopy& ic : c.copies) {
            // Another block first, so that the table block's tag follows a tag with its UUID.
            j.Descriptor({1, table_});
            j.Data(0x5A);
            if (c.commitBeforeCopy) j.Commit();
            copy(ic);
            j.Commit();
          }
        },
        c.incompat, &positions);
    const TFile* emptied = Analysed(image, "emptied.bin");
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(emptied->FileInfo.aSize, c.size);
    EXPECT_EQ(emptied->FileInfo.JournalPosition, c.winner < 0 ? 0 : positions[static_cast<size_t>(c.winner)]);
    const TFile* keep = Find(paths_, "keep.txt", false);
    ASSERT_NE(keep, nullptr);
    EXPECT_EQ(keep->FileInfo.aSize, 3000);
    EXPECT_EQ(keep->FileInfo.JournalPosition, 0);
  }
}

TEST_F(ExtJournalBuilt, CraftedBlockSizesEndThePassWithoutEffect) {
  for (uint32_t blockSize : {0u, 0x80000000u}) {
    SCOPED_TRACE(blockSize);
    const std::string image = WithJournal(
        [&](Journal& j, const std::function<void(const InodeCopy&)>& copy) {
          j.Descriptor({1});
          copy(InodeCopy{0x81A4, 8192, {{3000, 2}}});
          j.Commit();
        },
        0x12, nullptr, blockSize);
    const auto start = std::chrono::steady_clock::now();
    const TFile* emptied = Analysed(image, "emptied.bin");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_NE(emptied, nullptr);
    EXPECT_EQ(emptied->FileInfo.aSize, 0);
    EXPECT_EQ(Drives.List[0].ExtXInfo.Journal.BlockSize, blockSize);
  }
}

}  // namespace
