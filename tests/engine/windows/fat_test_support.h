#pragma once
// Helpers of the FAT tests: drives over image files, listings of the file list with full paths, the output
// of The Sleuth Kit (fls, icat, istat, fsstat) parsed into plain records, and byte-patched image copies.
//
// Comparing with fls needs a documented normalisation of names (case is compared as it is: both apply the
// lower-case bits of short entries):
//  - a deleted short name starts with "?" here and with "_" in fls;
//  - fls shows every character outside ASCII of a short name as "^";
//  - spaces at the ends of a name are ignored (a long name is trimmed here, fls keeps what is left of a
//    deleted long name whose first part was overwritten: "Root Deleted ");
//  - fls's virtual entries ($MBR, $FAT1, $FAT2, $OrphanFiles) and the volume-label entry are left out, and
//    folder sizes are not compared (fls shows the allocated size of a folder, the entry holds 0).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/sectors.h"
#include "engine/windows/fat.h"
#include "engine/windows/fat_format.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "tests/support/sleuthkit.h"

namespace fattest {

inline void ResetEngine() {
  Files.List.clear();
  Files.FoundCount = 0;
  Drives.List.clear();
  CloseDevices();
  ResetLastFailedRead();
}

using testsupport::CommandOutput;
using testsupport::ShellQuote;

inline bool HaveTsk() {
  static const bool have = testsupport::ToolsInstalled({"fls", "icat", "istat", "fsstat"});
  return have;
}

inline TByteDynArray ReadFileBytes(const std::string& path, int64_t offset, int64_t count) {
  TByteDynArray b(static_cast<size_t>(count));
  std::ifstream in(path, std::ios::binary);
  in.seekg(offset);
  in.read(reinterpret_cast<char*>(b.data()), count);
  b.resize(static_cast<size_t>(in.gcount()));
  return b;
}

// A drive over an image file; the file system is probed from sector 0 unless given.
inline int OpenImageDrive(const std::string& path, TFileSystem fs = TFileSystem::fsUnknown) {
  TDriveInfo d;
  d.Drive = path;
  d.aFreeSize = -1;
  if (fs == TFileSystem::fsUnknown) {
    TByteDynArray boot = ReadFileBytes(path, 0, 512);
    if (FATReader.IsPartition(boot, 0)) fs = FATReader.GetFileSystem(boot, 0);
  }
  d.FileSystem = fs;
  d.DefaultSystem = fs;
  return Drives.Add(d, false);
}

// A writable copy of a fixture, changed by `patch`.
inline std::string PatchedCopy(const std::string& image, const std::string& name,
                               const std::function<void(std::fstream&)>& patch) {
  namespace fs = std::filesystem;
  std::string dir = testsupport::TempDir(name);
  std::string copy = dir + "/" + fs::path(image).filename().string();
  fs::copy_file(testsupport::FixtureImage(image), copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
  std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
  patch(f);
  f.close();
  return copy;
}

inline int64_t FindBytes(const std::string& path, const std::string& needle) {
  TByteDynArray bytes = ReadFileBytes(path, 0, static_cast<int64_t>(std::filesystem::file_size(path)));
  std::string all(bytes.begin(), bytes.end());
  size_t at = all.find(needle);
  return at == std::string::npos ? -1 : static_cast<int64_t>(at);
}

// Byte offset in the image of the short entry `name11` in the first cluster of the folder at `cluster`.
inline int64_t FindShortEntry(const std::string& path, uint32_t cluster, const std::string& name11) {
  TByteDynArray boot = ReadFileBytes(path, 0, 512);
  fat::BootSector b;
  if (!fat::DecodeBootSector(boot.data(), boot.size(), 0, b)) return -1;
  const bool fat32 = b.FATSize16 == 0;
  const int64_t fatSize = fat32 ? b.FATSize32 : b.FATSize16;
  const int64_t rootSectors = (int64_t{b.RootEntries} * 32 + b.BytesPerSector - 1) / b.BytesPerSector;
  const int64_t data = b.ReservedSectors + b.FATCount() * fatSize + rootSectors;
  const int64_t clusterBytes = int64_t{b.BytesPerSector} * b.SectorsPerCluster;
  const int64_t start = (data + (int64_t{cluster} - 2) * b.SectorsPerCluster) * b.BytesPerSector;
  TByteDynArray folder = ReadFileBytes(path, start, clusterBytes);
  for (size_t off = 0; off + 32 <= folder.size(); off += 32)
    if (std::string(folder.begin() + off, folder.begin() + off + 11) == name11) return start + off;
  return -1;
}

// Sets entry `index` of a FAT12 copy starting at byte `fatStart` of the image.
inline void SetFat12Entry(std::fstream& f, int64_t fatStart, uint32_t index, uint32_t value) {
  const int64_t off = fatStart + index + index / 2;
  unsigned char b[2];
  f.seekg(off);
  f.read(reinterpret_cast<char*>(b), 2);
  if (index % 2 == 0) {
    b[0] = value & 0xFF;
    b[1] = static_cast<unsigned char>((b[1] & 0xF0) | ((value >> 8) & 0x0F));
  } else {
    b[0] = static_cast<unsigned char>((b[0] & 0x0F) | ((value & 0x0F) << 4));
    b[1] = (value >> 4) & 0xFF;
  }
  f.seekp(off);
  f.write(reinterpret_cast<const char*>(b), 2);
}

inline uint32_t NextFreeFrom(const TDriveInfo& d, uint32_t from) {
  const auto& t = d.FATInfo.FATTable;
  for (uint32_t c = from; c < t.size(); c++)
    if (t[c] == 0) return c;
  return 0;
}

// ---- The file list as paths ----

struct Row {
  std::string Path;  // names as this reader gives them, joined with "/"
  bool Folder = false;
  bool Deleted = false;
  int64_t Size = 0;
  double Modified = 0;
  int64_t Parent = 0;
  TFileInfo Info;
};

inline std::vector<Row> Rows(int driveNumber) {
  std::map<int64_t, size_t> folderByCluster;
  for (size_t i = 0; i < Files.List.size(); i++) {
    const TFileInfo& f = Files.List[i].FileInfo;
    if (f.aDriveNumber == driveNumber && f.blnFolder && !folderByCluster.count(f.FirstCluster))
      folderByCluster[f.FirstCluster] = i;
  }
  std::function<std::string(int64_t, int)> pathOf = [&](int64_t parent, int depth) -> std::string {
    if (parent == fcRootDir) return "";
    auto it = folderByCluster.find(parent);
    if (it == folderByCluster.end() || depth > 64) return "<orphan>/";
    const TFile& folder = Files.List[it->second];
    return pathOf(folder.ParentCluster, depth + 1) + folder.FileInfo.strName + "/";
  };
  std::vector<Row> rows;
  for (const TFile& f : Files.List) {
    if (f.FileInfo.aDriveNumber != driveNumber) continue;
    Row r;
    r.Path = pathOf(f.ParentCluster, 0) + f.FileInfo.strName;
    r.Folder = f.FileInfo.blnFolder;
    r.Deleted = f.FileInfo.blnDeleted;
    r.Size = f.FileInfo.aSize;
    r.Modified = f.FileInfo.TimeStamp.dtModified;
    r.Parent = f.ParentCluster;
    r.Info = f.FileInfo;
    rows.push_back(r);
  }
  return rows;
}

// "d PATH" / "r PATH" of every entry of a drive.
inline std::set<std::string> Listing(int driveNumber) {
  std::set<std::string> s;
  for (const Row& r : Rows(driveNumber)) s.insert((r.Folder ? "d " : "r ") + r.Path);
  return s;
}

inline std::u32string ToU32(const std::string& s) {
  std::u32string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (int k = 1; k < len && i + k < s.size(); k++) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out += cp;
    i += len;
  }
  return out;
}

// Whether one of our paths and an fls path name the same entry under the normalisation above.
inline std::string TrimComponents(const std::string& path) {
  std::string out, part;
  std::stringstream in(path);
  while (std::getline(in, part, '/')) out += (out.empty() ? "" : "/") + fat::TrimText(part);
  return out;
}

inline bool SamePath(const std::string& ours, const std::string& tsk) {
  std::u32string a = ToU32(TrimComponents(ours)), b = ToU32(TrimComponents(tsk));
  if (a.size() != b.size()) return false;
  bool componentStart = true;
  for (size_t i = 0; i < a.size(); i++) {
    char32_t x = a[i], y = b[i];
    bool same = x == y || (componentStart && x == '?' && y == '_') || (y == '^' && x >= 0x80);
    if (!same) return false;
    componentStart = a[i] == '/';
  }
  return true;
}

inline const Row* FindRow(const std::vector<Row>& rows, const std::string& tskPath) {
  for (const Row& r : rows)
    if (SamePath(r.Path, tskPath)) return &r;
  return nullptr;
}

inline std::string FormatTime(double t) {
  if (t == 0) return "0000-00-00 00:00:00";
  int64_t seconds = std::llround(t * 86400.0) - int64_t{25569} * 86400;  // from 1970-01-01
  time_t tt = static_cast<time_t>(seconds);
  struct tm tmv;
  gmtime_r(&tt, &tmv);
  char buf[32];
  strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tmv);
  return buf;
}

// ---- The Sleuth Kit ----

struct TskRow {
  std::string Path;
  bool Folder = false;
  bool Deleted = false;
  int64_t Inode = 0;
  int64_t Size = 0;
  std::string Modified;
};

inline std::vector<TskRow> Fls(const std::string& image) {
  std::vector<TskRow> rows;
  const std::string out = CommandOutput("TZ=UTC fls -r -p -l " + ShellQuote(image) + " 2>/dev/null");
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(out)) {
    if (e.Details.size() < 5) continue;
    if (e.Path.find("(Volume Label Entry)") != std::string::npos || e.Path.rfind("$", 0) == 0) continue;
    rows.push_back(
        {e.Path, e.MetaType == 'd', e.Deleted, e.Inode, std::stoll(e.Details[4]), e.Details[0].substr(0, 19)});
  }
  return rows;
}

inline TByteDynArray Icat(const std::string& image, int64_t inode) {
  std::string s = CommandOutput("icat " + ShellQuote(image) + " " + std::to_string(inode) + " 2>/dev/null");
  return TByteDynArray(s.begin(), s.end());
}

// icat of many files at once, run side by side: inode -> bytes.
inline std::map<int64_t, TByteDynArray> IcatAll(const std::string& image, const std::vector<int64_t>& inodes,
                                                const std::string& scratch) {
  std::map<int64_t, TByteDynArray> out;
  for (const auto& [inode, bytes] :
       testsupport::OutputForEach("icat " + ShellQuote(image), inodes, 8, testsupport::TempDir(scratch)))
    out[inode] = TByteDynArray(bytes.begin(), bytes.end());
  return out;
}

inline std::vector<int64_t> IstatSectors(const std::string& image, int64_t inode) {
  std::string s = CommandOutput("istat " + ShellQuote(image) + " " + std::to_string(inode) + " 2>/dev/null");
  std::vector<int64_t> sectors;
  size_t at = s.find("Sectors:");
  if (at == std::string::npos) return sectors;
  std::istringstream in(s.substr(at + 8));
  int64_t v;
  while (in >> v) sectors.push_back(v);
  return sectors;
}

inline std::string FragmentsText(const TFileFragments& f) {
  std::string s;
  for (const TFileFragment& x : f)
    s += std::to_string(x.FirstSectorInDrive) + "+" + std::to_string(x.SectorCount) + "@" +
         std::to_string(x.FirstSectorInFile) + " ";
  return s;
}

// Runs of consecutive sectors of a file as istat lists them.
inline TFileFragments IstatRuns(const std::string& image, int64_t inode) {
  TFileFragments runs;
  int64_t inFile = 0;
  for (int64_t s : IstatSectors(image, inode)) {
    if (runs.empty() || runs.back().FirstSectorInDrive + runs.back().SectorCount != s)
      runs.push_back({s, inFile, 0});
    runs.back().SectorCount++;
    inFile++;
  }
  return runs;
}

struct TskGeometry {
  int64_t SectorSize = 0, ClusterSize = 0;
  uint32_t FatFirst = 0, FatSize = 0, RootFirst = 0, ClusterAreaFirst = 0, LastCluster = 0;
  int FatCount = 0;
  std::string Label;
  int64_t FreeClusters = 0;
};

inline TskGeometry Fsstat(const std::string& image) {
  TskGeometry g;
  std::istringstream out(CommandOutput("fsstat " + ShellQuote(image) + " 2>/dev/null"));
  std::string line;
  bool contents = false;
  int64_t allocatedSectors = 0;
  auto range = [](const std::string& l, int64_t& a, int64_t& b) {
    size_t colon = l.find(':');
    return std::sscanf(l.c_str() + colon + 1, " %ld - %ld", &a, &b) == 2;
  };
  while (std::getline(out, line)) {
    int64_t a = 0, b = 0;
    if (line.rfind("FAT CONTENTS", 0) == 0) contents = true;
    if (contents) {
      long x, y, n;
      if (std::sscanf(line.c_str(), "%ld-%ld (%ld)", &x, &y, &n) == 3) allocatedSectors += n;
      continue;
    }
    if (line.rfind("Sector Size:", 0) == 0) g.SectorSize = std::stoll(line.substr(12));
    else if (line.rfind("Cluster Size:", 0) == 0) g.ClusterSize = std::stoll(line.substr(13));
    else if (line.rfind("* FAT ", 0) == 0 && range(line, a, b)) {
      if (g.FatCount++ == 0) {
        g.FatFirst = static_cast<uint32_t>(a);
        g.FatSize = static_cast<uint32_t>(b - a + 1);
      }
    } else if (line.find("* Root Directory:") != std::string::npos && range(line, a, b)) {
      g.RootFirst = static_cast<uint32_t>(a);
    } else if (line.find("** Cluster Area:") != std::string::npos && range(line, a, b)) {
      g.ClusterAreaFirst = static_cast<uint32_t>(a);
    } else if (line.rfind("Total Cluster Range:", 0) == 0 && range(line, a, b)) {
      g.LastCluster = static_cast<uint32_t>(b);
    } else if (line.rfind("Volume Label (Root Directory):", 0) == 0) {
      g.Label = fat::TrimText(line.substr(30));
    }
  }
  const int64_t spc = g.SectorSize > 0 ? g.ClusterSize / g.SectorSize : 1;
  g.FreeClusters = (int64_t{g.LastCluster} - 1) - allocatedSectors / spc;
  return g;
}

// First clusters and inode numbers of every path fls lists.
struct TskPaths {
  std::map<std::string, uint32_t> Cluster;
  std::map<std::string, int64_t> Inode;
};

inline TskPaths ClusterOfPaths(const std::string& image, const std::set<std::string>& wanted) {
  TskPaths p;
  TskGeometry g = Fsstat(image);
  const int64_t spc = g.SectorSize > 0 ? g.ClusterSize / g.SectorSize : 1;
  for (const TskRow& r : Fls(image)) {
    p.Inode[r.Path] = r.Inode;
    if (!wanted.count(r.Path)) continue;
    std::vector<int64_t> sectors = IstatSectors(image, r.Inode);
    if (!sectors.empty() && sectors[0] >= g.ClusterAreaFirst)
      p.Cluster[r.Path] = static_cast<uint32_t>((sectors[0] - g.ClusterAreaFirst) / spc + 2);
  }
  return p;
}

}  // namespace fattest
