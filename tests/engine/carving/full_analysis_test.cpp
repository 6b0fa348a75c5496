// A full analysis runs the partition-recovery scan: with the deep scan chosen, the disk's sectors are carved
// as the scan reads them; a type filter keeps only chosen types. The FAT volume's files come from the FAT
// reader's scan hooks.
// wizard/wizard_disk.img (make_wizard_disk.sh): a FAT16 volume with hello.txt and docs/notes.txt, and two
// JPEG photos written into the unpartitioned gap behind it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/analysis.h"
#include "engine/carving/carving.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/volumes/partition_recovery.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "foundation/language.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace {

class FullAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHook = PartRecAnalyseDriveHook;
    // Tests elsewhere in this binary empty the reader table; ctest runs each test in a fresh process.
    ASSERT_TRUE(ReaderFor(static_cast<int>(TFileSystem::fsFAT16))) << "the FAT reader was unregistered";
    ASSERT_TRUE(LoadLanguageFileFrom(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", "English"));
    testsupport::ResetEngineForAnalysis(tree);
    PartRecAnalyseDriveHook = &PartRecAnalyseDrive;
    const std::string image = testsupport::FixtureImage(Fixture());
    ASSERT_FALSE(image.empty());
    disk = Mount(Drives, image, false);
    ASSERT_GE(disk, 0);
    TTreeNode group = Folders.AddMountedPartitions();
    Folders.AddParent(Drives.List[static_cast<size_t>(disk)].Caption, disk, fcRootDir, -1, group);
  }
  void TearDown() override {
    PartRecAnalyseDriveHook = savedHook;
    AllFS.OnCanFileBeAdded = nullptr;
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    OnAnalyseStateChanged = nullptr;
    OnShowMessage = nullptr;
    CanAnalyse = false;
    Folders.AssignTreeView(nullptr);
    Files = TFiles{};
    Folders = TFolders{};
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    CloseReadDevice();
  }

  // Extensions of the carved files, and names of the files the FAT volume lists.
  void Collect(std::multiset<std::string>& carved, std::set<std::string>& fatNames) const {
    for (const TFile& f : Files.List) {
      if (f.FileInfo.blnFolder) continue;
      if (f.FileInfo.aDeepAnalyse) {
        const auto dot = f.FileInfo.strName.rfind('.');
        carved.insert(dot == std::string::npos ? "" : f.FileInfo.strName.substr(dot));
      } else {
        fatNames.insert(f.FileInfo.strName);
      }
    }
  }

  virtual std::string Fixture() const { return "wizard/wizard_disk.img"; }

  TMemoryTreeView tree;
  int disk = -1;
  void (*savedHook)(int) = nullptr;
};

TEST_F(FullAnalysisTest, TheDeepScanRidesAlongTheScan) {
  PartRecAnalyseInfo = {true, {TPartRecAnalyseType::atFAT, TPartRecAnalyseType::atDeep}};
  ASSERT_TRUE(Folders.AnalyseNode(Folders.GetRootNode(disk), false));
  std::multiset<std::string> carved;
  std::set<std::string> fat;
  Collect(carved, fat);
  EXPECT_EQ(carved, (std::multiset<std::string>{".jpg", ".jpg"}));
  EXPECT_EQ(fat, (std::set<std::string>{"hello.txt", "notes.txt"}));
  // The choice of the user is kept for the pages that show the result.
  EXPECT_TRUE(PartRecAnalyseInfo.FullAnalyse);
  EXPECT_TRUE(PartRecAnalyseInfo.AnalyseTypes.Has(TPartRecAnalyseType::atDeep));
}

TEST_F(FullAnalysisTest, WithoutTheDeepScanNothingIsCarved) {
  PartRecAnalyseInfo = {true, {TPartRecAnalyseType::atFAT}};
  ASSERT_TRUE(Folders.AnalyseNode(Folders.GetRootNode(disk), false));
  std::multiset<std::string> carved;
  std::set<std::string> fat;
  Collect(carved, fat);
  EXPECT_TRUE(carved.empty());
  EXPECT_EQ(fat, (std::set<std::string>{"hello.txt", "notes.txt"}));
}

// The carving fixture holds files of many types.
class TypeFilterTest : public FullAnalysisTest {
 protected:
  std::string Fixture() const override { return "carving/carving.img"; }
};

TEST_F(TypeFilterTest, TheTypeFilterKeepsOnlyChosenTypes) {
  // Without a filter other types come back too.
  CanAnalyse = true;
  DeepAnalyseDrive(disk);
  std::multiset<std::string> every;
  std::set<std::string> none;
  Collect(every, none);
  EXPECT_EQ(every.count(".jpg"), 2u);
  EXPECT_GT(every.size(), 2u);

  AllFS.OnCanFileBeAdded = [](const std::string& ext) { return ext == ".jpg"; };
  CanAnalyse = true;
  DeepAnalyseDrive(disk);
  std::multiset<std::string> carved;
  std::set<std::string> fat;
  Collect(carved, fat);
  EXPECT_EQ(carved.count(".jpg"), 2u);
  EXPECT_EQ(carved.size(), 2u);
}

TEST_F(FullAnalysisTest, AStoppedAnalysisCarvesNothing) {
  PartRecAnalyseInfo = {true, {TPartRecAnalyseType::atDeep}};
  OnAnalyseStateChanged = [](int, bool) { CanAnalyse = false; };  // stopped before it began
  Folders.AnalyseNode(Folders.GetRootNode(disk), false);
  std::multiset<std::string> carved;
  std::set<std::string> fat;
  Collect(carved, fat);
  EXPECT_TRUE(carved.empty());
}

}  // namespace
