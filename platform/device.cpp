/*
 * Turns a Drive value into a path and opens it as a descriptor held by the move-only
 * TDeviceHandle. ResolveDriveValue reads the process-wide TDeviceRoots and rebuilds the whole-disk
 * catalog from the sysfs block folder on each call. The handle's reads, writes and copies are
 * positional (pread, pwrite, sendfile with its own offset), so they never depend on or move the
 * source descriptor's position, and each retries on EINTR.
 */
#include "platform/device.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <climits>
#include <filesystem>

namespace platform {

// Created on first call and shared by every caller, so a test that changes it changes it for all
// later lookups.
TDeviceRoots& DeviceRoots() {
  static TDeviceRoots roots;
  return roots;
}

namespace {

// This table's order is the catalog's kind order.
const char* const kDiskKinds[] = {"sd", "nvme", "vd", "xvd", "mmcblk", "hd"};

// The kind index of a whole-disk name, -1 for anything else.
int DiskKind(const std::string& name) {
  // Boot and RPMB areas of eMMC devices are not disks of their own.
  if (name.find("boot") != std::string::npos || name.find("rpmb") != std::string::npos) return -1;
  // The longest matching prefix wins and the name must be longer than it: "sda" is kind 0, "sd"
  // and "loop0" give -1.
  int best = -1;
  size_t bestLength = 0;
  for (int i = 0; i < static_cast<int>(std::size(kDiskKinds)); ++i) {
    std::string prefix = kDiskKinds[i];
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 && prefix.size() > bestLength) {
      best = i;
      bestLength = prefix.size();
    }
  }
  return best;
}

}  // namespace

std::vector<std::string> WholeDiskCatalog(const std::string& sysBlockRoot) {
  std::vector<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(sysBlockRoot, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (DiskKind(name) >= 0) names.push_back(name);
  }
  // Shorter names first within a kind: sdz comes before sdaa, unlike plain string order.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    int ka = DiskKind(a), kb = DiskKind(b);
    if (ka != kb) return ka < kb;
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
  });
  return names;
}

std::string ResolveDriveValue(const std::string& drive) {
  if (drive.empty()) return "";
  if (drive.size() >= 4) return drive;
  const TDeviceRoots& roots = DeviceRoots();
  unsigned number = 0;
  auto [end, err] = std::from_chars(drive.data(), drive.data() + drive.size(), number);
  // "0" gives roots.Dev + "/" + the first catalog disk, e.g. "/dev/sda"; an index past the end
  // gives "", and since the catalog is rebuilt each call, an index may name another disk after
  // disks change.
  if (err == std::errc() && end == drive.data() + drive.size()) {
    std::vector<std::string> disks = WholeDiskCatalog(roots.SysBlock);
    if (number >= disks.size()) return "";
    return roots.Dev + "/" + disks[number];
  }
  // Lookup is in upper case, so "c" finds the entry stored under "C".
  std::string letter = drive;
  for (char& c : letter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto it = roots.Letters.find(letter);
  return it == roots.Letters.end() ? std::string() : it->second;
}

TDeviceHandle::~TDeviceHandle() { Close(); }

TDeviceHandle::TDeviceHandle(TDeviceHandle&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

TDeviceHandle& TDeviceHandle::operator=(TDeviceHandle&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TDeviceHandle::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

TDeviceHandle TDeviceHandle::OpenForReading(const std::string& path) {
  if (path.empty()) return TDeviceHandle();
  int fd;
  do {
    // Retried when a signal interrupts the open; O_NOCTTY keeps a terminal from becoming the
    // controlling terminal.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return TDeviceHandle();
  // Only files and block devices are sources; a folder, FIFO or socket would block or mislead.
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    return TDeviceHandle();
  }
  return TDeviceHandle(fd);
}

TDeviceHandle TDeviceHandle::OpenForWriting(const std::string& path) {
  if (path.empty()) return TDeviceHandle();
  int fd;
  do {
    // Neither O_CREAT nor O_TRUNC: the path must exist and its content is kept.
    fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return TDeviceHandle();
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
    ::close(fd);
    return TDeviceHandle();
  }
  return TDeviceHandle(fd);
}

int64_t TDeviceHandle::ReadAt(uint64_t offset, void* buffer, size_t length) const {
  if (fd_ < 0 || offset > static_cast<uint64_t>(LLONG_MAX)) return -1;
  size_t done = 0;
  auto* out = static_cast<uint8_t*>(buffer);
  while (done < length) {
    uint64_t pos = offset + done;
    if (pos > static_cast<uint64_t>(LLONG_MAX)) return -1;
    ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(pos));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A short count means the end was reached; an error after some bytes still returns -1.
    if (got == 0) break;  // end of file or device
    done += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(done);
}

int64_t TDeviceHandle::CopyTo(int outFd, uint64_t offset, size_t length) const {
  if (fd_ < 0 || outFd < 0 || offset > static_cast<uint64_t>(LLONG_MAX) ||
      length > static_cast<uint64_t>(LLONG_MAX) - offset)
    return -1;
  // sendfile advances `at`, not the source descriptor's position; the check above keeps offset +
  // length within off_t.
  off_t at = static_cast<off_t>(offset);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::sendfile(outFd, fd_, &at, length - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Unlike ReadAt, a failure after some bytes were copied reports what was copied.
      return done > 0 ? static_cast<int64_t>(done) : -1;
    }
    if (n == 0) break;  // end of file or device
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t TDeviceHandle::WriteAt(uint64_t offset, const void* buffer, size_t length) const {
  if (fd_ < 0 || offset > static_cast<uint64_t>(LLONG_MAX)) return -1;
  size_t done = 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  while (done < length) {
    ssize_t put = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
    if (put < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // A zero-byte write ends the loop with a short count instead of spinning.
    if (put == 0) break;
    done += static_cast<size_t>(put);
  }
  return static_cast<int64_t>(done);
}

int64_t TDeviceHandle::Size() const {
  if (fd_ < 0) return -1;
  struct stat st{};
  if (::fstat(fd_, &st) != 0) return -1;
  if (S_ISREG(st.st_mode)) return st.st_size;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (::ioctl(fd_, BLKGETSIZE64, &bytes) != 0 || bytes > static_cast<uint64_t>(LLONG_MAX)) return -1;
    return static_cast<int64_t>(bytes);
  }
  return -1;
}

uint32_t TDeviceHandle::LogicalSectorSize() const {
  if (fd_ < 0) return 0;
  struct stat st{};
  if (::fstat(fd_, &st) != 0 || !S_ISBLK(st.st_mode)) return 0;
  int size = 0;
  if (::ioctl(fd_, BLKSSZGET, &size) != 0 || size <= 0) return 0;
  return static_cast<uint32_t>(size);
}

int64_t FreeBytes(const std::string& path) {
  if (path.empty()) return -1;
  struct statvfs st{};
  if (::statvfs(path.c_str(), &st) != 0) return -1;
  // Formed in 128 bits so a huge file system cannot overflow, then clamped to LLONG_MAX; f_bavail
  // counts blocks free to unprivileged users.
  unsigned __int128 bytes = static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize;
  return bytes > static_cast<unsigned __int128>(LLONG_MAX) ? LLONG_MAX : static_cast<int64_t>(bytes);
}

std::string VolumeFileSystemName(const std::string& path) {
  if (path.empty()) return "";
  struct statfs st{};
  if (::statfs(path.c_str(), &st) != 0) return "";
  // Any f_type not listed gives "".
  switch (static_cast<unsigned long>(st.f_type)) {
    case 0x4d44UL:  // msdos / vfat
      return "FAT";
    case 0x2011BAB0UL:  // exfat
      return "EXFAT";
    case 0x5346544eUL:  // ntfs (classic driver)
    case 0x7366746eUL:  // ntfs3
      return "NTFS";
    case 0xEF53UL:
      return "EXT4";
    default:
      return "";
  }
}

}  // namespace platform
