// The Btrfs analysis over volumes made by mkfs.btrfs and filled through a mount (make_btrfs.sh): fsdump's live
// entries against the manifest of the mounted tree, the files removed after the snapshot found in old leaves,
// a renamed file under both names; and the identity table, the merge of directory items, a cancelled old-leaf
// pass and the root-only listing through the engine.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/unix/btrfs.h"
#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/drives.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

struct Row {
  bool Folder = false;
  bool Deleted = false;
  int64_t Size = 0;
  bool operator==(const Row&) const = default;
};
using Listing = std::map<std::string, Row>;  // path without the leading "/" -> entry

std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The manifest of a volume: every entry of the mounted tree but its root. A snapshot does not hold the
// subvolumes below its source; find shows an empty folder in their place, which no tree holds.
Listing Manifest(const std::string& name) {
  Listing out;
  std::istringstream in(ReadText(testsupport::FixtureSource("btrfs/" + name + ".manifest")));
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    std::string kind, size, path;
    std::getline(l, kind, '\t');
    std::getline(l, size, '\t');
    std::getline(l, path);
    if (path.empty() || path == "snap-before-delete/subvol") continue;
    out[path] = {kind == "d", false, kind == "d" ? 0 : std::stoll(size)};
  }
  return out;
}

// fsdump's entries of drive `drive` (its root left out; folder sizes as 0) over the images of `stems`.
Listing Fsdump(const std::vector<std::string>& stems, int drive, bool deleted, int& status) {
  std::string args;
  for (const std::string& stem : stems)
    args += testsupport::ShellQuote(testsupport::FixtureImage("btrfs/" + stem + ".img")) + " ";
  const testsupport::CommandResult r = testsupport::RunFsdump(args);
  status = r.Status;
  Listing out;
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> c;
    std::istringstream l(line);
    for (std::string f; std::getline(l, f, '\t');) c.push_back(f);
    if (c.size() != 7 || std::stoi(c[1]) != drive || c[2] == "/" || (c[4] == "deleted") != deleted) continue;
    out[c[2].substr(1)] = {c[3] == "d", deleted, c[3] == "d" ? 0 : std::stoll(c[5])};
  }
  return out;
}

TEST(BtrfsAnalysisFsdump, LiveEntriesEqualTheManifest) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  struct Case {
    std::string Manifest;
    std::vector<std::string> Stems;
  } cases[] = {{"dup", {"dup"}},
               {"single", {"single"}},
               {"n64k", {"n64k"}},
               {"renamed", {"renamed"}},
               {"raid5", {"raid5.0", "raid5.1", "raid5.2"}},
               {"raid5", {"raid5.1", "raid5.2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stems.front() + " of " + std::to_string(c.Stems.size()));
    int status = -1;
    const Listing live = Fsdump(c.Stems, 0, false, status);
    EXPECT_EQ(status, 0);
    const Listing manifest = Manifest(c.Manifest);
    for (const auto& [path, row] : manifest) {
      const auto it = live.find(path);
      if (it == live.end()) ADD_FAILURE() << "missing " << path;
      else EXPECT_EQ(it->second, row) << path;
    }
    for (const auto& [path, row] : live)
      if (manifest.count(path) == 0) ADD_FAILURE() << "not in the manifest: " << path;
  }
}

TEST(BtrfsAnalysisFsdump, RemovedFilesComeFromOldLeaves) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  // Removed after the snapshot: their inode items and references survive in old copies of the leaves.
  const Listing removed = {{"del/gone.txt", {false, true, 3000}},
                           {"del/gone-big.bin", {false, true, 80000}},
                           {"del/sub", {true, true, 0}},
                           {"del/sub/inner.txt", {false, true, 500}}};
  const std::vector<std::vector<std::string>> sets = {
      {"dup"}, {"single"}, {"n64k"}, {"raid5.0", "raid5.1", "raid5.2"}, {"raid5.0", "raid5.2"}};
  for (const auto& stems : sets) {
    SCOPED_TRACE(stems.front() + " of " + std::to_string(stems.size()));
    int status = -1;
    EXPECT_EQ(Fsdump(stems, 0, true, status), removed);
  }
  // A renamed and a moved file: live under the new name (above), deleted under the old one.
  int status = -1;
  const Listing renamed = Fsdump({"renamed"}, 0, true, status);
  std::set<std::string> paths;
  for (const auto& [path, row] : renamed) paths.insert(path);
  EXPECT_EQ(paths, (std::set<std::string>{"docs/readme.md", "hello.txt"}));
}

// ---- Through the engine ----

class BtrfsAnalysisTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::ResetReaderEngine();
    RegisterBtrfsReader();
    CanAnalyse = true;
  }
  void TearDown() override {
    OnAnalyseProgressChanged = nullptr;
    CanAnalyse = true;
    testsupport::ResetReaderEngine();
  }
  int Open(const std::string& stem) {
    TDriveInfo d;
    d.Drive = testsupport::FixtureImage("btrfs/" + stem + ".img");
    d.BytesPerSector = 512;
    d.FileSystem = TFileSystem::fsBtrfs;
    return Drives.Add(d, false);
  }
  PDriveInfo At(int n) { return &Drives.List[static_cast<size_t>(n)]; }
};

TEST_F(BtrfsAnalysisTest, IdentityTable) {
  const int n = Open("dup");
  PDriveInfo d = At(n);
  BtrfsReader.DoBeforeAnalyse(d);
  struct Case {
    int64_t SubVolume, Object;
    bool Add;
    int64_t Expected;
  } cases[] = {
      {5, -8, true, -8},      // the top-level root folder is the drive's root
      {1, -8, true, -8},      // every tree below 256 shares the top level's numbers
      {5, 300, false, -1},    // not there, not added
      {5, 300, true, 1},      // appended: the table's length before
      {2, 300, false, 1},     // found again through another internal tree
      {256, -8, true, 2},     // the first subvolume is a folder of its own, not the root
      {256, 300, true, 3},    // its inode 300 is not the top level's
      {257, -8, true, 4},
      {256, -8, false, 2},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BtrfsReader.GetNewID(d, c.SubVolume, c.Object, c.Add), c.Expected) << c.SubVolume << "/" << c.Object;
  EXPECT_EQ(d->BtrfsInfo.IDs.size(), 5u);
}

TEST_F(BtrfsAnalysisTest, MergeOfDirectoryItems) {
  using L = TBtrfs::TLists;
  auto entry = [](int64_t sub, int64_t inode, int64_t parent, const std::string& name) {
    TBtrfs::TDirFile f;
    f.SubVolumeID = sub;
    TFiles::ClearInfo(f.AFile.FileInfo, -1);
    f.AFile.FileInfo.FirstCluster = inode;
    f.AFile.FileInfo.blnFolder = false;
    f.AFile.ParentCluster = parent;
    f.AFile.FileInfo.strName = name;
    f.AFile.FileInfo.aSize = 77;
    return f;
  };
  auto dir = [](int64_t sub, int64_t inode, int64_t parent, const std::string& name, bool folder) {
    btrfs::DirItem d;
    d.SubVolumeID = sub;
    d.ObjectID = inode;
    d.ParentID = parent;
    d.Name = name;
    d.FileType = folder ? btrfs::TFileType::ftDirectory : btrfs::TFileType::ftRegularFile;
    return d;
  };
  struct Case {
    const char* What;
    std::vector<TBtrfs::TDirFile> Files;
    btrfs::DirItem Item;
    // Expected entries after the merge: (inode, parent, name, deleted, folder, size).
    std::vector<std::tuple<int64_t, int64_t, std::string, bool, bool, int64_t>> After;
  };
  const std::vector<Case> cases = {
      {"an inode without a reference takes name and parent",
       {entry(5, 300, 0, "")}, dir(5, 300, 256, "a.txt", false), {{300, 256, "a.txt", false, false, 77}}},
      {"the item's type names a folder",
       {entry(5, 300, 256, "d")}, dir(5, 300, 256, "d", true), {{300, 256, "d", false, true, 77}}},
      {"a name without an inode is a deleted entry of size 0",
       {}, dir(5, 301, 256, "gone.txt", false), {{301, 256, "gone.txt", true, false, 0}}},
      {"another subvolume's inode does not match",
       {entry(257, 300, 0, "")}, dir(5, 300, 256, "x", false),
       {{300, 0, "", false, false, 77}, {300, 256, "x", true, false, 0}}},
      {"an old name under the same folder is kept apart",
       {entry(5, 300, 256, "new.txt")}, dir(5, 300, 256, "old.txt", false),
       {{300, 256, "new.txt", false, false, 77}, {300, 256, "old.txt", true, false, 0}}},
      {"the same name again adds nothing",
       {entry(5, 300, 258, "a.txt")}, dir(5, 300, 256, "a.txt", false), {{300, 258, "a.txt", false, false, 77}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    L lists;
    for (const auto& f : c.Files) lists.Append(f);
    lists.DirItems.push_back(c.Item);
    TBtrfs::MergeDirItems(lists);
    std::vector<std::tuple<int64_t, int64_t, std::string, bool, bool, int64_t>> got;
    for (const auto& f : lists.DirFiles)
      got.emplace_back(f.AFile.FileInfo.FirstCluster, f.AFile.ParentCluster, f.AFile.FileInfo.strName,
                       f.AFile.FileInfo.blnDeleted, f.AFile.FileInfo.blnFolder, f.AFile.FileInfo.aSize);
    EXPECT_EQ(got, c.After);
    // A second merge goes over nothing again.
    const size_t before = lists.DirFiles.size();
    TBtrfs::MergeDirItems(lists);
    EXPECT_EQ(lists.DirFiles.size(), before);
  }
}

TEST_F(BtrfsAnalysisTest, CancelledOldLeafPassKeepsTheCurrentFiles) {
  const int n = Open("dup");
  OnAnalyseProgressChanged = [](double f) {
    if (f > 0.2 && f < 1) CanAnalyse = false;
  };
  BtrfsReader.AnalyseSystem(n);
  EXPECT_EQ(At(n)->Analysed, TAnalyseInformation::aiPartial);
  size_t live = 0, deleted = 0;
  for (const TFile& f : Files.List) (f.FileInfo.blnDeleted ? deleted : live) += 1;
  // The current trees' entries, without the nested subvolume's placeholder in the snapshot.
  EXPECT_EQ(live, Manifest("dup").size());
  EXPECT_EQ(deleted, 0u);

  testsupport::ResetReaderEngine();
  CanAnalyse = true;
  OnAnalyseProgressChanged = nullptr;
  const int m = Open("dup");
  BtrfsReader.AnalyseSystem(m);
  EXPECT_EQ(At(m)->Analysed, TAnalyseInformation::aiFull);
  EXPECT_EQ(Files.List.size(), Manifest("dup").size() + 4);
  // Each node is read once per tree holding it; the scan never reads past its chunks.
  EXPECT_GT(BtrfsReader.AnalysisNodeReads, 0);
}

TEST_F(BtrfsAnalysisTest, GetFilesRootOnlyAndWhole) {
  const int n = Open("dup");
  TFileArray all, root;
  BtrfsReader.GetFiles(At(n), all, false, nullptr);
  BtrfsReader.GetFiles(At(n), root, true, nullptr);
  EXPECT_TRUE(Files.List.empty()) << "nothing goes into the file list";
  EXPECT_EQ(all.size(), Manifest("dup").size());
  std::set<std::string> names;
  for (const TFile& f : root) {
    EXPECT_EQ(f.ParentCluster, fcRootDir);
    EXPECT_EQ(f.FileInfo.aDriveNumber, -1);
    EXPECT_FALSE(f.FileInfo.blnDeleted);
    names.insert(f.FileInfo.strName);
  }
  std::set<std::string> expected;
  for (const auto& [path, row] : Manifest("dup"))
    if (path.find('/') == std::string::npos) expected.insert(path);
  EXPECT_EQ(names, expected);
  // The handler ends the listing.
  TFileArray some;
  int calls = 0;
  BtrfsReader.GetFiles(At(n), some, false, [&](const TFileArray&, bool& canBreak) { canBreak = ++calls == 3; });
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(some.size(), 3u);
}

}  // namespace
