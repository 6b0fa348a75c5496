// The ext analysis and listing on the fixtures and on copies damaged in test code: the tree walk, deleted
// entries, the lost-folder scan, GetFiles, cancelling, and directory cycles.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/unix/ext.h"
#include "tests/engine/unix/ext_test_support.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sleuthkit.h"

namespace {

namespace fs = std::filesystem;

using exttest::AddImageDrive;
using exttest::Paths;
using exttest::ResetEngine;

// Inode numbers of fls's live entries by path.
std::map<std::string, int64_t> FlsInodes(const std::string& name) {
  std::map<std::string, int64_t> inodes;
  for (const auto& e : testsupport::ParseFlsListing(
           testsupport::ReadWholeFile(testsupport::FixtureSource("ext/" + name + ".fls"))))
    if (!e.Deleted && e.Path.rfind("$OrphanFiles", 0) != 0) inodes[e.Path] = e.Inode;
  return inodes;
}

class ExtAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetEngine();
    RegisterExtXReader();
    CanAnalyse = true;
    OnAnalyseProgressChanged = nullptr;
  }
  void TearDown() override {
    PumpEventsHook = nullptr;
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    ResetEngine();
  }
  int copies_ = 0;

  // A copy of a fixture whose directory record named `name` in the folder of inode `folder` gets `inode`.
  std::string WithEntryInode(const std::string& fixture, uint32_t folder, const std::string& name, uint32_t inode) {
    const std::string image = testsupport::FixtureImage("ext/" + fixture + ".img");
    const std::string copy = testsupport::TempDir("ext-damaged-" + std::to_string(++copies_)) + "/image";
    fs::copy_file(image, copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    const int n = AddImageDrive(copy);
    TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    TExtX::TAnalyzedInode dir;
    EXPECT_TRUE(ExtXReader.ReadInode(&d, folder, dir));
    const int64_t blockSize = d.ExtXInfo.BlockSize;
    std::fstream f(copy, std::ios::in | std::ios::out | std::ios::binary);
    for (const auto& run : dir.DataBlocks)
      for (int64_t j = 0; j < run.Count; ++j) {
        std::string block(static_cast<size_t>(blockSize), '\0');
        f.seekg((run.Start + j) * blockSize);
        f.read(block.data(), blockSize);
        // The record: inode, rec_len, name_len, type, name.
        const std::string needle = std::string(1, static_cast<char>(name.size())) + '\x02' + name;
        const size_t at = block.find(needle);
        if (at == std::string::npos || at < 6) continue;
        f.seekp((run.Start + j) * blockSize + static_cast<int64_t>(at) - 6);
        const char bytes[4] = {static_cast<char>(inode), static_cast<char>(inode >> 8), static_cast<char>(inode >> 16),
                               static_cast<char>(inode >> 24)};
        f.write(bytes, 4);
      }
    ResetEngine();
    return copy;
  }
};

TEST_F(ExtAnalysis, TreeAndDeletedEntries) {
  const int n = AddImageDrive(testsupport::FixtureImage("ext/ext2.img"));
  ExtXReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiFull);
  const auto paths = Paths(Files.List);
  const auto inodes = FlsInodes("ext2");
  // A folder's FirstCluster is its inode and its entries hang under that number.
  auto docs = paths.find("docs");
  ASSERT_NE(docs, paths.end());
  EXPECT_EQ(docs->second->FileInfo.FirstCluster, inodes.at("docs"));
  EXPECT_EQ(docs->second->ParentCluster, fcRootDir);
  auto readme = paths.find("docs/readme.md");
  ASSERT_NE(readme, paths.end());
  EXPECT_EQ(readme->second->ParentCluster, inodes.at("docs"));
  // A symbolic link is a file of size 0 without an inode.
  auto link = paths.find("link-to-hello");
  ASSERT_NE(link, paths.end());
  EXPECT_FALSE(link->second->FileInfo.blnFolder);
  EXPECT_EQ(link->second->FileInfo.aSize, 0);
  EXPECT_EQ(link->second->FileInfo.FirstCluster, 0);
  // Entries debugfs removed: found deleted, the removed folder's own entry included.
  for (const char* p : {"del/gone.txt", "del/gone-big.bin", "del/sub", "del/sub/gone-too.txt"}) {
    auto it = paths.find(p);
    ASSERT_NE(it, paths.end()) << p;
    EXPECT_TRUE(it->second->FileInfo.blnDeleted) << p;
  }
  // The first entry of a later block of /many was removed: its slot keeps the name with inode 0.
  bool freedSlot = false;
  for (const auto& [p, f] : paths)
    if (p.rfind("many/", 0) == 0 && f->FileInfo.blnDeleted && f->FileInfo.FirstCluster == 0) freedSlot = true;
  EXPECT_TRUE(freedSlot);
  // Every file is listed once.
  std::set<std::pair<std::string, bool>> seen;
  for (const auto& [p, f] : paths) EXPECT_TRUE(seen.emplace(p, f->FileInfo.blnDeleted).second) << p;
}

TEST_F(ExtAnalysis, GetFilesListsTheTreeWithoutTheFileList) {
  const int n = AddImageDrive(testsupport::FixtureImage("ext/ext4.img"));
  TFileArray all;
  ExtXReader.GetFiles(&Drives.List[static_cast<size_t>(n)], all, false, nullptr);
  EXPECT_TRUE(Files.List.empty());
  std::set<std::string> listed;
  for (const auto& [p, f] : Paths(all)) listed.insert(p);
  for (const auto& [p, inode] : FlsInodes("ext4")) EXPECT_TRUE(listed.count(p)) << p;
  EXPECT_TRUE(listed.count("del/gone.txt"));
  for (const TFile& f : all) EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
  // The root's children only, deleted ones included.
  TFileArray root;
  ExtXReader.GetFiles(&Drives.List[static_cast<size_t>(n)], root, true, nullptr);
  for (const TFile& f : root) EXPECT_EQ(f.ParentCluster, fcRootDir);
  EXPECT_GT(root.size(), 8u);
  EXPECT_LT(root.size(), all.size());
  // A handler that sets CanBreak ends the listing.
  TFileArray some;
  int calls = 0;
  ExtXReader.GetFiles(&Drives.List[static_cast<size_t>(n)], some, false, [&](const TFileArray&, bool& canBreak) {
    canBreak = ++calls == 5;
  });
  EXPECT_EQ(calls, 5);
  EXPECT_EQ(some.size(), 5u);
}

TEST_F(ExtAnalysis, DirectoryCyclesAreListedNotEntered) {
  const auto inodes = FlsInodes("ext2");
  const uint32_t docs = static_cast<uint32_t>(inodes.at("docs"));
  struct Case {
    const char* name;
    uint32_t inode;
  };
  // docs/notes made to name the root, then docs itself.
  for (const Case& c : {Case{"a subfolder naming the root", 2}, Case{"a folder naming itself", docs}}) {
    SCOPED_TRACE(c.name);
    const std::string image = WithEntryInode("ext2", docs, "notes", c.inode);
    const int n = AddImageDrive(image);
    const auto start = std::chrono::steady_clock::now();
    ExtXReader.AnalyseSystem(n);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    TFileArray listed;
    ExtXReader.GetFiles(&Drives.List[static_cast<size_t>(n)], listed, false, nullptr);
    const TFileArray analysed(Files.List.begin(), Files.List.end());
    for (const TFileArray* files : std::initializer_list<const TFileArray*>{&analysed, &listed}) {
      std::multimap<std::string, const TFile*> paths = Paths(*files);
      EXPECT_TRUE(paths.count("docs/readme.md"));
      EXPECT_TRUE(paths.count("many/entry-with-a-rather-long-name-120.txt"));
      EXPECT_TRUE(paths.count("data/random.bin"));
      EXPECT_LT(files->size(), 400u);
    }
    ResetEngine();
  }
}

TEST_F(ExtAnalysis, CancellingDuringTheScanLeavesAPartialAnalysis) {
  const int n = AddImageDrive(testsupport::FixtureImage("ext/ext4.img"));
  OnAnalyseProgressChanged = [](double p) {
    if (p > 0.07 && p < 1) CanAnalyse = false;
  };
  ExtXReader.AnalyseSystem(n);
  EXPECT_EQ(Drives.List[static_cast<size_t>(n)].Analysed, TAnalyseInformation::aiPartial);
  EXPECT_GT(Files.List.size(), 100u);
}

TEST_F(ExtAnalysis, LostFoldersOfTheKernelImage) {
  const int n = AddImageDrive(testsupport::FixtureImage("ext/kernel.img"));
  ExtXReader.AnalyseSystem(n);
  // leaf.txt comes from c's block, c from b's: each under its folder's inode, all deleted.
  const TFile* leaf = nullptr;
  for (const TFile& f : Files.List)
    if (f.FileInfo.strName == "leaf.txt") leaf = &f;
  ASSERT_NE(leaf, nullptr);
  EXPECT_TRUE(leaf->FileInfo.blnDeleted);
  const TFile* c = nullptr;
  for (const TFile& f : Files.List)
    if (f.FileInfo.strName == "c" && f.FileInfo.blnFolder) c = &f;
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->FileInfo.blnDeleted);
  EXPECT_EQ(leaf->ParentCluster, c->FileInfo.FirstCluster);
}

}  // namespace
