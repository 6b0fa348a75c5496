// The analysis file writer: golden bytes against the independent Python encoder (tests/fixtures/dai/dai.py),
// the format's edge cases, a decode of every record kind back to the same bytes, and what a failed, refused
// or cancelled save leaves on disk.
#include "output/analysis_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "output/analysis_file_format.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;
using testsupport::RunCommand;
using testsupport::ShellQuote;

namespace {

// The whole file as bytes, or an empty vector if it cannot be opened.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the file's content, here to place an earlier file that a failed save must leave as it
// was.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Sorted names in a folder, used to show that no temporary file is left beside the target.
std::vector<std::string> FolderEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Everything one encoder call wrote.
template <class F>
std::vector<uint8_t> Encoded(F write) {
  dai::TEncoder e;
  std::vector<uint8_t> out;
  e.OnFlush = [&](const uint8_t* d, size_t n) {
    out.insert(out.end(), d, d + n);
    return true;
  };
  // Both the write and the final Flush must succeed; the returned bytes include everything
  // flushed.
  EXPECT_TRUE(write(e));
  EXPECT_TRUE(e.Flush());
  return out;
}

// The state dai.py's "fat3" and "empty" describe: an unanalysed disk (drive 0), a FAT16 volume (drive 1),
// three entries.
void BuildState(TDrives& drives, TFiles& files, bool analysed) {
  // Drive 0 gets only a caption and a path and is not analysed, so a save leaves it out of the
  // drive section.
  drives.List.emplace_back();
  drives.List[0].Caption = "Disk";
  drives.List[0].Drive = "/images/disk.img";
  drives.List.emplace_back();
  TDriveInfo& d = drives.List[1];
  d.VolumeName = "KFAT16";
  d.Caption = "KFAT16 (FAT16)";
  d.Drive = "/images/fat16.img";
  d.MountPoint = "/media/kfat16";  // not a field of the file
  d.Serial = "1234-ABCD";
  d.DriveTypes = {TDriveType::dtVolume, TDriveType::dtMounted};
  d.PartitionType = {TPartitionType::ptPrimary};
  d.ReceivedType = TReceivedType::rtBySystem;
  d.FileSystem = TFileSystem::fsFAT16;
  d.DriveIcon = 7;
  d.FATInfo.SectorsPerCluster = 4;
  d.FATInfo.FATCount = 2;
  d.FATInfo.FATFirstSector = 4;
  d.FATInfo.FATSize = 32;
  d.FATInfo.RootDirFirstSector = 68;
  d.FATInfo.RootDirMaxFiles = 512;
  d.FATInfo.DataFirstSector = 100;
  d.FATInfo.FATTable = {0xFFF8, 0xFFFF, 3, 0xFFFF};
  d.FATInfo.LastSector = 32767;
  d.FATInfo.LastCluster = 8166;
  d.FirstSector = 2048;
  d.BytesPerSector = 512;
  d.SectorsCount = 32768;
  d.aFreeSize = 1000000;
  // Only this flag differs between the two states; with aiNone the save writes no drive at all.
  d.Analysed = analysed ? TAnalyseInformation::aiFull : TAnalyseInformation::aiNone;
  d.DiskGeometry = {2, 12, 255, 63, 512};
  d.DefaultSystem = TFileSystem::fsFAT16;
  d.DefaultFirstSector = 2048;
  d.DefaultBytesPerSector = 512;
  d.DefaultSectorsCount = 32768;
  d.DefaultSectorsPerCluster = 4;
  d.FileFirstClusters = {5, 9};
  d.ParentClusters = {{-8, {1, 2}}};  // rebuilt by a reader, never stored

  // The root entry has no parent cluster and uses fcRootDir as its own first cluster, the same
  // value the other two entries use as their parent.
  TFile root;
  root.ParentCluster = fcUnselected;
  root.FileInfo.strName = "KFAT16";
  root.FileInfo.aDriveNumber = 1;
  root.FileInfo.FirstCluster = fcRootDir;
  root.FileInfo.IconIndex = 3;
  files.List.push_back(root);

  TFile hello;
  hello.ParentCluster = fcRootDir;
  TFileInfo& h = hello.FileInfo;
  h.blnFolder = false;
  h.Atributes.blnArchive = true;
  h.aDriveNumber = 1;
  h.FirstCluster = 3;
  h.FirstSector = 108;
  h.OffsetInSector = 32;
  h.aSize = h.DefaultSize = 28;
  h.strName = "hello.txt";
  h.DataStartingSector = 108;
  h.IconIndex = 12;
  h.TimeStamp = {46000.25, 46000.5, 46000.0, 46001.0};
  files.List.push_back(hello);

  TFile lost;
  lost.ParentCluster = fcRootDir;
  TFileInfo& l = lost.FileInfo;
  l.blnFolder = false;
  l.blnDeleted = true;
  l.Atributes.blnHidden = l.Atributes.blnSystem = true;
  l.aDriveNumber = 1;
  l.FirstCluster = 5;
  l.FirstSector = 116;
  l.aSize = 1234;
  l.DefaultSize = 4096;
  // A non-ASCII name, whose conversion to the file's UTF-16 text is part of the golden bytes.
  l.strName = "?\xC3\xA9sum\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80.txt";
  l.FirstClusterInfo = TFirstClusterInfo::fciUnknown;
  l.FirstClusters = {5, 9, 13};
  l.FirstClustersChanged = true;
  l.DataStartingSector = 116;
  l.JournalPosition = 7;
  l.blnFragmented = true;
  l.blnChecked = false;
  l.IconIndex = 12;
  // Zero, a negative time and a time a fraction of a millisecond before the next day test the
  // edges of the time encoding.
  l.TimeStamp = {0, -1.25, 45000.999999999, 0};
  // A thumbnail the program's own save leaves out.
  l.Thumbnail.Received = true;
  l.Thumbnail.Data.make().Image = {0xFF, 0xD8, 0xFF, 0xD9};
  l.Thumbnail.Data.get()->Text = "100 x 100";
  files.List.push_back(lost);
}

// Every message the save shows is recorded instead of displayed and answered with OK. Result texts
// are set to a name plus their index, so a message shows which text was used.
class AnalysisFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testsupport::TempDir("dai-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    for (int i = 0; i < 13; ++i) lang::s_SaveAnalysisInfo[static_cast<size_t>(i)] = "s_SaveAnalysisInfo#" + std::to_string(i);
    OnShowMessage = [this](TMessageKind kind, const std::string& text) {
      messages_.push_back({kind, text});
      return TMessageAnswer::maOk;
    };
  }
  // The global hooks are cleared, so a later test does not call into this fixture after it is
  // gone.
  void TearDown() override {
    OnShowMessage = nullptr;
    PumpEventsHook = nullptr;
    for (auto& e : lang::s_SaveAnalysisInfo) e.clear();
  }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  TDrives drives_;
  TFiles files_;
  std::vector<std::pair<TMessageKind, std::string>> messages_;
};

// Runs the independent encoder script, which writes the named state to out. It returns out on
// success, or an empty string when the script fails, which the callers assert against.
std::string PythonGolden(const std::string& state, const std::string& out) {
  const std::string script = testsupport::FixtureSource("dai/dai.py");
  return RunCommand("python3 " + ShellQuote(script) + " encode " + state + " " + ShellQuote(out)).Status == 0
             ? out
             : std::string();
}

// Both encoders write the same state, so any difference in field order, width or string encoding
// shows up as a byte mismatch.
TEST_F(AnalysisFileTest, OneFatDriveAndThreeFilesMatchTheIndependentEncoderByteForByte) {
  // Skipped rather than failed when python3 is not present.
  if (!testsupport::ToolsInstalled({"python3"})) KESTROVA_SKIP_MISSING() << "python3 is not installed";
  BuildState(drives_, files_, true);
  TSaveAnalysisInfo save(drives_, files_);
  ASSERT_TRUE(save.Save(Path("fat3.dai"), false));
  const std::string golden = PythonGolden("fat3", Path("golden.dai"));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(ReadBytes(Path("fat3.dai")), ReadBytes(golden));
  // The result names the saved drive by its caption, below an empty line.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, TMessageKind::mkInformation);
  EXPECT_EQ(messages_[0].second, "s_SaveAnalysisInfo#6\n\nKFAT16 (FAT16)");
}

// With no analysed drive the save still writes a complete file and returns true. The message,
// though, is text 7 as a warning, not text 6 as information.
TEST_F(AnalysisFileTest, NoAnalysedDriveWritesACompleteFileButReportsTheFailureText) {
  if (!testsupport::ToolsInstalled({"python3"})) KESTROVA_SKIP_MISSING() << "python3 is not installed";
  BuildState(drives_, files_, false);
  TSaveAnalysisInfo save(drives_, files_);
  EXPECT_TRUE(save.Save(Path("empty.dai"), false));
  const std::vector<uint8_t> bytes = ReadBytes(Path("empty.dai"));
  const std::string golden = PythonGolden("empty", Path("golden.dai"));
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(bytes, ReadBytes(golden));
  // The drive section is its tag and a zero count.
  ASSERT_GE(bytes.size(), 40u);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 32, bytes.begin() + 40),
            (std::vector<uint8_t>{0xFB, 0xFC, 0x00, 0xFD, 0, 0, 0, 0}));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, TMessageKind::mkWarning);
  EXPECT_EQ(messages_[0].second, "s_SaveAnalysisInfo#7");
}

// Str writes a little-endian prefix holding the byte length of the UTF-16LE text, then the text;
// an invalid UTF-8 byte becomes U+FFFD, stored as FD FF. Numbers writes a 4-byte count first.
// Integers are little-endian, Enum is one byte, and Time is a 4-byte day number then 4-byte
// milliseconds. A thumbnail is a received byte, a broken byte, a 2-byte image length with the
// image, then a 2-byte text length with the text.
TEST(AnalysisFilePrimitives, StringsArraysAndNumbersAsTheLayoutSays) {
  struct Case {
    const char* name;
    std::function<bool(dai::TEncoder&)> write;
    std::vector<uint8_t> expect;
  };
  // 200 characters are 400 UTF-16 bytes, so the 2-byte prefix is 0x0190, written low byte first.
  std::vector<uint8_t> s200 = {0x90, 0x01};
  for (int i = 0; i < 200; ++i) s200.insert(s200.end(), {'x', 0});
  const std::vector<Case> cases = {
      {"200 characters, 2-byte prefix", [](auto& e) { return e.Str(std::string(200, 'x'), 2); }, s200},
      {"empty string, 1-byte prefix", [](auto& e) { return e.Str("", 1); }, {0}},
      {"empty string, 2-byte prefix", [](auto& e) { return e.Str("", 2); }, {0, 0}},
      {"surrogate pair", [](auto& e) { return e.Str("\xF0\x9F\x98\x80", 1); }, {4, 0x3D, 0xD8, 0x00, 0xDE}},
      {"invalid UTF-8 byte", [](auto& e) { return e.Str("a\xFF", 1); }, {4, 'a', 0, 0xFD, 0xFF}},
      {"empty array", [](auto& e) { return e.Numbers(std::vector<int64_t>{}, 8); }, {0, 0, 0, 0}},
      {"negative 4-byte number", [](auto& e) { return e.Int(int32_t{-2}, 4); }, {0xFE, 0xFF, 0xFF, 0xFF}},
      {"64-bit number", [](auto& e) { return e.Int(int64_t{0x0102030405060708}, 8); }, {8, 7, 6, 5, 4, 3, 2, 1}},
      {"Booleans", [](auto& e) { return e.Bool(true) && e.Bool(false); }, {1, 0}},
      {"set of drive types",
       [](auto& e) { return e.Set(TDriveTypes{TDriveType::dtVolume, TDriveType::dtFound, TDriveType::dtHidden}); },
       {0x02, 0x11}},
      {"enumeration", [](auto& e) { return e.Enum(TFileSystem::fsHikvisionFS); }, {19}},
      {"time -1.25", [](auto& e) { return e.Time(-1.25); }, {0x59, 0x95, 0x0A, 0x00, 0x00, 0x97, 0x49, 0x01}},
      {"time 0", [](auto& e) { return e.Time(0); }, {0x5A, 0x95, 0x0A, 0x00, 0, 0, 0, 0}},
      {"no thumbnails: six zero bytes", [](auto& e) {
         TThumbnail t;
         t.Received = true;
         t.Data.make().Image = {1, 2, 3};
         t.Data.get()->Text = "x";
         return e.Thumbnail(t, false);
       }, {0, 0, 0, 0, 0, 0}},
      {"received thumbnail", [](auto& e) {
         TThumbnail t;
         t.Received = true;
         t.Data.make().Image = {0xFF, 0xD8};
         t.Data.get()->Text = "A";
         return e.Thumbnail(t, true);
       }, {1, 0, 2, 0, 0xFF, 0xD8, 2, 0, 'A', 0}},
      {"broken thumbnail keeps its text, not its image", [](auto& e) {
         TThumbnail t;
         t.Received = t.Broken = true;
         t.Data.make().Image = {0xFF, 0xD8};
         t.Data.get()->Text = "A";
         return e.Thumbnail(t, true);
       }, {1, 1, 0, 0, 2, 0, 'A', 0}},
      {"thumbnail image over 65,535 bytes is stored as none", [](auto& e) {
         TThumbnail t;
         t.Received = true;
         t.Data.make().Image.assign(65536, 0xAB);
         return e.Thumbnail(t, true);
       }, {1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(Encoded(c.write), c.expect) << c.name;
}

// Time 0 is day 693594 with 0 ms. -1.25 is day 693593 plus a quarter day, 21,600,000 ms: the
// fraction keeps its size and is counted on the earlier day.
TEST(AnalysisFilePrimitives, TimesConvertBothWaysWithHalvesToEven) {
  EXPECT_EQ(dai::EncodeTime(-1.25).Day, 693593);
  EXPECT_EQ(dai::EncodeTime(-1.25).Millisecond, 21600000);
  EXPECT_EQ(dai::DecodeTime(693593, 21600000), -1.25);
  EXPECT_EQ(dai::DecodeTime(693594, 0), 0.0);
  // Between -1 and 0 the sign is lost: the day number is that of day 0.
  EXPECT_EQ(dai::DecodeTime(dai::EncodeTime(-0.5).Day, dai::EncodeTime(-0.5).Millisecond), 0.5);
  // 1/2048 and 3/2048 of a day are exactly 42,187.5 and 126,562.5 ms.
  EXPECT_EQ(dai::EncodeTime(1.0 / 2048).Millisecond, 42188);
  EXPECT_EQ(dai::EncodeTime(3.0 / 2048).Millisecond, 126562);
  // Invalid pairs read as no time.
  EXPECT_EQ(dai::DecodeTime(0, 5), 0.0);
  // 86,400,000 ms is a whole day, one past the last valid millisecond.
  EXPECT_EQ(dai::DecodeTime(700000, 86400000), 0.0);
  EXPECT_EQ(dai::DecodeTime(700000, -1), 0.0);
  // A time whose day number does not fit 32 bits is written as no time rather than wrapped.
  EXPECT_EQ(dai::EncodeTime(1e300).Day, 693594);
  EXPECT_EQ(dai::EncodeTime(1e300).Millisecond, 0);
}

// A 1-byte prefix holds at most 255 bytes, so 127 characters (254 bytes) fit and 128 do not. A
// 2-byte prefix likewise stops at 32,767 characters. A refusal records TooLong and makes every
// later call fail.
TEST(AnalysisFilePrimitives, TooLongStringsAreRefusedNotTruncated) {
  dai::TEncoder e;
  e.OnFlush = [](const uint8_t*, size_t) { return true; };
  EXPECT_TRUE(e.Str(std::string(127, 'a'), 1));
  EXPECT_FALSE(e.Str(std::string(128, 'a'), 1));
  EXPECT_EQ(e.Stopped(), dai::TEncoder::TStop::TooLong);
  EXPECT_FALSE(e.Int(1, 4));  // nothing more after a refusal
  dai::TEncoder e2;
  EXPECT_TRUE(e2.Str(std::string(32767, 'a'), 2));
  EXPECT_FALSE(e2.Str(std::string(32768, 'a'), 2));
}

// 3,200,000 bytes go in as 1000-byte pieces. Each flush happens once the buffer passes 1,048,576
// bytes, so it overshoots by less than one piece. Three full flushes plus the final Flush make
// four writes.
TEST(AnalysisFilePrimitives, BytesGoToTheFileInPiecesOfJustOverOneMebibyte) {
  dai::TEncoder e;
  std::vector<size_t> writes;
  e.OnFlush = [&](const uint8_t*, size_t n) {
    writes.push_back(n);
    return true;
  };
  const std::vector<uint8_t> piece(1000, 7);
  for (int i = 0; i < 3200; ++i) ASSERT_TRUE(e.Raw(piece.data(), piece.size()));
  ASSERT_TRUE(e.Flush());
  ASSERT_EQ(writes.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_GT(writes[i], 1048576u);
    EXPECT_LE(writes[i], 1048576u + 1000u);
  }
  EXPECT_EQ(writes[0] + writes[1] + writes[2] + writes[3], 3200000u);
}

// A drive with a value in every information record, so that a decode that reads a field of another
// width, prefix or order than the encode wrote gives different bytes when encoded again.
TDriveInfo FullDrive() {
  TDriveInfo d;
  d.VolumeName = "vol";
  d.Caption = "caption";
  d.Drive = "/dev/sdz";
  d.DriveLetter = "Z";
  d.Serial = "serial";
  d.DriveTypes = {TDriveType::dtRaid, TDriveType::dtPhysical};
  d.PartitionType = {TPartitionType::ptEFI};
  d.ReceivedType = TReceivedType::rtAutodetected;
  d.FileSystem = TFileSystem::fsZFS;
  d.DriveIcon = -3;
  TRaidInfo raid;
  raid.Manufacturer = TRaidManufacturer::rmLinux;
  raid.Status = TRaidStatus::rsRecoverable;
  raid.RaidType = TRaidType::rt6;
  raid.BlockOrder = TRaidBlockOrder::rboLeftAsynchronous;
  raid.BlockSize = 65536;
  raid.DisksInGroup = 3;
  raid.ParityGroupOffset = true;
  raid.RotateParity = 2;
  raid.RotateFirstParity = 1;
  raid.ParityQAbsoluteDiskNumbers = true;
  raid.BytesPerSector = 4096;
  raid.ByteOrder = TRaidByteOrder::rbo4ByteReverse;
  raid.Name = "md0";
  raid.Size = int64_t{1} << 40;
  raid.Disks = {{false, 1, 2048, 999}, {true, -1, 0, 5}};
  d.RaidInfo = raid;
  d.DefaultRaidInfo = raid;
  d.DefaultRaidInfo.Name = "default";
  d.WSSInfo.Segments = {{10, 20, raid}};
  d.LVMInfo.Name = "lv";
  d.LVMInfo.ID = "id";
  d.LVMInfo.Segments = {{1, 2, {3, 4}, raid, {5, {{6, 7, 8}, {9, 10, 11}}}}};
  d.VMInfo.Snapshots = {{-1, {{"a.vmdk", 0, 100, {{0, 1, 2, 0, 0, 0}, {3, kVMZeros, 5, 0, 0, 0}}}}}, {0, {}}};
  d.FATInfo.FATTable = {1, 0xFFFFFFFF};
  d.FATInfo.WaitingSectors = {-5};
  d.exFATInfo.ClusterCount = 77;
  d.exFATInfo.WaitingSectors = {8, 9};
  d.NTFSInfo.MFTStructure = {{100, 12}};
  d.NTFSInfo.PartRecMFTStructure = {{1, 2}, {3, 4}};
  d.NTFSInfo.MFTUsage = {0xF0, 0x0F, 0x55};
  d.NTFSInfo.IsMFTStructureFilled = true;
  d.NTFSInfo.LastMFTNumber = 1234;
  d.ReFSInfo.IsVolumeHeaderCopy = true;
  d.ReFSInfo.FSMajorVersion = 3;
  d.ReFSInfo.FSMinorVersion = 14;
  for (size_t i = 0; i < d.ReFSInfo.Checkpoint.Pointers.size(); ++i)
    d.ReFSInfo.Checkpoint.Pointers[i] = static_cast<uint8_t>(i * 7 + 1);
  d.ReFSInfo.ContainerTable = {4096, {{1, 2}}};
  d.ReFSInfo.ObjectIDTable = {{true, 5, 6}};
  d.ReFSInfo.ObjectIDTableDeleted = {{false, 7, 8}, {true, 9, 10}};
  d.APFSInfo.IsContainerBroken = true;
  d.APFSInfo.UUID[0] = 0xAA;
  TAPFSVolume v;
  v.VolumeName = "Macintosh HD";
  v.UUID[15] = 0x55;
  v.IDs = {{1, 2}};
  v.FilesCount = 10;
  d.APFSInfo.Volumes = {v};
  d.HFSInfo.CreateDate = 40000.5;
  d.HFSInfo.Journal = {1, 2, 3};
  d.HFSInfo.SystemFiles.Catalog = {{1, 2}, {3, 4}};
  d.HFSInfo.SystemFiles.Attributes = {{5, 6}};
  d.ExtXInfo.LastMountTime = 45000.125;
  d.ExtXInfo.LastMountPath = "/mnt";
  d.ExtXInfo.InodeSize = 256;
  d.ExtXInfo.Journal.JBD2_FEATURE_INCOMPAT_CSUM_V3 = true;
  d.ExtXInfo.Groups = {{true, 1, 2, 3, 4, {1, 2}, {3}}};
  d.XFSInfo.Version = 5;
  d.XFSInfo.InodeSize = 512;
  d.XFSInfo.MetaUUID[3] = 3;
  d.XFSInfo.FlagInodeTypeInDir = true;
  d.BtrfsInfo.UUID[1] = 1;
  d.BtrfsInfo.DevItem.FSUUID[2] = 2;
  d.BtrfsInfo.ChunksFilled = true;
  TBtrfsChunk chunk;
  chunk.RaidType = TRaidType::rt10;
  chunk.Items = {{1, 2, {}}};
  chunk.Items[0].DeviceUUID[9] = 9;
  d.BtrfsInfo.Chunks = {chunk};
  d.BtrfsInfo.IDs = {{1, 2, 3}};
  d.ReiserFSInfo.TreeHeight = 4;
  d.ReiserFSInfo.Version = 2;
  d.ZFSInfo.Pool.Name = "tank";
  d.ZFSInfo.Pool.Guid = 0xFEDCBA9876543210ULL;
  d.ZFSInfo.Pool.Vdevs = {{1, TZFSVdevType::zvRaidz2, 0, 42, 512, 1000, "/dev/a", {{2, TZFSVdevType::zvDisk, 1, 43, "/dev/b"}}}};
  TZFSDataSet ds;
  ds.Name = "tank/home";
  TZFSDirectBlkPtr bp;
  bp.ItemCount = 3;
  // Each of the three DVAs gets different values in each packed field, so a decode that mixes up
  // their offsets or widths changes the re-encoded bytes.
  for (size_t i = 0; i < 3; ++i) {
    dai::SetPacked(bp.BlkPtr.DVA, i * dai::kDVASize, 4, 100 + i);
    dai::SetPacked(bp.BlkPtr.DVA, i * dai::kDVASize + 4, 1, 1);
    dai::SetPacked(bp.BlkPtr.DVA, i * dai::kDVASize + 8, 4, i);
    dai::SetPacked(bp.BlkPtr.DVA, i * dai::kDVASize + 16, 8, 0x123456789ULL * (i + 1));
    bp.BlkPtr.DVA[i * dai::kDVASize + 24] = i == 2 ? 1 : 0;
  }
  bp.BlkPtr.Compression = 15;
  bp.BlkPtr.ByteOrder = TByteOrder::boLittleEndian;
  bp.BlkPtr.Birth = 99;
  bp.BlkPtr.EmbededData = {1, 2};  // not stored
  ds.BlkPtrs = {bp};
  d.ZFSInfo.DataSets = {ds};
  d.UFSInfo.ByteOrder = TByteOrder::boLittleEndian;
  d.UFSInfo.TotalGroups = 8;
  d.VMFSInfo.Version = 6;
  TVMFSExtent ext;
  ext.Name = "datastore";
  ext.CTime = 44000.75;
  ext.pbcFile.Item.Blocks = {1, 2};
  ext.pb2File.Header.AreaCount = 9;
  TVMFSInode inode;
  inode.Added = true;
  inode.MTime = 43000.5;
  inode.Data = {7, 7};
  ext.Inodes = {inode};
  ext.IDs = {{4, 5}};
  d.VMFSInfo.Extents = {ext};
  d.HikvisionInfo.MasterSectorCopy = true;
  d.HikvisionInfo.HikBtree2Size = 77;
  d.FirstSector = 63;
  d.SectorsCount = 1000;
  d.Analysed = TAnalyseInformation::aiPartial;
  d.FullAnalysed = TAnalyseInformation::aiFull;
  d.DefaultSystem = TFileSystem::fsNTFS;
  d.FileFirstClusters = {-1, 5};
  d.Volumes = {3, 4};
  d.SubDrives = {5};
  d.CanBeAnalysed = false;
  d.IsSubDrive = true;
  return d;
}

// Encodes, decodes with a decoder that must use up every byte, then encodes the decoded drive
// again. Equal bytes prove that reading and writing agree on every field's width, prefix and
// order.
TEST(AnalysisFileLayout, EveryRecordDecodesToWhatWasEncoded) {
  const TDriveInfo drive = FullDrive();
  const std::vector<uint8_t> bytes = Encoded([&](dai::TEncoder& e) { return dai::DriveRecordLayout(e, drive); });
  dai::TSpanDecoder d(bytes.data(), bytes.size());
  TDriveInfo back;
  ASSERT_TRUE(dai::DriveRecordLayout(d, back));
  EXPECT_EQ(d.Left(), 0u);
  EXPECT_EQ(Encoded([&](dai::TEncoder& e) { return dai::DriveRecordLayout(e, back); }), bytes);
  // A few fields checked by value as well.
  EXPECT_EQ(back.ZFSInfo.DataSets.at(0).BlkPtrs.at(0).BlkPtr.DVA, drive.ZFSInfo.DataSets[0].BlkPtrs[0].BlkPtr.DVA);
  EXPECT_TRUE(back.ZFSInfo.DataSets[0].BlkPtrs[0].BlkPtr.EmbededData.empty());
  EXPECT_EQ(back.ReFSInfo.Checkpoint.Pointers, drive.ReFSInfo.Checkpoint.Pointers);
  EXPECT_EQ(back.RaidInfo.Disks.at(1).DriveNumber, -1);
  EXPECT_FALSE(back.RaidInfo.Disks[1].IsParentDrive);  // not stored
  EXPECT_EQ(back.VMInfo.Snapshots.at(0).Files.at(0).Grains.at(1).OffsetSector, kVMZeros);
  EXPECT_EQ(back.ExtXInfo.LastMountTime, 45000.125);
  EXPECT_EQ(back.APFSInfo.Volumes.at(0).VolumeName, "Macintosh HD");
  EXPECT_EQ(back.DriveTypes, drive.DriveTypes);
  EXPECT_TRUE(back.MountPoint.empty());
  EXPECT_FALSE(back.CanBeAnalysed);
}

// Entry 2 carries a thumbnail. Without the thumbnail flag it decodes as not received, with no
// image or text; with the flag all three come back.
TEST(AnalysisFileLayout, FileRecordsWithThumbnailsDecodeToWhatWasEncoded) {
  TDrives drives;
  TFiles files;
  BuildState(drives, files, true);
  for (bool thumbnails : {false, true}) {
    const TFile& f = files.List[2];
    const auto bytes = Encoded([&](dai::TEncoder& e) { return dai::FileRecordLayout(e, f, thumbnails); });
    dai::TSpanDecoder d(bytes.data(), bytes.size());
    TFile back;
    ASSERT_TRUE(dai::FileRecordLayout(d, back, thumbnails));
    EXPECT_EQ(d.Left(), 0u);
    EXPECT_EQ(back.FileInfo.strName, f.FileInfo.strName);
    EXPECT_EQ(back.FileInfo.FirstClusters, f.FileInfo.FirstClusters);
    EXPECT_EQ(back.FileInfo.TimeStamp.dtModified, -1.25);
    EXPECT_EQ(back.FileInfo.TimeStamp.dtMetadataModified, 0.0);
    EXPECT_EQ(back.FileInfo.Thumbnail.Received, thumbnails);
    EXPECT_EQ(back.FileInfo.Thumbnail.HasImage(), thumbnails);
    EXPECT_EQ(back.FileInfo.Thumbnail.Text(), thumbnails ? "100 x 100" : "");
  }
}

// Saves a full drive with thumbnails, then checks DecodeFile on the whole file, on every shorter
// prefix and on three damaged copies.
TEST(AnalysisFileLayout, DamagedFilesAreRefusedWithoutReadingPastTheirEnd) {
  TDrives drives;
  TFiles files;
  BuildState(drives, files, true);
  drives.List[1] = FullDrive();
  drives.List[1].Analysed = TAnalyseInformation::aiFull;
  const std::string dir = testsupport::TempDir("dai-damaged");
  OnShowMessage = [](TMessageKind, const std::string&) { return TMessageAnswer::maOk; };
  // true asks for thumbnails, as WithThumbnails confirms after decoding.
  ASSERT_TRUE(TSaveAnalysisInfo(drives, files).Save(dir + "/full.dai", true));
  OnShowMessage = nullptr;
  const std::vector<uint8_t> bytes = ReadBytes(dir + "/full.dai");
  dai::TDecodedFile decoded;
  ASSERT_TRUE(dai::DecodeFile(bytes.data(), bytes.size(), decoded));
  EXPECT_TRUE(decoded.WithThumbnails);
  ASSERT_EQ(decoded.Drives.size(), 1u);
  // Drive 0 is not analysed and is left out, while drive 1 keeps its number.
  EXPECT_EQ(decoded.Drives[0].first, 1);
  EXPECT_EQ(decoded.Files.size(), 3u);
  // Every shorter file, with a copy of exactly that many bytes so that a read past it shows under ASan.
  for (size_t n = 0; n < bytes.size(); ++n) {
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(dai::DecodeFile(cut.data(), cut.size(), decoded)) << n;
  }
  // A count far beyond the file, an enumeration beyond its last member, bytes after the trailer.
  std::vector<uint8_t> huge = bytes;
  // Bytes 36 to 38 are the low three bytes of the drive count after the first section tag. Setting
  // them raises the count to 16,777,215, far more records than a file this size holds.
  huge[36] = huge[37] = huge[38] = 0xFF;
  EXPECT_FALSE(dai::DecodeFile(huge.data(), huge.size(), decoded));
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(dai::DecodeFile(longer.data(), longer.size(), decoded));
  std::vector<uint8_t> version = bytes;
  version[7] = 5;
  EXPECT_FALSE(dai::DecodeFile(version.data(), version.size(), decoded));
  // 20 is one past fsHikvisionFS, which the enumeration case above writes as 19.
  uint8_t fs = 20;
  dai::TSpanDecoder d(&fs, 1);
  TFileSystem out{};
  EXPECT_FALSE(d.Enum(out));
}

// Format settings are process-wide, so the saved copy is restored at the end. A slash separator
// becomes an underscore while a dot stays, and an empty extension still leaves the final dot.
TEST(AnalysisFileName, DefaultNameReplacesTheDateSeparators) {
  const TFormatSettings saved = FormatSettings();
  TFormatSettings s = saved;
  s.shortDateFormat = "dd/mm/yyyy";
  s.dateSeparator = "/";
  SetFormatSettings(s);
  TDateTime date = 0;
  ASSERT_TRUE(TryEncodeDateTime(2026, 12, 31, 15, 30, 0, 0, date));
  EXPECT_EQ(TSaveAnalysisInfo::DefaultFileName("dai", date), "Kestrova (31_12_2026).dai");
  EXPECT_EQ(TSaveAnalysisInfo::DefaultFileName("", date), "Kestrova (31_12_2026).");
  s.dateSeparator = ".";
  SetFormatSettings(s);
  EXPECT_EQ(TSaveAnalysisInfo::DefaultFileName("dai", date), "Kestrova (31.12.2026).dai");
  SetFormatSettings(saved);
}

// OnShowProgress gets a function to run, and info is read before and after running it. Positions
// are reported once per entry as the fraction already done: 0, 1/3 and 2/3 for three entries.
TEST_F(AnalysisFileTest, ProgressInformationCountsTheWrittenRecords) {
  BuildState(drives_, files_, true);
  TSaveAnalysisInfo save(drives_, files_);
  std::vector<std::string> infos;
  std::vector<double> positions;
  std::string header;
  save.OnShowProgress = [&](const std::string& h, const std::function<void()>& run, const std::function<void()>&,
                            const std::function<std::string()>& info) {
    header = h;
    infos.push_back(info());
    run();
    infos.push_back(info());
  };
  save.OnProgressPosition = [&](double f) { positions.push_back(f); };
  // %s takes the number of entries written; before the run the info text is empty.
  lang::s_SaveAnalysisInfo[12] = "Files added: %s";
  ASSERT_TRUE(save.Save(Path("p.dai"), false));
  EXPECT_EQ(header, "s_SaveAnalysisInfo#4");
  EXPECT_EQ(infos, (std::vector<std::string>{"", "Files added: 3"}));
  EXPECT_EQ(positions, (std::vector<double>{0.0, 1.0 / 3, 2.0 / 3}));
}

// 2002 entries make the save pump events often, and the 500th pump aborts it. Save returns false,
// and the earlier content and the folder listing stay as they were.
TEST_F(AnalysisFileTest, ACancelLeavesTheEarlierFileAndNoTemporaryFile) {
  BuildState(drives_, files_, true);
  for (int i = 0; i < 2000; ++i) files_.List.push_back(files_.List[1]);
  WriteText(Path("a.dai"), "earlier file");
  TSaveAnalysisInfo save(drives_, files_);
  int pumps = 0;
  PumpEventsHook = [&] {
    if (++pumps == 500) save.AbortOperation();  // the progress window's confirmed Cancel
  };
  EXPECT_FALSE(save.Save(Path("a.dai"), false));
  EXPECT_GE(pumps, 500);
  const std::vector<uint8_t> after = ReadBytes(Path("a.dai"));
  EXPECT_EQ(std::string(after.begin(), after.end()), "earlier file");
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"a.dai"});
  EXPECT_TRUE(messages_.empty());  // nothing after a cancel
  EXPECT_LT(save.FFilesAdded, 1);  // counters reset after the result
}

// The image path is longer than a 1-byte prefix holds, so the save is refused. The earlier file
// stays, no temporary file remains, and text 7 is shown as a warning.
TEST_F(AnalysisFileTest, AnOverlongImagePathRefusesTheSave) {
  BuildState(drives_, files_, true);
  drives_.List[1].Drive = "/" + std::string(199, 'p');  // 200 characters: more than a 1-byte prefix holds
  WriteText(Path("a.dai"), "earlier file");
  TSaveAnalysisInfo save(drives_, files_);
  EXPECT_FALSE(save.Save(Path("a.dai"), false));
  // 12 bytes is the earlier text, so the target was not replaced.
  EXPECT_EQ(ReadBytes(Path("a.dai")).size(), 12u);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"a.dai"});
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].first, TMessageKind::mkWarning);
  EXPECT_EQ(messages_[0].second, "s_SaveAnalysisInfo#7");
}

// The missing subfolder makes the save fail, and the same failure text is shown.
TEST_F(AnalysisFileTest, AFolderThatCannotTakeTheFileReportsTheFailure) {
  BuildState(drives_, files_, true);
  TSaveAnalysisInfo save(drives_, files_);
  EXPECT_FALSE(save.Save(Path("missing/a.dai"), false));
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].second, "s_SaveAnalysisInfo#7");
}

// A write that fails part-way (the file-size limit of a child process) ends the save with the failure
// message; the earlier file stays byte for byte and the temporary file is gone.
TEST_F(AnalysisFileTest, AFailedWriteLeavesTheEarlierFileAndNoTemporaryFile) {
  BuildState(drives_, files_, true);
  for (int i = 0; i < 40000; ++i) files_.List.push_back(files_.List[1]);  // well over one buffer
  std::string earlier(10000, 'e');
  WriteText(Path("a.dai"), earlier);
  // The size limit and the ignored SIGXFSZ apply only to the child, so there a write past 64 KiB
  // fails with an error instead of ending the process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{65536, 65536};
    setrlimit(RLIMIT_FSIZE, &limit);
    TSaveAnalysisInfo save(drives_, files_);
    const bool saved = save.Save(Path("a.dai"), false);
    const bool reported = messages_.size() == 1 && messages_[0].second == "s_SaveAnalysisInfo#7";
    // Exit 0 only when the save failed and showed exactly the failure text; 1 and 2 tell the other
    // outcomes apart.
    _exit(saved ? 1 : reported ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<uint8_t> after = ReadBytes(Path("a.dai"));
  EXPECT_EQ(std::string(after.begin(), after.end()), earlier);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"a.dai"});
  // The same state saves completely without the limit, over the earlier file.
  TSaveAnalysisInfo save(drives_, files_);
  EXPECT_TRUE(save.Save(Path("a.dai"), false));
  // Over 1 MiB shows that the whole state was written, well past the limit the child had.
  EXPECT_GT(ReadBytes(Path("a.dai")).size(), 1048576u);
  EXPECT_EQ(FolderEntries(dir_), std::vector<std::string>{"a.dai"});
}

}  // namespace
