// The ZIP writer on a scripted volume, its archives checked with Info-ZIP's unzip and zipinfo and with 7-Zip:
// entry names with and without the folder structure, clashes compared without case and the answers that
// hold for the rest of a run, hostile names, the four methods and the traditional encryption, volumes, the
// FAT32 cap, entry times, unreadable data, and the runs that must keep an old archive: a stop before and
// during compression and a failed write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "foundation/filenames.h"
#include "output/zip_writer.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_volume.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandOutput;
using testsupport::ReadWholeFile;
using testsupport::RunCommand;
using testsupport::ScriptedVolume;
using testsupport::ShellQuote;
using testsupport::SplitLines;
using testsupport::WriteWholeFile;

// Entry names as zipinfo lists them, in archive order.
std::vector<std::string> ZipNames(const std::string& archive) {
  return SplitLines(CommandOutput("zipinfo -1 " + ShellQuote(archive) + " 2>/dev/null"));
}

std::string Unzipped(const std::string& archive, const std::string& name, const std::string& password = "") {
  return CommandOutput("unzip -p " + (password.empty() ? std::string() : "-P " + ShellQuote(password) + " ") +
                       ShellQuote(archive) + " " + ShellQuote(name) + " 2>/dev/null");
}

bool UnzipTests(const std::string& archive, const std::string& password = "") {
  return RunCommand("unzip -tqq " + (password.empty() ? std::string() : "-P " + ShellQuote(password) + " ") +
                    ShellQuote(archive) + " >/dev/null 2>&1")
             .Status == 0;
}

// Files of a folder other than the ones named.
std::set<std::string> FolderFiles(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class ZipWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"unzip", "zipinfo"})) KESTROVA_SKIP_MISSING() << "unzip is not installed";
    CanSaveFiles = true;
    PumpEventsHook = nullptr;
    SetFileExistsQuestion(nullptr);
    dir_ = testsupport::TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    zip_.OnValidateName = testsupport::RepairWithoutAsking;
    zip_.OnIsTargetFAT = [](const std::string&) { return false; };
    zip_.FileName = dir_ + "/out.zip";
  }
  void TearDown() override {
    PumpEventsHook = nullptr;
    SetFileExistsQuestion(nullptr);
    CanSaveFiles = false;
  }
  TZipResult Run(TRenameResult answer = TRenameResult::rrRenameAll) {
    zip_.PrepareInfo();
    zip_.RenameResult = answer;
    return zip_.Recovery(false);
  }

  ScriptedVolume v_;
  TZipWriter zip_;
  std::string dir_;
};

// A folder with a clash of case, a name without extension met twice, a subfolder; and a loose file.
struct Tree {
  int docs, a, A, readme, sub, subReadme, loose;
  explicit Tree(ScriptedVolume& v) {
    docs = v.Folder("docs", fcRootDir, 100);
    a = v.File("a.txt", 100, 1, 3000);
    A = v.File("A.TXT", 100, 2, 5000);
    readme = v.File("README", 100, 3, 10);
    sub = v.Folder("sub", 100, 101);
    subReadme = v.File("README", 101, 4, 200000);
    loose = v.File("README", fcRootDir, 5, 7);
    v.Select(docs);
    v.Select(loose);
  }
};

TEST_F(ZipWriterTest, NamesFollowTheFolderChoiceAndClashesTakeTheirFirstFreeNumber) {
  struct Case {
    bool folders;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {true, {"docs/", "docs/a.txt", "docs/A (2).TXT", "docs/README", "docs/sub/", "docs/sub/README", "README"}},
      {false, {"a.txt", "A (2).TXT", "README", "README (2)", "README (3)"}},
  };
  Tree t(v_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folders);
    zip_.Folders = c.folders;
    ASSERT_EQ(Run(), TZipResult::zrWritten) << zip_.Error;
    EXPECT_EQ(ZipNames(zip_.FileName), c.names);
    EXPECT_TRUE(UnzipTests(zip_.FileName));
    EXPECT_EQ(zip_.Counts.Added, 5);
    EXPECT_EQ(zip_.Counts.Folders, c.folders ? 2 : 0);
    EXPECT_EQ(zip_.Counts.Bytes, 3000 + 5000 + 10 + 200000 + 7);
    const std::string prefix = c.folders ? "docs/" : "";
    EXPECT_EQ(Unzipped(zip_.FileName, prefix + "a.txt"), v_.Content(1, 3000));
    EXPECT_EQ(Unzipped(zip_.FileName, prefix + "A (2).TXT"), v_.Content(2, 5000));
    EXPECT_EQ(Unzipped(zip_.FileName, c.folders ? "docs/sub/README" : "README (2)"), v_.Content(4, 200000));
  }
}

// The clash question: asked with the clashing name, the folder and the proposed free name, replace and
// resume not offered; Rename all and Skip all hold for the rest of the run, Cancel and Skip only for the
// file asked about.
TEST_F(ZipWriterTest, ClashAnswersHoldAsTheyShould) {
  struct Case {
    TRenameResult answer;
    int questions;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {TRenameResult::rrRenameAll, 1, {"docs/", "docs/a.txt", "docs/A (2).TXT", "docs/README", "docs/sub/", "docs/sub/README", "README"}},
      {TRenameResult::rrSkipAll, 1, {"docs/", "docs/a.txt", "docs/README", "docs/sub/", "docs/sub/README", "README"}},
      {TRenameResult::rrCancel, 1, {"docs/", "docs/a.txt", "docs/README", "docs/sub/", "docs/sub/README", "README"}},
  };
  Tree t(v_);
  // A second loose README clashes with the first at the root: a second question unless an answer holds.
  v_.File("readme", fcRootDir, 6, 9);
  v_.Select(static_cast<int>(Files.List.size()) - 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    std::vector<std::string> asked;
    SetFileExistsQuestion([&](const std::string& name, const std::string& path, const std::string& proposed,
                              bool canReplace, bool canResume, TRenameResult& result, std::string&) {
      EXPECT_FALSE(canReplace);
      EXPECT_FALSE(canResume);
      asked.push_back(path + "|" + name + "|" + proposed);
      result = c.answer;
    });
    ASSERT_EQ(Run(TRenameResult::rrSkip), TZipResult::zrWritten);
    std::vector<std::string> expected = c.names;
    if (c.answer == TRenameResult::rrRenameAll) expected.push_back("readme (2)");
    EXPECT_EQ(ZipNames(zip_.FileName), expected);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked[0], "docs|A.TXT|A (2).TXT");
    EXPECT_EQ(static_cast<int>(asked.size()), c.answer == TRenameResult::rrCancel ? 2 : 1);
  }
}

// Names from a damaged or hostile disk never leave the archive's root: "..", ".", names with "/", "\" or
// control characters, empty names; every entry stays below one extraction folder.
TEST_F(ZipWriterTest, HostileNamesStayInside) {
  const int dots = v_.Folder("..", fcRootDir, 100);
  v_.File("../../escape.txt", 100, 1, 10);
  v_.File("a\x01" "b", 100, 2, 10);
  v_.Folder(".", 100, 101);
  v_.File("", 101, 3, 10);
  v_.File("/etc/passwd", 101, 4, 10);
  v_.File("c:\\x", fcRootDir, 5, 10);
  v_.Select(dots);
  v_.Select(static_cast<int>(Files.List.size()) - 1);
  ASSERT_EQ(Run(), TZipResult::zrWritten);
  const std::vector<std::string> names = ZipNames(zip_.FileName);
  EXPECT_EQ(names.size(), 7u);
  for (const std::string& n : names) {
    SCOPED_TRACE(n);
    std::string bare = n;
    if (!bare.empty() && bare.back() == '/') bare.pop_back();
    EXPECT_TRUE(IsSafeArchivePath(bare));
  }
  const fs::path into = fs::path(dir_) / "x" / "y";
  fs::create_directories(into);
  ASSERT_EQ(RunCommand("unzip -qq -o " + ShellQuote(zip_.FileName) + " -d " + ShellQuote(into.string()) +
                       " >/dev/null 2>&1").Status, 0);
  EXPECT_EQ(FolderFiles(fs::path(dir_) / "x"), std::set<std::string>{"y"});
  EXPECT_EQ(FolderFiles(dir_), (std::set<std::string>{"out.zip", "x"}));
}

TEST_F(ZipWriterTest, ArchivePathsAreCheckedComponentByComponent) {
  for (const char* good : {"a", "a/b", "docs/A (2).TXT", "ü/€"}) EXPECT_TRUE(IsSafeArchivePath(good)) << good;
  for (const char* bad : {"", "/a", "a/", "a//b", ".", "..", "a/../b", "./a", "a/\x7f", "a\\b", "a/b\nc"})
    EXPECT_FALSE(IsSafeArchivePath(bad)) << bad;
  EXPECT_EQ(FoldArchivePath("Docs/ÄRGER/Straße.TXT"), "docs/ärger/straße.txt");
}

// Store writes stored entries; Fast, Normal and Best deflate; a password adds the traditional encryption,
// which the right password opens and a wrong one does not.
TEST_F(ZipWriterTest, MethodsAndEncryptionAreWhatSevenZipSees) {
  if (!testsupport::ToolsInstalled({"7z"})) KESTROVA_SKIP_MISSING() << "7z is not installed";
  struct Case {
    TCompressionMethod method;
    std::string password;
    std::string shown;
  };
  const Case cases[] = {
      {TCompressionMethod::cmStore, "", "Store"},
      {TCompressionMethod::cmFast, "", "Deflate"},
      {TCompressionMethod::cmNormal, "", "Deflate"},
      {TCompressionMethod::cmBest, "", "Deflate"},
      {TCompressionMethod::cmStore, "s3cret", "ZipCrypto Store"},
      {TCompressionMethod::cmNormal, "  s3cret ", "ZipCrypto Deflate"},
      {TCompressionMethod::cmNormal, "   ", "Deflate"},
  };
  Tree t(v_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown + "/" + c.password);
    zip_.CompressionMethod = c.method;
    zip_.Password = c.password;
    ASSERT_EQ(Run(), TZipResult::zrWritten);
    std::set<std::string> methods;
    for (const std::string& line : SplitLines(CommandOutput("7z l -slt -p" + ShellQuote("x") + " " + ShellQuote(zip_.FileName))))
      if (line.rfind("Method = ", 0) == 0 && line != "Method = ") methods.insert(line.substr(9));
    // Empty files and folders are stored and never encrypted; the rest shows the method asked for.
    EXPECT_TRUE(methods.count(c.shown)) << *methods.begin();
    const std::string password = [&] {
      std::string p = c.password;
      p.erase(0, p.find_first_not_of(' '));
      p.erase(p.find_last_not_of(' ') + 1);
      return p;
    }();
    EXPECT_TRUE(UnzipTests(zip_.FileName, password.empty() ? "" : password));
    if (!password.empty()) {
      EXPECT_FALSE(UnzipTests(zip_.FileName, "wrong"));
      EXPECT_EQ(Unzipped(zip_.FileName, "docs/sub/README", password), v_.Content(4, 200000));
    }
  }
  // Deflate levels differ in what they produce.
  std::vector<uintmax_t> sizes;
  for (TCompressionMethod m : {TCompressionMethod::cmStore, TCompressionMethod::cmFast, TCompressionMethod::cmBest}) {
    zip_.CompressionMethod = m;
    zip_.Password.clear();
    ASSERT_EQ(Run(), TZipResult::zrWritten);
    sizes.push_back(fs::file_size(zip_.FileName));
  }
  EXPECT_GT(sizes[0], sizes[1]);
  EXPECT_GE(sizes[1], sizes[2]);
}

// Volumes: name.001, name.002, ... each at most the volume size; their concatenation is the archive, and
// 7-Zip opens the set from its first volume. Volumes of an older, longer set are removed.
TEST_F(ZipWriterTest, VolumesAreByteSplitsOfOneArchive) {
  if (!testsupport::ToolsInstalled({"7z"})) KESTROVA_SKIP_MISSING() << "7z is not installed";
  Tree t(v_);
  zip_.CompressionMethod = TCompressionMethod::cmStore;
  zip_.VolumeSize = 50000;
  for (int i = 1; i <= 9; ++i) WriteWholeFile(ZipVolumeName(zip_.FileName, i), "old");
  ASSERT_EQ(Run(), TZipResult::zrWritten);
  std::string whole;
  int count = 0;
  for (int i = 1; fs::exists(ZipVolumeName(zip_.FileName, i)); ++i) {
    const uintmax_t size = fs::file_size(ZipVolumeName(zip_.FileName, i));
    EXPECT_LE(size, 50000u);
    whole += ReadWholeFile(ZipVolumeName(zip_.FileName, i));
    ++count;
  }
  EXPECT_EQ(count, 5);  // 218 KB of data and headers
  EXPECT_FALSE(fs::exists(zip_.FileName));
  const std::string joined = dir_ + "/joined.zip";
  WriteWholeFile(joined, whole);
  EXPECT_TRUE(UnzipTests(joined));
  EXPECT_EQ(Unzipped(joined, "docs/sub/README"), v_.Content(4, 200000));
  EXPECT_EQ(RunCommand("7z t " + ShellQuote(ZipVolumeName(zip_.FileName, 1)) + " >/dev/null 2>&1").Status, 0);
}

TEST(ZipWriterRules, FAT32CapOnlyForLargeSelectionsToFAT) {
  struct Case {
    int64_t total, volume;
    bool fat;
    int64_t expected;
  };
  const int64_t g5 = 5LL << 30;
  const Case cases[] = {
      {g5, 0, true, kFAT32VolumeSize},          {g5, 100 << 20, true, 100 << 20},
      {g5, 8LL << 30, true, kFAT32VolumeSize},  {g5, 0, false, 0},
      {kFAT32VolumeSize, 0, true, 0},           {kFAT32VolumeSize + 1, 0, true, kFAT32VolumeSize},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LimitVolumeSizeForFAT32(c.total, c.volume, c.fat), c.expected) << c.total << " " << c.volume << " " << c.fat;
  EXPECT_EQ(DeflateLevel(TCompressionMethod::cmStore), -1);
  EXPECT_EQ(DeflateLevel(TCompressionMethod::cmFast), 1);
  EXPECT_EQ(DeflateLevel(TCompressionMethod::cmNormal), 5);
  EXPECT_EQ(DeflateLevel(TCompressionMethod::cmBest), 9);
  EXPECT_EQ(ZipVolumeName("a.zip", 1), "a.zip.001");
  EXPECT_EQ(ZipVolumeName("a.zip", 1000), "a.zip.1000");
}

// A 5 GB selection bound for a FAT file system is split at the FAT32 limit; stopped before the compression,
// the run writes nothing: the old archive stays as it was and no temporary file is left.
TEST_F(ZipWriterTest, StopBeforeCompressionKeepsTheOldArchiveAndTheCapIsApplied) {
  for (bool fat : {true, false}) {
    SCOPED_TRACE(fat);
    const int big = v_.File("big.bin", fcRootDir, 7, 5LL << 30);
    v_.selection = {{big, false}};
    zip_.OnIsTargetFAT = [fat](const std::string&) { return fat; };
    WriteWholeFile(zip_.FileName, "old archive");
    // The pump after the size pass is where the user's Stop lands.
    PumpEventsHook = [this] {
      if (zip_.TotalSize > 0) CanSaveFiles = false;
    };
    EXPECT_EQ(Run(), TZipResult::zrStopped);
    EXPECT_EQ(zip_.TotalSize, 5LL << 30);
    EXPECT_EQ(zip_.UsedVolumeSize, fat ? kFAT32VolumeSize : 0);
    EXPECT_TRUE(ReadWholeFile(zip_.FileName) == "old archive");
    EXPECT_EQ(FolderFiles(dir_), std::set<std::string>{"out.zip"});
  }
}

// A stop during the compression and a failed write (the file size limit reached) both keep the old
// archive and leave no temporary file; the counts say what was done before.
TEST_F(ZipWriterTest, StopOrFailureDuringCompressionKeepsTheOldArchive) {
  Tree t(v_);
  for (const char* how : {"stop", "fail"}) {
    SCOPED_TRACE(how);
    WriteWholeFile(zip_.FileName, "old archive");
    const bool stop = std::string(how) == "stop";
    zip_.CompressionMethod = TCompressionMethod::cmStore;
    int progressCalls = 0;
    zip_.OnProgress = [&](double) {
      if (stop && ++progressCalls == 2) zip_.Stop();
    };
    struct rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto* oldHandler = signal(SIGXFSZ, SIG_IGN);
    if (!stop) {
      struct rlimit small = old;
      small.rlim_cur = 20000;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    const TZipResult result = Run();
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);
    zip_.OnProgress = nullptr;
    EXPECT_EQ(result, stop ? TZipResult::zrStopped : TZipResult::zrFailed);
    if (!stop) {
      EXPECT_NE(zip_.Error.find("too large"), std::string::npos) << zip_.Error;
    }
    EXPECT_TRUE(ReadWholeFile(zip_.FileName) == "old archive");
    EXPECT_EQ(FolderFiles(dir_), std::set<std::string>{"out.zip"});
    EXPECT_FALSE(CanSaveFiles);
  }
}

// A file whose data cannot be read keeps its place and size in the archive, zero-filled, and counts as
// failed; entries carry their files' modification times.
TEST_F(ZipWriterTest, UnreadableDataAndModificationTimes) {
  const int good = v_.File("good.txt", fcRootDir, 1, 1000);
  const int bad = v_.File("bad.bin", fcRootDir, ScriptedVolume::kUnreadable, 300000);
  v_.SetModified(good, 1615525200);  // 2021-03-12 05:00:00 UTC
  v_.Select(good);
  v_.Select(bad);
  ASSERT_EQ(Run(), TZipResult::zrWritten);
  EXPECT_EQ(zip_.Counts.Added, 1);
  EXPECT_EQ(zip_.Counts.Failed, 1);
  EXPECT_EQ(zip_.Counts.Bytes, 1000);
  EXPECT_TRUE(UnzipTests(zip_.FileName));
  EXPECT_EQ(Unzipped(zip_.FileName, "bad.bin"), std::string(300000, '\0'));
  const std::string listing = CommandOutput("TZ=UTC zipinfo -T " + ShellQuote(zip_.FileName) + " good.txt");
  EXPECT_NE(listing.find("20210312.050000"), std::string::npos) << listing;
}

// The wizard's target check: an existing archive (or first volume) is reported; a free name that can be
// made is tried and removed again; a folder that does not exist cannot take one.
TEST(ZipWriterRules, TargetCheck) {
  const std::string dir = testsupport::TempDir("zip-target-check");
  WriteWholeFile(dir + "/old.zip", "x");
  WriteWholeFile(dir + "/vol.zip.001", "x");
  struct Case {
    std::string name;
    int64_t volume;
    bool exists, creatable;
  };
  const Case cases[] = {
      {dir + "/old.zip", 0, true, true},    {dir + "/vol.zip", 1000, true, true}, {dir + "/vol.zip", 0, false, true},
      {dir + "/new.zip", 0, false, true},   {dir + "/no/such/a.zip", 0, false, false}, {"", 0, false, false},
  };
  for (const Case& c : cases) {
    const TZipTargetCheck check = CheckZipTarget(c.name, c.volume);
    EXPECT_EQ(check.Exists, c.exists) << c.name;
    EXPECT_EQ(check.Creatable, c.creatable) << c.name;
  }
  EXPECT_EQ(FolderFiles(dir), (std::set<std::string>{"old.zip", "vol.zip.001"}));
}

}  // namespace
