// The partition-recovery scan over drives served from memory, with fake rows in the hook table standing in
// for the readers, and over the partition-search fixture (tests/fixtures/partsearch) made by the real tools.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/carving/carving.h"
#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "engine/core/tree_view.h"
#include "engine/volumes/partition_recovery.h"
#include "tests/support/carving_manifest.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"

namespace {

using A = TPartRecAnalyseType;
using F = TFileSystem;
// The only sector size the fake device serves. Every offset in these tests is a multiple of it.
constexpr int64_t kSector = 512;

// Indexed by the TPartRecAnalyseType value, so it lists 15 names in the enum's order, fat first
// and deep last. The expected log lines depend on this order.
const char* const kKindNames[] = {"fat", "exfat", "ntfs", "refs", "apfs", "hfs", "ext", "xfs",
                                  "btrfs", "reiserfs", "zfs", "ufs", "vmfs", "cctv", "deep"};

// Sets every kind from 0 to kPartRecAnalyseTypeCount - 1.
TPartRecAnalyseTypes AllKinds() {
  TPartRecAnalyseTypes all;
  for (int k = 0; k < kPartRecAnalyseTypeCount; ++k) all.Include(static_cast<A>(k));
  return all;
}

// The bytes of the carving fixture's JPEG photo.
std::vector<uint8_t> Photo(testsupport::PlantedFile* planted = nullptr) {
  // Takes the first .jpg entry of the carving manifest. With none, the result is empty, and the
  // tests that use it stop at ASSERT_FALSE(photo.empty()).
  const testsupport::CarvingManifest m = testsupport::ReadCarvingManifest();
  const auto it = std::find_if(m.files.begin(), m.files.end(), [](const auto& f) { return f.ext == ".jpg"; });
  if (it == m.files.end()) return {};
  if (planted) *planted = *it;
  std::vector<uint8_t> bytes(static_cast<size_t>(it->size));
  std::ifstream in(testsupport::FixtureImage("carving/carving.img"), std::ios::binary);
  // The manifest gives the photo's first sector and byte size. Reading from first * 512 yields the
  // file's exact bytes.
  in.seekg(it->first * kSector);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Drives over byte images in memory, every row of the hook table a fake the test installs.
class PartRecFakes : public ::testing::Test {
 protected:
  void SetUp() override {
    // The real hook table is saved, then emptied, so only rows a test registers run. TearDown puts
    // it back.
    saved_ = SavePartRecHooksForTests();
    ClearPartRecHooksForTests();
    testsupport::ResetEngineForAnalysis(tree_);
    testsupport::ResetReaderEngine();
    // Every read of a drive goes through this callback. It returns the number of bytes served, and
    // 0 counts as a failed read.
    ContainerReaders().Device = [this](const std::string& drive, uint64_t start, uint64_t count, void* buffer,
                                       uint32_t bps) -> uint32_t {
      if (bps != kSector) return 0;
      // refuse_ lets a test fail every read whose start sector it selects.
      if (refuse_ && refuse_(start)) return 0;
      // The sparse drive stores no bytes, so it can claim any first sector and size. A drive
      // starting at sector 2^32 + 7 costs no memory.
      if (drive == "/memory/sparse") {  // any sector, all zeros
        std::memset(buffer, 0, count * kSector);
        return static_cast<uint32_t>(count * kSector);
      }
      auto it = images_.find(drive);
      if (it == images_.end()) return 0;
      const uint64_t sectors = it->second.size() / kSector;
      if (start >= sectors) return 0;
      // Reads are clamped to the image. On a 300-sector image, 256 sectors asked for at 256 give
      // 44 sectors, which is 22528 bytes.
      const uint64_t n = std::min(count, sectors - start);
      std::memcpy(buffer, it->second.data() + start * kSector, n * kSector);
      return static_cast<uint32_t>(n * kSector);
    };
    // Every progress value the scan reports is kept, in order, so a test can check the whole
    // sequence.
    OnAnalyseProgressChanged = [this](double p) { progress_.push_back(p); };
    CanAnalyse = true;
  }
  // Resets the callbacks, globals, files and folders that SetUp or a test changed, so one test's
  // drives and hooks cannot leak into the next.
  void TearDown() override {
    RestorePartRecHooksForTests(saved_);
    ContainerReaders().Device = nullptr;
    OnAnalyseProgressChanged = nullptr;
    OnAnalyseStateChanged = nullptr;
    OnShowMessage = nullptr;
    PartRecAnalyseInfo = TPartRecAnalyseInfo{};
    CanAnalyse = false;
    Folders.AssignTreeView(nullptr);
    Files = TFiles{};
    Folders = TFolders{};
    testsupport::ResetReaderEngine();
  }

  // A drive over `sectors` sectors of memory (filled with `fill`), numbered as the list numbers it.
  int AddDrive(const std::string& name, int64_t sectors, TDriveTypes types = {TDriveType::dtPhysical},
               uint8_t fill = 0, int64_t firstSector = 0) {
    // The sparse drive gets no stored image; the Device callback answers for it instead. The
    // return value is the drive's index in Drives.List.
    if (name != "/memory/sparse") images_[name].assign(static_cast<size_t>(sectors * kSector), fill);
    TDriveInfo d;
    d.Drive = name;
    d.Caption = name;
    d.DriveTypes = types;
    d.BytesPerSector = kSector;
    d.FirstSector = firstSector;
    d.SectorsCount = sectors;
    return Drives.Add(d, false);
  }
  void Put(const std::string& name, int64_t sector, const std::vector<uint8_t>& bytes) {
    // Copies over existing bytes at sector * 512. The image does not grow, so the data must fit
    // inside the drive.
    std::copy(bytes.begin(), bytes.end(), images_[name].begin() + sector * kSector);
  }
  void Scan(int drive, TPartRecAnalyseTypes types) {
    // The first field enables the recovery scan, and the second picks the kinds to run.
    PartRecAnalyseInfo = {true, types};
    PartRecAnalyseDrive(drive);
  }

  // A row for `kind` whose every hook writes one line to log_ (per-sector hooks only for `logSector`) and
  // counts its calls.
  void LogRow(A kind, int64_t logSector = 0) {
    const std::string n = kKindNames[static_cast<int>(kind)];
    TPartRecHooks h;
    h.DoBeforeAnalyse = [this, n](int) { log_.push_back(n + ".before"); };
    h.DoBeforeInnerDrive = [this, n](int) { log_.push_back(n + ".inner"); };
    h.AnalyseSectors = [this, n](std::span<const uint8_t> block, int, int, int64_t sector) {
      log_.push_back(n + ".block " + std::to_string(sector) + " " + std::to_string(block.size()));
    };
    h.AnalyseForNewDrive = [this, n, logSector](std::span<const uint8_t>, int64_t, int, int64_t sector) {
      ++calls_[n + ".new"];
      sectors_[n].push_back(sector);
      if (sector == logSector) log_.push_back(n + ".new");
    };
    h.AnalyseSector = [this, n, logSector](std::span<const uint8_t>, int64_t, int sub, int64_t sector, bool check) {
      ++calls_[n + ".sector"];
      if (sector == logSector)
        log_.push_back(n + ".sector " + Drives.GetSystemNameBySystem(sub, false) + (check ? " check" : ""));
    };
    h.DoAfterInnerDrive = [this, n](int, int, int64_t last) { log_.push_back(n + ".innerafter " + std::to_string(last)); };
    h.DoAfterAnalyse = [this, n](int) { log_.push_back(n + ".after"); };
    RegisterPartRecHooks(kind, h);
  }
  // The lines of log_ that begin with `prefix`, or end with it when it begins with a dot.
  std::vector<std::string> LogStarting(const std::string& prefix) const {
    std::vector<std::string> r;
    for (const auto& l : log_) {
      // A dotted prefix matches at the end of the line, so ".before" picks "ext.before" and
      // "deep.before".
      const bool suffix = prefix[0] == '.';
      if (l.size() >= prefix.size() && l.compare(suffix ? l.size() - prefix.size() : 0, prefix.size(), prefix) == 0)
        r.push_back(l);
    }
    return r;
  }
  // Files found by the deep analysis, leaving out any folder entries.
  std::vector<const TFile*> Carved() const {
    std::vector<const TFile*> r;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder) r.push_back(&f);
    return r;
  }

  // The hook table as it was before SetUp, restored in TearDown and by tests that want the real
  // rows.
  std::vector<TPartRecHooks> saved_;
  TMemoryTreeView tree_;
  std::map<std::string, std::vector<uint8_t>> images_;
  std::function<bool(uint64_t start)> refuse_;
  std::vector<std::string> log_;
  // Call counts per "kind.hook", for example "fat.new".
  std::map<std::string, int> calls_;
  // Every sector number each kind's AnalyseForNewDrive saw, in order.
  std::map<std::string, std::vector<int64_t>> sectors_;
  std::vector<double> progress_;
};

TEST_F(PartRecFakes, HooksRunInTheirOrderAndTheLastPartialBlockIsScanned) {
  // 300 sectors make one full 256-sector block and one partial block of 44 sectors, starting at
  // sector 256.
  const int d = AddDrive("/memory/a", 300);
  for (int k = 0; k < kPartRecAnalyseTypeCount; ++k) LogRow(static_cast<A>(k));
  Scan(d, AllKinds());

  // Before the scan: deep analysis first, then every other kind with a before-hook in kind order (FAT, exFAT
  // and NTFS get their collecting sub-drives instead).
  EXPECT_EQ(LogStarting(".before"),
            (std::vector<std::string>{"deep.before", "refs.before", "apfs.before", "hfs.before", "ext.before",
                                      "xfs.before", "btrfs.before", "reiserfs.before", "zfs.before", "ufs.before",
                                      "vmfs.before", "cctv.before"}));
  // Per block the whole 256-sector block, also for the last, partial one.
  EXPECT_EQ(LogStarting("fat.block"), (std::vector<std::string>{"fat.block 0 131072", "fat.block 256 131072"}));
  // Per sector: the kinds in order, deep last, then the open FAT, exFAT and NTFS sub-drives.
  const std::vector<std::string> sector0(std::find(log_.begin(), log_.end(), "fat.new"), log_.end());
  const std::vector<std::string> expected0 = {
      "fat.new", "exfat.new", "ntfs.new", "refs.new", "apfs.new", "hfs.new", "ext.new", "xfs.new", "btrfs.new",
      "reiserfs.new", "zfs.new", "ufs.new", "vmfs.new", "cctv.new", "deep.new", "fat.sector FAT16 check",
      "exfat.sector exFAT check", "ntfs.sector NTFS check"};
  ASSERT_GE(sector0.size(), expected0.size());
  EXPECT_EQ(std::vector<std::string>(sector0.begin(), sector0.begin() + static_cast<long>(expected0.size())), expected0);
  // Every sector of the 300 is examined, each once.
  EXPECT_EQ(calls_["fat.new"], 300);
  EXPECT_EQ(calls_["fat.sector"], 300);
  // Deep analysis sees the drive's last sector, 299.
  EXPECT_EQ(sectors_["deep"].back(), 299);
  // The inner-drive after-step reports the last sector examined, 299.
  EXPECT_EQ(LogStarting("fat.innerafter"), (std::vector<std::string>{"fat.innerafter 299"}));
  // After the scan: ext and Btrfs, then the others in their order; FAT, exFAT and deep have none.
  EXPECT_EQ(LogStarting(".after"),
            (std::vector<std::string>{"ext.after", "btrfs.after", "ntfs.after", "refs.after", "apfs.after",
                                      "hfs.after", "xfs.after", "reiserfs.after", "zfs.after", "ufs.after",
                                      "vmfs.after", "cctv.after"}));
  // Nothing was found: the collecting sub-drives are gone, and the drive counts as fully analysed.
  EXPECT_TRUE(Drives.List[static_cast<size_t>(d)].SubDrives.empty());
  EXPECT_EQ(Drives.Count(), 1);
  EXPECT_EQ(Drives.List[static_cast<size_t>(d)].FullAnalysed, TAnalyseInformation::aiFull);
  ASSERT_FALSE(progress_.empty());
  EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
}

TEST_F(PartRecFakes, DrivesSmallerThanABlockAreScannedToo) {
  // 1 sector and 255 sectors are both below the 256-sector block. The engine is reset each time,
  // so the drive from the previous round is gone.
  for (int64_t sectors : {1, 255}) {
    testsupport::ResetReaderEngine();
    calls_.clear();
    const int d = AddDrive("/memory/small", sectors);
    LogRow(A::atFAT);
    Scan(d, {A::atFAT});
    EXPECT_EQ(calls_["fat.new"], sectors) << sectors;
  }
}

// The sub-drive is made at main sector 10 and placed at main sector 100 for 50 sectors.
// AnalyseSector numbers sectors from the sub-drive's start: main sector 10 is -90, and main sector
// 150 is 50. That gives 150 - 10 + 1 = 141 calls.
TEST_F(PartRecFakes, ASubDriveSeesSectorsBeforeItsStartAsNegativeNumbersUntilTheScanPassesItsEnd) {
  const int d = AddDrive("/memory/a", 600);
  int found = -1;
  std::vector<int64_t> seen;
  TPartRecHooks fat;
  fat.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int drive, int64_t sector) {
    if (sector != 10) return;
    found = Drives.PartRecAddSubdrive(Drives.PartRecInfo.MainDrive, F::fsFAT16);
    TDriveInfo& k = Drives.List[static_cast<size_t>(found)];
    k.FirstSector = Drives.List[static_cast<size_t>(drive)].FirstSector + 100;
    k.SectorsCount = 50;
  };
  fat.AnalyseSector = [&](std::span<const uint8_t>, int64_t, int sub, int64_t sector, bool) {
    if (sub == found) seen.push_back(sector);
  };
  RegisterPartRecHooks(A::atFAT, fat);
  Scan(d, {A::atFAT});
  // From the sector it was found at (10, so -90) to the sector its end (150) lies in; finished after that.
  ASSERT_EQ(seen.size(), 141u);
  EXPECT_EQ(seen.front(), -90);
  EXPECT_EQ(seen.back(), 50);
}

TEST_F(PartRecFakes, SectorNumbersPast2To31ArePassedOnUnchanged) {
  // 2^32 + 7 = 4294967303, a sector number that does not fit in 32 bits.
  const int64_t first = (int64_t{1} << 32) + 7;
  const int d = AddDrive("/memory/sparse", 300, {TDriveType::dtPhysical}, 0, first);
  std::vector<int64_t> blocks, relative;
  int whole = -1;
  TPartRecHooks fat;
  fat.AnalyseSectors = [&](std::span<const uint8_t>, int, int, int64_t sector) { blocks.push_back(sector); };
  fat.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int, int64_t sector) {
    if (sector != 0) return;
    // A sub-drive at sector 0 that spans 2^40 sectors, so its relative sector numbers equal the
    // absolute ones.
    whole = Drives.PartRecAddSubdrive(Drives.PartRecInfo.MainDrive, F::fsFAT32);
    Drives.List[static_cast<size_t>(whole)].FirstSector = 0;
    Drives.List[static_cast<size_t>(whole)].SectorsCount = int64_t{1} << 40;
  };
  fat.AnalyseSector = [&](std::span<const uint8_t>, int64_t, int sub, int64_t sector, bool) {
    if (sub == whole) relative.push_back(sector);
  };
  RegisterPartRecHooks(A::atFAT, fat);
  Scan(d, {A::atFAT});
  // The block numbers are absolute: first and first + 256.
  EXPECT_EQ(blocks, (std::vector<int64_t>{first, first + 256}));
  ASSERT_EQ(relative.size(), 300u);
  EXPECT_EQ(relative.front(), first);
  EXPECT_EQ(relative.back(), first + 299);
}

TEST_F(PartRecFakes, OnlyRecorderAndDeepKindsRunNoHeaderTestAndOpenNoSubDrive) {
  // The start of the fixture's FAT16 volume (boot sector, both tables, root folder) at sector 100 (at sector 0
  // it would be the collecting FAT16 sub-drive's own start, never a candidate).
  std::vector<uint8_t> start(1000 * kSector);
  std::ifstream(testsupport::FixtureImage("partsearch/disk.img"), std::ios::binary)
      .seekg(2048 * kSector)
      .read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
  struct Case {
    TPartRecAnalyseTypes types;
    size_t candidates;
    bool subDrives;
  } cases[] = {{{A::atHikvision, A::atDeep}, 0, false}, {{A::atHikvision}, 0, false}, {{A::atFAT, A::atDeep}, 1, true}};
  for (const Case& c : cases) {
    testsupport::ResetReaderEngine();
    const int d = AddDrive("/memory/boot", 1100);
    Put("/memory/boot", 100, start);
    // The largest number of sub-drives any per-sector call saw during this case.
    size_t most = 0;
    TPartRecHooks watch;
    watch.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int drive, int64_t) {
      most = std::max(most, Drives.List[static_cast<size_t>(drive)].SubDrives.size());
    };
    RegisterPartRecHooks(A::atDeep, watch);
    Scan(d, c.types);
    EXPECT_EQ(Drives.PartRecInfo.FoundDrives.size(), c.candidates) << c.types.Bits();
    EXPECT_EQ(most > 0, c.subDrives) << c.types.Bits();
  }
}

TEST_F(PartRecFakes, RaidZMembersAreScannedInTurnAndCarvedFilesCarryTheirMember) {
  testsupport::PlantedFile planted;
  const std::vector<uint8_t> photo = Photo(&planted);
  ASSERT_FALSE(photo.empty());
  RestorePartRecHooksForTests(saved_);  // the real deep analysis
  // The pool is flagged dtRaidZ. Its own 600 sectors are not read; the zfs row's ScanDrives lists
  // the members to scan.
  const int pool = AddDrive("/memory/pool", 600, {TDriveType::dtPhysical, TDriveType::dtRaidZ});
  const int m1 = AddDrive("/memory/m1", 400);
  const int m2 = AddDrive("/memory/m2", 300);
  Put("/memory/m1", 10, photo);
  // m2's blocks start at 0 and 256, so sector 260 lies in the partial block of 44 sectors.
  Put("/memory/m2", 260, photo);  // in the member's last, partial block
  std::vector<int> order;
  TPartRecHooks zfs;
  zfs.ScanDrives = [&](int) { return std::vector<int>{m1, -5, m2}; };  // a member that is gone is passed over
  zfs.DoBeforeInnerDrive = [&](int inner) { order.push_back(inner); };
  RegisterPartRecHooks(A::atZFS, zfs);
  // The negative index is dropped from the list. A drive without dtRaidZ scans only itself.
  EXPECT_EQ(GetPartRecScanDrives(pool), (std::vector<int>{m1, m2}));
  EXPECT_EQ(GetPartRecScanDrives(m1), (std::vector<int>{m1}));

  Scan(pool, {A::atDeep, A::atZFS});
  EXPECT_EQ(order, (std::vector<int>{m1, m2}));
  const auto carved = Carved();
  ASSERT_EQ(carved.size(), 2u);
  const std::set<std::tuple<int, int, int64_t, int64_t>> got = {
      {carved[0]->FileInfo.aDriveNumber, carved[0]->FileInfo.InnerDriveNumber, carved[0]->FileInfo.FirstCluster,
       carved[0]->FileInfo.aSize},
      {carved[1]->FileInfo.aDriveNumber, carved[1]->FileInfo.InnerDriveNumber, carved[1]->FileInfo.FirstCluster,
       carved[1]->FileInfo.aSize}};
  // Each carved file keeps the pool as its drive, with the member as its inner drive and its first
  // sector within that member.
  EXPECT_EQ(got, (std::set<std::tuple<int, int, int64_t, int64_t>>{{pool, m1, 10, planted.carved},
                                                                   {pool, m2, 260, planted.carved}}));
  // Progress runs over the members' sectors (700), not the pool's.
  const std::vector<double> expected = {0, 256.0 / 700, 400.0 / 700, 656.0 / 700, 1.0, 1.0};
  ASSERT_EQ(progress_.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_DOUBLE_EQ(progress_[i], expected[i]) << i;
  // The second member's file reads back whole.
  std::vector<uint8_t> data;
  // Reading the file back goes through the member m2, not the pool.
  AllFS.GetFileData(data, *carved[1], 0, planted.size);
  EXPECT_EQ(data, photo);
}

TEST_F(PartRecFakes, CancellingInTheMiddleOfABlockStillRunsTheAfterStepsOnce) {
  const std::vector<uint8_t> photo = Photo();
  ASSERT_FALSE(photo.empty());
  RestorePartRecHooksForTests(saved_);
  const int d = AddDrive("/memory/a", 600);
  // The photo starts at sector 90 and is longer than the 11 sectors scanned before the stop.
  Put("/memory/a", 90, photo);  // still open when the scan stops at sector 100
  int64_t lastSeen = -1;
  int afters = 0;
  TPartRecHooks fat;
  fat.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int, int64_t sector) {
    lastSeen = sector;
    // Clearing CanAnalyse stops the scan after sector 100 is finished, which is why lastSeen stays
    // 100.
    if (sector == 100) CanAnalyse = false;
  };
  RegisterPartRecHooks(A::atFAT, fat);
  TPartRecHooks ntfs;
  ntfs.DoAfterAnalyse = [&](int) { ++afters; };
  RegisterPartRecHooks(A::atNTFS, ntfs);
  Scan(d, {A::atFAT, A::atNTFS, A::atDeep});
  EXPECT_EQ(lastSeen, 100);
  EXPECT_EQ(afters, 1);
  // A stopped scan marks the drive as partly analysed.
  EXPECT_EQ(Drives.List[static_cast<size_t>(d)].FullAnalysed, TAnalyseInformation::aiPartial);
  // The file being carved ends with the last sector examined.
  const auto carved = Carved();
  ASSERT_EQ(carved.size(), 1u);
  EXPECT_EQ(carved[0]->FileInfo.FirstCluster, 90);
  // Sectors 90 to 100 give 11 * 512 = 5632 bytes.
  EXPECT_EQ(carved[0]->FileInfo.aSize, 11 * kSector);
  EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
  EXPECT_TRUE(Drives.List[static_cast<size_t>(d)].SubDrives.empty());
}

TEST_F(PartRecFakes, AFailedReadIsSeenAsZerosNotAsTheBlockBefore) {
  // The first read (a block and the 16 sectors behind it) succeeds, every later one fails.
  const int d = AddDrive("/memory/a", 600, {TDriveType::dtPhysical}, 0xAA);
  refuse_ = [](uint64_t start) { return start >= 256; };
  std::vector<int> filledSectors;
  bool sector300Zero = false;
  TPartRecHooks fat;
  fat.AnalyseSectors = [&](std::span<const uint8_t> block, int, int, int64_t) {
    int filled = 0;
    for (size_t at = 0; at < block.size(); at += kSector) filled += block[at] == 0xAA;
    filledSectors.push_back(filled);
  };
  fat.AnalyseForNewDrive = [&](std::span<const uint8_t> buf, int64_t start, int, int64_t sector) {
    if (sector == 300)
      sector300Zero = std::all_of(buf.begin() + start, buf.begin() + start + kSector, [](uint8_t b) { return b == 0; });
  };
  RegisterPartRecHooks(A::atFAT, fat);
  Scan(d, {A::atFAT});
  // The first block is full. The second keeps only sectors 256 to 271 from the first read, and the
  // rest are zeros. The third block is all zeros.
  EXPECT_EQ(filledSectors, (std::vector<int>{256, 16, 0}));
  // Sector 300 lies past those 16 sectors, so it reads as zeros.
  EXPECT_TRUE(sector300Zero);
}

TEST_F(PartRecFakes, EmptySubDrivesGoAndTheVolumeFoundAgainKeepsItsFiles) {
  struct Case {
    const char* name;
    int64_t firstSectorShift;  // of the sub-drive the fake reader finds
    int64_t extraSectors;
    bool foundAgain;
  } cases[] = {{"the volume itself", 0, 1024, true},
               {"a little larger than the volume", 0, 1025, false},
               {"elsewhere", 8, 0, false}};
  for (const Case& c : cases) {
    testsupport::ResetReaderEngine();
    Files = TFiles{};
    const int d = AddDrive("/memory/volume", 300, {TDriveType::dtVolume});
    Drives.List[static_cast<size_t>(d)].FileSystem = F::fsFAT16;
    int k = -1;
    TPartRecHooks fat;
    fat.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int drive, int64_t sector) {
      if (sector != 0) return;
      k = Drives.PartRecAddSubdrive(drive, F::fsFAT16);
      TDriveInfo& s = Drives.List[static_cast<size_t>(k)];
      s.FirstSector += c.firstSectorShift;
      s.SectorsCount += c.extraSectors;
      s.CanBeAnalysed = false;
      TFileInfo file;
      // The file is placed on the sub-drive k, so whichever drive it ends on shows where the
      // sub-drive's files went.
      TFiles::ClearInfo(file, k);
      file.blnFolder = false;
      file.strName = "kept.txt";
      file.FirstCluster = 5;
      Files.Add(file, fcRootDir, true);
    };
    RegisterPartRecHooks(A::atFAT, fat);
    Scan(d, {A::atFAT, A::atExFAT, A::atNTFS});
    const auto it = std::find_if(Files.List.begin(), Files.List.end(),
                                 [](const TFile& f) { return f.FileInfo.strName == "kept.txt"; });
    ASSERT_NE(it, Files.List.end()) << c.name;
    const TDriveInfo& volume = Drives.List[static_cast<size_t>(d)];
    if (c.foundAgain) {
      // When the volume is found again, its file moves onto the volume and no sub-drive is left.
      EXPECT_TRUE(volume.SubDrives.empty()) << c.name;
      EXPECT_EQ(Drives.Count(), 1) << c.name;
      EXPECT_EQ(it->FileInfo.aDriveNumber, d) << c.name;
    } else {
      // Only the sub-drive with a file stays; the empty collecting ones are gone.
      ASSERT_EQ(volume.SubDrives.size(), 1u) << c.name;
      EXPECT_EQ(it->FileInfo.aDriveNumber, volume.SubDrives[0]) << c.name;
      EXPECT_EQ(Drives.Count(), 2) << c.name;
    }
  }
}

TEST_F(PartRecFakes, TheCollectingFATSubDriveTakesItsVariantFromTheDrive) {
  struct Case {
    const char* name;
    int64_t bytes;
    bool floppy;
    F expected;
  } cases[] = {{"floppy", 1474560, true, F::fsFAT12},
               {"2 GiB", 2147483648LL, false, F::fsFAT16},
               {"2 GiB + 1 KiB", 2147483648LL + 1024, false, F::fsFAT32},
               {"size unknown", 0, false, F::fsFAT32}};
  for (const Case& c : cases) {
    testsupport::ResetReaderEngine();
    TDriveInfo d;
    d.Drive = "/memory/none";
    d.DriveTypes = c.floppy ? TDriveTypes{TDriveType::dtVolume} : TDriveTypes{TDriveType::dtPhysical};
    d.DriveLetter = c.floppy ? "A" : "";
    d.BytesPerSector = kSector;
    d.SectorsCount = c.bytes / kSector;
    const int n = Drives.Add(d, false);
    // PartRecClearInfo also makes this drive the main drive of the recovery info.
    Drives.PartRecClearInfo(n);
    EXPECT_EQ(Drives.PartRecInfo.DefaultFATSystem, c.expected) << c.name;
    EXPECT_EQ(Drives.PartRecInfo.MainDrive, n) << c.name;
  }
}

TEST(PartRecHookTable, KindsMapToTheirFileSystemsAndAnEmptyRowIsRemoved) {
  const struct {
    F fs;
    bool known;
    A kind;
  } cases[] = {{F::fsFAT12, true, A::atFAT},     {F::fsFAT32, true, A::atFAT},  {F::fsExFAT, true, A::atExFAT},
               {F::fsNTFS, true, A::atNTFS},     {F::fsExt3, true, A::atExtX},  {F::fsUFS2, true, A::atUFS},
               {F::fsHikvisionFS, true, A::atHikvision}, {F::fsUnknown, false, A::atFAT}};
  for (const auto& c : cases) {
    A kind = A::atDeep;
    // PartRecKindOf returns false for a file system with no kind, and kind is checked only when it
    // returns true. Deep analysis maps to no file system.
    EXPECT_EQ(PartRecKindOf(c.fs, kind), c.known) << static_cast<int>(c.fs);
    if (c.known) EXPECT_EQ(kind, c.kind) << static_cast<int>(c.fs);
  }
  EXPECT_TRUE(PartRecFileSystemsOf(A::atDeep).Empty());

  const auto saved = SavePartRecHooksForTests();
  TPartRecHooks h;
  h.DoAfterAnalyse = [](int) {};
  RegisterPartRecHooks(A::atVMFS, h);
  EXPECT_NE(PartRecHooksFor(A::atVMFS), nullptr);
  // Registering a row with every hook empty removes it, so PartRecHooksFor then gives nullptr.
  RegisterPartRecHooks(A::atVMFS, TPartRecHooks{});
  EXPECT_EQ(PartRecHooksFor(A::atVMFS), nullptr);
  RestorePartRecHooksForTests(saved);
}

TEST_F(PartRecFakes, AFoundEntryMovesOntoASubDriveWithItsClusterSize) {
  const struct {
    F fs;
    int64_t expected;  // DefaultSectorsPerCluster
  } cases[] = {{F::fsFAT16, 4}, {F::fsNTFS, 8}, {F::fsExt4, 8}, {F::fsHFS, 16}, {F::fsBtrfs, 3}};
  for (const auto& c : cases) {
    testsupport::ResetReaderEngine();
    const int d = AddDrive("/memory/a", 100000);
    Drives.PartRecClearInfo(d);
    const int k = Drives.PartRecAddSubdrive(d, F::fsFAT16);
    ASSERT_GE(k, 0);
    Drives.List[static_cast<size_t>(k)].DefaultSectorsPerCluster = 3;
    Drives.List[static_cast<size_t>(k)].CanBeAnalysed = false;
    TDriveInfo x;
    x.FileSystem = c.fs;
    x.FirstSector = 2048;
    x.BytesPerSector = kSector;
    x.SectorsCount = 40000;
    x.VolumeName = "found";
    x.FATInfo.SectorsPerCluster = 4;
    x.NTFSInfo.SectorsPerCluster = 8;
    x.ExtXInfo.BlockSize = 4096;
    x.HFSInfo.BlockSize = 8192;
    TDriveInfo other;
    other.FirstSector = 7;
    Drives.PartRecInfo.FoundDrives = {other, x};
    // Drive k + 1 does not exist, so the call changes nothing and both found entries stay.
    Drives.PartRecApplyFoundDriveInfoToDrive(k + 1, 1);  // no such drive: nothing happens
    ASSERT_EQ(Drives.PartRecInfo.FoundDrives.size(), 2u);
    Drives.PartRecApplyFoundDriveInfoToDrive(k, 1);
    const TDriveInfo& s = Drives.List[static_cast<size_t>(k)];
    EXPECT_EQ(s.FileSystem, c.fs);
    EXPECT_EQ(s.DefaultSystem, c.fs);
    EXPECT_EQ(s.FirstSector, 2048);
    EXPECT_EQ(s.DefaultFirstSector, 2048);
    EXPECT_EQ(s.SectorsCount, 40000);
    EXPECT_EQ(s.DefaultSectorsCount, 40000);
    EXPECT_EQ(s.VolumeName, "found");
    EXPECT_EQ(s.DefaultSectorsPerCluster, c.expected) << static_cast<int>(c.fs);
    EXPECT_TRUE(s.CanBeAnalysed);
    // The applied entry (index 1) is removed from FoundDrives, leaving only `other`.
    ASSERT_EQ(Drives.PartRecInfo.FoundDrives.size(), 1u);
    EXPECT_EQ(Drives.PartRecInfo.FoundDrives[0].FirstSector, 7);
  }
}

// ---- The partition-search fixture ----------------------------------------------------------------------

// The fixture disk mounted as the program mounts an image, sector 0 zeroed where asked.
class PartRecFixture : public PartRecFakes {
 protected:
  // With zeroTable set, a copy of the disk has sector 0 zeroed. The old copy is removed first
  // because std::filesystem::copy_file fails by default when the target exists. Device is cleared
  // so reads go to the image file rather than the memory fake. A negative return means the mount
  // failed.
  int MountDisk(bool zeroTable) {
    std::string image = testsupport::FixtureImage("partsearch/disk.img");
    if (zeroTable) {
      const std::string copy = testsupport::TempDir("partrec-zeroed") + "/disk.img";
      std::filesystem::remove(copy);
      std::filesystem::copy_file(image, copy);
      std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
      std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
      const std::string zeros(kSector, '\0');
      f.write(zeros.data(), kSector);
      image = copy;
    }
    ContainerReaders().Device = nullptr;
    return Mount(Drives, image, false);
  }
  // The main drive's sub-drives as (file system, first sector, sector count).
  static std::vector<std::tuple<F, int64_t, int64_t>> SubDrives(int drive) {
    std::vector<std::tuple<F, int64_t, int64_t>> r;
    for (int32_t s : Drives.List[static_cast<size_t>(drive)].SubDrives) {
      const TDriveInfo& k = Drives.List[static_cast<size_t>(s)];
      r.emplace_back(k.FileSystem, k.FirstSector, k.SectorsCount);
    }
    return r;
  }
};

TEST_F(PartRecFixture, BootSectorsBecomeCandidatesAndTheirBackupsDoNot) {
  const int disk = MountDisk(true);
  ASSERT_GE(disk, 0);
  const int64_t sectors = Drives.List[static_cast<size_t>(disk)].SectorsCount;
  // A partition-table entry at sector 0 (the unallocated space that stands for the whole disk) never
  // turns the collecting sub-drives into drives of its own.
  bool entryAtZero = false;
  // The volumes the mount listed for the disk are checked for one that starts at sector 0.
  for (int32_t v : Drives.List[static_cast<size_t>(disk)].Volumes)
    entryAtZero = entryAtZero || Drives.List[static_cast<size_t>(v)].FirstSector == 0;
  EXPECT_TRUE(entryAtZero);
  std::vector<std::tuple<F, int64_t, int64_t>> atSector1;
  TPartRecHooks watch;
  watch.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int drive, int64_t sector) {
    if (sector == 1) atSector1 = SubDrives(drive);
  };
  RegisterPartRecHooks(A::atFAT, watch);
  Scan(disk, {A::atFAT, A::atExFAT, A::atNTFS});

  // At sector 1 the three collecting sub-drives cover the whole disk, from 0 to its full sector
  // count.
  EXPECT_EQ(atSector1, (std::vector<std::tuple<F, int64_t, int64_t>>{
                           {F::fsFAT16, 0, sectors}, {F::fsExFAT, 0, sectors}, {F::fsNTFS, 0, sectors}}));
  // What mkfs wrote (mkntfs counts one sector fewer than the partition holds); the 6 MiB volume at the end
  // is too small, and the backups (FAT32 +6, exFAT +12, NTFS in the last sector) are no candidates.
  std::map<int64_t, std::pair<F, int64_t>> found;
  for (const TDriveInfo& f : Drives.PartRecInfo.FoundDrives) {
    // Each candidate's first sector occurs once, so no volume is reported twice. Every candidate
    // names the disk's own image as its drive.
    EXPECT_TRUE(found.emplace(f.FirstSector, std::make_pair(f.FileSystem, f.SectorsCount)).second) << f.FirstSector;
    EXPECT_EQ(f.Drive, Drives.List[static_cast<size_t>(disk)].Drive);
  }
  // The FAT16 volume at 2048 spans 32768 sectors. The NTFS count, 24575, is one below the 24576 of
  // the exFAT volume at the end.
  EXPECT_EQ(found, (std::map<int64_t, std::pair<F, int64_t>>{{2048, {F::fsFAT16, 32768}},
                                                             {38912, {F::fsFAT32, 69632}},
                                                             {110592, {F::fsNTFS, 24575}},
                                                             {137216, {F::fsExFAT, 24576}}}));
  // Nothing was found on the collecting sub-drives: none is left.
  EXPECT_TRUE(Drives.List[static_cast<size_t>(disk)].SubDrives.empty());
}

TEST_F(PartRecFixture, ATableEntryTurnsTheCollectingSubDrivesIntoDrivesOfItsPartition) {
  const int disk = MountDisk(false);
  ASSERT_GE(disk, 0);
  std::vector<std::tuple<F, int64_t, int64_t>> before, after;
  int32_t fatSectorsPerCluster = -1;
  TPartRecHooks watch;
  watch.AnalyseForNewDrive = [&](std::span<const uint8_t>, int64_t, int drive, int64_t sector) {
    // Just before the first partition's start, the sub-drives still span the whole disk.
    if (sector == 2047) before = SubDrives(drive);
    if (sector != 2048) return;
    after = SubDrives(drive);
    for (int32_t s : Drives.List[static_cast<size_t>(drive)].SubDrives)
      if (Drives.List[static_cast<size_t>(s)].FileSystem == F::fsFAT16)
        fatSectorsPerCluster = Drives.List[static_cast<size_t>(s)].FATInfo.SectorsPerCluster;
  };
  RegisterPartRecHooks(A::atFAT, watch);
  Scan(disk, {A::atFAT, A::atExFAT, A::atNTFS});
  const int64_t sectors = Drives.List[static_cast<size_t>(disk)].SectorsCount;
  EXPECT_EQ(before, (std::vector<std::tuple<F, int64_t, int64_t>>{
                        {F::fsFAT16, 0, sectors}, {F::fsExFAT, 0, sectors}, {F::fsNTFS, 0, sectors}}));
  // At sector 2048, all three now cover the table entry's partition, 2048 to 2048 + 32768.
  EXPECT_EQ(after, (std::vector<std::tuple<F, int64_t, int64_t>>{
                       {F::fsFAT16, 2048, 32768}, {F::fsExFAT, 2048, 32768}, {F::fsNTFS, 2048, 32768}}));
  // Each was read as its own file system: the FAT one found its boot sector (mkfs.fat -s 1).
  EXPECT_EQ(fatSectorsPerCluster, 1);
}

}  // namespace
