/*
 * Reads Linux block-device facts and mount tables from a sysfs block folder and a mountinfo file
 * whose paths the caller passes. Attribute text goes through ReadAttributeText and numbers through
 * ToInt64, so an unreadable or malformed value becomes a fallback, not an error. BlockExtents
 * resolves mapped devices through Collect, and ReadMountInfo parses, unescapes and filters
 * mountinfo lines.
 */
#include "platform/block_devices.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace platform {
namespace fs = std::filesystem;

namespace {

// The whole text must be a decimal integer; empty text, trailing characters ("12x"), a leading
// blank or '+', or overflow give `fallback`, which is why callers pass trimmed text.
int64_t ToInt64(const std::string& text, int64_t fallback) {
  int64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return (ec == std::errc() && end == text.data() + text.size() && !text.empty()) ? v : fallback;
}

// Octal escapes (\040 for a blank) of mountinfo fields.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a complete three-digit escape with a first digit 0 to 3 is decoded: "my\040disk" gives
    // 0*64 + 4*8 + 0 = 32, a blank, so "my disk"; any other backslash is copied as is.
    if (s[i] == '\\' && i + 3 < s.size()) {
      const char a = s[i + 1], b = s[i + 2], c = s[i + 3];
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out.push_back(static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

// `seen` is shared by the whole recursion, so a name reached twice (a slave of two mapped devices,
// or a loop) is expanded once, and recursion stops below depth 16.
void Collect(const std::string& root, const std::string& name, int depth, std::set<std::string>& seen,
             std::vector<TBlockExtent>& out) {
  if (depth > 16 || !seen.insert(name).second) return;
  const fs::path whole = fs::path(root) / name;
  std::error_code ec;
  if (fs::is_directory(whole, ec)) {
    // A whole disk, or a mapped device with slaves.
    std::vector<std::string> slaves;
    // A missing slaves folder leaves the list empty; sorting makes the extents' order independent
    // of directory listing order.
    for (fs::directory_iterator it(whole / "slaves", ec), end; !ec && it != end; it.increment(ec))
      slaves.push_back(it->path().filename().string());
    std::sort(slaves.begin(), slaves.end());
    if (!slaves.empty()) {
      for (const std::string& s : slaves) Collect(root, s, depth + 1, seen, out);
      return;
    }
    const int64_t size = ToInt64(ReadAttributeText((whole / "size").string()), -1);
    if (size >= 0) out.push_back({name, 0, size});
    return;
  }
  // A partition lives in its disk's folder.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path part = it->path() / name;
    if (!fs::exists(part / "partition", ec)) continue;
    const int64_t start = ToInt64(ReadAttributeText((part / "start").string()), -1);
    const int64_t size = ToInt64(ReadAttributeText((part / "size").string()), -1);
    if (start >= 0 && size >= 0) out.push_back({it->path().filename().string(), start, size});
    return;
  }
}

}  // namespace

std::string ReadAttributeText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "";
  std::string text(4096, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r\n\0");
  return text.substr(first, last - first + 1);
}

TBlockDeviceInfo BlockDeviceInfo(const std::string& sysBlockRoot, const std::string& name) {
  TBlockDeviceInfo info;
  const fs::path dir = fs::path(sysBlockRoot) / name;
  // The size attribute is in 512-byte units; the bound keeps the product from overflowing, e.g.
  // 1953525168 gives 1000204886016 bytes.
  const int64_t sectors = ToInt64(ReadAttributeText((dir / "size").string()), -1);
  if (sectors >= 0 && sectors <= INT64_MAX / 512) info.SizeBytes = sectors * 512;
  // Unreadable values stay 0; others are clamped to 0..1 MiB so they fit the 32-bit field.
  info.LogicalBlockSize =
      static_cast<uint32_t>(std::clamp<int64_t>(ToInt64(ReadAttributeText((dir / "queue/logical_block_size").string()), 0), 0, 1 << 20));
  info.PhysicalBlockSize =
      static_cast<uint32_t>(std::clamp<int64_t>(ToInt64(ReadAttributeText((dir / "queue/physical_block_size").string()), 0), 0, 1 << 20));
  info.Removable = ReadAttributeText((dir / "removable").string()) == "1";
  info.Model = ReadAttributeText((dir / "device/model").string());
  info.Serial = ReadAttributeText((dir / "device/serial").string());
  return info;
}

std::vector<TBlockExtent> BlockExtents(const std::string& sysBlockRoot, const std::string& name) {
  std::vector<TBlockExtent> out;
  // A slash or dot folder would reach outside the block folder.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return out;
  std::set<std::string> seen;
  // Any exception yields an empty list rather than a partial one.
  try {
    Collect(sysBlockRoot, name, 0, seen, out);
  } catch (...) {
    out.clear();
  }
  return out;
}

bool IsPseudoOrNetworkFileSystem(const std::string& type) {
  static const std::set<std::string> kSkipped = {
      "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "securityfs", "cgroup", "cgroup2", "pstore", "bpf",
      "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs", "binfmt_misc", "efivarfs",
      "ramfs", "rpc_pipefs", "nsfs", "overlay", "squashfs", "selinuxfs", "nfs", "nfs4", "cifs", "smb3",
      "smbfs", "sshfs", "fuse.sshfs", "9p", "afs", "ceph", "glusterfs", "fuse.gvfsd-fuse", "fuse.portal",
      "fuse.lxcfs", "virtiofs", "iso9660", "udf", "devfs", "zram"};
  return kSkipped.count(type) != 0 || type.rfind("nfs", 0) == 0;
}

std::vector<TMountEntry> ReadMountInfo(const std::string& mountInfoPath) {
  std::vector<TMountEntry> out;
  std::ifstream in(mountInfoPath);
  if (!in) return out;
  std::string line;
  size_t lines = 0;
  while (std::getline(in, line) && ++lines <= 100000) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    auto dash = std::find(f.begin(), f.end(), "-");
    // Needs at least six fields before the separator and two after it (type, source); other lines
    // are skipped.
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 3 || dash - f.begin() < 6) continue;
    TMountEntry e;
    e.MountPoint = Unescape(f[4]);
    e.FileSystemType = *(dash + 1);
    e.Source = Unescape(*(dash + 2));
    if (IsPseudoOrNetworkFileSystem(e.FileSystemType)) continue;
    // The earlier entry for the same mount point is dropped and the new one appended, so the later
    // mount wins; a skipped pseudo or network mount removes nothing.
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const TMountEntry& o) { return o.MountPoint == e.MountPoint; }),
              out.end());
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace platform
