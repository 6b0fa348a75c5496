// The RAID page on a real array: the three members of the md RAID 5 the kernel wrote
// (tests/fixtures/md/fat-m090-r5.*, left-symmetric, 64 KiB chunks) mounted together give the autodetected
// array with its FAT volume. Another block order chosen on the page and OK makes the volume unreadable;
// Reset and OK make it list its files again, every live one equal to what icat read from the array the kernel delivered.
#include <QComboBox>
#include <QtTest>

#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "engine/raid/raid.h"
#include "engine/raid/raid_autodetect.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/drives.h"
#include "tests/support/file_entries.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"
#include "ui/main/properties/properties_dialog.h"

namespace {

const char* const kArray = "fat-m090-r5";

TPropertiesInfo DriveInfo(int number) {
  TPropertiesInfo info;
  info.PropertiesObject = TPropertiesObject::poDrive;
  info.DriveNumber = number;
  return info;
}

// The entry at `path` ("docs/notes/deep.txt") on `drive`; -1 when a part of it is not listed.
int FindPath(int drive, const std::string& path) {
  int64_t parent = fcRootDir;
  int n = -1;
  size_t from = 0;
  while (from <= path.size()) {
    const size_t slash = path.find('/', from);
    const std::string part = path.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    n = testsupport::FindFileEntry(drive, parent, part);
    if (n < 0) return -1;
    parent = Files.List[static_cast<size_t>(n)].FileInfo.FirstCluster;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  return n;
}

}  // namespace

class PropertiesRaidMdTest : public QObject {
  Q_OBJECT
  TMemoryTreeView tree_;
  int array_ = -1;
  int volume_ = -1;
  std::vector<testsupport::IcatManifestRow> manifest_;

  // The volume analysed afresh: how many of the manifest's files it lists with icat's size and bytes.
  int FilesEqualToIcat() {
    Files = TFiles{};
    Folders = TFolders{};
    Folders.AssignTreeView(&tree_);
    ResetLastFailedRead();
    TTreeNode group = Folders.AddMountedPartitions();
    Folders.AddParent(Drives.List[static_cast<size_t>(volume_)].Caption, volume_, fcRootDir, -1, group);
    CanAnalyse = true;
    Folders.AnalyseNode(Folders.GetRootNode(volume_), false);
    CanAnalyse = false;
    int equal = 0;
    for (const testsupport::IcatManifestRow& row : manifest_) {
      const int n = FindPath(volume_, row.Path);
      if (n < 0 || Files.List[static_cast<size_t>(n)].FileInfo.aSize != row.Size) continue;
      if (testsupport::Sha256Hex(testsupport::ReadFoundFile(n)) == row.Sha256) ++equal;
    }
    return equal;
  }

  // Opens the page on the array, lets `edit` change it, and presses OK.
  template <class F>
  void EditArray(F edit) {
    TfProperties d(DriveInfo(array_), true);
    d.show();
    d.SetActivePage(TPropertiesPage::tsRaid);
    edit(d);
    d.btnOkClick();
    QVERIFY(d.Written());
  }

 private slots:
  void initTestCase() {
    CreateSharedIcons();
    QVERIFY(testsupport::LoadEnglishTexts());
    InstallRaidLayers();
    InstallRaidAutodetect();
    // The live files: a deleted one's name lost its first letter, which the listing does not compare here.
    std::set<std::string> deleted;
    for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(
             testsupport::ReadWholeFile(testsupport::FixtureSource(std::string("md/") + kArray + ".fls"))))
      if (e.Deleted) deleted.insert(e.Path);
    for (testsupport::IcatManifestRow& row :
         testsupport::ReadIcatManifest(testsupport::FixtureSource(std::string("md/") + kArray + ".icat")))
      if (deleted.count(row.Path) == 0) manifest_.push_back(std::move(row));
    QVERIFY(manifest_.size() >= 5);
    PropertiesServices().IsAnalysing = [] { return false; };
    PropertiesServices().GetSize = [](TDriveInfo* d) { return d->SectorsCount * d->BytesPerSector; };
  }

  void init() {
    testsupport::ResetEngineForAnalysis(tree_);
    RaidAutodetect.Clear();
    std::vector<std::string> members;
    for (int m = 0; m < 3; ++m)
      members.push_back(testsupport::FixtureImage(std::string("md/") + kArray + "." + std::to_string(m) + ".img"));
    QVERIFY(Mount(Drives, members));
    array_ = volume_ = -1;
    for (int n = 0; n < Drives.Count(); ++n)
      if (Drives.IsRaidPhysical(n)) array_ = n;
    QVERIFY(array_ >= 0);
    for (int v : Drives.List[static_cast<size_t>(array_)].Volumes)
      if (Drives.List[static_cast<size_t>(v)].FileSystem == TFileSystem::fsFAT16 && volume_ < 0) volume_ = v;
    QVERIFY(volume_ >= 0);
  }

  void cleanup() {
    Folders.AssignTreeView(nullptr);
    Files = TFiles{};
    Folders = TFolders{};
    RaidAutodetect.Clear();
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    CloseDevices();
  }

  void anotherOrderMakesTheVolumeUnreadableAndResetBringsItBack() {
    const int all = static_cast<int>(manifest_.size());
    QCOMPARE(FilesEqualToIcat(), all);
    const TRaidInfo detected = Drives.List[static_cast<size_t>(array_)].RaidInfo;
    QCOMPARE(detected.BlockOrder, TRaidBlockOrder::rboLeftSynchronous);

    EditArray([](TfProperties& d) {
      auto* order = d.findChild<QComboBox*>("cbRaidBlockOrder");
      QVERIFY(order != nullptr && !order->isHidden() && order->isEnabled());
      order->setCurrentIndex(order->findData(int(TRaidBlockOrder::rboRightAsynchronous)));
      QCOMPARE(order->currentData().toInt(), int(TRaidBlockOrder::rboRightAsynchronous));
    });
    QCOMPARE(Drives.List[static_cast<size_t>(array_)].RaidInfo.BlockOrder, TRaidBlockOrder::rboRightAsynchronous);
    QCOMPARE(Drives.List[static_cast<size_t>(array_)].RaidInfo.Status, TRaidStatus::rsUnknown);
    QCOMPARE(FilesEqualToIcat(), 0);

    EditArray([](TfProperties& d) {
      d.btnResetClick();
      auto* order = d.findChild<QComboBox*>("cbRaidBlockOrder");
      QCOMPARE(order->currentData().toInt(), int(TRaidBlockOrder::rboLeftSynchronous));
    });
    const TRaidInfo& back = Drives.List[static_cast<size_t>(array_)].RaidInfo;
    QCOMPARE(back.BlockOrder, detected.BlockOrder);
    QCOMPARE(back.BlockSize, detected.BlockSize);
    QCOMPARE(back.Disks, detected.Disks);
    QCOMPARE(FilesEqualToIcat(), all);
  }
};

QTEST_MAIN(PropertiesRaidMdTest)
#include "properties_raid_md_test.moc"
