#pragma once
// The UFS fixtures (tests/fixtures/ufs/make_ufs.sh): their names, drives over them, what The Sleuth Kit saved
// beside them, and the analysed file list as paths.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/unix/ufs.h"
#include "tests/support/drives.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sleuthkit.h"

namespace ufstest {

// Every fixture; the ones The Sleuth Kit read (all of them) have N.fls and N.icat beside them.
inline const std::vector<std::string>& Images() {
  static const std::vector<std::string> images = {"ufs1-8k-le",  "ufs1-8k-be",  "ufs1-16k-le", "ufs1-16k-be",
                                                  "ufs1-32k-le", "ufs1-32k-be", "ufs2-le",     "ufs2-be"};
  return images;
}

inline bool IsUfs2(const std::string& stem) { return stem.rfind("ufs2", 0) == 0; }

inline std::string Image(const std::string& stem) { return testsupport::FixtureImage("ufs/" + stem + ".img"); }

// A drive over an image of one UFS volume, added to the drive list; its number.
inline int AddUfsDrive(const std::string& path, bool ufs2) {
  TDriveInfo d;
  d.Drive = path;
  d.FileSystem = ufs2 ? TFileSystem::fsUFS2 : TFileSystem::fsUFS1;
  d.DefaultSystem = d.FileSystem;
  d.BytesPerSector = 512;
  return Drives.Add(d, false);
}

inline std::vector<testsupport::IcatManifestRow> Icat(const std::string& stem) {
  return testsupport::ReadIcatManifest(testsupport::FixtureSource("ufs/" + stem + ".icat"));
}

// fls's entries without its virtual $OrphanFiles folder.
inline std::vector<testsupport::FlsEntry> Fls(const std::string& stem) {
  std::vector<testsupport::FlsEntry> out;
  for (testsupport::FlsEntry& e : testsupport::ParseFlsListing(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ufs/" + stem + ".fls"))))
    if (e.Path.rfind("$OrphanFiles", 0) != 0) out.push_back(std::move(e));
  return out;
}

// The path of a file-list entry from its drive's root, through the folders' first clusters (live folders
// first); "?/" where the chain breaks.
inline std::string PathOf(int number) {
  const TFile& file = Files.List[static_cast<size_t>(number)];
  std::string path = file.FileInfo.strName;
  int64_t parent = file.ParentCluster;
  for (int step = 0; step < 256 && parent != fcRootDir; ++step) {
    const TFile* folder = nullptr;
    for (const TFile& f : Files.List)
      if (f.FileInfo.aDriveNumber == file.FileInfo.aDriveNumber && f.FileInfo.blnFolder &&
          f.FileInfo.FirstCluster == parent && (folder == nullptr || folder->FileInfo.blnDeleted))
        folder = &f;
    if (folder == nullptr) return "?/" + path;
    path = folder->FileInfo.strName + "/" + path;
    parent = folder->ParentCluster;
  }
  return path;
}

// An empty engine with the UFS reader registered, analysing allowed; hooks the test set are removed
// afterwards.
class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterUFSReader();
    CanAnalyse = true;
  }
  void TearDown() override {
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    testsupport::ResetReaderEngine();
  }
  // Adds and describes a drive over fixture `stem`; its number.
  int Open(const std::string& stem) {
    const int n = AddUfsDrive(Image(stem), IsUfs2(stem));
    EXPECT_TRUE(UFSReader.GetDriveInfo(&Drives.List[static_cast<size_t>(n)]));
    return n;
  }
  // Analyses drive `n`: its entries as path -> file numbers, deleted ones with " *" appended.
  std::map<std::string, std::vector<int>> Analyse(int n) {
    UFSReader.AnalyseSystem(n);
    std::map<std::string, std::vector<int>> out;
    for (size_t i = 0; i < Files.List.size(); ++i)
      if (Files.List[i].FileInfo.aDriveNumber == n)
        out[PathOf(static_cast<int>(i)) + (Files.List[i].FileInfo.blnDeleted ? " *" : "")].push_back(static_cast<int>(i));
    return out;
  }
};

// A writable copy of fixture `stem` with `patches` (byte offset, bytes) written into it.
inline std::string PatchedCopy(const std::string& stem, const std::string& name,
                               const std::vector<std::pair<int64_t, std::vector<uint8_t>>>& patches) {
  const std::string copy = testsupport::TempDir(name) + "/" + stem + ".img";
  std::filesystem::copy_file(Image(stem), copy, std::filesystem::copy_options::overwrite_existing);
  std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
  for (const auto& [offset, bytes] : patches) {
    f.seekp(offset);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  return copy;
}

inline std::vector<uint8_t> Bytes(uint64_t v, int n, bool littleEndian) {
  std::vector<uint8_t> b(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (littleEndian ? 8 * i : 8 * (n - 1 - i)));
  return b;
}

}  // namespace ufstest
