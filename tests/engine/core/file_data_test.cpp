/*
 * Tests SaveFile and SaveFileStreams, which copy a found file's data from a registered reader to a
 * target path and report what was written. The fixture registers FAT32 reader ops that log each
 * GetFileData request and return a byte pattern tied to the file's first cluster, so the written
 * bytes show which cluster a copy came from. ChangeFileFirstCluster offers clusters 60, 70 and 80,
 * and the change-cluster form's reply decides whether a deleted file gives one copy or one per
 * candidate. Other cases cover chunking, trimming, short reads, name collisions, cancellation,
 * write and create errors, overlong names and named streams.
 */
#include "engine/core/file_data.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "engine/core/datetime.h"
#include "tests/engine/core/files_fixture.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace {

using testsupport::ReadWholeFileBytes;

// One logged GetFileData call; the defaulted == lets whole request lists be compared with
// EXPECT_EQ.
struct Request {
  int64_t cluster, start, size;
  int stream;
  bool operator==(const Request&) const = default;
};

// A reader whose file data is byte (position + cluster) mod 251, with scripted short or long answers.
class SaveFileTest : public FileListTest {
 protected:
  // SaveFile writes only while CanSaveFiles is true, as the cancellation test shows, so it is set
  // before every test.
  void SetUp() override {
    FileListTest::SetUp();
    CanSaveFiles = true;
    dir = testsupport::TempDir("save");
    TReaderOps ops;
    ops.GetFileData = [this](std::vector<uint8_t>& out, const TFile& f, int64_t start, int64_t size, int stream) {
      requests.push_back({f.FileInfo.FirstCluster, start, size, stream});
      // The request is logged before this check, so with emptyFromRequest 1 the first call (size
      // 1) still gets data and the second (size 2) gets nothing.
      if (emptyFromRequest >= 0 && static_cast<int>(requests.size()) > emptyFromRequest) return;
      // With extra above 0, every answer is longer than asked, to check that SaveFile trims to the
      // file size.
      const int64_t n = size + extra;
      for (int64_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>((start + i + f.FileInfo.FirstCluster) % 251));
    };
    ops.ChangeFileFirstCluster = [](TFileInfo& f) { f.FirstClusters = TClusterList{f.FirstCluster, 70, 80}; };
    ops.ShowChangeFirstClusterForm = [this](TFile&, bool, bool) { return answer; };
    // The drive is also marked FAT32, so SaveFile looks up these ops for the file.
    RegisterReader(static_cast<int>(TFileSystem::fsFAT32), ops);
    Drives.List[0].FileSystem = TFileSystem::fsFAT32;
    file.ParentCluster = fcRootDir;
    file.FileInfo = FileRecord(0, "a.txt", false, 60);
    file.FileInfo.aSize = 300000;
    file.FileInfo.TimeStamp.dtModified = UnixToDateTime(1600000000);
    file.FileInfo.TimeStamp.dtAccessed = UnixToDateTime(1600000100);
  }
  // Clears the size hook and the save flag so the next test does not inherit them.
  void TearDown() override {
    OnSaveFileSizeAdded = nullptr;
    CanSaveFiles = false;
    FileListTest::TearDown();
  }
  // Expects byte i to be (i + cluster) mod 251, which holds only for a copy that starts at offset
  // 0 of that cluster's data.
  static bool DataMatches(const std::vector<uint8_t>& data, int64_t cluster) {
    for (size_t i = 0; i < data.size(); ++i)
      if (data[i] != static_cast<uint8_t>((i + cluster) % 251)) return false;
    return true;
  }

  std::string dir;
  TFile file;
  std::vector<Request> requests;
  // Bytes added to each answer beyond the size asked for.
  int64_t extra = 0;
  // Number of requests answered before every later one returns empty; -1 means never.
  int emptyFromRequest = -1;
  // The fixture form's reply; the tests use 14 to write every candidate and 2 or 1 to write one.
  int answer = 2;
};

TEST_F(SaveFileTest, ReadsInChunksOf128KiBAndSetsTheTimes) {
  const std::string target = dir + "/a.txt";
  TSaveFileResult r = SaveFile(file, target, -1, -1);
  // 128 KiB is 131072 bytes, so 300000 bytes take two full chunks and a last one of 300000 -
  // 262144 = 37856.
  EXPECT_EQ(requests, (std::vector<Request>{{60, 0, 131072, -1}, {60, 131072, 131072, -1}, {60, 262144, 37856, -1}}));
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.BytesWritten, 300000);
  struct stat st;  // before reading it back, which moves the access time
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  EXPECT_EQ(st.st_atim.tv_sec, 1600000100);
  auto data = ReadWholeFileBytes(target);
  EXPECT_EQ(data.size(), 300000u);
  EXPECT_TRUE(DataMatches(data, 60));
}

TEST_F(SaveFileTest, ALongerAnswerDoesNotLengthenTheTarget) {
  extra = 4096;
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(ReadWholeFileBytes(dir + "/a.txt").size(), 300000u);
}

TEST_F(SaveFileTest, AShortReadEndsTheTargetAndIsReported) {
  emptyFromRequest = 1;
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  EXPECT_EQ(ReadWholeFileBytes(dir + "/a.txt").size(), 131072u);
  EXPECT_EQ(r.BytesWritten, 131072);
  EXPECT_EQ(r.BytesExpected, 300000);
  EXPECT_FALSE(r.Complete());
  // A short read ends the copy without an error code; only Complete() tells it apart.
  EXPECT_EQ(r.Error, 0);
}

TEST_F(SaveFileTest, AnEmptyFileGivesAnEmptyTargetWithItsTimes) {
  file.FileInfo.aSize = 0;
  file.FileInfo.blnDeleted = true;
  answer = 14;
  TSaveFileResult r = SaveFile(file, dir + "/e.txt", -1, -1);
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.Targets, std::vector<std::string>{dir + "/e.txt"});
  EXPECT_FALSE(std::filesystem::exists(dir + "/e (2).txt"));
  struct stat st;
  ASSERT_EQ(stat((dir + "/e.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1600000000);
  // The empty file gets no read and only one target, even though the reply asks for every
  // candidate.
  EXPECT_TRUE(requests.empty());
}

TEST_F(SaveFileTest, EveryCandidateClusterOfADeletedFat32FileGetsACopy) {
  file.FileInfo.blnDeleted = true;
  answer = 14;
  int64_t added = 0;
  OnSaveFileSizeAdded = [&](int64_t b) { added += b; };
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  // The hook reports only the two extra copies, 2 × 300000, while BytesWritten counts all three.
  EXPECT_EQ(added, 2 * 300000);
  EXPECT_EQ(r.Targets, (std::vector<std::string>{dir + "/a.txt", dir + "/a (2).txt", dir + "/a (3).txt"}));
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a (2).txt"), 70));
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a (3).txt"), 80));
  // The first cluster is back to 60 after the candidates have been walked.
  EXPECT_EQ(file.FileInfo.FirstCluster, 60);
  EXPECT_TRUE(r.Complete());
  EXPECT_EQ(r.BytesWritten, 900000);
}

TEST_F(SaveFileTest, AnExistingDerivedNameIsNeverOverwritten) {
  file.FileInfo.blnDeleted = true;
  answer = 14;
  { std::ofstream(dir + "/a (2).txt") << "keep me"; }
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  EXPECT_EQ(r.Targets, (std::vector<std::string>{dir + "/a.txt", dir + "/a (3).txt", dir + "/a (4).txt"}));
  auto kept = ReadWholeFileBytes(dir + "/a (2).txt");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep me");
}

TEST_F(SaveFileTest, TheCandidateTheUserPicksIsTheOneWritten) {
  file.FileInfo.blnDeleted = true;
  // Registering again replaces the fixture's ops with a copy whose form picks cluster 80 itself
  // and replies 1.
  RegisterReader(static_cast<int>(TFileSystem::fsFAT32), [&] {
    TReaderOps ops = *ReaderFor(static_cast<int>(TFileSystem::fsFAT32));
    ops.ShowChangeFirstClusterForm = [](TFile& f, bool, bool) {
      f.FileInfo.FirstCluster = 80;  // the user looked at the candidates and took the last one
      return 1;
    };
    return ops;
  }());
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  ASSERT_TRUE(r.Complete());
  EXPECT_EQ(r.Targets.size(), 1u);
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a.txt"), 80));
}

// The form moves the file to cluster 70, yet the copies still follow the candidate order 60, 70,
// 80.
TEST_F(SaveFileTest, SaveAllWritesEveryCandidateInOrderWhicheverWasShownLast) {
  file.FileInfo.blnDeleted = true;
  RegisterReader(static_cast<int>(TFileSystem::fsFAT32), [&] {
    TReaderOps ops = *ReaderFor(static_cast<int>(TFileSystem::fsFAT32));
    ops.ShowChangeFirstClusterForm = [](TFile& f, bool, bool) {
      f.FileInfo.FirstCluster = 70;
      return 14;
    };
    return ops;
  }());
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  ASSERT_EQ(r.Targets.size(), 3u);
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a.txt"), 60));
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a (2).txt"), 70));
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a (3).txt"), 80));
}

TEST_F(SaveFileTest, AnExistingTargetIsReplacedOnlyWhenAsked) {
  { std::ofstream(dir + "/a.txt") << "keep me"; }
  // With the last argument false, an existing target gives EEXIST and is left as it was.
  TSaveFileResult kept = SaveFile(file, dir + "/a.txt", -1, -1, false);
  EXPECT_EQ(kept.Error, EEXIST);
  EXPECT_EQ(kept.BytesWritten, 0);
  EXPECT_FALSE(kept.Complete());
  auto bytes = ReadWholeFileBytes(dir + "/a.txt");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "keep me");
  TSaveFileResult replaced = SaveFile(file, dir + "/a.txt", -1, -1, true);
  EXPECT_TRUE(replaced.Complete());
  EXPECT_TRUE(DataMatches(ReadWholeFileBytes(dir + "/a.txt"), 60));
}

TEST_F(SaveFileTest, WithoutSaveAllOnlyTheChosenClusterIsWritten) {
  file.FileInfo.blnDeleted = true;
  answer = 2;
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  EXPECT_EQ(r.Targets.size(), 1u);
}

TEST_F(SaveFileTest, ClearingCanSaveFilesStopsAfterTheFirstChunk) {
  // The hook clears CanSaveFiles while the first chunk is being written, so no second request
  // follows and no further candidate is written.
  PumpEventsHook = [] { CanSaveFiles = false; };
  file.FileInfo.blnDeleted = true;
  answer = 14;
  TSaveFileResult r = SaveFile(file, dir + "/a.txt", -1, -1);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(requests.size(), 1u);
  EXPECT_EQ(ReadWholeFileBytes(dir + "/a.txt").size(), 131072u);
  EXPECT_EQ(r.Targets.size(), 1u);
}

TEST_F(SaveFileTest, AWriteFailureIsReported) {
  // The file-size limit makes the kernel refuse writes past 100,000 bytes.
  auto old = std::signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit limited = saved;
  limited.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  TSaveFileResult r = SaveFile(file, dir + "/big.bin", -1, -1);
  // The limit and the signal action are restored before the checks, so a failing expectation runs
  // without them.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old);
  EXPECT_EQ(r.Error, EFBIG);
  EXPECT_EQ(r.ErrorPath, dir + "/big.bin");
  // The bytes written up to the limit are still counted.
  EXPECT_EQ(r.BytesWritten, 100000);
  EXPECT_FALSE(r.Complete());
}

TEST_F(SaveFileTest, ATargetThatCannotBeCreatedIsReported) {
  { std::ofstream(dir + "/plainfile") << "x"; }
  // A path below a regular file cannot be created, so no target is listed.
  TSaveFileResult r = SaveFile(file, dir + "/plainfile/inside.txt", -1, -1);
  EXPECT_NE(r.Error, 0);
  EXPECT_TRUE(r.Targets.empty());
}

TEST_F(SaveFileTest, AnOverlongNameIsShortenedToAFreeName) {
  const std::string longName(300, 'n');
  { std::ofstream(dir + "/" + std::string(251, 'n') + ".txt") << "keep"; }
  // With 1000 as the fourth argument the target holds 1000 bytes, as the last check shows.
  TSaveFileResult r = SaveFile(file, dir + "/" + longName + ".txt", -1, 1000);
  ASSERT_EQ(r.Targets.size(), 1u);
  EXPECT_LE(std::filesystem::path(r.Targets[0]).filename().string().size(), 255u);
  EXPECT_EQ(ReadWholeFileBytes(dir + "/" + std::string(251, 'n') + ".txt").size(), 4u);
  EXPECT_EQ(ReadWholeFileBytes(r.Targets[0]).size(), 1000u);
}

TEST_F(SaveFileTest, NamedStreamsBecomeAttributesOrSiblingFiles) {
  TReaderOps ops = *ReaderFor(static_cast<int>(TFileSystem::fsFAT32));
  ops.FillADS = [](const TFile&, TADSDynArray& out) {
    // The first entry is the unnamed stream; only the two named streams are saved, so BytesWritten
    // is 5 + 70000 = 70005.
    out = {{128, 10, true, "$DATA", ""}, {128, 5, false, "$DATA", "small"}, {128, 70000, false, "$DATA", "../big"}};
  };
  RegisterReader(static_cast<int>(TFileSystem::fsNTFS), ops);
  Drives.List[0].FileSystem = TFileSystem::fsNTFS;
  const std::string target = dir + "/s.txt";
  ASSERT_TRUE(SaveFile(file, target, -1, 10).Complete());
  TSaveFileResult r = SaveFileStreams(file, target);
  EXPECT_EQ(r.BytesWritten, 70005);
  // The large stream, whose name tries to leave the folder, lands beside the file.
  EXPECT_EQ(ReadWholeFileBytes(dir + "/s.txt_.._big").size(), 70000u);
  char value[16] = {};
  ssize_t n = getxattr(target.c_str(), "user.small", value, sizeof value);
  if (n >= 0) {
    EXPECT_EQ(n, 5);
  } else {
    EXPECT_EQ(ReadWholeFileBytes(dir + "/s.txt_small").size(), 5u);  // a target without user attributes
  }
  // Each stream is read with its position in the list, so the last request, for "../big", uses 2.
  EXPECT_EQ(requests.back().stream, 2);
}

}  // namespace
