// The probe order, offsets and window probe of file-system detection, with scripted recognisers standing
// in for the readers (each recognises a marker text at its place), over small image files.
#include "engine/volumes/detect.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "tests/support/fixtures.h"

namespace {

// Replaces every registered reader for the test's lifetime.
class ScriptedReaders {
 public:
  // Saves every probe's reader, then registers an empty one for each. A probe the test does not
  // Add is left without IsPartition, the same as a reader that never registered.
  ScriptedReaders() {
    for (int p = 0; p < kProbeCount; ++p) saved_[p] = FileSystemReaderOf(static_cast<TProbe>(p));
    for (int p = 0; p < kProbeCount; ++p) RegisterFileSystemReader(static_cast<TProbe>(p), {});
  }
  // Puts the saved readers back so later tests see the real ones, and closes any image GetInfo
  // left open.
  ~ScriptedReaders() {
    for (int p = 0; p < kProbeCount; ++p) RegisterFileSystemReader(static_cast<TProbe>(p), saved_[p]);
    CloseReadDevice();
  }
  // The reader recognises `marker` at start + inner; for ext and FAT the byte after the marker names
  // the variant ('2', '3', '4' / '1' for FAT12, '6', '3' for FAT32).
  void Add(TProbe probe, const std::string& marker, int64_t inner = 0) {
    TFileSystemReader r;
    // The bounds check makes a marker that would start before the buffer, or run past its end, a
    // plain "not mine" rather than a read outside the buffer. For APFS (inner 32), start 0
    // compares bytes 32 to 35.
    r.IsPartition = [marker, inner](const TByteDynArray& b, int64_t start) {
      const int64_t at = start + inner;
      return at >= 0 && static_cast<size_t>(at) + marker.size() <= b.size() &&
             std::memcmp(b.data() + at, marker.data(), marker.size()) == 0;
    };
    if (probe == TProbe::ExtX || probe == TProbe::FAT) {
      r.GetFileSystem = [probe, marker, inner](const TByteDynArray& b, int64_t start) {
        // The variant is the byte right after the marker. For "FAT6" at 54, byte 57 is '6', which
        // gives fsFAT16. Any other byte falls to fsExt2 or fsFAT12.
        const char v = static_cast<char>(b[static_cast<size_t>(start + inner) + marker.size()]);
        if (probe == TProbe::ExtX) return v == '4' ? TFileSystem::fsExt4 : v == '3' ? TFileSystem::fsExt3 : TFileSystem::fsExt2;
        return v == '3' ? TFileSystem::fsFAT32 : v == '6' ? TFileSystem::fsFAT16 : TFileSystem::fsFAT12;
      };
    }
    // Records which probe's reader described the drive, and in what order, and reports success.
    r.GetDriveInfo = [this, probe](PDriveInfo, bool) {
      described.push_back(probe);
      return true;
    };
    RegisterFileSystemReader(probe, r);
  }
  // Markers and inner offsets: HFS is 1024 bytes in, APFS 32, exFAT, NTFS and ReFS 3, FAT 54, and
  // the rest at the start.
  void AddAll() {
    Add(TProbe::APFS, "NXSB", 32);
    Add(TProbe::HFS, "H+", 1024);
    Add(TProbe::ExtX, "EXT");
    Add(TProbe::XFS, "XFSB");
    Add(TProbe::Btrfs, "_BHRfS_M");
    Add(TProbe::exFAT, "EXFAT   ", 3);
    Add(TProbe::NTFS, "NTFS    ", 3);
    Add(TProbe::ReFS, "ReFS", 3);
    Add(TProbe::FAT, "FAT", 54);
    Add(TProbe::VMFS, "VMFS");
  }
  // The probes whose GetDriveInfo ran, in call order. Tests clear it between steps.
  std::vector<TProbe> described;

 private:
  std::array<TFileSystemReader, kProbeCount> saved_;
};

TByteDynArray Buffer(size_t size) { return TByteDynArray(size, 0); }
void Put(TByteDynArray& b, size_t at, const std::string& s) { std::memcpy(b.data() + at, s.data(), s.size()); }

// An image built in memory and written to a temporary file by Write. drive describes it as a
// volume of `sectors` sectors starting at sector 0.
struct ImageDrive {
  std::string path;
  TDriveInfo drive;
  std::vector<uint8_t> bytes;
  explicit ImageDrive(int64_t sectors, const std::string& name) : bytes(static_cast<size_t>(sectors) * 512, 0) {
    path = testsupport::TempDir("detect") + "/" + name + ".img";
    drive.Drive = path;
    drive.DriveTypes = TDriveTypes{TDriveType::dtVolume};
    drive.SectorsCount = sectors;
  }
  void Put(int64_t sector, size_t offset, const std::string& s) {
    // Writes at byte sector * 512 + offset. The caller keeps this inside the image.
    std::memcpy(bytes.data() + sector * 512 + offset, s.data(), s.size());
  }
  // The device is closed after writing, so the next GetInfo opens the new file instead of reading
  // through a handle that is still open.
  PDriveInfo Write() {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    CloseReadDevice();
    ResetLastFailedRead();
    return &drive;
  }
};

// Both an NTFS marker (at 3) and a FAT marker (at 54) match. NTFS answers, so NTFS is probed
// before FAT. Once an APFS marker is added too, APFS answers, so APFS comes before NTFS.
TEST(Detection, EarlierRecogniserWins) {
  ScriptedReaders readers;
  readers.AddAll();
  TByteDynArray b = Buffer(4096);
  Put(b, 3, "NTFS    ");
  Put(b, 54, "FAT6");
  TFileSystem fs = TFileSystem::fsUnknown;
  ASSERT_TRUE(IsPartition(b, 0, 512, fs, true, {}));
  EXPECT_EQ(fs, TFileSystem::fsNTFS);
  Put(b, 32, "NXSB");
  ASSERT_TRUE(IsPartition(b, 0, 512, fs, true, {}));
  EXPECT_EQ(fs, TFileSystem::fsAPFS);
  // The filter skips APFS; the next in order answers.
  ASSERT_TRUE(IsPartition(b, 0, 512, fs, true, TFileSystems{TFileSystem::fsNTFS, TFileSystem::fsFAT16}));
  EXPECT_EQ(fs, TFileSystem::fsNTFS);
  // FAT answers under a filter that names only FAT32, and GetFileSystem still returns FAT16 from
  // the '6' byte.
  ASSERT_TRUE(IsPartition(b, 0, 512, fs, true, TFileSystems{TFileSystem::fsFAT32}));
  EXPECT_EQ(fs, TFileSystem::fsFAT16) << "the variant is not filtered";
}

// fs starts as fsXFS so that an untouched value can be told apart from fsUnknown.
TEST(Detection, NoMatchLeavesTheFileSystemAlone) {
  ScriptedReaders readers;
  readers.AddAll();
  TByteDynArray b = Buffer(4096);
  TFileSystem fs = TFileSystem::fsXFS;
  EXPECT_FALSE(IsPartition(b, 0, 512, fs, true, {}));
  EXPECT_EQ(fs, TFileSystem::fsXFS);
  Put(b, 0, "XFSB");
  // XFS matches at 0, but the filter excludes it, and nothing else matches.
  EXPECT_FALSE(IsPartition(b, 0, 512, fs, true, TFileSystems{TFileSystem::fsNTFS}));
  EXPECT_EQ(fs, TFileSystem::fsXFS);
}

TEST(Detection, UnregisteredReadersAnswerNotMine) {
  ScriptedReaders readers;  // none registered
  // 70000 bytes is enough to reach every superblock offset in the table below, the largest being
  // 65536.
  TByteDynArray b = Buffer(70000);
  Put(b, 3, "NTFS    ");
  TFileSystem fs = TFileSystem::fsUnknown;
  EXPECT_FALSE(IsPartition(b, 0, 512, fs, true, {}));
}

TEST(Detection, ExtVariantIgnoresTheFilter) {
  ScriptedReaders readers;
  readers.AddAll();
  TByteDynArray b = Buffer(4096);
  Put(b, 1024, "EXT4");
  TFileSystem fs = TFileSystem::fsUnknown;
  // The filter names only ext2, yet ext answers and reports ext4.
  ASSERT_TRUE(IsPartition(b, 0, 512, fs, true, TFileSystems{TFileSystem::fsExt2}));
  EXPECT_EQ(fs, TFileSystem::fsExt4);
  // Without superblock offsets the ext superblock sits 1024 mod sector size into the buffer.
  TByteDynArray s = Buffer(4096);
  Put(s, 0, "EXT3");
  // With sector size 512 that remainder is 1024 % 512 = 0, so the marker is at 0. With 4096 it is
  // 1024 % 4096 = 1024.
  ASSERT_TRUE(IsPartition(s, 0, 512, fs, false, {}));
  EXPECT_EQ(fs, TFileSystem::fsExt3);
  TByteDynArray big = Buffer(8192);
  Put(big, 1024, "EXT2");
  ASSERT_TRUE(IsPartition(big, 0, 4096, fs, false, {}));
  EXPECT_EQ(fs, TFileSystem::fsExt2);
}

// Offsets are in bytes from the start. Without superblock offsets every probe looks at offset 0.
TEST(Detection, SuperblockOffsets) {
  struct Case {
    TProbe probe;
    int64_t with, without;
  } cases[] = {{TProbe::ExtX, 1024, 0},       {TProbe::Btrfs, 65536, 0}, {TProbe::ReiserFS, 65536, 0},
               {TProbe::ZFS, 16384, 0},       {TProbe::UFS1, 8192, 0},   {TProbe::UFS2, 65536, 0},
               {TProbe::Hikvision, 512, 0},   {TProbe::APFS, 0, 0},      {TProbe::NTFS, 0, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(SuperblockOffset(c.probe, true, 512), c.with) << static_cast<int>(c.probe);
    EXPECT_EQ(SuperblockOffset(c.probe, false, 512), c.without) << static_cast<int>(c.probe);
  }
  ScriptedReaders readers;
  readers.AddAll();
  // 136 * 512 = 69632 bytes, enough to hold the Btrfs marker at 65536.
  TByteDynArray b = Buffer(136 * 512);
  Put(b, 65536, "_BHRfS_M");
  TFileSystem fs = TFileSystem::fsUnknown;
  ASSERT_TRUE(IsPartition(b, 0, 512, fs, true, {}));
  EXPECT_EQ(fs, TFileSystem::fsBtrfs);
  // With offsets off, a probe at 0 misses the marker at 65536. Moving start to 65536 finds it.
  EXPECT_FALSE(IsPartition(b, 0, 512, fs, false, {}));
  EXPECT_TRUE(IsPartition(b, 65536, 512, fs, false, {}));
}

// In a 1000-sector image: the FAT32 backup is at sector 6, the exFAT backup at 12, NTFS and ReFS
// copies in the last sector (999), and the HFS alternate header at sector 998, which is 1000 * 512
// - 998 * 512 = 1024 bytes before the end.
TEST(Detection, BackupBootSectorsAndTheEnd) {
  struct Case {
    const char* name;
    int64_t sector;
    size_t offset;
    std::string marker;
    TFileSystem expected;
  } cases[] = {
      {"fat32-backup", 6, 54, "FAT3", TFileSystem::fsFAT32},
      {"exfat-backup", 12, 3, "EXFAT   ", TFileSystem::fsExFAT},
      {"ntfs-last", 999, 3, "NTFS    ", TFileSystem::fsNTFS},
      {"refs-last", 999, 3, "ReFS", TFileSystem::fsReFS},
      {"hfs-alternate", 998, 0, "H+", TFileSystem::fsHFS},
  };
  ScriptedReaders readers;
  readers.AddAll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageDrive img(1000, c.name);
    img.Put(c.sector, c.offset, c.marker);
    PDriveInfo d = img.Write();
    EXPECT_TRUE(Drives.GetInfo(d, true, true, false));
    EXPECT_EQ(d->FileSystem, c.expected);
    // The sector size is filled in from the probe as 512.
    EXPECT_EQ(d->BytesPerSector, 512);
  }
  // Only a FAT boot sector counts at sector 6: an NTFS boot sector there is no backup.
  ImageDrive img(1000, "ntfs-at-6");
  img.Put(6, 3, "NTFS    ");
  PDriveInfo d = img.Write();
  EXPECT_FALSE(Drives.GetInfo(d, true, true, false));
  EXPECT_EQ(d->FileSystem, TFileSystem::fsUnknown);
}

TEST(Detection, GetInfoGuards) {
  ScriptedReaders readers;
  readers.AddAll();
  TDriveInfo described;
  described.Drive = "/nonexistent/kestrova/image.img";
  described.BytesPerSector = 512;
  // A drive whose BytesPerSector is already set is accepted here even though its path does not
  // exist.
  EXPECT_TRUE(Drives.GetInfo(&described, true, false, false)) << "described before: nothing read";
  TDriveInfo floppy;
  // Drive "A" as a volume, queried with false as the second argument, is refused.
  floppy.Drive = "A";
  floppy.DriveLetter = "A";
  floppy.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  EXPECT_FALSE(Drives.GetInfo(&floppy, false, true, false));
}

TEST(Detection, KnownSuperblockSectorIsProbedWithItsFilter) {
  ScriptedReaders readers;
  readers.AddAll();
  {
    ImageDrive img(4096, "ext-at-2048");
    img.Put(2048, 0, "EXT4");
    // With SuperBlockSector set, GetInfo probes sector 2048 for ext alone, and only the ext reader
    // describes the drive.
    img.drive.ExtXInfo.SuperBlockSector = 2048;
    PDriveInfo d = img.Write();
    EXPECT_TRUE(Drives.GetInfo(d, true, true, false));
    EXPECT_EQ(d->FileSystem, TFileSystem::fsExt4);
    ASSERT_EQ(readers.described.size(), 1u);
    EXPECT_EQ(readers.described[0], TProbe::ExtX);
  }
  {
    // XFS found where ext was expected: the probe stops, the file system stays, and no reader of
    // fsUnknown describes the drive.
    ImageDrive img(4096, "xfs-at-2048");
    img.Put(2048, 0, "XFSB");
    img.drive.ExtXInfo.SuperBlockSector = 2048;
    PDriveInfo d = img.Write();
    readers.described.clear();
    EXPECT_FALSE(Drives.GetInfo(d, true, true, false));
    EXPECT_EQ(d->FileSystem, TFileSystem::fsUnknown);
    EXPECT_TRUE(readers.described.empty());
  }
  {
    // No superblock sector is set here. The VMFS marker is found at sector 2048, byte 2048 * 512 =
    // 1048576.
    ImageDrive img(4096, "vmfs-at-1mib");
    img.Put(2048, 0, "VMFS");
    PDriveInfo d = img.Write();
    EXPECT_TRUE(Drives.GetInfo(d, true, true, false));
    EXPECT_EQ(d->FileSystem, TFileSystem::fsVMFS);
  }
}

}  // namespace
