// Deep analysis of drives through the engine: carved files land in the file list under typed folders and
// read back, through the carving reader, as the bytes of the drive.
#include "engine/carving/carving.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "engine/core/analysis.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/sectors.h"
#include "engine/carving/signatures.h"
#include "engine/core/tree_view.h"
#include "tests/support/carving_manifest.h"
#include "tests/support/fixtures.h"
#include "tests/support/sha256.h"

namespace {

// Fixture for whole-drive carving tests. SetUp and TearDown both call Reset, so every test starts
// and ends with the same global engine state. planted_ holds the manifest's files: name,
// extension, first sector, carved size, real size and hash. An extension of "-" marks a file that
// must not be carved.
class DeepAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    image_ = testsupport::FixtureImage("carving/carving.img");
    const testsupport::CarvingManifest manifest = testsupport::ReadCarvingManifest();
    planted_ = manifest.files;
    diskSectors_ = manifest.diskSectors;
  }
  // Detaches tree_ from the global Folders. tree_ is a fixture member that goes away with the
  // test, while Folders is global and outlives it.
  void TearDown() override {
    Reset();
    Folders.AssignTreeView(nullptr);
  }

  // Sets every global the engine reads back to its default: files, folders, drive links, readers
  // (cleared, then registered again), devices, the last failed read and the analysis info.
  // CanAnalyse is set to true so a scan is not stopped at its first check.
  static void Reset() {
    Files = TFiles{};
    Folders = TFolders{};
    drivelink::ResetForTests(0);
    ClearReadersForTests();
    RegisterAllFSReader();
    CloseDevices();
    ResetLastFailedRead();
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    CanAnalyse = true;
    PumpEventsHook = nullptr;
    // "File" for e_General #5 is the prefix carved names use ("File 00001.jpg"). Every other text
    // comes back as "section#index", which is why the unreadable-drive test expects "e_Message#7".
    OnGetEngineText = [](const std::string& section, int index) {
      if (section == "e_General" && index == 5) return std::string("File");
      return section + "#" + std::to_string(index);
    };
    // Only .jpg gets a caption, which produces the type folder name "JPEG image (.jpg)" checked
    // below.
    OnGetFileTypeCaption = [](const std::string& ext) { return ext == ".jpg" ? "JPEG image" : ""; };
    OnAnalyseProgressChanged = nullptr;
    OnShowMessage = nullptr;
    AllFS.OnCanFileBeAdded = nullptr;
  }

  // A drive over sectors [first, first + count) of the fixture image.
  int AddImageDrive(int64_t first, int64_t count) {
    TDriveInfo d;
    d.Drive = image_;
    d.Caption = "carving.img";
    d.DriveTypes.Include(TDriveType::dtMounted);
    d.BytesPerSector = 512;
    d.FirstSector = first;
    d.SectorsCount = count;
    // The returned number is the aDriveNumber that carved files carry and that CarvedFiles filters
    // on.
    int number = Drives.Add(d, false);
    // The drive's node in the folder tree, under which the deep-analysis folder appears.
    Folders.AssignTreeView(&tree_);
    Folders.AddParent(d.Caption, number, fcRootDir, 10, nullptr);
    return number;
  }

  // Returns indexes into Files.List rather than copies, so callers can map them by FirstCluster.
  // Folders are excluded, so neither the deep-analysis folder nor the type folders are counted.
  std::vector<int> CarvedFiles(int drive) const {
    std::vector<int> r;
    for (size_t i = 0; i < Files.List.size(); ++i) {
      const auto& f = Files.List[i].FileInfo;
      if (f.aDriveNumber == drive && f.aDeepAnalyse && !f.blnFolder) r.push_back(static_cast<int>(i));
    }
    return r;
  }

  // Reads the expected bytes straight from the image file, without going through the engine. A
  // read past the end of the image leaves the remaining bytes zero, because the vector starts
  // zero-filled.
  std::vector<uint8_t> ImageBytes(int64_t offset, int64_t size) const {
    std::ifstream in(image_, std::ios::binary);
    in.seekg(offset);
    std::vector<uint8_t> b(static_cast<size_t>(size));
    in.read(reinterpret_cast<char*>(b.data()), size);
    return b;
  }

  TMemoryTreeView tree_;
  std::string image_;
  int64_t diskSectors_ = 0;
  std::vector<testsupport::PlantedFile> planted_;
};

TEST_F(DeepAnalysisTest, WholeDiskGivesTypedFoldersAndFilesThatReadBackAsPlanted) {
  ASSERT_FALSE(image_.empty());
  int drive = AddImageDrive(0, diskSectors_);
  double lastProgress = -1;
  int progressReports = 0;
  OnAnalyseProgressChanged = [&](double p) {
    lastProgress = p;
    ++progressReports;
  };
  DeepAnalyseDrive(drive);
  EXPECT_EQ(Drives.List[drive].FullAnalysed, TAnalyseInformation::aiFull);
  // At least one report per 256 sectors is required. For example, a 20480-sector disk must produce
  // more than 80 reports. The last value reported is 0.0, not 1.
  EXPECT_GT(progressReports, diskSectors_ / 256);
  EXPECT_EQ(lastProgress, 0.0);

  std::map<int64_t, int> bySector;
  // FirstCluster of a carved file is its start sector, counted from the drive's first sector, so
  // it is used as the key. If two files shared a sector the later one would win; the size check
  // after the loop catches any extra file.
  for (int n : CarvedFiles(drive)) bySector[Files.List[n].FileInfo.FirstCluster] = n;
  const TReaderOps* reader = CarvingReader();
  ASSERT_NE(reader, nullptr);
  size_t expected = 0;
  for (const auto& p : planted_) {
    SCOPED_TRACE(p.name);
    if (p.ext == "-") {
      EXPECT_FALSE(bySector.count(p.first));
      continue;
    }
    ++expected;
    ASSERT_TRUE(bySector.count(p.first));
    const TFile& file = Files.List[bySector[p.first]];
    // The carved size can exceed the planted size p.size. Only the first p.size bytes are hashed.
    EXPECT_EQ(file.FileInfo.aSize, p.carved);
    EXPECT_EQ(file.FileInfo.DefaultSize, p.carved);
    // The file sits in the folder of its type, which sits in the deep-analysis folder.
    int row = 0;
    while (Signatures[row].Ext != p.ext) ++row;
    // Type folder ids count down from fcDeepTypeBase by signature row. The loop takes the first
    // row with the extension, so .jpg at row 29 gives fcDeepTypeBase - 29, the id checked below.
    EXPECT_EQ(file.ParentCluster, fcDeepTypeBase - row);
    // The "File 0000" prefix holds only while the number stays below 10.
    EXPECT_TRUE(file.FileInfo.strName.starts_with("File 0000")) << file.FileInfo.strName;
    EXPECT_TRUE(file.FileInfo.strName.ends_with(p.ext));

    std::vector<uint8_t> data;
    // Asks for 4096 bytes past the end of the file; the reader must cut the result to aSize.
    reader->GetFileData(data, file, 0, file.FileInfo.aSize + 4096, 0);
    ASSERT_EQ(static_cast<int64_t>(data.size()), p.carved);
    EXPECT_EQ(data, ImageBytes(p.first * 512, p.carved));
    EXPECT_EQ(testsupport::Sha256Hex(std::span<const uint8_t>(data).first(static_cast<size_t>(p.size))), p.sha256);
    // Size on disk rounds up to whole 512-byte sectors. For example, carved 1000 gives (1000 +
    // 511) / 512 * 512 = 1024.
    EXPECT_EQ(reader->GetSizeOnDisk(file), (p.carved + 511) / 512 * 512);
  }
  EXPECT_EQ(bySector.size(), expected);

  // Type folders are the drive's folders with ids at or below fcDeepTypeBase. Each one must hang
  // under the single deep-analysis folder, carry the deep flag and not be marked deleted.
  int deepFolders = 0;
  std::map<int64_t, std::string> typeFolders;
  for (const auto& f : Files.List) {
    if (f.FileInfo.aDriveNumber != drive || !f.FileInfo.blnFolder) continue;
    if (f.FileInfo.FirstCluster == fcDeepAnalyse) ++deepFolders;
    if (f.FileInfo.FirstCluster <= fcDeepTypeBase) {
      EXPECT_EQ(f.ParentCluster, fcDeepAnalyse);
      EXPECT_TRUE(f.FileInfo.aDeepAnalyse);
      EXPECT_FALSE(f.FileInfo.blnDeleted);
      typeFolders[f.FileInfo.FirstCluster] = f.FileInfo.strName;
    }
  }
  EXPECT_EQ(deepFolders, 1);
  EXPECT_EQ(typeFolders.size(), 18u);
  EXPECT_EQ(typeFolders[fcDeepTypeBase - 29], "JPEG image (.jpg)");
  // The folder tree shows them below the drive's deep-analysis folder.
  TTreeNode driveNode = tree_.First();
  ASSERT_NE(driveNode, nullptr);
  TTreeNode deepNode = nullptr;
  // If several children answered IsDeepAnalyse, the last one would be kept; the child count check
  // then applies to it.
  for (TTreeNode n = tree_.FirstChild(driveNode); n; n = tree_.NextSibling(n))
    if (Files.IsDeepAnalyse(tree_.Data(n))) deepNode = n;
  ASSERT_NE(deepNode, nullptr);
  EXPECT_EQ(tree_.ChildCount(deepNode), 18);
  for (const auto& [id, name] : typeFolders) EXPECT_EQ(TFiles::RightName(name), 0) << name;
  // Two JPEGs: numbered in the order found.
  EXPECT_EQ(Files.List[bySector[2146]].FileInfo.strName, "File 00001.jpg");
  EXPECT_EQ(Files.List[bySector[12507]].FileInfo.strName, "File 00002.jpg");

  // A second scan replaces the first one's files instead of adding to them.
  size_t before = CarvedFiles(drive).size();
  DeepAnalyseDrive(drive);
  EXPECT_EQ(CarvedFiles(drive).size(), before);
  deepFolders = 0;
  for (const auto& f : Files.List) deepFolders += f.FileInfo.FirstCluster == fcDeepAnalyse;
  EXPECT_EQ(deepFolders, 1);
}

// The drive starts at sector 10240, so a file planted at sector 12507 must appear with
// FirstCluster 2267. Files planted before the drive's start are not expected.
TEST_F(DeepAnalysisTest, UnallocatedRegionCountsSectorsFromItsOwnStart) {
  const int64_t first = 2048 + 8192;
  int drive = AddImageDrive(first, diskSectors_ - first);
  DeepAnalyseDrive(drive);
  std::map<int64_t, int> bySector;
  for (int n : CarvedFiles(drive)) bySector[Files.List[n].FileInfo.FirstCluster] = n;
  size_t expected = 0;
  for (const auto& p : planted_) {
    if (p.first < first || p.ext == "-") continue;
    ++expected;
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(bySector.count(p.first - first));
    const TFile& file = Files.List[bySector[p.first - first]];
    std::vector<uint8_t> data;
    // Goes through AllFS, which must hand carved files to the carving reader.
    AllFS.GetFileData(data, file, 0, p.size);
    EXPECT_EQ(testsupport::Sha256Hex(data), p.sha256);
    // A read from the middle starts at the right byte.
    AllFS.GetFileData(data, file, 700, 100);
    // The expected length is cut at the file's end. For example, carved 750 gives 50 bytes from
    // offset 700, and carved 600 gives none.
    EXPECT_EQ(data, ImageBytes(p.first * 512 + 700, std::min<int64_t>(100, std::max<int64_t>(p.carved - 700, 0))));
  }
  EXPECT_EQ(bySector.size(), expected);
}

// Drives the partition-recovery path by hand. Deep analysis is prepared on the whole-disk drive,
// the member drive is announced, then each member sector is fed in as offset j * 512 of its block
// with its member-relative index. Carved files must land on the scanned drive, point at the member
// and count sectors from the member's start.
TEST_F(DeepAnalysisTest, PartitionRecoveryScanCarvesAMemberDriveSectorBySector) {
  const int64_t first = 2048 + 8192;
  int scanned = AddImageDrive(0, diskSectors_);
  int member = AddImageDrive(first, diskSectors_ - first);
  PartRecAnalyseInfo.FullAnalyse = true;
  ASSERT_TRUE(AllFS.DoBeforeDeepAnalyse(scanned));
  for (const auto& f : Files.List) EXPECT_NE(f.FileInfo.FirstCluster, fcDeepAnalyse);  // not before a find
  AllFS.DoBeforeInnerDriveAnalyse(member);
  const int64_t count = diskSectors_ - first;
  std::vector<uint8_t> block(256 * 512);
  int64_t last = 0;
  for (int64_t b = 0; b * 256 < count; ++b) {
    // The last block can be short. For example, 1000 sectors are read as 256, 256, 256 and 232.
    int64_t n = std::min<int64_t>(256, count - b * 256);
    ASSERT_EQ(ReadSectors(&Drives.List[member], first + b * 256, n, block.data()), n * 512);
    // The view covers only the n sectors just read, so a short last block never exposes bytes left
    // over from the previous block.
    std::span<const uint8_t> view(block.data(), static_cast<size_t>(n * 512));
    for (int64_t j = 0; j < n; ++j) AllFS.DeepAnalyseSystem(view, j * 512, last = b * 256 + j);
  }
  // last is the member-relative index of the final sector fed, count - 1.
  AllFS.DoAfterDeepAnalyse(scanned, last);

  std::map<int64_t, int> bySector;
  for (int n : CarvedFiles(scanned)) bySector[Files.List[n].FileInfo.FirstCluster] = n;
  size_t expected = 0;
  for (const auto& p : planted_) {
    if (p.first < first || p.ext == "-") continue;
    ++expected;
    SCOPED_TRACE(p.name);
    ASSERT_TRUE(bySector.count(p.first - first));
    const TFile& file = Files.List[bySector[p.first - first]];
    EXPECT_EQ(file.FileInfo.InnerDriveNumber, member);
    std::vector<uint8_t> data;
    AllFS.GetFileData(data, file, 0, p.size);
    EXPECT_EQ(testsupport::Sha256Hex(data), p.sha256);
  }
  EXPECT_EQ(bySector.size(), expected);
  int deepFolders = 0;
  for (const auto& f : Files.List) deepFolders += f.FileInfo.FirstCluster == fcDeepAnalyse;
  EXPECT_EQ(deepFolders, 1);
}

// With the filter in place the fixture yields exactly three files, all of them .jpg or .png.
TEST_F(DeepAnalysisTest, FilterKeepsOnlyTheChosenTypes) {
  int drive = AddImageDrive(0, diskSectors_);
  AllFS.OnCanFileBeAdded = [](const std::string& ext) { return ext == ".jpg" || ext == ".png"; };
  DeepAnalyseDrive(drive);
  auto files = CarvedFiles(drive);
  ASSERT_EQ(files.size(), 3u);
  for (int n : files) EXPECT_TRUE(Files.List[n].FileInfo.strName.ends_with(".jpg") ||
                                  Files.List[n].FileInfo.strName.ends_with(".png"));
}

TEST_F(DeepAnalysisTest, CancellingLeavesTheOpenFileOutAndTheDrivePartlyAnalysed) {
  int drive = AddImageDrive(0, diskSectors_);
  int pumps = 0;
  // Stop inside the MP3 (sectors 10261 ...): the files before it are kept, the MP3 is left out.
  PumpEventsHook = [&] {
    // The eleven-thousandth pump clears CanAnalyse. The scan must then stop, mark the drive partly
    // analysed and keep only files that closed before the cut.
    if (++pumps == 11000) CanAnalyse = false;
  };
  DeepAnalyseDrive(drive);
  EXPECT_EQ(Drives.List[drive].FullAnalysed, TAnalyseInformation::aiPartial);
  auto files = CarvedFiles(drive);
  ASSERT_FALSE(files.empty());
  for (int n : files) EXPECT_LT(Files.List[n].FileInfo.FirstCluster, 10261);
}

TEST_F(DeepAnalysisTest, ADriveRemovedDuringTheScanLeavesNoDanglingRecord) {
  // The 16-sector drive is added first and is never scanned. It must be the only drive left.
  const int other = AddImageDrive(0, 16);
  const int drive = AddImageDrive(0, diskSectors_);
  int pumps = 0;
  // A window handler closes the drive half-way; the scan must not touch the list's record afterwards
  // (the address sanitizer sees a read of the freed record).
  PumpEventsHook = [&] {
    if (++pumps == 2000) Drives.Delete(drive);
  };
  DeepAnalyseDrive(drive);
  EXPECT_EQ(Drives.Count(), 1);
  // The scan may run at most 100 more pumps after its drive is deleted.
  EXPECT_LT(pumps, 2100) << "the scan stops once its drive is gone";
  // Nothing carved after the removal lands on a drive that is not there, or on another drive.
  for (const TFile& f : Files.List) EXPECT_EQ(f.FileInfo.aDriveNumber, other) << f.FileInfo.strName;
  EXPECT_TRUE(CarvedFiles(other).empty());
}

TEST_F(DeepAnalysisTest, DrivesThatCannotBeScanned) {
  // With no drives added, drive 0 does not exist. A drive of zero sectors is refused as well, and
  // scanning it carves nothing.
  EXPECT_FALSE(AllFS.DoBeforeDeepAnalyse(0));  // no such drive
  int empty = AddImageDrive(0, 0);
  EXPECT_FALSE(AllFS.DoBeforeDeepAnalyse(empty));
  DeepAnalyseDrive(empty);
  EXPECT_TRUE(CarvedFiles(empty).empty());
}

TEST_F(DeepAnalysisTest, UnreadableDriveFindsNothingAndSaysWhyWithoutRights) {
  int drive = AddImageDrive(0, 1000);
  // The path is replaced after Drives.Add, so every read of this drive fails.
  Drives.List[drive].Drive = "/nonexistent/carving.img";
  std::vector<std::string> shown;
  OnShowMessage = [&](TMessageKind, const std::string& text) {
    shown.push_back(text);
    return TMessageAnswer::maOk;
  };
  DeepAnalyseDrive(drive);
  EXPECT_TRUE(CarvedFiles(drive).empty());
  // A scan whose reads all fail still ends as a full analysis, not a partial one.
  EXPECT_EQ(Drives.List[drive].FullAnalysed, TAnalyseInformation::aiFull);
  // Root may read every disk, so only an unprivileged run is told about rights.
  if (geteuid() == 0) {
    EXPECT_TRUE(shown.empty());
  } else {
    EXPECT_EQ(shown, std::vector<std::string>{"e_Message#7"});
  }
}

TEST_F(DeepAnalysisTest, FileDataStaysInsideTheFileAndItsDrive) {
  int drive = AddImageDrive(0, diskSectors_);
  TFile file;
  TFiles::ClearInfo(file.FileInfo, drive);
  file.FileInfo.blnFolder = false;
  file.FileInfo.aDeepAnalyse = true;
  // A hand-made carved file: sector 2146, size 1000. Any read is cut to the file's bytes.
  file.FileInfo.FirstCluster = 2146;
  file.FileInfo.aSize = 1000;
  std::vector<uint8_t> data;
  AllFS.GetFileData(data, file, 0, 1 << 20);
  EXPECT_EQ(data, ImageBytes(2146 * 512, 1000));  // not the rest of the last sector
  AllFS.GetFileData(data, file, 990, 100);
  // From offset 990, only 10 of the 1000 bytes remain. An offset at the end or a negative offset
  // gives nothing.
  EXPECT_EQ(data.size(), 10u);
  AllFS.GetFileData(data, file, 1000, 100);
  EXPECT_TRUE(data.empty());
  AllFS.GetFileData(data, file, -1, 100);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(AllFS.GetSizeOnDisk(file), 1024);

  // The member drive of a partition-recovery scan holds the data when it is a valid drive.
  int member = AddImageDrive(2048, 8192);
  file.FileInfo.InnerDriveNumber = member;
  // Relative to the member's first sector 2048, sector 98 is absolute sector 2146, so the bytes
  // must match the first read.
  file.FileInfo.FirstCluster = 2146 - 2048;
  AllFS.GetFileData(data, file, 0, 1000);
  EXPECT_EQ(data, ImageBytes(2146 * 512, 1000));

  // With no member drive the file falls back to aDriveNumber. Drive 99 does not exist, so there is
  // no data and the size on disk is 0.
  file.FileInfo.InnerDriveNumber = -1;
  file.FileInfo.aDriveNumber = 99;
  AllFS.GetFileData(data, file, 0, 1000);
  EXPECT_TRUE(data.empty());
  EXPECT_EQ(AllFS.GetSizeOnDisk(file), 0);
}

TEST(CarvedFileName, NumbersHaveAtLeastFiveDigitsAndStayUnique) {
  // Numbers are zero-padded to five digits, and wider numbers keep every digit. OnGetEngineText is
  // cleared at the end because this test has no fixture to reset it.
  OnGetEngineText = [](const std::string&, int) { return std::string("File"); };
  EXPECT_EQ(CarvedFileName(2, ".png"), "File 00002.png");
  EXPECT_EQ(CarvedFileName(99999, ".png"), "File 99999.png");
  EXPECT_EQ(CarvedFileName(100000, ".png"), "File 100000.png");
  OnGetEngineText = nullptr;
}

}  // namespace
