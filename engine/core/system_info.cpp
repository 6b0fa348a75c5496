/*
 * Gathers facts about the host: the local host name, the passwd entry or login variables, the
 * os-release and cpuinfo files named by SystemRoots, sysinfo, and the sysfs attributes of whole
 * disks. ReadSystemInfo calls the name, system, processor and memory readers in turn, and
 * StoreSystemInfo copies the record into the global SystemInfo and passes its memory figure to
 * SetInstalledMemory. The disk readers turn a disk number into a device name through the
 * whole-disk catalog, rebuilt on every call, then read that disk's attributes and pass the text
 * through CleanIdentity. A failed lookup gives empty text or 0.
 */
#include "engine/core/system_info.h"

#include <pwd.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

#include "foundation/buffers.h"
#include "platform/block_devices.h"
#include "platform/device.h"

TSystemInfo SystemInfo;

namespace {

// Every byte at or below space counts as blank, so control characters go too, while bytes of 0x80
// and up stay because of the unsigned cast; " ab\n" gives "ab".
std::string Trim(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

std::string Upper(std::string s) {
  for (char& c : s) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return s;
}

// A value of os-release: unquoted, with the shell escapes \" \\ \$ \` undone.
std::string OsReleaseValue(std::string v) {
  v = Trim(v);
  // Quotes are removed only when the same quote character opens and closes the value; "'x\"" keeps
  // both ends.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash is dropped and the following character kept as it is, whatever it is; a lone
    // trailing backslash stays. Example: "Foo \"Bar\"" becomes Foo "Bar".
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out.push_back(v[i]);
  }
  return out;
}

std::string DiskName(int32_t diskNumber) {
  const std::vector<std::string> catalog = platform::WholeDiskCatalog(platform::DeviceRoots().SysBlock);
  // A negative number or one past the end of the catalog gives "", which the disk readers treat as
  // unknown.
  if (diskNumber < 0 || static_cast<size_t>(diskNumber) >= catalog.size()) return "";
  return catalog[static_cast<size_t>(diskNumber)];
}

std::string CleanIdentity(const std::string& text) {
  std::string t = Trim(text);
  // "NULL" is compared in upper case, so "null" is also rejected; any embedded NUL rejects the
  // whole text.
  if (t.find('\0') != std::string::npos || Upper(t) == "NULL") return "";
  return t;
}

}  // namespace

TSystemRoots& SystemRoots() {
  static TSystemRoots roots;
  return roots;
}

std::string GetLocalComputerName() {
  char name[256] = {};
  // One byte less than the buffer is passed so the zeroed last byte stays a terminator even when
  // the name is cut short.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return Trim(name);
}

std::string GetLocalUserName() {
  try {
    std::vector<char> buffer(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // Strings of the passwd entry live in the 16384-byte buffer; a lookup that fails or finds no
    // entry falls through to the environment.
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
      return Trim(found->pw_name);
  } catch (...) {
  }
  // A uid without a passwd entry (containers): the login name the session was started with.
  for (const char* var : {"USER", "LOGNAME"})
    if (const char* v = std::getenv(var); v && *v) return Trim(v);
  return "";
}

std::string GetOSName() {
  try {
    std::ifstream in(SystemRoots().OsRelease);
    std::string pretty, name, version;
    int lines = 0;
    // At most 999 lines are looked at: the 1000th is read but makes the count test fail. A missing
    // file ends the loop at once and gives "".
    for (std::string line; std::getline(in, line) && ++lines < 1000;) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = Trim(line.substr(0, eq));
      // A key given twice keeps its last value.
      if (key == "PRETTY_NAME") pretty = OsReleaseValue(line.substr(eq + 1));
      if (key == "NAME") name = OsReleaseValue(line.substr(eq + 1));
      if (key == "VERSION") version = OsReleaseValue(line.substr(eq + 1));
    }
    if (!pretty.empty()) return pretty;
    // NAME=Foo with VERSION=2 gives "Foo 2"; without VERSION just "Foo"; without both "".
    return Trim(version.empty() ? name : name + " " + version);
  } catch (...) {
    return "";
  }
}

std::string GetProcessorName() {
  try {
    std::ifstream in(SystemRoots().CpuInfo);
    std::string fallback;
    int lines = 0;
    for (std::string line; std::getline(in, line) && ++lines < 100000;) {
      const size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      const std::string key = Trim(line.substr(0, colon));
      const std::string value = Trim(line.substr(colon + 1));
      // The first non-empty "model name" ends the search; otherwise the first non-empty value of
      // the three other keys, in file order, is returned.
      if (key == "model name" && !value.empty()) return value;
      if (fallback.empty() && (key == "Hardware" || key == "cpu model" || key == "Processor") && !value.empty())
        fallback = value;
    }
    return fallback;
  } catch (...) {
    return "";
  }
}

uint64_t GetTotalPhysicalMemory() {
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return 0;
  // totalram counts units of mem_unit bytes, and a unit of 0 is read as 1: 2097152 units of 4096
  // give 8 GiB.
  return static_cast<uint64_t>(info.totalram) * (info.mem_unit == 0 ? 1 : info.mem_unit);
}

TSystemInfo ReadSystemInfo() {
  TSystemInfo info;
  // A throw leaves the fields after the failing step at their defaults while earlier ones stay
  // filled.
  try {
    info.sComputerName = GetLocalComputerName();
    info.sUserName = GetLocalUserName();
    info.sOSName = GetOSName();
    info.sCPUName = GetProcessorName();
    info.iRamSize = GetTotalPhysicalMemory();
  } catch (...) {
  }
  return info;
}

void StoreSystemInfo(const TSystemInfo& info) {
  SystemInfo = info;
  SetInstalledMemory(info.iRamSize);
}

void GetDiskIdentify(int32_t diskNumber, std::string& model, std::string& serial) {
  // Cleared first so every early return leaves both outputs empty.
  model.clear();
  serial.clear();
  try {
    const std::string name = DiskName(diskNumber);
    if (name.empty()) return;
    const platform::TBlockDeviceInfo info = platform::BlockDeviceInfo(platform::DeviceRoots().SysBlock, name);
    model = CleanIdentity(info.Model);
    serial = CleanIdentity(info.Serial);
  } catch (...) {
    model.clear();
    serial.clear();
  }
}

std::string GetDiskModel(int32_t diskNumber) {
  try {
    const std::string name = DiskName(diskNumber);
    if (name.empty()) return "";
    const std::string dir = platform::DeviceRoots().SysBlock + "/" + name + "/device/";
    const std::string vendor = platform::ReadAttributeText(dir + "vendor");
    const std::string card = platform::ReadAttributeText(dir + "name");  // MMC/SD cards
    // A card name wins over the vendor attribute.
    return CleanIdentity(!card.empty() ? card : vendor);
  } catch (...) {
    return "";
  }
}

std::string GetDiskSerialNumber(int32_t diskNumber) {
  try {
    const std::string name = DiskName(diskNumber);
    if (name.empty()) return "";
    const std::string dir = platform::DeviceRoots().SysBlock + "/" + name + "/device/";
    // The cid attribute is tried first; only when it is empty is the unit-serial page read.
    std::string serial = platform::ReadAttributeText(dir + "cid");  // MMC/SD card identification
    if (serial.empty()) {
      // SCSI unit serial number page: 4 header bytes, then the text.
      std::ifstream in(dir + "vpd_pg80", std::ios::binary);
      std::string page(256, '\0');
      in.read(page.data(), static_cast<std::streamsize>(page.size()));
      // gcount gives the bytes actually read, 0 for a missing file, so the page shrinks to what
      // the file held.
      page.resize(static_cast<size_t>(in.gcount()));
      // A page of 4 bytes or fewer leaves the serial empty; "hdr4ABC123\0..." gives "ABC123" after
      // the cut at the first NUL.
      if (page.size() > 4) serial = page.substr(4);
      const size_t nul = serial.find('\0');
      if (nul != std::string::npos) serial.resize(nul);
    }
    return CleanIdentity(serial);
  } catch (...) {
    return "";
  }
}

std::string GetIdentifyString(const uint8_t* data, size_t length) {
  if (data == nullptr) return "";
  std::string text;
  // Each byte pair is swapped: bytes 'B','A' give "AB".
  for (size_t k = 0; k + 1 < length; k += 2) {
    text.push_back(static_cast<char>(data[k + 1]));
    text.push_back(static_cast<char>(data[k]));
  }
  // An odd last byte is appended unswapped.
  if (length % 2 == 1) text.push_back(static_cast<char>(data[length - 1]));
  return CleanIdentity(text);
}
