// QCOW2 images of a FAT volume in the partition of Linux md arrays made by the kernel
// (tests/fixtures/md/make_md_vm.sh): the member images mounted together give the array, its partition
// becomes the virtual disk whose file system is the FAT, and fsdump lists and reads it as The Sleuth Kit read
// the FAT; also after an analysis file is saved and loaded with another image mounted first, which moves
// every drive number. Removing drives keeps the virtual disk readable: one numbered below the members (the
// copy of the partition that the disk reads through follows the new numbers once, however many drives
// share it), and one member of the RAID 1 (the disk then reads from the other).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/raid/raid.h"
#include "engine/raid/raid_autodetect.h"
#include "engine/virtual/vm.h"
#include "tests/engine/windows/fat_test_support.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::FixtureImage;
using testsupport::FixtureSource;
using testsupport::ShellQuote;

// One line of vm-arrays.txt.
struct VmArray {
  std::string Name;
  int Members = 0;
  int64_t Start = 0;  // sector of the partition holding the image
  int64_t FatSectors = 0;
  std::string FatSha256;  // of the virtual disk
};

void PrintTo(const VmArray& a, std::ostream* os) { *os << a.Name; }

std::vector<VmArray> Arrays() {
  std::vector<VmArray> arrays;
  const std::string list = FixtureSource("md/vm-arrays.txt");
  if (!std::filesystem::exists(list)) return arrays;
  for (const std::string& line : testsupport::SplitLines(testsupport::ReadWholeFile(list))) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 10) continue;
    arrays.push_back({c[0], std::stoi(c[2]), std::stoll(c[5]), std::stoll(c[8]), c[9]});
  }
  return arrays;
}

std::vector<std::string> Members(const VmArray& a) {
  std::vector<std::string> members;
  for (int m = 0; m < a.Members; ++m)
    members.push_back(FixtureImage("md/" + a.Name + "." + std::to_string(m) + ".img"));
  return members;
}

std::string MemberArguments(const VmArray& a) {
  std::string args;
  for (const std::string& m : Members(a)) args += " " + ShellQuote(m);
  return args;
}

// fls's entries of the FAT inside the image without its virtual entries and the volume label.
std::vector<testsupport::FlsEntry> SavedFls() {
  std::vector<testsupport::FlsEntry> entries;
  for (testsupport::FlsEntry& e :
       testsupport::ParseFlsListing(testsupport::ReadWholeFile(FixtureSource("md/vm-fat.fls"))))
    if (e.Path.rfind("$", 0) != 0 && e.Path.find("(Volume Label Entry)") == std::string::npos)
      entries.push_back(std::move(e));
  return entries;
}

std::vector<testsupport::FsdumpEntry> ParseListing(const std::string& out) {
  std::vector<testsupport::FsdumpEntry> entries;
  for (const std::string& line : testsupport::SplitLines(out)) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 7 || c[2] == "/") continue;
    entries.push_back({std::stoi(c[0]), std::stoi(c[1]), c[2].substr(1), c[3] == "d", c[4] == "deleted",
                       std::stoll(c[5]), std::stoll(c[6])});
  }
  return entries;
}

// The entries of the drive that lists del/kept.txt, a file only this fixture's tree has (another image's
// listing may share the other paths).
std::vector<testsupport::FsdumpEntry> OnTheFatDrive(const std::vector<testsupport::FsdumpEntry>& entries) {
  int drive = -1;
  for (const testsupport::FsdumpEntry& e : entries)
    if (e.Path == "del/kept.txt") drive = e.Drive;
  std::vector<testsupport::FsdumpEntry> kept;
  for (const testsupport::FsdumpEntry& e : entries)
    if (e.Drive == drive) kept.push_back(e);
  return kept;
}

// The listing holds every entry fls saw on the FAT; every live file's data read through
// `arguments --cat N` is what icat gave.
void ExpectTheFat(const std::vector<testsupport::FsdumpEntry>& listing, const std::string& arguments,
                  const std::string& scratch) {
  const std::vector<testsupport::FsdumpEntry> ours = OnTheFatDrive(listing);
  std::map<std::string, testsupport::IcatManifestRow> manifest;
  for (const auto& row : testsupport::ReadIcatManifest(FixtureSource("md/vm-fat.icat"))) manifest[row.Path] = row;
  const std::vector<testsupport::FlsEntry> tsk = SavedFls();
  ASSERT_GE(tsk.size(), 10u);
  std::vector<int64_t> numbers;
  std::map<int64_t, const testsupport::IcatManifestRow*> expected;
  for (const testsupport::FlsEntry& t : tsk) {
    const testsupport::FsdumpEntry* o = nullptr;
    for (const testsupport::FsdumpEntry& e : ours)
      if (fattest::SamePath(e.Path, t.Path)) o = &e;
    ASSERT_NE(o, nullptr) << "fsdump does not list " << t.Path;
    EXPECT_EQ(o->Folder, t.MetaType == 'd') << t.Path;
    EXPECT_EQ(o->Deleted, t.Deleted) << t.Path;
    if (t.Deleted || t.MetaType != 'r') continue;
    const auto row = manifest.find(t.Path);
    ASSERT_NE(row, manifest.end()) << t.Path;
    EXPECT_EQ(o->Size, row->second.Size) << t.Path;
    numbers.push_back(o->Number);
    expected[o->Number] = &row->second;
  }
  ASSERT_GE(numbers.size(), 5u);
  const std::map<int64_t, std::string> cat =
      testsupport::OutputForEach(ShellQuote(testsupport::FsdumpPath()) + arguments + " --cat", numbers, 4, scratch);
  for (const auto& [number, row] : expected)
    EXPECT_EQ(testsupport::Sha256Hex(cat.at(number)), row->Sha256) << row->Path;
}

class MdVmFsdump : public ::testing::TestWithParam<VmArray> {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(testsupport::FsdumpPath())) GTEST_SKIP() << "fsdump is not built";
  }
};

TEST_P(MdVmFsdump, TheFatInsideTheImageInsideThePartitionIsListedAndRead) {
  const VmArray a = GetParam();
  const testsupport::CommandResult r = testsupport::RunFsdump(MemberArguments(a) + " --drives");
  ASSERT_EQ(r.Status, 0);
  // The partition is a virtual disk holding the FAT: a drive of the array with the image's size.
  bool vm = false;
  for (const std::string& line : testsupport::SplitLines(r.Out)) {
    const std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() != 10 || c[0] != "drive" || c[3].find("vm") == std::string::npos) continue;
    EXPECT_EQ(c[4], "FAT16") << line;
    EXPECT_EQ(c[5], "0") << line;
    EXPECT_EQ(c[6], "512") << line;
    EXPECT_EQ(c[7], std::to_string(a.FatSectors)) << line;
    vm = true;
  }
  EXPECT_TRUE(vm) << r.Out;
  ExpectTheFat(ParseListing(r.Out), MemberArguments(a), testsupport::TempDir("md-vm-cat-" + a.Name));
}

TEST_P(MdVmFsdump, AnAnalysisFileLoadsOntoTheSameDrivesWithAnotherImageMountedFirst) {
  const VmArray a = GetParam();
  const std::string dir = testsupport::TempDir("md-vm-dai-" + a.Name);
  const std::string file = ShellQuote(dir + "/analysis.dai");
  const testsupport::CommandResult saved = testsupport::RunFsdump(MemberArguments(a) + " --save-dai " + file);
  ASSERT_EQ(saved.Status, 0);
  const std::string other = " " + ShellQuote(FixtureImage("fat/fat12.img"));
  const std::string arguments = other + MemberArguments(a) + " --load-dai " + file;
  const testsupport::CommandResult loaded = testsupport::RunFsdump(arguments);
  ASSERT_EQ(loaded.Status, 0);
  const std::vector<testsupport::FsdumpEntry> before = OnTheFatDrive(ParseListing(saved.Out));
  const std::vector<testsupport::FsdumpEntry> after = OnTheFatDrive(ParseListing(loaded.Out));
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(after.size(), before.size());
  // Every entry of the saved analysis comes back with its kind, state and size (on a drive numbered anew).
  for (const testsupport::FsdumpEntry& e : before) {
    const bool found = std::any_of(after.begin(), after.end(), [&](const testsupport::FsdumpEntry& x) {
      return x.Path == e.Path && x.Folder == e.Folder && x.Deleted == e.Deleted && x.Size == e.Size;
    });
    EXPECT_TRUE(found) << e.Path;
  }
  ExpectTheFat(after, arguments, testsupport::TempDir("md-vm-dai-cat-" + a.Name));
}

INSTANTIATE_TEST_SUITE_P(Md, MdVmFsdump, ::testing::ValuesIn(Arrays()),
                         [](const ::testing::TestParamInfo<VmArray>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// In-process: the member images of the RAID 1 mounted after an unrelated image.
class MdVmDriveRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    for (const VmArray& a : Arrays())
      if (a.Name == "vm-r1") array_ = a;
    ASSERT_EQ(array_.Name, "vm-r1");
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    // Other tests replace the layers with their own: the detection and the reading need the real ones.
    ContainerReaders() = TContainerReaders();
    InstallRaidLayers();
    InstallRaidAutodetect();
    InstallVMLayers();
    Drives.Clear();
    Drives.FPhysicalDrives.clear();
    RaidAutodetect.Clear();
    CloseReadDevice();
    ResetLastFailedRead();
  }
  // The virtual disk's drive (the first dtVM drive), -1 when there is none.
  static int VmDrive() {
    for (int n = 0; n < Drives.Count(); ++n)
      if (Drives.IsVM(n)) return n;
    return -1;
  }
  // sha256 of the drive's sectors 0 .. count-1 as the engine reads them.
  static std::string ReadAll(int drive, int64_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * 512);
    TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
    const uint32_t got = ReadSectors(&d, d.FirstSector, count, bytes.data(), true);
    if (got != bytes.size()) return "short read of " + std::to_string(got) + " bytes";
    return testsupport::Sha256Hex(bytes);
  }
  // The drive of a mounted image (the first drive with its path; its volumes follow it).
  static int ImageDrive(const std::string& image) {
    for (int n = 0; n < Drives.Count(); ++n)
      if (Drives.List[static_cast<size_t>(n)].Drive == image) return n;
    return -1;
  }
  static std::vector<int32_t> ContentMembers(int drive) {
    std::vector<int32_t> numbers;
    const TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
    if (!d.VMInfo.Content) return numbers;
    for (const TRaidDisk& m : d.VMInfo.Content->RaidInfo.Disks) numbers.push_back(m.DriveNumber);
    return numbers;
  }
  VmArray array_;
};

TEST_F(MdVmDriveRemoval, TheVirtualDiskReadsTheSameAfterDrivesGo) {
  std::vector<std::string> images = {FixtureImage("fat/fat12.img")};
  for (const std::string& m : Members(array_)) images.push_back(m);
  ASSERT_TRUE(Mount(Drives, images));
  ASSERT_EQ(ImageDrive(images[0]), 0);
  int vm = VmDrive();
  ASSERT_GE(vm, 0);
  ASSERT_GT(ImageDrive(images[1]), 0);
  ASSERT_EQ(ContentMembers(vm), (std::vector<int32_t>{ImageDrive(images[1]), ImageDrive(images[2])}));
  EXPECT_EQ(Drives.List[static_cast<size_t>(vm)].FileSystem, TFileSystem::fsFAT16);
  ASSERT_EQ(ReadAll(vm, array_.FatSectors), array_.FatSha256);
  // A second drive sharing the copy of the partition, as the volumes of a virtual disk do.
  TDriveInfo sharer = Drives.List[static_cast<size_t>(vm)];
  sharer.Caption = "sharer";
  sharer.Volumes.clear();
  sharer.SubDrives.clear();
  const int shared = Drives.Add(sharer, false);
  ASSERT_EQ(Drives.List[static_cast<size_t>(shared)].VMInfo.Content, Drives.List[static_cast<size_t>(vm)].VMInfo.Content);

  // The unrelated image below the members goes: the copy follows the members once.
  Drives.Delete(0);
  vm = VmDrive();
  ASSERT_GE(vm, 0);
  EXPECT_EQ(ImageDrive(images[0]), -1);
  EXPECT_EQ(ContentMembers(vm), (std::vector<int32_t>{ImageDrive(images[1]), ImageDrive(images[2])}));
  EXPECT_EQ(ReadAll(vm, array_.FatSectors), array_.FatSha256);
  int sharerNow = -1;
  for (int n = 0; n < Drives.Count(); ++n)
    if (Drives.List[static_cast<size_t>(n)].Caption == "sharer") sharerNow = n;
  ASSERT_GE(sharerNow, 0);
  EXPECT_EQ(ReadAll(sharerNow, array_.FatSectors), array_.FatSha256);

  // A member of the mirror goes: it is -1 in the copy, and the disk reads from the other member.
  Drives.Delete(ImageDrive(images[1]));
  vm = VmDrive();
  ASSERT_GE(vm, 0);
  EXPECT_EQ(ImageDrive(images[1]), -1);
  EXPECT_EQ(ContentMembers(vm), (std::vector<int32_t>{-1, ImageDrive(images[2])}));
  EXPECT_EQ(ReadAll(vm, array_.FatSectors), array_.FatSha256);
}

// The shared renumbering helper over every member list a drive record holds.
TEST(RenumberDriveMembers, FollowsTheDeletionInEveryMemberList) {
  TDriveInfo d;
  TLVMSegment segment;
  segment.Stripe.DriveNumber = 5;
  segment.Raid.Disks = {{false, 3, 0, 0}, {false, 4, 0, 0}, {true, 4, 0, 0}};
  segment.Thin.DriveNumber = 2;
  d.LVMInfo.Segments = {segment};
  TWSSSegment wss;
  wss.Raid.Disks = {{false, 4, 0, 0}, {false, 9, 0, 0}};
  d.WSSInfo.Segments = {wss};
  d.RaidInfo.Disks = {{false, -1, 0, 0}, {false, 7, 0, 0}};
  EXPECT_TRUE(RenumberDriveMembers(d, 4));
  EXPECT_EQ(d.LVMInfo.Segments[0].Stripe.DriveNumber, 4);
  EXPECT_EQ(d.LVMInfo.Segments[0].Raid.Disks[0].DriveNumber, 3);
  EXPECT_EQ(d.LVMInfo.Segments[0].Raid.Disks[1].DriveNumber, -1);
  EXPECT_EQ(d.LVMInfo.Segments[0].Raid.Disks[2].DriveNumber, 4) << "read from the record's own drive";
  EXPECT_EQ(d.LVMInfo.Segments[0].Thin.DriveNumber, 2);
  EXPECT_EQ(d.WSSInfo.Segments[0].Raid.Disks[0].DriveNumber, -1);
  EXPECT_EQ(d.WSSInfo.Segments[0].Raid.Disks[1].DriveNumber, 8);
  EXPECT_EQ(d.RaidInfo.Disks[0].DriveNumber, -1);
  EXPECT_EQ(d.RaidInfo.Disks[1].DriveNumber, 6);
  // Nothing on the deleted drive: only moves.
  EXPECT_FALSE(RenumberDriveMembers(d, 0));
  EXPECT_EQ(d.LVMInfo.Segments[0].Thin.DriveNumber, 1);
  EXPECT_EQ(d.RaidInfo.Disks[1].DriveNumber, 5);
  EXPECT_EQ(d.RaidInfo.Disks[0].DriveNumber, -1) << "a lost member stays lost";
  EXPECT_FALSE(RenumberDriveMembers(d, -1));
}

}  // namespace
