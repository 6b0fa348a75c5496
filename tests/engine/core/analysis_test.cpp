/*
 * Tests drive analysis on top of the file-list fixture. The fixture registers a fake reader for
 * FAT16 volumes. That reader adds a folder, a file and an orphan whose parent folder is never
 * added, then reports half progress. The fixture also records each analysed drive, each analysis
 * state change, each progress position and each message shown. The tests cover single volumes,
 * reanalysis, whole disks split into weighted volume passes, cancellation and routing to the
 * partition-recovery scan. The last tests check the progress clamp, a table of OS version codes
 * and server-name detection.
 */
#include "engine/core/analysis.h"

#include <gtest/gtest.h>

#include "engine/core/system_info.h"
#include "tests/engine/core/files_fixture.h"

namespace {

// A fake FAT reader: adds one folder and one file per analysed drive, reports progress 0.5 and 1.
class AnalysisTest : public FileListTest {
 protected:
  // Runs the base setup first so the file list exists. It then installs the fake reader and sends
  // every engine callback into the vectors below, which the tests read afterwards.
  void SetUp() override {
    FileListTest::SetUp();
    TReaderOps ops;
    ops.AnalyseSystem = [this](int drive) {
      analysed.push_back(drive);
      // The drive is partial while the reader runs, so onAnalyse sees an unfinished drive; it
      // becomes full only after the hook returns.
      Drives.List[drive].Analysed = TAnalyseInformation::aiPartial;
      Files.Add(FolderRecord(drive, "dir", 100), fcRootDir, true);
      Files.Add(FileRecord(drive, "f", false, 5), 100, true);
      // Folder 999 is never added, so this file is the orphan that analysis has to place somewhere
      // else.
      Files.Add(FileRecord(drive, "orphan", true, 6), 999, true);
      // Reports half of this volume's work; on a whole disk the analysis scales it by the volume's
      // weight before it reaches OnAnalyseProgressChanged.
      AnalyseProgressChanged(0.5);
      if (onAnalyse) onAnalyse(drive);
      Drives.List[drive].Analysed = TAnalyseInformation::aiFull;
    };
    // Only FAT16 gets a reader, so a drive left at any other file system never reaches the lambda
    // above.
    RegisterReader(static_cast<int>(TFileSystem::fsFAT16), ops);
    OnAnalyseStateChanged = [this](int d, bool on) { states.push_back({d, on}); };
    // Stores the derived position rather than the raw fraction, so the tests can check the
    // weighting between volumes.
    OnAnalyseProgressChanged = [this](double f) { positions.push_back(AnalyseProgressPosition(f)); };
    OnShowMessage = [this](TMessageKind, const std::string& text) {
      messages.push_back(text);
      // Every message is answered with OK, so no test waits on a question.
      return TMessageAnswer::maOk;
    };
  }
  // Drive 0: a whole disk with volumes 1, 2 (and 3); their file systems as given.
  void MakeDisk(std::vector<int> volumes, std::vector<int64_t> sizes, TFileSystem fs = TFileSystem::fsFAT16) {
    // Each entry of volumes must pair by position with an entry of sizes.
    drivelink::SetTestDisk(0, volumes, 0);
    for (size_t i = 0; i < volumes.size(); ++i) {
      TDriveInfo& v = Drives.List[volumes[i]];
      // Sets both the current and the default system and size, so either one the analysis reads
      // gives the same answer.
      v.FileSystem = v.DefaultSystem = fs;
      v.SectorsCount = v.DefaultSectorsCount = sizes[i];
    }
  }
  std::vector<int> analysed;
  std::vector<std::pair<int, bool>> states;
  std::vector<double> positions;
  std::vector<std::string> messages;
  // Optional hook that the fake reader calls with the drive number in the middle of a volume; the
  // cancel test uses it.
  std::function<void(int)> onAnalyse;
};

TEST_F(AnalysisTest, AnUnknownVolumeIsMarkedFullAndReported) {
  // Drive 1 has no file system set, so no reader applies to it.
  AnalyseDrive(1);
  EXPECT_EQ(Drives.List[1].Analysed, TAnalyseInformation::aiFull);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages[0], "e_Message#0");
  // The analysis state is switched on and then off for the drive even though no reader runs.
  EXPECT_EQ(states, (std::vector<std::pair<int, bool>>{{1, true}, {1, false}}));
  // Progress is left at zero when the analysis ends.
  EXPECT_EQ(positions.back(), 0);
  EXPECT_TRUE(analysed.empty());
}

TEST_F(AnalysisTest, AVolumeIsAnalysedByItsReaderInsideTheBracket) {
  // Giving drive 1 the FAT16 system sends it to the fake reader.
  Drives.List[1].FileSystem = TFileSystem::fsFAT16;
  AnalyseDrive(1);
  EXPECT_EQ(analysed, std::vector<int>{1});
  EXPECT_EQ(Drives.List[1].Analysed, TAnalyseInformation::aiFull);
  // The orphan under the missing folder 999 got a lost-and-found sub-folder.
  bool lostAndFound = false;
  // Finds the orphan under the lost-and-found folder; it keeps its first cluster 999.
  for (const auto& f : Files.List) lostAndFound |= f.ParentCluster == fcLostAndFound && f.FileInfo.FirstCluster == 999;
  EXPECT_TRUE(lostAndFound);
  // The drive's FileFirstClusters list is empty once analysis ends.
  EXPECT_TRUE(Drives.List[1].FileFirstClusters.empty());
}

TEST_F(AnalysisTest, ReanalysisClearsTheDriveFirst) {
  Drives.List[1].FileSystem = TFileSystem::fsFAT16;
  AnalyseDrive(1);
  const size_t once = Files.List.size();
  // The count stays the same because the second run clears the drive's files before the reader
  // adds the same three again.
  AnalyseDrive(1);
  EXPECT_EQ(Files.List.size(), once);
}

TEST_F(AnalysisTest, AWholeDiskIsAnalysedVolumeByVolumeWithWeights) {
  // Volume weights are 100000/400000 = 0.25 and 300000/400000 = 0.75.
  MakeDisk({1, 2}, {100000, 300000});
  AnalyseDrive(0);
  ASSERT_EQ(analysed.size(), 2u);
  EXPECT_EQ(Drives.List[0].SubDrives.size(), 2u);
  // Each volume is analysed through a sub-drive made for it, not through volume records 1 and 2.
  EXPECT_TRUE(Drives.List[analysed[0]].IsSubDrive);
  // Progress: 0.5 of the first volume (weight 0.25), then 0.25 + 0.5 * 0.75.
  ASSERT_GE(positions.size(), 2u);
  EXPECT_DOUBLE_EQ(positions[0], 0.125);
  EXPECT_DOUBLE_EQ(positions[1], 0.25 + 0.375);
  EXPECT_EQ(Drives.List[0].FullAnalysed, TAnalyseInformation::aiFull);
  // Found files belong to the sub-drives, not to the volumes' own records.
  for (const auto& f : Files.List) EXPECT_NE(f.FileInfo.aDriveNumber, 1);
}

TEST_F(AnalysisTest, ADiskWithoutVolumesEndsFullWithoutSubDrives) {
  // A disk whose volume list is empty.
  MakeDisk({}, {});
  AnalyseDrive(0);
  EXPECT_EQ(Drives.List[0].FullAnalysed, TAnalyseInformation::aiFull);
  EXPECT_TRUE(Drives.List[0].SubDrives.empty());
}

TEST_F(AnalysisTest, CancellingDuringTheFirstVolumeLeavesAPartialAnalysis) {
  MakeDisk({1, 2, 3}, {10, 10, 10});
  // Clearing the global CanAnalyse during the first volume stops the loop before volumes 2 and 3.
  onAnalyse = [](int) { CanAnalyse = false; };
  AnalyseDrive(0);
  EXPECT_EQ(analysed.size(), 1u);
  EXPECT_EQ(Drives.List[0].SubDrives.size(), 1u);
  EXPECT_EQ(Drives.List[0].FullAnalysed, TAnalyseInformation::aiPartial);
}

TEST_F(AnalysisTest, AnUnknownVolumeOfADiskIsMarkedFull) {
  // The only volume has an unknown system, so the reader never runs, but a sub-drive is still made
  // for it.
  MakeDisk({1}, {10}, TFileSystem::fsUnknown);
  AnalyseDrive(0);
  ASSERT_EQ(Drives.List[0].SubDrives.size(), 1u);
  EXPECT_EQ(Drives.List[Drives.List[0].SubDrives[0]].Analysed, TAnalyseInformation::aiFull);
}

TEST_F(AnalysisTest, AFullAnalysisGoesToThePartitionRecoveryScanEvenForUnknownDrives) {
  // Static because the hook is given a lambda without captures, which cannot refer to a local.
  static int scanned = -1;
  PartRecAnalyseDriveHook = [](int d) { scanned = d; };
  // FullAnalyse sends the drive to the partition-recovery hook instead of a file-system reader.
  PartRecAnalyseInfo.FullAnalyse = true;
  AnalyseDrive(2);
  // Cleared before the checks so that later tests never call into this lambda.
  PartRecAnalyseDriveHook = nullptr;
  EXPECT_EQ(scanned, 2);
  // Drive 2 has no file system, yet the unknown-system message is not the first one shown.
  EXPECT_TRUE(messages.empty() || messages[0] != "e_Message#0");
}

TEST(AnalysisProgress, PositionIsHeldWithinZeroAndOne) {
  // Base 0.75 plus 0.2 × 0.5 gives 0.85. A fraction of 1 gives 1.25, which is clamped to 1.
  AnalyseProgressBase = 0.75;
  AnalyseProgressWeight = 0.5;
  EXPECT_DOUBLE_EQ(AnalyseProgressPosition(0.2), 0.85);
  EXPECT_DOUBLE_EQ(AnalyseProgressPosition(1.0), 1.0);
  // Restores base 0 and weight 1 for other tests; with these values, -3 is clamped to 0.
  AnalyseProgressBase = 0;
  AnalyseProgressWeight = 1;
  EXPECT_DOUBLE_EQ(AnalyseProgressPosition(-3), 0);
}

}  // namespace

namespace {

// Each row is the major and minor version, the platform id, whether the version query succeeded,
// and the expected code. The row with a failed query expects 0.
TEST(WindowsVersionCodes, Table) {
  struct Case {
    uint32_t major, minor, platform;
    bool ok;
    int code;
  } cases[] = {{6, 1, 2, true, 10},  {10, 0, 2, true, 12}, {6, 3, 2, true, 13}, {6, 0, 2, true, 9},
               {5, 1, 2, true, 7},   {5, 3, 2, true, 0},   {4, 0, 2, true, 5},  {4, 0, 1, true, 1},
               {4, 10, 1, true, 2},  {4, 90, 1, true, 3},  {4, 5, 1, true, 0},  {3, 51, 2, true, 4},
               {2, 0, 2, true, 0},   {11, 0, 2, true, 13}, {10, 0, 2, false, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(WindowsVersionCode(c.major, c.minor, c.platform, c.ok), c.code) << c.major << "." << c.minor;
  // Runs detection on the machine that runs the test.
  DetectWindowsVersion();
  EXPECT_GE(GetWindowsVersion(), 9);
}

TEST(SystemInfoNames, ServerIsFoundInAnyCase) {
  // A name without the word "server" gives false. The match ignores case, as "SERVER" below shows.
  SystemInfo.sOSName = "Debian GNU/Linux 12 (bookworm)";
  EXPECT_FALSE(IsServerOS());
  SystemInfo.sOSName = "Windows SERVER 2019";
  EXPECT_TRUE(IsServerOS());
  // Puts the global record back to its default for later tests.
  SystemInfo = TSystemInfo{};
}

}  // namespace
