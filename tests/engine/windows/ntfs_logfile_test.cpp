// The journal scan of the NTFS reader on tests/fixtures/ntfs/logfile.img: an ntfs-3g volume whose
// $LogFile holds records written by gen_logfile.py (no tool writes them), among them the old MFT record of
// a file whose record was since reused. Also the duplicate rule, and damaged journals of every kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/windows/ntfs.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"

namespace {

using Bytes = std::vector<uint8_t>;

class NTFSLogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    image_ = testsupport::FixtureImage("ntfs/logfile.img");
    ASSERT_FALSE(image_.empty());
  }
  void TearDown() override { Reset(); }

  static void Reset() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(0);
    CloseDevices();
    ResetLastFailedRead();
    CanAnalyse = true;
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    OnGetEngineText = [](const std::string& section, int index) { return section + "#" + std::to_string(index); };
    NTFSReader.ClearMemory();
  }

  static int Analyse(const std::string& path) {
    TDriveInfo d;
    d.Drive = path;
    d.Caption = "logfile";
    d.DriveTypes.Include(TDriveType::dtMounted);
    d.FileSystem = TFileSystem::fsNTFS;
    const int n = Drives.Add(d, false);
    NTFSReader.AnalyseSystem(n);
    return n;
  }

  static std::vector<const TFile*> Named(const std::string& name) {
    std::vector<const TFile*> out;
    for (const TFile& f : Files.List)
      if (f.FileInfo.strName == name) out.push_back(&f);
    return out;
  }

  static std::vector<const TFile*> FromJournal() {
    std::vector<const TFile*> out;
    for (const TFile& f : Files.List)
      if (f.FileInfo.JournalPosition > 0) out.push_back(&f);
    return out;
  }

  static Bytes ReadAll(const TFile& f) {
    Bytes all, part;
    for (int64_t pos = 0; pos < f.FileInfo.aSize; pos += 4000) {
      NTFSReader.GetFileData(NTFSDriveOf(f), part, f, pos, 4000, -1, 0);
      if (part.empty()) break;
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }

  // Byte offset of the journal in the image: its first restart page sits at a cluster boundary.
  int64_t JournalOffset() const {
    std::ifstream in(image_, std::ios::binary);
    std::vector<char> page(4096);
    for (int64_t at = 0; in.read(page.data(), 4096); at += 4096)
      if (std::string(page.data(), 4) == "RSTR") return at;
    return -1;
  }

  // A copy of the fixture with `bytes` written at `offset` of the journal.
  std::string Patched(const std::string& name, const std::vector<std::pair<int64_t, Bytes>>& patches) const {
    const int64_t journal = JournalOffset();
    EXPECT_GT(journal, 0);
    const std::string path = testsupport::TempDir("ntfs-logfile-" + name) + "/image";
    std::filesystem::copy_file(image_, path, std::filesystem::copy_options::overwrite_existing);
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& [offset, bytes] : patches) {
      f.seekp(journal + offset);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    return path;
  }

  std::string image_;
};

TEST_F(NTFSLogFileTest, FileOnlyTheJournalRemembersIsListedAndRead) {
  // Path, size and sha256 of jdir/lost.txt, taken by icat before its record was reused.
  std::istringstream expect(testsupport::ReadWholeFile(testsupport::FixtureSource("ntfs/logfile.expect")));
  std::string path, sha;
  int64_t size = 0;
  expect >> path >> size >> sha;
  ASSERT_EQ(path, "jdir/lost.txt");

  const int n = Analyse(image_);
  const TDriveInfo& drive = Drives.List[static_cast<size_t>(n)];
  EXPECT_EQ(drive.Analysed, TAnalyseInformation::aiFull);
  // The restart page at 0 claims 1000-byte pages, which is no page size: 4096 is kept.
  EXPECT_EQ(drive.NTFSInfo.LogInfo.PageSize, 4096u);
  EXPECT_EQ(drive.NTFSInfo.LogInfo.LogPageDataOffset, 64);
  // Index 0 of the images is never used: a JournalPosition of 0 reads from the MFT.
  ASSERT_GE(drive.NTFSInfo.LogMFTs.size(), 2u);
  EXPECT_TRUE(drive.NTFSInfo.LogMFTs[0].empty());

  const std::vector<const TFile*> jdir = Named("jdir");
  ASSERT_EQ(jdir.size(), 1u);
  const std::vector<const TFile*> lost = Named("lost.txt");
  // Two images of it are in the journal; the second, replayed over the wrap, is a duplicate of the first.
  ASSERT_EQ(lost.size(), 1u);
  const TFileInfo& f = lost[0]->FileInfo;
  EXPECT_TRUE(f.blnDeleted);
  EXPECT_FALSE(f.blnFolder);
  EXPECT_EQ(lost[0]->ParentCluster, jdir[0]->FileInfo.FirstCluster);
  // Its image named it "lozt.txt" with one cluster of data; the update of the name and the new sizes were
  // replayed, and the (7,8) record writing "BADD.txt" over the name was not kept.
  EXPECT_EQ(f.aSize, size);
  EXPECT_TRUE(Named("lozt.txt").empty());
  EXPECT_TRUE(Named("BADD.txt").empty());
  EXPECT_GT(f.JournalPosition, 0);
  EXPECT_EQ(testsupport::Sha256Hex(ReadAll(*lost[0])), sha);

  // The image of hello.txt, which is still listed with that name and size, adds nothing.
  ASSERT_EQ(Named("hello.txt").size(), 1u);
  EXPECT_EQ(Named("hello.txt")[0]->FileInfo.JournalPosition, 0);
  // A file whose parent is listed nowhere keeps that parent, for the lost-and-found folder of the engine.
  const std::vector<const TFile*> orphan = Named("orphn.txt");
  ASSERT_EQ(orphan.size(), 1u);
  EXPECT_EQ(orphan[0]->ParentCluster, 200);
  EXPECT_EQ(orphan[0]->FileInfo.aSize, 5000);
  EXPECT_EQ(FromJournal().size(), 2u);
  // Its data is hello.txt's.
  EXPECT_EQ(ReadAll(*orphan[0]), ReadAll(*Named("hello.txt")[0]));
}

TEST_F(NTFSLogFileTest, DuplicateRule) {
  TDriveInfo d;
  d.Drive = image_;
  d.FileSystem = TFileSystem::fsNTFS;
  d.BytesPerSector = 512;
  d.NTFSInfo.SectorsPerCluster = 8;  // 4096-byte clusters
  const int n = Drives.Add(d, false);
  auto listed = [&](const char* name, bool folder, int64_t size, int64_t parent) {
    TFileInfo f;
    TFiles::ClearInfo(f, n);
    f.strName = name;
    f.blnFolder = folder;
    f.aSize = size;
    f.FirstCluster = 70;
    Files.Add(f, parent, true);
  };
  listed("a.txt", false, 10000, 64);
  listed("dir", true, 0, 64);
  struct Case {
    const char* Name;
    bool Folder;
    int64_t Size;
    int64_t Parent;
    bool Duplicate;
  };
  const Case cases[] = {
      {"a.txt", false, 10000, 64, true},   {"a.txt", false, 14095, 64, true},  {"a.txt", false, 5905, 64, true},
      {"a.txt", false, 14096, 64, false},  {"a.txt", false, 5904, 64, false},  {"a.txt", false, 0, 64, true},
      {"A.txt", false, 10000, 64, false},  {"a.txt", false, 10000, 65, false}, {"a.txt", true, 10000, 64, false},
      {"dir", true, 0, 64, true},          {"dir", false, 0, 64, false},       {"b.txt", false, 0, 64, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " " + std::to_string(c.Size) + " under " + std::to_string(c.Parent));
    TFile e;
    TFiles::ClearInfo(e.FileInfo, n);
    e.FileInfo.strName = c.Name;
    e.FileInfo.blnFolder = c.Folder;
    e.FileInfo.aSize = c.Size;
    e.ParentCluster = c.Parent;
    EXPECT_EQ(NTFSReader.IsLogFileDuplicate(e), c.Duplicate);
  }
}

Bytes Repeat(size_t count, uint8_t value) { return Bytes(count, value); }

Bytes Random(size_t count) {
  std::mt19937 rng(29);
  Bytes b(count);
  for (uint8_t& x : b) x = static_cast<uint8_t>(rng());
  return b;
}

Bytes LE(uint64_t v, size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  return b;
}

// Record pages after the restart pages whose every 8 bytes start a record header claiming the longest
// record allowed (a 1 KiB file record + 88 bytes), so that each buffer ends needing more.
Bytes DenseHeaders(size_t bytes) {
  Bytes b(bytes, 0);
  for (size_t at = 0; at + 88 <= bytes; at += 8) {
    const Bytes lsn = LE(10 + at, 8), prev = LE(9 + at, 8), len = LE(1024 + 40, 4);
    std::copy(lsn.begin(), lsn.end(), b.begin() + static_cast<ptrdiff_t>(at));
    std::copy(prev.begin(), prev.end(), b.begin() + static_cast<ptrdiff_t>(at + 8));
    std::copy(prev.begin(), prev.end(), b.begin() + static_cast<ptrdiff_t>(at + 16));
    std::copy(len.begin(), len.end(), b.begin() + static_cast<ptrdiff_t>(at + 24));
  }
  return b;
}

TEST_F(NTFSLogFileTest, DamagedJournalsEndAndKeepTheMFTListing) {
  const int64_t journalBytes = 256 * 1024;  // what mkntfs gave this 16 MiB volume (at least)
  struct Case {
    const char* Name;
    std::vector<std::pair<int64_t, Bytes>> Patches;
    int JournalFiles;  // entries the scan still adds; -1: whatever the mangled records give
  };
  const Case cases[] = {
      {"all 0xFF", {{0, Repeat(journalBytes, 0xFF)}}, 0},
      {"random bytes", {{0, Random(journalBytes)}}, 0},
      {"restart pages unreadable", {{0, Repeat(4, 0)}, {4096, Repeat(4, 0)}}, 0},
      // The restart area (at 48) claims 2^40 bytes: reads still stop at $LogFile's own size.
      {"2^40 bytes claimed", {{48 + 24, LE(uint64_t{1} << 40, 8)}}, 2},
      {"page size 2^31", {{20, LE(uint64_t{1} << 31, 4)}}, 2},
      {"page size 512", {{20, LE(512, 4)}}, -1},
      {"page data offset 4088", {{48 + 38, LE(4088, 2)}}, -1},
      {"dense record headers", {{8192, DenseHeaders(journalBytes - 8192)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Reset();
    const int n = Analyse(Patched(c.Name, c.Patches));
    const TDriveInfo& drive = Drives.List[static_cast<size_t>(n)];
    EXPECT_EQ(drive.Analysed, TAnalyseInformation::aiFull);
    EXPECT_LE(drive.NTFSInfo.LogInfo.FileSize, static_cast<int64_t>(std::filesystem::file_size(image_)));
    EXPECT_EQ(Named("hello.txt").size(), 1u);
    EXPECT_EQ(Named("new.txt").size(), 1u);
    if (c.JournalFiles >= 0) {
      EXPECT_EQ(FromJournal().size(), static_cast<size_t>(c.JournalFiles));
    }
    EXPECT_LE(FromJournal().size(), 4u);
  }
}

TEST_F(NTFSLogFileTest, StopDuringTheScanAddsNothingFromTheJournal) {
  // The journal geometry is set when the scan starts: the first events pumped after that stop it.
  PumpEventsHook = [] {
    for (const TDriveInfo& d : Drives.List)
      if (d.NTFSInfo.LogInfo.PageSize != 0) CanAnalyse = false;
  };
  const int n = Analyse(image_);
  EXPECT_FALSE(CanAnalyse);
  EXPECT_TRUE(FromJournal().empty());
  EXPECT_EQ(Named("new.txt").size(), 1u);
  EXPECT_NE(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
}

}  // namespace
