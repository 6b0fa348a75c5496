// Partition tables of drives of the list, read through ReadSectors from image files.
#include "engine/volumes/partitions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/sectors.h"
#include "tests/support/fixtures.h"

namespace {

// Describes an image file as a mounted drive with 512-byte sectors; the sector count truncates any
// partial tail, so a 1,048,576-byte file gives 2048 sectors.
TDriveInfo ImageRecord(const std::string& path) {
  TDriveInfo d;
  d.Drive = path;
  d.Caption = "image";
  d.DriveTypes = TDriveTypes{TDriveType::dtMounted};
  d.BytesPerSector = 512;
  d.SectorsCount = static_cast<int64_t>(std::filesystem::file_size(path) / 512);
  return d;
}

// Each fixture must be recognised with its table style and volume count through the same path used
// for real drives.
TEST(PartitionsInfo, TablesOfImagesAsDrives) {
  struct Case {
    const char* image;
    PARTITION_STYLE style;
    size_t volumes;
  } cases[] = {{"partitions/mbr.img", PARTITION_STYLE::PARTITION_STYLE_MBR, 8},
               {"partitions/gpt.img", PARTITION_STYLE::PARTITION_STYLE_GPT, 5},
               {"partitions/apm.img", PARTITION_STYLE::PARTITION_STYLE_APM, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    TDriveInfo d = ImageRecord(testsupport::FixtureImage(c.image));
    TPhysicalDrive disk;
    ASSERT_TRUE(PartitionsInfo.GetPhysicalDrive(&d, disk));
    EXPECT_EQ(disk.PartitionStyle, c.style);
    EXPECT_EQ(disk.Volumes.size(), c.volumes);
    EXPECT_EQ(disk.Drive, d.Drive);
    // An image has no device number, so the record is expected to carry -1.
    EXPECT_EQ(disk.DriveNumber, -1);
    // DiskSize is the sector count times 512, not the raw file size, so a trailing partial sector
    // is not counted.
    EXPECT_EQ(disk.DiskSize, d.SectorsCount * 512);
    EXPECT_EQ(disk.DiskGeometry.BytesPerSector, 512u);
  }
  CloseReadDevice();
}

TEST(PartitionsInfo, RecordsCarryTheOnDiskEntries) {
  TDriveInfo mbr = ImageRecord(testsupport::FixtureImage("partitions/mbr.img"));
  TVolumes v = PartitionsInfo.GetVolumes(&mbr);
  ASSERT_EQ(v.size(), 8u);
  EXPECT_TRUE(v[0].PartitionType.Has(TPartitionType::ptBoot));
  EXPECT_TRUE(v[0].PartitionType.Has(TPartitionType::ptPrimary));
  EXPECT_TRUE(v[2].PartitionType.Has(TPartitionType::ptLogical));
  // The first logical volume records the sector of its own EBR, not of the MBR.
  EXPECT_EQ(v[2].MBRRecord.RelativeSector, 34816u);
  EXPECT_EQ(v[2].MBRRecord.Structure.SystemIndicator, 0x06);
  TDriveInfo gpt = ImageRecord(testsupport::FixtureImage("partitions/gpt.img"));
  v = PartitionsInfo.GetVolumes(&gpt);
  ASSERT_EQ(v.size(), 5u);
  EXPECT_TRUE(v[0].PartitionType.Has(TPartitionType::ptEFI));
  EXPECT_TRUE(v[1].PartitionType.Has(TPartitionType::ptReserved));
  EXPECT_EQ(v[0].GPTRecord.Name[0], u'E');
  // EndingLBA is inclusive, as in the GPT format.
  EXPECT_EQ(v[0].GPTRecord.EndingLBA, 18431u);
  CloseReadDevice();
}

TEST(PartitionsInfo, GptWithoutProtectiveEntryReportsGptStyle) {
  const std::string source = testsupport::FixtureImage("partitions/gpt.img");
  const std::string copy = testsupport::TempDir("partitions-raw-gpt") + "/gpt-no-mbr.img";
  std::filesystem::copy_file(source, copy);
  // The copy keeps the fixture's permissions, which may lack write access, so owner write is added
  // before reopening it.
  std::filesystem::permissions(copy, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  {
    // Opening with in|out does not truncate, so only the first 512 bytes (the MBR sector) are
    // zeroed.
    std::fstream f(copy, std::ios::binary | std::ios::in | std::ios::out);
    const std::string zeros(512, '\0');
    f.write(zeros.data(), 512);
  }
  TDriveInfo d = ImageRecord(copy);
  TPhysicalDrive disk;
  ASSERT_TRUE(PartitionsInfo.GetPhysicalDrive(&d, disk));
  // The style comes from the header found by scanning, even though the MBR sector no longer names
  // GPT.
  EXPECT_EQ(disk.PartitionStyle, PARTITION_STYLE::PARTITION_STYLE_GPT);
  EXPECT_EQ(disk.Volumes.size(), 5u);
  CloseReadDevice();
}

TEST(PartitionsInfo, VolumeWithinADiskReadsItsOwnTable) {
  // A drive that starts inside its device reads its table relative to its first sector.
  TDriveInfo d = ImageRecord(testsupport::FixtureImage("partitions/mbr.img"));
  // Reading starts at sector 2048 of the image, where no partition table is found, so no volumes
  // are expected.
  d.FirstSector = 2048;
  d.SectorsCount = 16384;
  EXPECT_TRUE(PartitionsInfo.GetVolumes(&d).empty());
  CloseReadDevice();
}

}  // namespace
