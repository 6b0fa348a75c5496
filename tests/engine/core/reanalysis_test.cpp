// Analysing a mounted disk again: the sub-drives of the earlier analysis leave the list with their files,
// so every run leaves the same drives, files and sub-drives; closing the image leaves nothing behind.
// partitions/mbr.img (make_tables.sh): FAT16, ext and NTFS volumes in an MBR with an extended chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace {

class DiskReanalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ReaderFor(static_cast<int>(TFileSystem::fsFAT16))) << "the FAT reader was unregistered";
    testsupport::ResetEngineForAnalysis(tree);
    disk = Mount(Drives, testsupport::FixtureImage("partitions/mbr.img"), false);
    ASSERT_GE(disk, 0);
    Folders.AddParent(Drives.List[static_cast<size_t>(disk)].Caption, disk, fcRootDir, -1,
                      Folders.AddMountedPartitions());
    // As the window does: a sub-drive gets its node under its disk's node.
    Drives.OnAdded = [](int32_t n) {
      if (Drives.IsSubDrive(n))
        Folders.AddParent(Drives.List[static_cast<size_t>(n)].Caption, n, fcRootDir, -1,
                          Folders.GetSubDriveParentNode(n));
    };
    Drives.OnBeforeDeleted = [this](int32_t n) { leaving.push_back(n); };
    Drives.OnDeleted = [this](int32_t n) { gone.push_back(n); };
  }
  void TearDown() override {
    Drives.OnAdded = nullptr;
    Drives.OnBeforeDeleted = nullptr;
    Drives.OnDeleted = nullptr;
    OnShowMessage = nullptr;
    OnAnalyseStateChanged = nullptr;
    Folders.AssignTreeView(nullptr);
    Files = TFiles{};
    Folders = TFolders{};
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    CloseReadDevice();
  }

  // What one run leaves.
  struct TRun {
    int32_t Drives = 0;
    size_t Files = 0;
    std::vector<std::string> SubDrives;  // captions, in order
    int Nodes = 0;
    bool operator==(const TRun&) const = default;
  };
  TRun State() const {
    TRun r;
    r.Drives = Drives.Count();
    r.Files = Files.List.size();
    for (int32_t s : Drives.List[static_cast<size_t>(disk)].SubDrives)
      r.SubDrives.push_back(Drives.List[static_cast<size_t>(s)].Caption);
    r.Nodes = tree.NodeCount();
    return r;
  }

  TMemoryTreeView tree;
  int32_t disk = -1;
  std::vector<int32_t> leaving, gone;
};

TEST_F(DiskReanalysis, EveryRunLeavesTheSameDrivesFilesAndSubDrives) {
  std::vector<TRun> runs;
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::vector<int32_t> earlier = Drives.List[static_cast<size_t>(disk)].SubDrives;
    leaving.clear();
    gone.clear();
    ASSERT_TRUE(Folders.AnalyseNode(Folders.GetRootNode(disk), false));
    // The earlier sub-drives left the list, each announced before it went; a sub-drive's removal is not
    // announced as a drive's (no OnDeleted).
    std::sort(earlier.begin(), earlier.end());
    std::sort(leaving.begin(), leaving.end());
    EXPECT_EQ(leaving, earlier);
    EXPECT_TRUE(gone.empty());
    runs.push_back(State());
    for (int32_t s : Drives.List[static_cast<size_t>(disk)].SubDrives) {
      EXPECT_TRUE(Drives.IsSubDrive(s));
      EXPECT_NE(Folders.GetRootNode(s), nullptr);
    }
  }
  EXPECT_FALSE(runs[0].SubDrives.empty());
  EXPECT_GT(runs[0].Files, runs[0].SubDrives.size() + 1) << "the volumes' files were found";
  EXPECT_EQ(runs[1], runs[0]);
  EXPECT_EQ(runs[2], runs[0]);

  // Closing the image takes its volumes, its sub-drives and every file found on them.
  Drives.CloseDisks({disk});
  EXPECT_EQ(Drives.Count(), 0);
  EXPECT_TRUE(Files.List.empty());
  EXPECT_EQ(Folders.GetRootNode(disk), nullptr);
}

}  // namespace
