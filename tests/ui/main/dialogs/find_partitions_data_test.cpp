// The two partition dialogs on a disk made by the real tools (tests/fixtures/partsearch) whose partition
// table is gone: Find Lost Partitions, with the engine's own search, lists the partitions mmls saw on the
// intact disk, and the one the user opens lists the files fls lists there; Create Virtual Partition over
// the region of the first partition gives a drive with the same files.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "tests/support/sleuthkit.h"
#include "ui/main/dialogs/create_virtual_partition.h"
#include "ui/main/dialogs/find_partitions.h"

namespace {

constexpr int64_t kFAT16 = 2048;

// mmls rows of partitions of the intact disk: start -> length.
std::map<int64_t, int64_t> MmlsPartitions() {
  std::ifstream in(testsupport::FixtureSource("partsearch/disk.mmls"));
  std::map<int64_t, int64_t> result;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string index, slot;
    int64_t start = 0, end = 0, length = 0;
    if (!(fields >> index >> slot >> start >> end >> length)) continue;
    if (slot.find(':') != std::string::npos && slot.find("---") == std::string::npos) result[start] = length;
  }
  return result;
}

// The user's files and folders of `fls -r -p -o START` on the intact disk, without the names The Sleuth
// Kit makes up or the file systems' own metadata.
std::set<std::string> FlsUserPaths(int64_t start) {
  std::ifstream in(testsupport::FixtureSource("partsearch/" + std::to_string(start) + ".fls"));
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> paths;
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text.str())) {
    if (e.Path.empty() || e.Path[0] == '$' || e.Path.find("(Volume Label Entry)") != std::string::npos ||
        e.Path.find(':') != std::string::npos || e.Path == "lost+found")
      continue;
    paths.insert(std::string(e.NameType == 'd' ? "d " : "f ") + e.Path);
  }
  return paths;
}

// Analyses a drive as the folder tree does when the user opens it, and gives its files and folders by path.
std::set<std::string> AnalysedPaths(int drive) {
  if (!Folders.GetRootNode(drive))
    Folders.AddParent(Drives.List[static_cast<size_t>(drive)].Caption, drive, fcRootDir, -1, Folders.AddMountedPartitions());
  if (!Folders.AnalyseNode(Folders.GetRootNode(drive), false)) return {};
  std::map<int64_t, size_t> folders;  // first cluster -> entry, on this drive
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFile& f = Files.List[i];
    if (f.FileInfo.aDriveNumber == drive && f.FileInfo.blnFolder && f.ParentCluster != fcUnselected &&
        f.ParentCluster != f.FileInfo.FirstCluster)
      folders.emplace(f.FileInfo.FirstCluster, i);
  }
  std::set<std::string> paths;
  for (size_t i = 0; i < Files.List.size(); ++i) {
    const TFile& f = Files.List[i];
    if (f.FileInfo.aDriveNumber != drive || f.ParentCluster == fcUnselected) continue;
    std::string path = f.FileInfo.strName;
    int64_t c = f.ParentCluster;
    for (int depth = 0; c != fcRootDir && depth < 64; ++depth) {
      auto it = folders.find(c);
      if (it == folders.end()) {
        path = "?/" + path;
        break;
      }
      path = Files.List[it->second].FileInfo.strName + "/" + path;
      c = Files.List[it->second].ParentCluster;
    }
    if (path.rfind("$ System data", 0) == 0 || path == "lost+found") continue;
    paths.insert((f.FileInfo.blnFolder ? "d " : "f ") + path);
  }
  return paths;
}

template <class T>
T* Child(QWidget* w, const char* name) {
  T* c = w->findChild<T*>(name);
  if (c == nullptr) qFatal("no control %s", name);
  return c;
}

}  // namespace

class FindPartitionsDataTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void findListsThePartitionsAndOpensOne();
  void virtualPartitionOverTheFirstPartition();
  void volumesBelowTenMegabytesAreNotReported();

 private:
  TMemoryTreeView tree;
  std::string image;
  int disk = -1;
};

void FindPartitionsDataTest::initTestCase() {
  CreateSharedIcons();
  QVERIFY(testsupport::LoadEnglishTexts());
  // A copy of the fixture disk with its partition table (sector 0) zeroed.
  image = testsupport::TempDir("find-partitions-data") + "/disk.img";
  std::filesystem::copy_file(testsupport::FixtureImage("partsearch/disk.img"), image);
  std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  const std::string zeros(512, '\0');
  f.write(zeros.data(), 512);
}

void FindPartitionsDataTest::init() {
  testsupport::ResetEngineForAnalysis(tree);
  Drives.FoundCount = 0;
  disk = Mount(Drives, image, false);
  QVERIFY(disk >= 0);
  QVERIFY(Drives.IsPhysical(disk));
  // Without its table the disk shows no volume with a file system, only its unallocated space.
  for (int v : Drives.List[static_cast<size_t>(disk)].Volumes)
    QCOMPARE(Drives.List[static_cast<size_t>(v)].FileSystem, TFileSystem::fsUnknown);
}

void FindPartitionsDataTest::cleanup() {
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

void FindPartitionsDataTest::findListsThePartitionsAndOpensOne() {
  const std::map<int64_t, int64_t> listed = MmlsPartitions();
  QCOMPARE(listed.size(), size_t{6});
  const std::map<int64_t, QString> kinds = {{2048, "FAT16"}, {38912, "FAT32"}, {110592, "NTFS"},
                                            {137216, "exFAT"}, {163840, "HFS+"}, {190464, "Ext4"}};
  std::map<int64_t, int> rows;  // first sector -> drive, from the list the dialog showed
  std::map<int64_t, QString> systems;
  std::vector<QString> checkedAtStart;
  testsupport::WhenModalOpens<TfFindPartitions>([&](TfFindPartitions* d) {
    for (const TFileSystemBox& b : FileSystemBoxes())
      if (Child<QCheckBox>(d, b.Name)->isChecked()) checkedAtStart.push_back(b.Caption);
    // The disk's own defaults (FAT, exFAT, NTFS) and the two others the fixture holds.
    Child<QCheckBox>(d, "cbHFS")->click();
    Child<QCheckBox>(d, "cbExtX")->click();
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
    auto* list = Child<QTreeWidget>(d, "lvPartitions");
    QTreeWidgetItem* fat = nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const int n = list->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt();
      const int64_t first = Drives.List[static_cast<size_t>(n)].FirstSector;
      rows[first] = n;
      systems[first] = list->topLevelItem(i)->text(1);
      if (first == kFAT16) fat = list->topLevelItem(i);
    }
    if (fat == nullptr) return d->reject();
    list->setFocus();
    list->setCurrentItem(fat);
    QTest::keyClick(list, Qt::Key_Return);
  });
  const int opened = ShowFindPartitions(disk);
  QCOMPARE(checkedAtStart, (std::vector<QString>{"FAT", "exFAT", "NTFS"}));
  QCOMPARE(rows.size(), listed.size());
  for (const auto& [start, length] : listed) {
    QVERIFY2(rows.count(start), std::to_string(start).c_str());
    const TDriveInfo& d = Drives.List[static_cast<size_t>(rows[start])];
    QVERIFY(d.DriveTypes.Has(TDriveType::dtFound));
    QCOMPARE(systems[start], kinds.at(start));
    // NTFS keeps its backup boot sector in the partition's last sector, outside the volume.
    QCOMPARE(d.SectorsCount, kinds.at(start) == "NTFS" ? length - 1 : length);
  }
  QCOMPARE(opened, rows[kFAT16]);
  QCOMPARE(AnalysedPaths(opened), FlsUserPaths(kFAT16));
  QCOMPARE(AnalysedPaths(rows[110592]), FlsUserPaths(110592));
}

void FindPartitionsDataTest::virtualPartitionOverTheFirstPartition() {
  const int64_t length = MmlsPartitions().at(kFAT16);
  testsupport::WhenModalOpens<TfCreateVirtualPartition>([&](TfCreateVirtualPartition* d) {
    // Typed as the user would: the start, then the size, in sectors.
    auto* start = Child<QLineEdit>(d, "edStart");
    auto* size = Child<QLineEdit>(d, "edSize");
    start->selectAll();
    QTest::keyClicks(start, QString::number(kFAT16));
    size->selectAll();
    QTest::keyClicks(size, QString::number(length));
    QTest::mouseClick(Child<QPushButton>(d, "btnCreate"), Qt::LeftButton);
  });
  const int created = ShowCreateVirtualPartition(disk);
  QVERIFY(!Drives.IsWrongNumber(created));
  const TDriveInfo& v = Drives.List[static_cast<size_t>(created)];
  QVERIFY(v.DriveTypes.Has(TDriveType::dtVirtual));
  QCOMPARE(v.FirstSector, kFAT16);
  QCOMPARE(v.SectorsCount, length);
  QCOMPARE(v.FileSystem, TFileSystem::fsFAT16);
  QCOMPARE(AnalysedPaths(created), FlsUserPaths(kFAT16));
}

// tests/fixtures/partitions/mbr.img keeps its volumes in 8 MiB partitions, below the 10 MiB the search
// takes as a partition worth reporting: without its table only the 16 MiB ext2 volume comes back, where mmls
// saw it on the intact disk.
void FindPartitionsDataTest::volumesBelowTenMegabytesAreNotReported() {
  const std::string mbr = testsupport::TempDir("find-partitions-mbr") + "/mbr.img";
  std::filesystem::copy_file(testsupport::FixtureImage("partitions/mbr.img"), mbr);
  std::filesystem::permissions(mbr, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  {
    std::fstream f(mbr, std::ios::binary | std::ios::in | std::ios::out);
    const std::string zeros(512, '\0');
    f.write(zeros.data(), 512);
  }
  const int n = Mount(Drives, mbr, false);
  QVERIFY(n >= 0);
  std::vector<std::pair<int64_t, int64_t>> rows;
  testsupport::WhenModalOpens<TfFindPartitions>([&](TfFindPartitions* d) {
    Child<QCheckBox>(d, "cbExtX")->click();
    QTest::mouseClick(Child<QPushButton>(d, "btnFind"), Qt::LeftButton);
    auto* list = Child<QTreeWidget>(d, "lvPartitions");
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
      const TDriveInfo& drive = Drives.List[static_cast<size_t>(list->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt())];
      rows.emplace_back(drive.FirstSector, drive.SectorsCount);
    }
    d->reject();
  });
  QCOMPARE(ShowFindPartitions(n), -1);
  // mmls: "003:000 0000065536 0000098303 0000032768 Linux (0x83)".
  QCOMPARE(rows, (std::vector<std::pair<int64_t, int64_t>>{{65536, 32768}}));
}

QTEST_MAIN(FindPartitionsDataTest)
#include "find_partitions_data_test.moc"
