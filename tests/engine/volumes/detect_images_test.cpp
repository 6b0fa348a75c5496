// Detection on images made by the real tools, at offset 0 and inside partitions, and with the primary
// boot sector wiped. A case whose reader has not registered yet is reported as skipped (pending).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// One row of the table. firstSector and sectorCount place the volume inside the image in 512-byte
// sectors. wipeFirstSector zeros that volume's first sector in a temporary copy, so the expected
// file system can only come from a backup boot sector.
struct DetectCase {
  const char* name;
  const char* image;
  int64_t firstSector;
  int64_t sectorCount;  // 0: to the end of the image
  TFileSystem expected;
  bool wipeFirstSector;
};

// gtest calls this overload to print a parameter in failure messages, so a failing case shows its
// name rather than a dump of the struct's bytes.
void PrintTo(const DetectCase& c, std::ostream* os) { *os << c.name; }

class DetectImages : public ::testing::TestWithParam<DetectCase> {};

TEST_P(DetectImages, Recognised) {
  const DetectCase& c = GetParam();
  // A negative probe, or a reader with no IsPartition, ends the case here, before any fixture is
  // opened or copied.
  const int probe = ProbeOf(c.expected);
  ASSERT_GE(probe, 0);
  ASSERT_TRUE(FileSystemReaderOf(static_cast<TProbe>(probe)).IsPartition) << "no reader registered";
  std::string path = testsupport::FixtureImage(c.image);
  if (c.wipeFirstSector) {
    // The wipe works on a copy in a folder named after the case, so the shared fixture stays as
    // the tools made it and cases do not collide.
    const std::string copy = testsupport::TempDir(std::string("wiped-") + c.name) + "/image";
    fs::copy_file(path, copy);
    // Owner-write is added so the fstream below can open the copy for writing.
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
    // The byte offset of the volume's first sector. For mbr_ntfs_backup_boot_sector that is 100352
    // * 512 = 51380224.
    f.seekp(c.firstSector * 512);
    const std::string zeros(512, '\0');
    f.write(zeros.data(), 512);
    path = copy;
  }
  TDriveInfo d;
  d.Drive = path;
  d.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  d.FirstSector = c.firstSector;
  // With sectorCount 0 the window runs from firstSector to the end of the file. For an offset-0
  // image that is file size / 512 sectors.
  d.SectorsCount = c.sectorCount > 0 ? c.sectorCount : static_cast<int64_t>(fs::file_size(path) / 512) - c.firstSector;
  ResetLastFailedRead();
  Drives.GetInfo(&d, true, true, false);
  EXPECT_EQ(d.FileSystem, c.expected);
  // Closes the device GetInfo read from, so the next case's image is opened afresh.
  CloseReadDevice();
}

// Partition windows are in sectors. mbr_ext4 starts at 18432 = 2048 + 16384, directly after
// mbr_fat16. The three backup cases reuse images and windows from the rows above.
const DetectCase kCases[] = {
    {"fat12", "fat/fat12.img", 0, 0, TFileSystem::fsFAT12, false},
    {"fat16", "fat/fat16.img", 0, 0, TFileSystem::fsFAT16, false},
    {"fat32", "fat/fat32.img", 0, 0, TFileSystem::fsFAT32, false},
    {"exfat", "detect/exfat.img", 0, 0, TFileSystem::fsExFAT, false},
    {"ntfs", "detect/ntfs.img", 0, 0, TFileSystem::fsNTFS, false},
    {"ext2", "detect/ext2.img", 0, 0, TFileSystem::fsExt2, false},
    {"ext3", "detect/ext3.img", 0, 0, TFileSystem::fsExt3, false},
    {"ext4", "detect/ext4.img", 0, 0, TFileSystem::fsExt4, false},
    {"xfs", "detect/xfs.img", 0, 0, TFileSystem::fsXFS, false},
    {"btrfs", "detect/btrfs.img", 0, 0, TFileSystem::fsBtrfs, false},
    {"hfsplus", "detect/hfsplus.img", 0, 0, TFileSystem::fsHFS, false},
    {"apfs", "detect/apfs.img", 0, 0, TFileSystem::fsAPFS, false},
    {"mbr_fat16", "partitions/mbr.img", 2048, 16384, TFileSystem::fsFAT16, false},
    {"mbr_ext4", "partitions/mbr.img", 18432, 16384, TFileSystem::fsExt4, false},
    {"mbr_logical_fat16", "partitions/mbr.img", 36864, 16384, TFileSystem::fsFAT16, false},
    {"mbr_logical_ext2", "partitions/mbr.img", 65536, 32768, TFileSystem::fsExt2, false},
    {"mbr_logical_ntfs", "partitions/mbr.img", 100352, 16384, TFileSystem::fsNTFS, false},
    {"gpt_fat16", "partitions/gpt.img", 2048, 16384, TFileSystem::fsFAT16, false},
    {"gpt_exfat", "partitions/gpt.img", 51200, 32768, TFileSystem::fsExFAT, false},
    {"gpt_ext4", "partitions/gpt.img", 83968, 16384, TFileSystem::fsExt4, false},
    {"apm_hfsplus", "partitions/apm2048.img", 220, 44, TFileSystem::fsHFS, false},
    {"fat32_backup_boot_sector", "fat/fat32.img", 0, 0, TFileSystem::fsFAT32, true},
    {"ntfs_backup_boot_sector", "detect/ntfs.img", 0, 0, TFileSystem::fsNTFS, true},
    {"mbr_ntfs_backup_boot_sector", "partitions/mbr.img", 100352, 16384, TFileSystem::fsNTFS, true},
};

// Each case's name becomes the test's suffix, for example
// Fixtures/DetectImages.Recognised/ntfs_backup_boot_sector. gtest needs these names to be unique
// and made only of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, DetectImages, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
