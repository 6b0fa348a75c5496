// sysfs and mountinfo queries over fake trees.
#include "platform/block_devices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using testsupport::WriteWholeFile;

// The fixture mixes a sysfs pseudo mount, an ext4 root, a vfat mount with two optional fields and
// a \040 escape in its mount point, nfs4 and fuse.sshfs network mounts, a line too short to parse,
// and an exfat mount over the same point; only the ext4 and exfat entries survive.
TEST(BlockDevices, MountInfoSkipsPseudoAndNetworkAndUnescapes) {
  const std::string dir = testsupport::TempDir("mountinfo");
  WriteWholeFile(fs::path(dir) / "mountinfo",
        "21 26 0:20 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n"
        "26 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro\n"
        "40 26 8:17 / /media/My\\040Disk rw,nosuid master:3 opt:2 - vfat /dev/sdb1 rw\n"
        "41 26 0:45 / /srv/share rw - nfs4 server:/share rw\n"
        "42 26 0:46 / /mnt/x rw - fuse.sshfs host:/ rw\n"
        "short line\n"
        "43 26 8:18 / /media/My\\040Disk rw - exfat /dev/sdb2 rw\n");
  auto m = platform::ReadMountInfo(dir + "/mountinfo");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].MountPoint, "/");
  EXPECT_EQ(m[0].FileSystemType, "ext4");
  EXPECT_EQ(m[0].Source, "/dev/sda2");
  EXPECT_EQ(m[1].MountPoint, "/media/My Disk");
  EXPECT_EQ(m[1].Source, "/dev/sdb2") << "the later mount over the same point wins";
  // A missing mountinfo file yields an empty list rather than an error.
  EXPECT_TRUE(platform::ReadMountInfo(dir + "/missing").empty());
}

// sda1 is a partition starting at sector 2048 of sda; dm-0 maps onto that partition and onto the
// whole disk sdb, while dm-1 lists itself as its own slave.
TEST(BlockDevices, ExtentsOfPartitionsDisksAndMappedDevices) {
  const fs::path sys = fs::path(testsupport::TempDir("sysblock"));
  WriteWholeFile(sys / "sda/size", "2000000\n");
  WriteWholeFile(sys / "sda/sda1/partition", "1\n");
  WriteWholeFile(sys / "sda/sda1/start", "2048\n");
  WriteWholeFile(sys / "sda/sda1/size", "409600\n");
  WriteWholeFile(sys / "sdb/size", "1000\n");
  WriteWholeFile(sys / "sdb/removable", "1\n");
  WriteWholeFile(sys / "sdb/queue/logical_block_size", "4096\n");
  fs::create_directories(sys / "dm-0/slaves/sda1");
  fs::create_directories(sys / "dm-0/slaves/sdb");
  WriteWholeFile(sys / "dm-0/size", "410600\n");
  fs::create_directories(sys / "dm-1/slaves/dm-1");  // a loop in the slave links
  const auto part = platform::BlockExtents(sys.string(), "sda1");
  ASSERT_EQ(part.size(), 1u);
  EXPECT_EQ(part[0].Disk, "sda");
  EXPECT_EQ(part[0].Start, 2048);
  EXPECT_EQ(part[0].Size, 409600);
  const auto mapped = platform::BlockExtents(sys.string(), "dm-0");
  ASSERT_EQ(mapped.size(), 2u);
  EXPECT_EQ(mapped[0].Disk, "sda");
  EXPECT_EQ(mapped[1].Disk, "sdb");
  // For a whole disk such as sdb, the extent covers its entire size of 1000.
  EXPECT_EQ(mapped[1].Size, 1000);
  // The self-referencing dm-1 and a name that climbs out of the sysfs tree both give no extents.
  EXPECT_TRUE(platform::BlockExtents(sys.string(), "dm-1").empty());
  EXPECT_TRUE(platform::BlockExtents(sys.string(), "../etc").empty());
  const auto info = platform::BlockDeviceInfo(sys.string(), "sdb");
  EXPECT_TRUE(info.Removable);
  EXPECT_EQ(info.LogicalBlockSize, 4096u);
  // SizeBytes is 1000 sectors times 512, not times the 4096-byte logical block size.
  EXPECT_EQ(info.SizeBytes, 512000);
}

}  // namespace
