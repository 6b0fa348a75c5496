// System information from fake os-release, cpuinfo and sysfs files, and the real sysinfo() and names.
#include "engine/core/system_info.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/device.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace fs = std::filesystem;

namespace {

using testsupport::WriteWholeFile;

// The engine's system roots and the platform's device roots are globals. Each test points them at
// files in a temporary directory, and TearDown restores them.
class SystemInfoTest : public ::testing::Test {
 protected:
  void SetUp() override { dir = testsupport::TempDir("sysinfo"); }
  void TearDown() override {
    SystemRoots() = TSystemRoots();
    platform::DeviceRoots() = saved;
  }
  std::string dir;
  // Captured when the fixture is built, before any test changes the device roots.
  platform::TDeviceRoots saved = platform::DeviceRoots();
};

// PRETTY_NAME wins over NAME. Without it, NAME and VERSION are joined by a space. Single or double
// quotes are stripped and escaped quotes unescaped, and a bare value is taken as is. A file with
// no key, or no file at all, gives "".
TEST_F(SystemInfoTest, OperatingSystemName) {
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME='Foo OS'\nVERSION=\"1.0 \\\"beta\\\"\"\n", "Foo OS 1.0 \"beta\""},
      {"NAME=Bar\n", "Bar"},
      {"garbage without equals\n", ""},
  };
  for (const Case& c : cases) {
    WriteWholeFile(fs::path(dir) / "os-release", c.text);
    SystemRoots().OsRelease = dir + "/os-release";
    EXPECT_EQ(GetOSName(), c.name) << c.text;
  }
  SystemRoots().OsRelease = dir + "/missing";
  EXPECT_EQ(GetOSName(), "");
}

// On x86 the first "model name" is taken. The ARM text has no model name, so the Hardware line is
// used instead.
TEST_F(SystemInfoTest, ProcessorName) {
  WriteWholeFile(fs::path(dir) / "x86", "processor\t: 0\nmodel name\t: Example CPU @ 3.00GHz\nflags\t: fpu\n"
                               "processor\t: 1\nmodel name\t: Example CPU @ 3.00GHz\n");
  WriteWholeFile(fs::path(dir) / "arm", "processor\t: 0\nBogoMIPS\t: 38.40\n\nHardware\t: BCM2835\n");
  SystemRoots().CpuInfo = dir + "/x86";
  EXPECT_EQ(GetProcessorName(), "Example CPU @ 3.00GHz");
  SystemRoots().CpuInfo = dir + "/arm";
  EXPECT_EQ(GetProcessorName(), "BCM2835");
}

// Only the OS and CPU come from fake files; the computer name, user name and RAM size are the
// host's. A "model name" separated by spaces rather than a tab is still accepted.
TEST_F(SystemInfoTest, RecordIsFilledInOrder) {
  WriteWholeFile(fs::path(dir) / "os-release", "PRETTY_NAME=\"Test OS\"\n");
  WriteWholeFile(fs::path(dir) / "cpuinfo", "model name : Test CPU\n");
  SystemRoots().OsRelease = dir + "/os-release";
  SystemRoots().CpuInfo = dir + "/cpuinfo";
  const TSystemInfo info = ReadSystemInfo();
  EXPECT_FALSE(info.sComputerName.empty());
  EXPECT_FALSE(info.sUserName.empty());
  EXPECT_EQ(info.sOSName, "Test OS");
  EXPECT_EQ(info.sCPUName, "Test CPU");
  EXPECT_GT(info.iRamSize, 0u);
}

// Each pair of bytes is swapped before the string is read, so B A D C reads "ABCD", and blanks on
// both sides are then trimmed. A NUL among the bytes gives "". So does the word null in any letter
// case, here "nuLl" after swapping.
TEST_F(SystemInfoTest, IdentifyStrings) {
  const uint8_t abcd[] = {0x42, 0x41, 0x44, 0x43};
  EXPECT_EQ(GetIdentifyString(abcd, 4), "ABCD");
  const uint8_t padded[] = {'A', ' ', ' ', ' ', ' ', ' '};
  EXPECT_EQ(GetIdentifyString(padded, 6), "A") << "blanks around are trimmed";
  const uint8_t blanks[] = {' ', ' ', ' ', ' '};
  EXPECT_EQ(GetIdentifyString(blanks, 4), "");
  const uint8_t nul[] = {'B', 'A', 0, 'C', 'E', 'D'};
  EXPECT_EQ(GetIdentifyString(nul, 6), "");
  const uint8_t null[] = {'u', 'n', 'l', 'L'};
  EXPECT_EQ(GetIdentifyString(null, 4), "");
}

// A model of only blanks and a serial of "null" both come back empty, yet GetDiskModel still
// reports the vendor. An index past the disks found yields an empty model.
TEST_F(SystemInfoTest, DiskIdentityFromSysfs) {
  const fs::path sys = fs::path(dir) / "block";
  WriteWholeFile(sys / "sda/device/model", "  \n");
  WriteWholeFile(sys / "sda/device/vendor", "ATA     \n");
  WriteWholeFile(sys / "sda/device/serial", "null\n");
  WriteWholeFile(sys / "nvme0n1/device/model", "Example NVMe 1TB   \n");
  WriteWholeFile(sys / "nvme0n1/device/serial", " S123 \n");
  platform::DeviceRoots().SysBlock = sys.string();
  std::string model, serial;
  GetDiskIdentify(0, model, serial);  // sda comes first in the catalog
  EXPECT_EQ(model, "");
  EXPECT_EQ(serial, "");
  EXPECT_EQ(GetDiskModel(0), "ATA");
  GetDiskIdentify(1, model, serial);
  EXPECT_EQ(model, "Example NVMe 1TB");
  EXPECT_EQ(serial, "S123");
  GetDiskIdentify(5, model, serial);
  EXPECT_EQ(model, "");
}

}  // namespace
