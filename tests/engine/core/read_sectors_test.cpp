/*
 * Checks how sectors are read from images, loop devices, resolved drive values, RAM copies and
 * container layers, and that WriteSectors stays within its target. MakeImage writes images whose
 * bytes follow from sector and offset, and results are compared with the file's own bytes, with dd
 * or with a loop device. The fixture clears the drive list, RAM copies, container readers, device
 * roots, the remembered failed read and cached device handles around each test. It also points
 * device roots at an empty folder. Several tests replace ContainerReaders().Device with a scripted
 * function to see which reads reach the device.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "platform/device.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"

namespace {

uint8_t PatternByte(uint64_t sector, uint64_t offset, uint8_t seed) {
  // Byte i of sector s is 7s + 13i + seed, truncated to 8 bits, so byte 2 of sector 1 with seed 0
  // is 33.
  return static_cast<uint8_t>(sector * 7 + offset * 13 + seed);
}

// A raw image of `sectors` sectors whose bytes tell their position.
void MakeImage(const std::string& path, uint64_t sectors, uint8_t seed = 0, uint32_t bytesPerSector = 512) {
  // Each sector is rebuilt into one buffer and appended, so the file is exactly sectors times
  // bytesPerSector long.
  std::ofstream out(path, std::ios::binary);
  std::vector<char> sector(bytesPerSector);
  for (uint64_t s = 0; s < sectors; ++s) {
    for (uint32_t i = 0; i < bytesPerSector; ++i) sector[i] = static_cast<char>(PatternByte(s, i, seed));
    out.write(sector.data(), bytesPerSector);
  }
}

std::vector<uint8_t> FileBytes(const std::string& path, uint64_t offset, uint64_t length) {
  std::ifstream in(path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<uint8_t> bytes(length);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length));
  // The result is cut to what was actually read, so a range past the end of the file yields fewer
  // bytes and the comparison fails.
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Builds a physical disk record with 512-byte sectors; first sets FirstSector, which the volume
// cases use.
TDriveInfo Disk(const std::string& drive, int64_t sectors, int64_t first = 0) {
  TDriveInfo d;
  d.Drive = drive;
  d.DriveTypes = {TDriveType::dtPhysical};
  d.BytesPerSector = 512;
  d.SectorsCount = sectors;
  d.FirstSector = first;
  return d;
}

class ReadSectorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset();
    dir_ = testsupport::TempDir("read_sectors");
    // Drive numbers resolve inside an empty fake tree, never to this machine's disks.
    platform::DeviceRoots().SysBlock = testsupport::TempDir("no_disks");
    platform::DeviceRoots().Dev = platform::DeviceRoots().SysBlock;
  }
  void TearDown() override { Reset(); }
  static void Reset() {
    Drives.Clear();
    Drives.FDriveRAMs.clear();
    ContainerReaders() = TContainerReaders();
    platform::DeviceRoots() = platform::TDeviceRoots();
    ResetLastFailedRead();
    CloseDevices();
  }
  std::string dir_;
};

TEST_F(ReadSectorsTest, ImageBytesMatchDd) {
  const std::string image = dir_ + "/disk.img";
  MakeImage(image, 1000);
  TDriveInfo d = Disk(image, 1000);
  std::vector<uint8_t> buffer(8 * 512);
  ASSERT_EQ(ReadSectors(&d, 37, 8, buffer), 8u * 512);
  const std::string ddOut = dir_ + "/dd.bin";
  ASSERT_EQ(testsupport::RunCommand("dd if=" + testsupport::ShellQuote(image) + " of=" + testsupport::ShellQuote(ddOut) +
                                    " bs=512 skip=37 count=8 status=none")
                .Status,
            0);
  EXPECT_EQ(buffer, FileBytes(ddOut, 0, 8 * 512));
}

TEST_F(ReadSectorsTest, LoopDeviceGivesTheSameBytesAsTheImage) {
  const std::string image = dir_ + "/loop.img";
  MakeImage(image, 2048, 5);
  const std::string attached =
      testsupport::CommandOutput("losetup -r -f --show " + testsupport::ShellQuote(image) + " 2>/dev/null");
  // losetup prints the device path on success. With its errors discarded, empty output skips the
  // test.
  if (attached.empty()) GTEST_SKIP() << "no loop device on this machine";
  std::string device = attached.substr(0, attached.find('\n'));
  while (!device.empty() && device.back() == ' ') device.pop_back();
  TDriveInfo d = Disk(device, 2048);
  std::vector<uint8_t> buffer(256 * 512);
  const uint32_t got = ReadSectors(&d, 1792, 256, buffer);
  platform::TDeviceHandle h = platform::TDeviceHandle::OpenForReading(device);
  const int64_t size = h.Size();
  const uint32_t sectorSize = h.LogicalSectorSize();
  // Every handle, including the ones ReadSectors caches, is closed before the loop device is
  // detached.
  h.Close();
  CloseDevices();
  testsupport::RunCommand("losetup -d " + testsupport::ShellQuote(device));
  EXPECT_EQ(got, 256u * 512);
  // Sector 1792 is byte 917504 of the image, and the 256 sectors read end exactly at sector 2048.
  EXPECT_EQ(buffer, FileBytes(image, 1792 * 512, 256 * 512));
  EXPECT_EQ(size, 2048 * 512);
  EXPECT_EQ(sectorSize, 512u);
}

TEST_F(ReadSectorsTest, DriveValuesNumberLetterAndPath) {
  // A fake sysfs block folder: whole disks in catalog order sda, sdb, sdc, nvme0n1; the rest is skipped.
  const std::string sys = dir_ + "/sys";
  const std::string dev = dir_ + "/dev";
  for (const char* n : {"sdb", "sda", "nvme0n1", "sdc", "loop0", "sr0", "mmcblk0boot0", "dm-0"})
    std::filesystem::create_directories(sys + "/" + n);
  std::filesystem::create_directories(dev);
  // Whatever their creation order, the whole disks come out as sda, sdb, sdc, nvme0n1, while
  // loop0, sr0, mmcblk0boot0 and dm-0 are left out.
  EXPECT_EQ(platform::WholeDiskCatalog(sys), (std::vector<std::string>{"sda", "sdb", "sdc", "nvme0n1"}));
  MakeImage(dev + "/nvme0n1", 16, 3);
  const std::string volume = dir_ + "/volume.img";
  MakeImage(volume, 16, 9);
  platform::DeviceRoots().SysBlock = sys;
  platform::DeviceRoots().Dev = dev;
  // A letter maps to a path through Letters, and the "e" case below shows the lookup ignores case.
  platform::DeviceRoots().Letters["E"] = volume;

  struct Case {
    std::string drive, file;
  } cases[] = {{"3", dev + "/nvme0n1"}, {"E", volume}, {"e", volume}, {volume, volume}};
  for (const Case& c : cases) {
    TDriveInfo d = Disk(c.drive, 16);
    std::vector<uint8_t> buffer(512);
    EXPECT_EQ(ReadSectors(&d, 2, 1, buffer), 512u) << c.drive;
    EXPECT_EQ(buffer, FileBytes(c.file, 1024, 512)) << c.drive;
  }
  EXPECT_EQ(platform::ResolveDriveValue("4"), "");  // no fifth disk
  EXPECT_EQ(platform::ResolveDriveValue("F"), "");  // no such volume
  TDriveInfo missing = Disk("4", 16);
  std::vector<uint8_t> buffer(512);
  // A value that resolves to nothing reads zero bytes.
  EXPECT_EQ(ReadSectors(&missing, 0, 1, buffer), 0u);
}

TEST_F(ReadSectorsTest, CachedHandlesReopenedOnlyForAFailedOpen) {
  const std::string a = dir_ + "/a.img", b = dir_ + "/b.img", late = dir_ + "/late.img";
  MakeImage(a, 8, 1);
  MakeImage(b, 8, 2);
  TDriveInfo da = Disk(a, 8), db = Disk(b, 8), dl = Disk(late, 8);
  std::vector<uint8_t> buffer(512);
  // Two rounds alternate between two images, and each read switches the one cached handle to its
  // Drive value, as ReadDeviceName shows.
  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(ReadSectors(&da, 1, 1, buffer), 512u);
    EXPECT_EQ(buffer, FileBytes(a, 512, 512));
    EXPECT_EQ(ReadDeviceName(), a);
    ASSERT_EQ(ReadSectors(&db, 1, 1, buffer), 512u);
    EXPECT_EQ(buffer, FileBytes(b, 512, 512));
    EXPECT_EQ(ReadDeviceName(), b);
  }
  // A failed open stays failed for that Drive value until another one is read.
  EXPECT_EQ(ReadSectors(&dl, 0, 1, buffer), 0u);
  MakeImage(late, 8, 3);
  // late.img now exists, yet the remembered failure still refuses it. Reading a.img in between
  // lets the next read open it.
  EXPECT_EQ(ReadSectors(&dl, 0, 1, buffer), 0u);
  ASSERT_EQ(ReadSectors(&da, 0, 1, buffer), 512u);
  EXPECT_EQ(ReadSectors(&dl, 0, 1, buffer), 512u);
  CloseReadDevice();
  EXPECT_EQ(ReadDeviceName(), "");
}

TEST_F(ReadSectorsTest, OneGibibyteLimitPerDeviceRead) {
  const std::string image = dir_ + "/small.img";
  MakeImage(image, 8);
  const size_t gib = size_t{1} << 30;
  // MAP_NORESERVE provides a buffer over 1 GiB without committing memory; only the eight sectors
  // of the file are ever written into it.
  void* big = mmap(nullptr, gib + 512, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(big, MAP_FAILED);
  // 2097152 sectors of 512 bytes is exactly 1 GiB, so one sector more is refused.
  EXPECT_EQ(ReadSectorsFromDevice(image, 0, 2097153, big, 512), 0u);
  EXPECT_EQ(ReadDeviceName(), "");  // refused before the device was opened
  EXPECT_EQ(ReadSectorsFromDevice(image, 0, 2097152, big, 512), 8u * 512);  // attempted: the file is short
  EXPECT_EQ(ReadDeviceName(), image);
  // A sector size of 0 counts as 512.
  EXPECT_EQ(ReadSectorsFromDevice(image, 0, 2097153, big, 0), 0u);
  // With size 0 taken as 512, sectors 1 and 2 of the file give 1024 bytes.
  EXPECT_EQ(ReadSectorsFromDevice(image, 1, 2, big, 0), 1024u);
  munmap(big, gib + 512);
}

// A scripted device that refuses every read crossing sector `end`, like a Windows disk handle does.
struct RefusingDevice {
  // end is the first sector the device refuses to cross, and calls records each (start, count) it
  // is asked for.
  uint64_t end;
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  uint32_t operator()(uint64_t start, uint64_t count, void* buffer) {
    calls.emplace_back(start, count);
    // Any read ending past end is refused whole and returns 0 bytes.
    if (start + count > end) return 0;
    std::memset(buffer, 0xA5, count * 512);
    return static_cast<uint32_t>(count * 512);
  }
};

TEST_F(ReadSectorsTest, RetryUpToTheDrivesEnd) {
  RefusingDevice device{1000, {}};
  ContainerReaders().Device = [&](const std::string&, uint64_t s, uint64_t n, void* buf, uint32_t) {
    return device(s, n, buf);
  };
  TDriveInfo d = Disk("0", 1000);
  std::vector<uint8_t> buffer(256 * 512);
  // 256 sectors from 768 cross the end at 1000, so after the refusal ReadSectors retries with 1000
  // - 768 = 232 sectors.
  EXPECT_EQ(ReadSectors(&d, 768, 256, buffer), 232u * 512);
  EXPECT_EQ(device.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{768, 256}, {768, 232}}));

  // A volume at sector 100 of its disk: its end is FirstSector + SectorsCount.
  device = RefusingDevice{400, {}};
  TDriveInfo v = Disk("0", 300, 100);
  v.DriveTypes = {TDriveType::dtVolume};
  // The volume's end is 100 + 300 = 400, so 20 sectors from 390 are cut to 10 after the first call
  // fails.
  EXPECT_EQ(ReadSectors(&v, 390, 20, buffer), 10u * 512);
  // Unknown size: no retry.
  device.calls.clear();
  TDriveInfo unknown = Disk("0", 0);
  EXPECT_EQ(ReadSectors(&unknown, 390, 20, buffer), 0u);
  // With SectorsCount 0 there is no end to cut to, so the single refused call is all there is.
  EXPECT_EQ(device.calls.size(), 1u);
}

TEST_F(ReadSectorsTest, EarlyRefusalAfterAFailedReadOutsideTheDrive) {
  RefusingDevice device{100, {}};
  ContainerReaders().Device = [&](const std::string&, uint64_t s, uint64_t n, void* buf, uint32_t) {
    return device(s, n, buf);
  };
  TDriveInfo d = Disk("1", 100);
  TDriveInfo other = Disk("1", 100);
  std::vector<uint8_t> buffer(512);
  // Sector 150 lies past the drive's 100 sectors, and the device refuses it.
  EXPECT_EQ(ReadSectors(&d, 150, 1, buffer), 0u);  // fails, remembered
  struct Case {
    TDriveInfo* drive;
    int64_t sector;
    bool touchesDevice;
  } cases[] = {
      {&d, 160, false},     // same drive, outside, beyond the failed sector: refused at once
      {&d, 150, false},     // at the failed sector
      {&d, 140, true},      // outside but before the failed sector
      {&d, 50, true},       // inside the drive: always attempted
      {&other, 160, true},  // another drive record
      {&d, -5, false},      // negative: compared unsigned it lies beyond the failed sector
  };
  for (const Case& c : cases) {
    // The failure of `other` moves the last failed read; put it back on d first.
    ResetLastFailedRead();
    ReadSectors(&d, 150, 1, buffer);
    device.calls.clear();
    ReadSectors(c.drive, c.sector, 1, buffer);
    // Whether the device was called tells an early refusal apart from an attempted read.
    EXPECT_EQ(!device.calls.empty(), c.touchesDevice) << "sector " << c.sector;
  }
  // A successful read leaves the last failed read unchanged.
  ResetLastFailedRead();
  ReadSectors(&d, 150, 1, buffer);
  EXPECT_EQ(ReadSectors(&d, 10, 1, buffer), 512u);
  device.calls.clear();
  // The success at sector 10 did not clear the failure at 150, so 155 is refused without a call.
  EXPECT_EQ(ReadSectors(&d, 155, 1, buffer), 0u);
  EXPECT_TRUE(device.calls.empty());
}

TEST_F(ReadSectorsTest, ContainerRoutingOrder) {
  std::string called;
  auto layer = [&](const char* name) {
    // Each layer records its name and returns 7 bytes, and the device returns 9, so only the name
    // that was called matters.
    return [&called, name](PDriveInfo, int64_t, int64_t, void*) {
      called = name;
      return 7u;
    };
  };
  TContainerReaders& r = ContainerReaders();
  r.XRaid = layer("xraid");
  r.WSS = layer("wss");
  r.LVM = layer("lvm");
  r.Raid = layer("raid");
  r.VM = layer("vm");
  r.Device = [&](const std::string&, uint64_t, uint64_t, void*, uint32_t) {
    called = "device";
    return 9u;
  };
  using T = TDriveType;
  // With containers, the first present type wins in the order XRaid, WSS, LVM, Raid, VM, except
  // that a drive with IsVMOnLVM skips the LVM layer. Without containers the read goes to the
  // device unless the drive is a VM.
  struct Case {
    TDriveTypes types;
    bool vmOnLvm;
    bool useContainers;
    std::string expected;
  } cases[] = {
      {{T::dtXRaid, T::dtWSS, T::dtLVM, T::dtRaid, T::dtVM}, false, true, "xraid"},
      {{T::dtWSS, T::dtLVM, T::dtRaid, T::dtVM}, false, true, "wss"},
      {{T::dtLVM, T::dtRaid, T::dtVM}, false, true, "lvm"},
      {{T::dtLVM, T::dtRaid, T::dtVM}, true, true, "raid"},
      {{T::dtLVM, T::dtVM}, true, true, "vm"},
      {{T::dtRaid, T::dtVolume}, false, true, "raid"},
      {{T::dtXRaid, T::dtWSS, T::dtLVM, T::dtRaid}, false, false, "device"},
      {{T::dtXRaid, T::dtVM}, false, false, "vm"},
      {{T::dtPhysical}, false, true, "device"},
  };
  for (const Case& c : cases) {
    TDriveInfo d = Disk("0", 100);
    d.DriveTypes = c.types;
    d.LVMInfo.IsVMOnLVM = c.vmOnLvm;
    called.clear();
    uint8_t buffer[512];
    ReadSectors(&d, 0, 1, buffer, c.useContainers);
    EXPECT_EQ(called, c.expected) << "types " << c.types.Bits() << " containers " << c.useContainers;
  }
  // A layer that is not installed reads nothing.
  r.Raid = nullptr;
  TDriveInfo raid = Disk("0", 100);
  raid.DriveTypes = {T::dtRaid};
  uint8_t buffer[512];
  EXPECT_EQ(ReadSectors(&raid, 0, 1, buffer), 0u);
}

TEST_F(ReadSectorsTest, VectorBufferTooSmallIsRefused) {
  const std::string image = dir_ + "/v.img";
  MakeImage(image, 8);
  TDriveInfo d = Disk(image, 8);
  std::vector<uint8_t> small(1023);
  // Two sectors need 1024 bytes, and a buffer one byte smaller gets 0.
  EXPECT_EQ(ReadSectors(&d, 0, 2, small), 0u);
  std::vector<uint8_t> enough(1024);
  EXPECT_EQ(ReadSectors(&d, 0, 2, enough), 1024u);
}

TEST_F(ReadSectorsTest, RamCacheServesWholeRangesOnly) {
  TDriveRAM ram;
  ram.Drive = "7";
  ram.StartingSector = 0;
  ram.SectorCount = 16;
  ram.Data.assign(16 * 512, 0x5A);
  Drives.FDriveRAMs.push_back(ram);
  std::vector<uint8_t> buffer(11 * 512);
  // Sectors 4 to 14 lie within the RAM copy of sectors 0 to 15, so its bytes are returned and no
  // device is opened.
  EXPECT_EQ(ReadSectorsFromDevice("7", 4, 11, buffer.data(), 512), 11u * 512);
  EXPECT_EQ(buffer[0], 0x5A);
  EXPECT_EQ(ReadDeviceName(), "");  // the device was not opened
  EXPECT_FALSE(Drives.GetDriveRAM("7", 10, 11, buffer.data(), 512));  // sectors 10 to 20 of 0 to 15
  EXPECT_FALSE(Drives.GetDriveRAM("8", 0, 1, buffer.data(), 512));
  Drives.FDriveRAMs[0].Data.resize(100);  // shorter data than it claims
  EXPECT_FALSE(Drives.GetDriveRAM("7", 0, 1, buffer.data(), 512));
}

TEST_F(ReadSectorsTest, WriteSectorsStaysInsideTheTarget) {
  const std::string image = dir_ + "/w.img";
  MakeImage(image, 8);
  std::vector<uint8_t> data(512, 0xEE);
  // Writing the last sector succeeds. Writes starting at sector 8 or running past it return 0, and
  // the file keeps its 8 sectors.
  EXPECT_EQ(WriteSectors(image, 7, 1, data.data(), 512), 512u);
  EXPECT_EQ(FileBytes(image, 7 * 512, 512), data);
  EXPECT_EQ(WriteSectors(image, 8, 1, data.data(), 512), 0u);  // would grow the file
  EXPECT_EQ(WriteSectors(image, 7, 2, data.data(), 512), 0u);
  EXPECT_EQ(std::filesystem::file_size(image), 8u * 512);
  const std::string absent = dir_ + "/absent.img";
  EXPECT_EQ(WriteSectors(absent, 0, 1, data.data(), 512), 0u);
  EXPECT_FALSE(std::filesystem::exists(absent));
  CloseWriteDevice();
}

TEST_F(ReadSectorsTest, FoldersAreNoSources) {
  TDriveInfo d = Disk(dir_, 8);
  std::vector<uint8_t> buffer(512);
  EXPECT_EQ(ReadSectors(&d, 0, 1, buffer), 0u);
}

}  // namespace

namespace {

// A preview library may read found files from its own thread while the GUI thread reads too: both get
// their own bytes although they share the one cached handle.
TEST_F(ReadSectorsTest, ReadsFromTwoThreadsStayCorrect) {
  const std::string a = dir_ + "/ta.img", b = dir_ + "/tb.img";
  MakeImage(a, 64, 1);
  MakeImage(b, 64, 2);
  // Each reader reads sectors 0 to 63 of its own image in turn, 2000 reads in all, and counts
  // reads that are short or differ from the file.
  auto reader = [](const std::string& path, int* errors) {
    TDriveInfo d = Disk(path, 64);
    std::vector<uint8_t> buffer(512);
    for (int i = 0; i < 2000; ++i) {
      const int64_t s = i % 64;
      if (ReadSectors(&d, s, 1, buffer) != 512 || buffer != FileBytes(path, static_cast<uint64_t>(s) * 512, 512))
        ++*errors;
    }
  };
  int errorsA = 0, errorsB = 0;
  // One image is read on a second thread while this thread reads the other, so both go through the
  // same cached handle at once.
  std::thread t(reader, a, &errorsA);
  reader(b, &errorsB);
  t.join();
  EXPECT_EQ(errorsA, 0);
  EXPECT_EQ(errorsB, 0);
}

TEST_F(ReadSectorsTest, FloppyPresence) {
  const std::string image = dir_ + "/floppy.img";
  MakeImage(image, 2880);
  TDriveInfo floppy = Disk("A", 2880);
  floppy.DriveTypes = {TDriveType::dtVolume, TDriveType::dtRemovable};
  floppy.DriveLetter = "A";
  const int32_t f = Drives.Add(floppy, false);
  TDriveInfo plain = Disk("0", 10);
  const int32_t p = Drives.Add(plain, false);
  EXPECT_TRUE(Drives.IsDiskIn(p, false));
  // Drive number -1 counts as having a disk.
  EXPECT_TRUE(Drives.IsDiskIn(-1, false));
  // The floppy record's Drive is "A", and no letter maps it to a file yet.
  EXPECT_FALSE(Drives.IsDiskIn(f, false));  // no medium behind A
  int asked = 0;
  OnShowMessage = [&](TMessageKind, const std::string&) {
    // The user inserts the disk and presses OK.
    ++asked;
    platform::DeviceRoots().Letters["A"] = image;
    return TMessageAnswer::maOk;
  };
  // With asking allowed, the missing medium shows one message. Its handler maps A to the image,
  // and the check then succeeds.
  EXPECT_TRUE(Drives.IsDiskIn(f, true));
  EXPECT_EQ(asked, 1);
  OnShowMessage = nullptr;
}

}  // namespace
