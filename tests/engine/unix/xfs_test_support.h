#pragma once
// What tests/fixtures/xfs/make_xfs.sh saved beside each XFS image (the manifest, xfs_db's superblock and
// folder listings, xfs_bmap -v), parsed for the reader tests, and drives over the images.
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/unix/xfs.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace xfstest {

// One manifest row: a file or folder as it was before the removals.
struct ManifestRow {
  bool Deleted = false;
  bool Folder = false;
  std::string Path;
  int64_t Inode = 0;
  int64_t Size = 0;
  std::string Sha;
};

inline std::vector<ManifestRow> ReadManifest(const std::string& stem) {
  std::vector<ManifestRow> rows;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("xfs/" + stem + ".manifest"));
  for (const std::string& line : testsupport::SplitLines(text)) {
    std::vector<std::string> c = testsupport::SplitTabs(line);
    if (c.size() < 6) continue;
    rows.push_back({c[0] == "deleted", c[1] == "d", c[2], std::stoll(c[3]), c[4] == "-" ? 0 : std::stoll(c[4]), c[5]});
  }
  return rows;
}

// "key = value" lines of xfs_db's superblock print.
inline std::map<std::string, std::string> ReadSuperblockPrint(const std::string& stem) {
  std::map<std::string, std::string> values;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("xfs/" + stem + ".sb"));
  for (const std::string& line : testsupport::SplitLines(text)) {
    const size_t eq = line.find(" = ");
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return values;
}

// One entry of xfs_db's ls: inode, type word ("regular", "directory", ...), name.
struct LsEntry {
  int64_t Inode = 0;
  std::string Type;
  std::string Name;
  bool operator<(const LsEntry& o) const { return Name < o.Name; }
  bool operator==(const LsEntry& o) const = default;
};

// Folder path ("/" or "/docs") -> its entries without "." and "..".
inline std::map<std::string, std::vector<LsEntry>> ReadFolderListings(const std::string& stem) {
  std::map<std::string, std::vector<LsEntry>> folders;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureImage("xfs/" + stem + ".ls"));
  std::string current;
  for (const std::string& line : testsupport::SplitLines(text)) {
    if (line.rfind("== ", 0) == 0) {
      current = line.substr(3);
      folders[current];
      continue;
    }
    // offset, inode, type, hash, name length, then the name (which may hold blanks) and "(good)".
    std::istringstream in(line);
    std::string offset, inode, type, hash;
    size_t length = 0;
    if (!(in >> offset >> inode >> type >> hash >> length)) continue;
    std::string rest;
    std::getline(in, rest);
    const size_t first = rest.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    std::string name = rest.substr(first, length);
    if (name == "." || name == "..") continue;
    folders[current].push_back({std::stoll(inode), type, name});
  }
  return folders;
}

// One line of xfs_bmap -v, in 512-byte units: file range, volume start (-1 for a hole), flags.
struct BmapRow {
  int64_t FileFirst = 0;
  int64_t Count = 0;
  int64_t VolumeFirst = -1;
  bool Unwritten = false;
};

inline std::map<std::string, std::vector<BmapRow>> ReadBmaps(const std::string& stem) {
  std::map<std::string, std::vector<BmapRow>> files;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("xfs/" + stem + ".bmap"));
  std::string current;
  for (const std::string& line : testsupport::SplitLines(text)) {
    if (line.rfind("== ", 0) == 0) {
      current = line.substr(3);
      files[current];
      continue;
    }
    std::istringstream in(line);
    std::string index, range, blocks;
    if (!(in >> index >> range >> blocks) || range.front() != '[') continue;
    BmapRow row;
    const size_t dots = range.find("..");
    row.FileFirst = std::stoll(range.substr(1, dots - 1));
    row.Count = std::stoll(range.substr(dots + 2)) - row.FileFirst + 1;
    if (blocks != "hole") {
      row.VolumeFirst = std::stoll(blocks.substr(0, blocks.find("..")));
      std::string ag, agRange, total, flags;
      in >> ag >> agRange >> total >> flags;
      row.Unwritten = flags.size() >= 2 && flags[1] == '1';
    }
    files[current].push_back(row);
  }
  return files;
}

// A drive over a fixture image of one XFS volume, added to the drive list; its number.
inline int AddXfsDrive(const std::string& path, int64_t firstSector = 0) {
  TDriveInfo d;
  d.Drive = path;
  d.FileSystem = TFileSystem::fsXFS;
  d.DefaultSystem = TFileSystem::fsXFS;
  d.FirstSector = firstSector;
  d.BytesPerSector = 512;
  return Drives.Add(d, false);
}

// Tests of the reader: an empty engine with the XFS reader registered, analysing allowed; hooks the test set
// are removed afterwards.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterXFSReader();
    CanAnalyse = true;
  }
  void TearDown() override {
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    testsupport::ResetReaderEngine();
  }
};

}  // namespace xfstest
