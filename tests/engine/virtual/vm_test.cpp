// The virtual-disk layer on run lists and small files built here: reads across runs, holes with and without a
// parent, zeros that hide a parent, runs past the image's end, two images read in turn, a parent chain that
// points back at its child; and the discovery side: file types by signature and name, the mount-file list's
// duplicates and parent links, display names and identifiers.
#include "engine/virtual/vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/core/sectors.h"
#include "engine/virtual/qemu_format.h"
#include "tests/support/fixtures.h"

namespace {

// Sector k of a file filled with `tag` + k.
std::string WriteSectors(const std::string& dir, const std::string& name, int sectors, uint8_t tag) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  for (int k = 0; k < sectors; ++k) {
    const std::string sector(512, static_cast<char>(tag + k));
    out.write(sector.data(), 512);
  }
  return path;
}

std::string WriteBytes(const std::string& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir + "/" + name;
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

TVMFile File(const std::string& path, int64_t sectors, std::vector<TVMGrain> grains) {
  TVMFile f;
  f.Path = path;
  f.SectorCount = sectors;
  f.Grains = std::move(grains);
  return f;
}

// What sector `s` of a read holds: the fill byte, or -1 when the sector is not uniform.
int SectorByte(const std::vector<uint8_t>& buffer, int s) {
  const uint8_t first = buffer[static_cast<size_t>(s) * 512];
  for (int i = 1; i < 512; ++i)
    if (buffer[static_cast<size_t>(s) * 512 + i] != first) return -1;
  return first;
}

std::vector<int> Read(TDriveInfo& d, int64_t start, int64_t count, uint32_t* bytes = nullptr) {
  std::vector<uint8_t> buffer(static_cast<size_t>(std::max<int64_t>(count, 1)) * 512, 0xCC);
  const uint32_t got = VM.ReadSectors(&d, start, count, buffer.data());
  if (bytes != nullptr) *bytes = got;
  std::vector<int> sectors;
  for (int64_t s = 0; s < static_cast<int64_t>(got / 512); ++s) sectors.push_back(SectorByte(buffer, static_cast<int>(s)));
  return sectors;
}

void Put(std::vector<uint8_t>& b, size_t at, uint64_t v, int n) {
  if (b.size() < at + n) b.resize(at + n);
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
}

// A QCOW2 image of 1 MiB with 64 KiB clusters, no data, naming `backing` as its backing file.
std::vector<uint8_t> EmptyQcow2(const std::string& backing) {
  std::vector<uint8_t> b(2 * 65536);
  std::memcpy(b.data(), qcow::kMagic, 4);
  Put(b, 4, 3, 4);
  Put(b, 8, 512, 8);
  Put(b, 16, backing.size(), 4);
  Put(b, 20, 16, 4);
  Put(b, 24, 1 << 20, 8);
  Put(b, 36, 1, 4);
  Put(b, 40, 65536, 8);
  Put(b, 100, 104, 4);
  std::memcpy(b.data() + 512, backing.data(), backing.size());
  return b;
}

}  // namespace

TEST(VMReadTest, RunListsReadAcrossRunsHolesZerosAndTheFileEnd) {
  const std::string dir = testsupport::TempDir("vm-runs");
  const std::string a = WriteSectors(dir, "a.img", 16, 0x10);
  const std::string b = WriteSectors(dir, "b.img", 24, 0x80);
  TDriveInfo d;
  d.DriveTypes.Include(TDriveType::dtVM);
  TVMSnapshot top;
  // 0-3: file sectors 2-5; 4-7: zeros; 8-11: not in the file; 12-19: file sectors 12-19 (16-19 lie past its end).
  top.Files.push_back(File(a, 20, {{0, 2, 4}, {4, kVMZeros, 4}, {8, kVMNotInFile, 4}, {12, 12, 8}}));
  d.VMInfo.Snapshots.push_back(top);

  EXPECT_EQ(Read(d, 2, 4), (std::vector<int>{0x14, 0x15, 0, 0}));        // the end of one run and the next
  EXPECT_EQ(Read(d, 8, 4), (std::vector<int>{0, 0, 0, 0}));              // no parent: zeros
  uint32_t bytes = 0;
  EXPECT_EQ(Read(d, 14, 6, &bytes), (std::vector<int>{0x1E, 0x1F, 0, 0, 0, 0}));  // past the image's end
  EXPECT_EQ(bytes, 6u * 512);
  EXPECT_TRUE(Read(d, 20, 2).empty());  // beyond the last file
  EXPECT_EQ(Read(d, 18, 4).size(), 2u);  // a read that runs past the span ends there
  EXPECT_TRUE(Read(d, 0, 0).empty());
  EXPECT_TRUE(Read(d, -1, 2).empty());

  // With a parent, holes show the parent's sectors at the same virtual place; zeros stay zeros.
  TVMSnapshot parent;
  parent.Files.push_back(File(b, 24, {{0, 0, 24}}));
  d.VMInfo.Snapshots.push_back(parent);
  d.VMInfo.Snapshots[0].ParentSnapshot = 1;
  EXPECT_EQ(Read(d, 3, 7), (std::vector<int>{0x15, 0, 0, 0, 0, 0x88, 0x89}));
}

TEST(VMReadTest, TwoImagesReadInTurnAndBadInput) {
  const std::string dir = testsupport::TempDir("vm-turns");
  TDriveInfo one, two;
  one.DriveTypes.Include(TDriveType::dtVM);
  two.DriveTypes.Include(TDriveType::dtVM);
  TVMSnapshot s1, s2;
  s1.Files.push_back(File(WriteSectors(dir, "one.img", 8, 0x20), 8, {{0, 0, 8}}));
  s2.Files.push_back(File(WriteSectors(dir, "two.img", 8, 0x40), 8, {{0, 4, 4}, {4, 0, 4}}));
  one.VMInfo.Snapshots.push_back(s1);
  two.VMInfo.Snapshots.push_back(s2);
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(Read(one, 1, 2), (std::vector<int>{0x21, 0x22})) << round;
    EXPECT_EQ(Read(two, 3, 2), (std::vector<int>{0x47, 0x40})) << round;
  }
  TByteDynArray data;
  EXPECT_FALSE(VM.ReadFileData(TVMFileName{true, dir + "/one.img", nullptr}, 0, 0, data));
  EXPECT_TRUE(data.empty());
  EXPECT_FALSE(VM.ReadFileData(TVMFileName{true, dir + "/missing.img", nullptr}, 0, 512, data));
  EXPECT_TRUE(data.empty());
  // A missing file's runs read as zeros, at full length.
  TDriveInfo lost;
  lost.DriveTypes.Include(TDriveType::dtVM);
  TVMSnapshot s3;
  s3.Files.push_back(File(dir + "/missing.img", 4, {{0, 0, 4}}));
  lost.VMInfo.Snapshots.push_back(s3);
  EXPECT_EQ(Read(lost, 0, 4), (std::vector<int>{0, 0, 0, 0}));
  // Through the engine: a dtVM drive goes to the layer whatever containers it claims.
  InstallVMLayers();
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(ReadSectors(&one, 5, 1, buffer.data(), false), 512u);
  EXPECT_EQ(buffer[0], 0x25);
}

TEST(VMSnapshotTest, AParentChainThatPointsBackStops) {
  const std::string dir = testsupport::TempDir("vm-cycle");
  const std::string a = WriteBytes(dir, "a.qcow2", EmptyQcow2("b.qcow2"));
  const std::string b = WriteBytes(dir, "b.qcow2", EmptyQcow2("a.qcow2"));
  const TVMMountFiles files = VM.GetFiles(dir, TVMType::vtQemu);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].ParentNumber, 1);
  EXPECT_EQ(files[1].ParentNumber, 0);
  EXPECT_EQ(files[0].Size, 1u << 20);
  EXPECT_EQ(VM.GetParentFile(a), b);
  TDriveInfo d;
  VM.CheckDrive(a, d);
  ASSERT_TRUE(d.DriveTypes.Has(TDriveType::dtVM));
  EXPECT_EQ(d.SectorsCount, 2048);
  ASSERT_EQ(d.VMInfo.Snapshots.size(), 2u);
  EXPECT_EQ(d.VMInfo.Snapshots[0].ParentSnapshot, 1);
  EXPECT_EQ(d.VMInfo.Snapshots[1].ParentSnapshot, -1);
  EXPECT_EQ(Read(d, 0, 4), (std::vector<int>{0, 0, 0, 0}));
  // A file mounted from outside the listed folder stays a raw image.
  TDriveInfo other;
  VM.CheckDrive(dir + "/elsewhere.qcow2", other);
  EXPECT_FALSE(other.DriveTypes.Has(TDriveType::dtVM));
}

TEST(VMFilesTest, FileTypesBySignatureAndName) {
  const std::string dir = testsupport::TempDir("vm-types");
  auto sector = [](std::initializer_list<std::pair<size_t, std::string>> parts) {
    std::vector<uint8_t> b(512);
    for (const auto& [at, text] : parts) std::memcpy(b.data() + at, text.data(), text.size());
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    TVMFileType type;
  };
  std::vector<uint8_t> vdi = sector({});
  Put(vdi, 64, 0x7F10DABE, 4);  // 0xBEDA107F little-endian
  std::vector<uint8_t> qcow1 = sector({{0, "QFI\xFB"}}), qcow3 = sector({{0, "QFI\xFB"}});
  Put(qcow1, 4, 1, 4);
  Put(qcow3, 4, 3, 4);
  const std::vector<Case> cases = {
      {"hosted.img", sector({{0, "KDMV"}}), TVMFileType::vftVMDK_Hosted},
      {"server.img", sector({{0, "COWD"}}), TVMFileType::vftVMDK_Server},
      {"sesparse.img", sector({{0, "\xBE\xBA\xFE\xCA"}}), TVMFileType::vftVMDK_SeSparse},
      {"split.img", sector({{0, "# Disk descriptorfile\n"}}), TVMFileType::vftVMDK_Split},
      {"split-lower.img", sector({{0, "# disk DescriptorFile\n"}}), TVMFileType::vftNone},
      {"split-blanks.img", sector({{0, "#  Disk DescriptorFile\n"}}), TVMFileType::vftNone},
      {"vdi.img", vdi, TVMFileType::vftVDI},
      {"vhd.img", sector({{0, "conectix"}}), TVMFileType::vftVHD},
      {"qcow1.img", qcow1, TVMFileType::vftQCOW},
      {"qcow3.img", qcow3, TVMFileType::vftQCOW2},
      {"hdd.img", sector({{0, "WithoutFreeSpace"}}), TVMFileType::vftHDD},
      {"hdd-ext.img", sector({{0, "withoufrespacext"}}), TVMFileType::vftHDD},
      {"zeros.img", sector({}), TVMFileType::vftNone},
      {"vdi-named.vhd", vdi, TVMFileType::vftVHD},  // a mounted file's name decides first
      {"any.vhdx", sector({}), TVMFileType::vftVHDX},
      {"any.AVHDX", sector({}), TVMFileType::vftVHDX},
      {"any.VDI", sector({}), TVMFileType::vftVDI},
  };
  for (const Case& c : cases) {
    const std::string path = WriteBytes(dir, c.name, c.bytes);
    EXPECT_EQ(VM.GetFileType(TVMFileName{true, path, nullptr}), c.type) << c.name;
    const std::string name = c.name;
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".img") == 0) {
      EXPECT_EQ(VMFileTypeFromHeader(c.bytes.data(), c.bytes.size()), c.type) << c.name;
    }
  }
  // The content of a drive is typed by its bytes only: a VDI header under a .vhd name is a VDI there.
  TDriveInfo holder;
  holder.Drive = dir + "/vdi-named.vhd";
  holder.BytesPerSector = 512;
  holder.SectorsCount = 1;
  EXPECT_EQ(VM.GetFileType(TVMFileName{false, std::string(), &holder}), TVMFileType::vftVDI);
  EXPECT_EQ(VM.GetFileType(TVMFileName{true, dir + "/missing.img", nullptr}), TVMFileType::vftNone);
  EXPECT_EQ(VMTypeOfFile(TVMFileType::vftQCOW2), TVMType::vtQemu);
  EXPECT_EQ(VMTypeOfFile(TVMFileType::vftVMDK_Split), TVMType::vtVMware);
  EXPECT_EQ(VMTypeOfFile(TVMFileType::vftHDD), TVMType::vtParallels);
}

TEST(VMFilesTest, MountFileListDuplicatesAndParentLinks) {
  const std::string dir = testsupport::TempDir("vm-mount");
  std::vector<uint8_t> kdmv(512);
  std::memcpy(kdmv.data(), "KDMV", 4);
  const std::string lower = WriteBytes(dir, "disk.vmdk", kdmv);
  const std::string upper = WriteBytes(dir, "DISK.VMDK", kdmv);
  const std::string text = WriteBytes(dir, "disk.txt", kdmv);
  const TVMFileTypes all = {TVMFileType::vftVMDK_Hosted, TVMFileType::vftQCOW2};
  TVMMountFiles list;
  VM.AddMountFile(lower, all, list);
  VM.AddMountFile(upper, all, list);  // the same path without regard to case
  VM.AddMountFile(text, all, list);   // not a disk file's extension
  VM.AddMountFile(WriteBytes(dir, "other.vmdk", kdmv), {TVMFileType::vftQCOW2}, list);  // a type not asked for
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Path, lower);
  EXPECT_EQ(list[0].ParentNumber, -1);
  EXPECT_GT(list[0].Date, 0.0);

  TVMMountFiles files(5);
  files[0].Path = "/m/base.vhd";
  files[0].UUID = "{u0}";
  files[1].Path = "/m/child.vhd";
  files[1].ParentPath = "/m/gone.vhd";  // a path that names no listed file: no parent, though the UUID matches
  files[1].ParentUUID = "{u0}";
  files[2].Path = "/m/child2.vhd";
  files[2].ParentUUID = "{u0}";
  files[3].Path = "/m/child3.vhd";
  files[3].ParentPath = "/m/BASE.vhd";  // exact comparison
  files[4].Path = "/m/child4.vhd";
  files[4].ParentPath = "/m/child2.vhd";
  TVM::UpdateParentFiles(files);
  EXPECT_EQ(files[0].ParentNumber, -1);
  EXPECT_EQ(files[1].ParentNumber, -1);
  EXPECT_EQ(files[2].ParentNumber, 0);
  EXPECT_EQ(files[3].ParentNumber, -1);
  EXPECT_EQ(files[4].ParentNumber, 2);
}

TEST(VMFilesTest, DiskNamesAndIdentifiers) {
  struct Case {
    const char* path;
    const char* uuid;
    const char* name;
  };
  const Case cases[] = {
      {"/vm/disk1.vmdk", "", "disk1"},
      {"/vm/harddisk.hdd.0.{ID}.hds", "{ID}", "harddisk.hdd"},
      {"/vm/harddisk.hdd.abc.{ID}.hds", "{ID}", "harddisk.hdd.abc"},
      {"/vm/disk1.{ID}.vmdk", "{ID}", "disk1.{ID}"},
      {"/vm/HardDisk.HDS", "", "HardDisk"},
      {"/vm/.0.{ID}.hds", "{ID}", ".0"},
      {"C:\\Machines\\win\\disk2.vmdk", "", "disk2"},
  };
  for (const Case& c : cases) {
    TVMMountFile f;
    f.Path = c.path;
    f.UUID = c.uuid;
    EXPECT_EQ(TVM::GetDiskName(f), c.name) << c.path;
  }
  TByteDynArray id(20, 0);
  EXPECT_EQ(TVM::GetUUID(id, 2), "");
  const uint8_t bytes[16] = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                             0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  std::memcpy(id.data() + 2, bytes, 16);
  EXPECT_EQ(TVM::GetUUID(id, 2), "{00112233-4455-6677-8899-aabbccddeeff}");
  EXPECT_EQ(TVM::GetUUID(id, 19), "");  // past the buffer
}
