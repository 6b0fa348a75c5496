// The analysis file reader: which stored drive is merged where (replaced, appended, dropped), how the file
// records follow their drives, the accepted and refused headers with their result texts, a cut file that
// keeps what was merged before the cut, the read window above 4 GiB, and damaged copies that fail fast.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/analysis.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "output/analysis_file.h"
#include "output/analysis_file_format.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A drive as the file stores it: the number the drive had when saved, which the file records'
// drive numbers refer to, and the drive itself.
struct TStored {
  int32_t Number;
  TDriveInfo Drive;
};

// Builds a minimal analysed FAT16 drive with equal current and default geometry. The caption is
// derived from the serial, so result texts can be checked by caption. The tests vary the serial,
// types, first sector and sub-drive flag to steer the merge.
TDriveInfo MakeDrive(const std::string& serial, TDriveTypes types, int64_t first, bool subDrive = false) {
  TDriveInfo d;
  TDrives::ClearInfo(d);
  d.Caption = "drive " + serial;
  d.Serial = serial;
  d.DriveTypes = types;
  d.FileSystem = d.DefaultSystem = TFileSystem::fsFAT16;
  d.DefaultFirstSector = d.FirstSector = first;
  d.DefaultBytesPerSector = d.BytesPerSector = 512;
  d.DefaultSectorsCount = d.SectorsCount = 1000;
  d.DefaultSectorsPerCluster = 4;
  d.Analysed = TAnalyseInformation::aiFull;
  d.IsSubDrive = subDrive;
  return d;
}

// A root-directory entry on the given stored drive number. Each test passes a different cluster so
// the records differ.
TFile MakeFile(int drive, const std::string& name, int64_t cluster) {
  TFile f;
  TFiles::ClearInfo(f.FileInfo, drive);
  f.ParentCluster = fcRootDir;
  f.FileInfo.blnFolder = false;
  f.FileInfo.strName = name;
  f.FileInfo.FirstCluster = cluster;
  return f;
}

// Writes a whole analysis file in memory: header, section tag, drive count, numbered drive
// records, section tag, file count, file records and trailer. A refusal by the encoder fails the
// test through EXPECT_TRUE, but the bytes flushed so far are still returned.
std::vector<uint8_t> Encode(const std::vector<TStored>& drives, const std::vector<TFile>& files,
                            bool thumbnails = false) {
  dai::TEncoder e;
  std::vector<uint8_t> out;
  // Collects every flushed piece in order; returning true reports the write as done.
  e.OnFlush = [&](const uint8_t* d, size_t n) {
    out.insert(out.end(), d, d + n);
    return true;
  };
  bool ok = dai::WriteHeader(e, thumbnails) && e.Raw(dai::kSectionTag) &&
            e.Int(static_cast<int32_t>(drives.size()), 4);
  // The && chain short-circuits, so no record is written after the first refusal.
  for (const TStored& s : drives) ok = ok && e.Int(s.Number, 4) && dai::DriveRecordLayout(e, s.Drive);
  ok = ok && e.Raw(dai::kSectionTag) && e.Int(static_cast<int32_t>(files.size()), 4);
  for (const TFile& f : files) ok = ok && dai::FileRecordLayout(e, f, thumbnails);
  ok = ok && e.Raw(dai::kTrailer) && e.Flush();
  EXPECT_TRUE(ok);
  return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each test gets its own temporary folder and a loader bound to the global Drives and Files lists.
// Result texts are set to "E" plus their index, so result_ shows which texts the loader joined and
// in what order.
class AnalysisFileLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::TempDir("dai-load-" +
                                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    for (int i = 0; i < 13; ++i) lang::s_SaveAnalysisInfo[static_cast<size_t>(i)] = "E" + std::to_string(i);
    // The loader merges into the global lists, so they are cleared before each test as well as
    // after it.
    Reset();
    loader_.OnShowResult = [this](const std::string& text, bool warning) {
      result_ = text;
      warning_ = warning;
    };
    // Each complete load reports the new numbers of the merged drives. They are collected so tests
    // can check their order, and check that a failed load reports nothing.
    loader_.OnLoaded = [this](const std::vector<int>& numbers) { loaded_.push_back(numbers); };
  }
  void TearDown() override {
    Reset();
    // A successful load sets FullAnalyse (see the append test), so it is cleared here to keep it
    // from reaching later tests.
    PartRecAnalyseInfo.FullAnalyse = false;
    for (auto& e : lang::s_SaveAnalysisInfo) e.clear();
  }
  // Clears the global drive, file and folder lists and the deletion callback. Loops also call it
  // between cases, so each case starts from an empty state.
  static void Reset() {
    Drives.List.clear();
    Drives.OnBeforeDeleted = nullptr;
    Files.List.clear();
    Folders.List.clear();
  }
  std::string Write(const std::vector<uint8_t>& bytes, const std::string& name = "a.dai") {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  // result_ is cleared first, so a load that shows no result at all, such as a cancel, leaves an
  // empty text.
  bool Load(const std::vector<uint8_t>& bytes, bool thumbnailsOnly = false) {
    result_.clear();
    return loader_.Load(Write(bytes), thumbnailsOnly);
  }
  // Pairs each global entry's drive number with its name, in list order, to check which entries
  // survived and which drive they now point at.
  std::vector<std::pair<int, std::string>> Entries() const {
    std::vector<std::pair<int, std::string>> out;
    for (const TFile& f : Files.List) out.emplace_back(f.FileInfo.aDriveNumber, f.FileInfo.strName);
    return out;
  }

  std::string dir_;
  TSaveAnalysisInfo loader_{Drives, Files};
  std::string result_;
  bool warning_ = false;
  std::vector<std::vector<int>> loaded_;
};

// One-member drive type sets that decide how a stored drive is merged.
const TDriveTypes kPhysical{TDriveType::dtPhysical};
const TDriveTypes kFound{TDriveType::dtFound};
const TDriveTypes kMounted{TDriveType::dtMounted};
const TDriveTypes kVirtual{TDriveType::dtVirtual};
const TDriveTypes kVolume{TDriveType::dtVolume};

// A physical disk whose serial matches no present drive is dropped together with its entries. The
// load still returns true because the file was complete, and text 10 is shown as a warning.
TEST_F(AnalysisFileLoad, AForeignPhysicalDiskIsDroppedWithItsEntries) {
  Drives.List.push_back(MakeDrive("HERE", kPhysical, 0));
  const auto bytes = Encode({{0, MakeDrive("ELSEWHERE", kPhysical, 0)}}, {MakeFile(0, "a.txt", 3)});
  EXPECT_TRUE(Load(bytes));  // a complete file, nothing merged: a warning, not a failure
  EXPECT_EQ(Drives.Count(), 1);
  EXPECT_EQ(Drives.List[0].Serial, "HERE");
  EXPECT_TRUE(Files.List.empty());
  EXPECT_EQ(result_, "E10");
  EXPECT_TRUE(warning_);
}

// Found, mounted and virtual drives with no match are appended in file order. Stored 3, 4 and 5
// become 1, 2 and 3, and their entries are renumbered: v.txt moves from 5 to 3. The unmatched
// volume, stored as 6, is dropped with p.txt.
TEST_F(AnalysisFileLoad, FoundMountedAndVirtualDrivesWithoutAMatchAreAppended) {
  Drives.List.push_back(MakeDrive("HERE", kPhysical, 0));
  const auto bytes = Encode({{3, MakeDrive("F", kFound, 10)}, {4, MakeDrive("M", kMounted, 20)},
                             {5, MakeDrive("V", kVirtual, 30)}, {6, MakeDrive("P", kVolume, 40)}},
                            {MakeFile(5, "v.txt", 3), MakeFile(3, "f.txt", 4), MakeFile(6, "p.txt", 5),
                             MakeFile(4, "m.txt", 6)});
  ASSERT_TRUE(Load(bytes));
  ASSERT_EQ(Drives.Count(), 4);
  EXPECT_EQ(Drives.List[1].Serial, "F");
  EXPECT_EQ(Drives.List[2].Serial, "M");
  EXPECT_EQ(Drives.List[3].Serial, "V");
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{3, "v.txt"}, {1, "f.txt"}, {2, "m.txt"}}));
  ASSERT_EQ(loaded_.size(), 1u);
  EXPECT_EQ(loaded_[0], (std::vector<int>{1, 2, 3}));
  // Texts 8 and 9, an empty line, then the caption of each merged drive, one per line.
  EXPECT_EQ(result_, "E8\nE9\n\ndrive F\ndrive M\ndrive V");
  EXPECT_FALSE(warning_);
  EXPECT_TRUE(PartRecAnalyseInfo.FullAnalyse);
  // The loading flag is false again once Load returns.
  EXPECT_FALSE(IsAnalysisInfoLoading);
}

// The stored record replaces the present drive's fields such as caption and free size. The device
// path, drive letter, LVM name and RAID disk list stay those of the present drive.
TEST_F(AnalysisFileLoad, AMatchReplacesTheDriveButKeepsItsDeviceLetterLvmAndRaidDisks) {
  Drives.List.push_back(MakeDrive("A", kPhysical, 0));
  Drives.List.push_back(MakeDrive("B", kPhysical, 0));
  TDriveInfo& here = Drives.List[1];
  here.Drive = "/dev/here";
  here.DriveLetter = "H";
  here.LVMInfo.Name = "vg-here";
  here.RaidInfo.Disks.resize(1);
  here.RaidInfo.Disks[0].DriveNumber = 7;
  here.Caption = "old caption";
  TDriveInfo stored = MakeDrive("B", kPhysical, 0);
  stored.Drive = "/dev/there";
  stored.DriveLetter = "T";
  stored.LVMInfo.Name = "vg-there";
  stored.RaidInfo.Disks.resize(2);
  stored.RaidInfo.Disks[0].DriveNumber = 9;
  stored.Caption = "stored caption";
  stored.aFreeSize = 4242;
  ASSERT_TRUE(Load(Encode({{1, stored}}, {MakeFile(1, "b.txt", 3)})));
  ASSERT_EQ(Drives.Count(), 2);
  const TDriveInfo& d = Drives.List[1];
  EXPECT_EQ(d.Drive, "/dev/here");
  EXPECT_EQ(d.DriveLetter, "H");
  EXPECT_EQ(d.LVMInfo.Name, "vg-here");
  ASSERT_EQ(d.RaidInfo.Disks.size(), 1u);
  EXPECT_EQ(d.RaidInfo.Disks[0].DriveNumber, 7);
  EXPECT_EQ(d.Caption, "stored caption");
  EXPECT_EQ(d.aFreeSize, 4242);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{1, "b.txt"}}));
}

TEST_F(AnalysisFileLoad, TheStoredNumberIsTriedFirstThenAscendingWithTheSameSubDriveFlagAndNeverTwice) {
  // Drives 0 and 2 are both "S"; drive 1 is "S" too but a sub-drive, which the stored record is not.
  Drives.List.push_back(MakeDrive("S", kPhysical, 0));
  Drives.List.push_back(MakeDrive("S", kPhysical, 0, true));
  Drives.List.push_back(MakeDrive("S", kPhysical, 0));
  const TDriveInfo s = MakeDrive("S", kPhysical, 0);
  // Stored as 2: drive 2 itself. Stored as 7 (no such drive): the first free match, 0. Stored as 0 again:
  // both non-sub matches are taken, so it is dropped with its entry.
  ASSERT_TRUE(Load(Encode({{2, s}, {7, s}, {0, s}},
                          {MakeFile(2, "two", 3), MakeFile(7, "seven", 4), MakeFile(0, "zero", 5)})));
  // Stored 7 now lives at drive 0, and its entry follows it there.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{2, "two"}, {0, "seven"}}));
  ASSERT_EQ(loaded_.size(), 1u);
  // The numbers come in the order the stored drives were merged, not sorted.
  EXPECT_EQ(loaded_[0], (std::vector<int>{2, 0}));
}

// The stored parent lists sub-drives 11 and 12. Child 11 follows its merged parent and is appended
// as 1. Orphan 13 is listed by no merged parent, so it is dropped with its entry.
TEST_F(AnalysisFileLoad, ASubDriveIsAddedOnlyUnderAParentMergedBeforeAndItsParentNamesItsNewNumber) {
  Drives.List.push_back(MakeDrive("DISK", kPhysical, 0));
  TDriveInfo parent = MakeDrive("DISK", kPhysical, 0);
  parent.SubDrives = {11, 12};
  TDriveInfo child = MakeDrive("SUB", kFound, 100, true);
  TDriveInfo orphan = MakeDrive("ORPHAN", kFound, 200, true);
  ASSERT_TRUE(Load(Encode({{10, parent}, {11, child}, {13, orphan}},
                          {MakeFile(11, "child.txt", 3), MakeFile(13, "orphan.txt", 4)})));
  ASSERT_EQ(Drives.Count(), 2);
  EXPECT_EQ(Drives.List[1].Serial, "SUB");
  // 11 was merged as 1; 12 had no record and stays as stored.
  EXPECT_EQ(Drives.List[0].SubDrives, (std::vector<int32_t>{1, 12}));
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{1, "child.txt"}}));
}

TEST_F(AnalysisFileLoad, DrivesAppendedBeforeAMatchedDiskLosesItsSubDrivesKeepTheirEntries) {
  // Drive 0 is a disk with a found sub-drive 1; the file first appends a mounted image (2), then matches
  // the disk, whose sub-drive leaves the list: the image moves to 1 and its entries must follow it.
  Drives.List.push_back(MakeDrive("DISK", kPhysical, 0));
  Drives.List[0].SubDrives = {1};
  Drives.List.push_back(MakeDrive("OLDSUB", kFound, 50, true));
  ASSERT_TRUE(Load(Encode({{5, MakeDrive("IMG", kMounted, 0)}, {0, MakeDrive("DISK", kPhysical, 0)}},
                          {MakeFile(5, "image.txt", 3), MakeFile(0, "disk.txt", 4)})));
  ASSERT_EQ(Drives.Count(), 2);
  EXPECT_EQ(Drives.List[1].Serial, "IMG");
  // image.txt was stored under 5 and appended as 2; once the old sub-drive leaves the list it ends
  // at 1.
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{1, "image.txt"}, {0, "disk.txt"}}));
  ASSERT_EQ(loaded_.size(), 1u);
  EXPECT_EQ(loaded_[0], (std::vector<int>{1, 0}));
}

// Each case patches one byte of a good file: the version at 7, the first byte, byte 8 for a
// thumbnails-only load, and the first byte of the section tag at 32. Every refusal returns false,
// shows a warning and merges no drive. The version and thumbnail cases add text 11 below text 10.
TEST_F(AnalysisFileLoad, RefusedHeadersGiveTheirResultTexts) {
  const std::vector<uint8_t> good = Encode({{0, MakeDrive("M", kMounted, 0)}}, {});
  struct Case {
    const char* name;
    size_t offset;
    uint8_t value;
    bool thumbnailsOnly;
    const char* text;
  } cases[] = {
      {"version 5", 7, 5, false, "E10\nE11"},
      {"first byte not FA", 0, 0xF0, false, "E10"},
      {"thumbnails asked of a file without", 8, 0, true, "E10\nE11"},
      {"section tag", 32, 0, false, "E10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with no drives, so a count of zero proves that nothing was merged.
    Reset();
    std::vector<uint8_t> bytes = good;
    bytes[c.offset] = c.value;
    EXPECT_FALSE(Load(bytes, c.thumbnailsOnly));
    EXPECT_EQ(result_, c.text);
    EXPECT_TRUE(warning_);
    EXPECT_EQ(Drives.Count(), 0);
  }
  EXPECT_TRUE(loaded_.empty());
  // A file that does not exist fails with text 10 alone.
  EXPECT_FALSE(loader_.Load(dir_ + "/no such file.dai", false));
  EXPECT_EQ(result_, "E10");
  EXPECT_FALSE(IsAnalysisInfoLoading);
}

// Cutting 40 bytes ends the data inside the last record. The first two entries were already merged
// and stay, the load returns false with text 10, and OnLoaded is not called.
TEST_F(AnalysisFileLoad, AFileCutInsideTheFileSectionKeepsWhatWasMergedAndSkipsOnLoaded) {
  std::vector<uint8_t> bytes = Encode({{0, MakeDrive("M", kMounted, 0)}},
                                      {MakeFile(0, "one", 3), MakeFile(0, "two", 4), MakeFile(0, "three", 5)});
  bytes.resize(bytes.size() - 40);  // inside the last record
  EXPECT_FALSE(Load(bytes));
  EXPECT_EQ(result_, "E10");
  EXPECT_EQ(Drives.Count(), 1);
  EXPECT_EQ(Entries(), (std::vector<std::pair<int, std::string>>{{0, "one"}, {0, "two"}}));
  EXPECT_TRUE(loaded_.empty());
  EXPECT_FALSE(IsAnalysisInfoLoading);
}

// Aborting from the first progress callback ends the load with false and no result text, while the
// drive merged before the abort stays.
TEST_F(AnalysisFileLoad, ACancelShowsNothingAndKeepsWhatWasMerged) {
  const auto bytes = Encode({{0, MakeDrive("M", kMounted, 0)}}, {MakeFile(0, "one", 3), MakeFile(0, "two", 4)});
  int steps = 0;
  loader_.OnProgressPosition = [&](double) {
    if (++steps == 1) loader_.AbortOperation();
  };
  EXPECT_FALSE(Load(bytes));
  EXPECT_EQ(result_, "");
  EXPECT_EQ(Drives.Count(), 1);
  EXPECT_TRUE(loaded_.empty());
}

// After the merge a stored device path is kept for the regular image file, but cleared to an empty
// string for the FIFO and for the missing path.
TEST_F(AnalysisFileLoad, ADevicePathThatIsNoFileOrBlockDeviceIsNotFollowed) {
  const std::string fifo = dir_ + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string regular = Write({1, 2, 3}, "image.img");
  TDriveInfo a = MakeDrive("A", kMounted, 0), b = MakeDrive("B", kMounted, 0), c = MakeDrive("C", kMounted, 0);
  a.Drive = fifo;
  b.Drive = regular;
  c.Drive = dir_ + "/gone.img";
  ASSERT_TRUE(Load(Encode({{0, a}, {1, b}, {2, c}}, {})));
  ASSERT_EQ(Drives.Count(), 3);
  EXPECT_EQ(Drives.List[0].Drive, "");
  EXPECT_EQ(Drives.List[1].Drive, regular);
  EXPECT_EQ(Drives.List[2].Drive, "");
  // A FIFO as the analysis file itself is refused at once rather than waited on.
  EXPECT_FALSE(loader_.Load(fifo, false));
}

// Reaches the loader's read state: Seek sets the file position the next ReadBuffer starts from,
// and WindowStart reports where the current read window begins.
class TWindowProbe : public TSaveAnalysisInfo {
 public:
  void Seek(uint64_t offset) { FFileStart = offset; }
  uint64_t WindowStart() const { return FBufStart; }
};

// Reads 10 bytes starting two bytes before data written just past 4 GiB. This checks that offsets
// beyond 32 bits reach the right place and that the window starts at the requested offset.
TEST(AnalysisFileWindow, DeliversTheRightBytesAboveFourGibibytes) {
  const std::string dir = testsupport::TempDir("dai-window");
  const std::string path = dir + "/sparse.dai";
  const uint64_t at = (uint64_t{1} << 32) + 4093;  // just above 4 GiB, across a page
  {
    std::ofstream out(path, std::ios::binary);
    out.seekp(static_cast<std::streamoff>(at));
    out.write("ABCDEFGH", 8);
  }
  // The seek alone sets the size, so on a file system with sparse files the test needs almost no
  // disk space.
  ASSERT_EQ(fs::file_size(path), at + 8);
  TWindowProbe w;
  ASSERT_TRUE(w.OpenForReading(path));
  w.Seek(at - 2);
  uint8_t got[10] = {};
  ASSERT_TRUE(w.ReadBuffer(got, 10));
  // The two bytes before the written data read back as zeros from the unwritten part.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 10), std::string("\0\0ABCDEFGH", 10));
  EXPECT_EQ(w.WindowStart(), at - 2);
  EXPECT_FALSE(w.ReadBuffer(got, 1));  // the end: nothing more, and no move
  w.CloseReading();
  fs::remove(path);
}

// Cuts every 997 bytes and 0x7FFFFFFF patches every 37 bytes of a real file must each load in
// under one second, and every cut must fail. The patch loop only times the load, because a patch
// may still leave a file that loads.
TEST_F(AnalysisFileLoad, DamagedCopiesOfARealFileFailFast) {
  const std::vector<uint8_t> real = ReadBytes(testsupport::FixtureSource("../../fuzz/corpus/analysis_file/ntfs4k.dai"));
  ASSERT_GT(real.size(), 1000u);
  auto timed = [&](const std::vector<uint8_t>& bytes) {
    // Each attempt starts from empty lists, so drives merged by one damaged copy do not affect the
    // next.
    Reset();
    const auto start = std::chrono::steady_clock::now();
    const bool ok = Load(bytes);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    return ok;
  };
  for (size_t cut = 997; cut < real.size(); cut += 997)
    EXPECT_FALSE(timed(std::vector<uint8_t>(real.begin(), real.begin() + static_cast<std::ptrdiff_t>(cut)))) << cut;
  // Every 4-byte position patched to 0x7FFFFFFF in turn hits each count of the file.
  for (size_t at = 32; at + 4 <= real.size(); at += 37) {
    std::vector<uint8_t> bytes = real;
    bytes[at] = bytes[at + 1] = bytes[at + 2] = 0xFF;
    bytes[at + 3] = 0x7F;
    timed(bytes);
  }
  // The undamaged file still loads, so the failures above come from the damage.
  EXPECT_TRUE(timed(real));
}

}  // namespace
