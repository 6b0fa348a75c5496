// The ReiserFS fixtures of tests/fixtures/reiserfs/make_reiserfs.sh (written by the kernel's own driver in
// formats 3.6 and 3.5): what the reader lists and reads equals the manifest of the tree written, the names
// and object ids debugreiserfs printed, and what GRUB's reader saw; fsdump takes the same road end to end.
//  - /.reiserfs_priv is the kernel's own folder, not in the manifest; it is listed live.
//  - Folder sizes are not compared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/unix/reiserfs_test_support.h"
#include "tests/support/skips.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"

namespace {

// Matched as a bare root path: erased from the reader's live set, skipped in fsdump listings, and
// left out of the root names and live count in GetFilesRootOnlyAndWholeTree.
constexpr const char* kPrivate = ".reiserfs_priv";
// Paths of removed entries with their " *" marker already stripped; both the reader test and the
// fsdump test compare against this set exactly, so an extra or missing removed entry fails.
const std::set<std::string> kRemoved = {"del/gone.txt", "del/gone-big.bin", "del/sub", "del/sub/gone-too.txt"};

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Parameterised by an image stem such as "r35" or "r36"; Image, Manifest and the fixture file
// names are all built from it.
class ReiserFixture : public reisertest::ReaderTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ReiserFixture, ReaderEqualsManifestAndDebugreiserfs) {
  const std::string image = reisertest::Image(GetParam());
  ASSERT_FALSE(image.empty());
  // Analyse returns a map from listed path to the Files.List indices carrying that path, so a path
  // met twice shows up as two numbers.
  const int n = Open(image);
  const auto list = Analyse(n);
  std::map<std::string, reisertest::ManifestRow> manifest;
  for (const auto& row : reisertest::Manifest(GetParam())) manifest[row.Path] = row;
  // Guards the set comparisons below against passing vacuously on an empty or truncated manifest.
  ASSERT_GT(manifest.size(), 2000u);

  std::set<std::string> live, removed;
  for (const auto& [path, numbers] : list) {
    EXPECT_EQ(numbers.size(), 1u) << "listed more than once: " << path;
    // Removed entries end in " *": "del/gone.txt *" becomes "del/gone.txt"; the length check keeps
    // substr in range for paths shorter than the suffix.
    if (path.size() > 2 && path.substr(path.size() - 2) == " *") removed.insert(path.substr(0, path.size() - 2));
    else live.insert(path);
  }
  std::set<std::string> want;
  for (const auto& [path, row] : manifest) want.insert(path);
  // Erased only after the loop, so a removed private folder would still reach the removed set.
  live.erase(kPrivate);
  EXPECT_EQ(live, want);
  EXPECT_EQ(removed, kRemoved);

  // Kinds, sizes and every file's bytes.
  for (const auto& [path, row] : manifest) {
    SCOPED_TRACE(path);
    auto it = list.find(path);
    ASSERT_NE(it, list.end());
    // front() is safe once the path is found, and a second entry was already reported above.
    const TFileInfo& f = Files.List[static_cast<size_t>(it->second.front())].FileInfo;
    EXPECT_EQ(f.blnFolder, row.Kind == 'd');
    // Only regular files are compared by size and hash; folders and any other kind stop here.
    if (row.Kind != 'f') continue;
    EXPECT_EQ(f.aSize, row.Size);
    EXPECT_EQ(testsupport::Sha256Hex(Read(it->second.front())), row.Sha256);
  }

  // The removed files come back whole from the blocks the journal's leaf copies name.
  const TFileInfo& gone = Files.List[static_cast<size_t>(list.at("del/gone.txt *").front())].FileInfo;
  // The removed file is expected at 4400 bytes, beginning with its 16-byte marker.
  EXPECT_EQ(gone.aSize, 4400);
  const std::vector<uint8_t> bytes = Read(list.at("del/gone.txt *").front());
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "MARKER-GONE-0001");
  EXPECT_TRUE(Files.List[static_cast<size_t>(list.at("del/sub *").front())].FileInfo.blnFolder);

  // debugreiserfs prints each directory entry as "name"(length) ... [directory-id object-id]: every live
  // entry we list has its name under the same folder and object id.
  const std::string dump = ReadText(testsupport::FixtureImage("reiserfs/" + GetParam() + ".debugreiserfs"));
  std::set<std::pair<std::string, int64_t>> entries;  // (name, object id)
  std::istringstream lines(dump);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t open = line.find('"');
    // Each find runs only if the previous one succeeded; otherwise npos is passed on, so key is
    // npos whenever either quote is missing.
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    const size_t key = close == std::string::npos ? close : line.find('[', close);
    // Also requires '(' right after the closing quote. For a line such as "note.txt"(8) ... [5 7],
    // this yields name note.txt, directory id 5, object id 7.
    if (key == std::string::npos || line.compare(close + 1, 1, "(") != 0) continue;
    std::string name = line.substr(open + 1, close - open - 1);
    // Trailing spaces are stripped from the name; a name of spaces only becomes empty, since npos
    // + 1 wraps to 0.
    name.erase(name.find_last_not_of(' ') + 1);
    long long dir = 0, object = 0;
    // The directory id is parsed but not kept; each entry is stored as a (name, object id) pair
    // only.
    if (std::sscanf(line.c_str() + key, "[%lld %lld]", &dir, &object) == 2) entries.insert({name, object});
  }
  ASSERT_GT(entries.size(), 2000u);
  int checked = 0;
  for (const auto& [path, numbers] : list) {
    const TFileInfo& f = Files.List[static_cast<size_t>(numbers.front())].FileInfo;
    // Names with any byte of 0x80 or above are skipped along with removed entries, and
    // FirstCluster is matched against the object id.
    const bool ascii = std::all_of(f.strName.begin(), f.strName.end(), [](char c) { return (c & 0x80) == 0; });
    if (f.blnDeleted || !ascii) continue;
    EXPECT_TRUE(entries.count({f.strName, f.FirstCluster})) << path;
    ++checked;
  }
  // Ensures the skips above did not exclude most of the tree.
  EXPECT_GT(checked, 2000);
}

TEST_P(ReiserFixture, GrubReadsWhatWeRead) {
  // GRUB's lines: "== FOLDER" then per entry "SIZE|DIR  TIME  NAME[/]"; then "SHA256<TAB>PATH" per file.
  const std::string grub = ReadText(testsupport::FixtureSource("reiserfs/" + GetParam() + ".grub"));
  std::map<std::string, std::string> sha;
  std::map<std::string, int64_t> sizes;
  std::istringstream lines(grub);
  std::string line, folder;
  // Group 1 holds a size or DIR, then come digits for the time and then the name. The lazy group
  // with /?$ drops one trailing slash, so "12 1700000000 a.txt" gives size 12 for "a.txt".
  const std::regex listed(R"(^(\d+|DIR) +\d+ (.+?)/?$)");
  std::smatch m;
  while (std::getline(lines, line)) {
    if (line.rfind("== ", 0) == 0) {
      folder = line.substr(3);
      // The root gives an empty prefix; "== /docs" gives the prefix "docs/".
      if (folder == "/") folder.clear();
      else folder = folder.substr(1) + "/";
    } else if (line.find('\t') == 64) {
      // The 64 hash characters come before the tab; the tab and the one character after it are
      // dropped to form the key.
      sha[line.substr(66)] = line.substr(0, 64);
    } else if (std::regex_match(line, m, listed) && m[1] != "DIR") {
      sizes[folder + m[2].str()] = std::stoll(m[1].str());
    }
  }
  int compared = 0;
  for (const auto& row : reisertest::Manifest(GetParam())) {
    if (row.Kind != 'f') continue;
    SCOPED_TRACE(row.Path);
    // at() throws when GRUB did not list a manifest file; gtest reports this as a failure of the
    // test.
    EXPECT_EQ(sha.at(row.Path), row.Sha256);
    EXPECT_EQ(sizes.at(row.Path), row.Size);
    ++compared;
  }
  EXPECT_GT(compared, 2000);
  EXPECT_NE(ReadText(testsupport::FixtureSource("reiserfs/" + GetParam() + ".fsck")).find("No corruptions found"),
            std::string::npos);
}

TEST_P(ReiserFixture, GetFilesRootOnlyAndWholeTree) {
  const int n = Open(reisertest::Image(GetParam()));
  std::set<std::string> rootNames;
  size_t files = 0;
  for (const auto& row : reisertest::Manifest(GetParam())) {
    // Counts every manifest row, folders included, to match the whole-tree count below.
    ++files;
    if (row.Path.find('/') == std::string::npos) rootNames.insert(row.Path);
  }
  TFileArray whole, root;
  ReiserFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], whole, false, nullptr);
  ReiserFSReader.GetFiles(&Drives.List[static_cast<size_t>(n)], root, true, nullptr);
  std::set<std::string> names;
  for (const TFile& f : root) {
    EXPECT_EQ(f.ParentCluster, fcRootDir);
    if (f.FileInfo.strName != kPrivate) names.insert(f.FileInfo.strName);
  }
  EXPECT_EQ(names, rootNames);
  size_t live = 0;
  for (const TFile& f : whole) {
    EXPECT_FALSE(f.FileInfo.blnDeleted);
    if (f.FileInfo.strName != kPrivate) ++live;
  }
  EXPECT_EQ(live, files);
  EXPECT_TRUE(Files.List.empty());
}

TEST(ReiserFixtures, FormatThreeFiveListsAsItsThreeSixTwin) {
  if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  std::map<std::string, std::set<std::string>> listings;
  for (const std::string& stem : reisertest::Images()) {
    for (const testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(reisertest::Image(stem))) {
      if (e.Path == kPrivate) continue;
      // Each entry becomes one string, such as "docs/a.txt f 12" or "docs d", with " deleted"
      // appended for removed entries; the two formats must give equal sets.
      listings[stem].insert(e.Path + (e.Folder ? " d" : " f " + std::to_string(e.Size)) +
                            (e.Deleted ? " deleted" : ""));
    }
  }
  ASSERT_GT(listings["r36"].size(), 2000u);
  EXPECT_EQ(listings["r35"], listings["r36"]);
}

TEST_P(ReiserFixture, FsdumpListsAndCats) {
  if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = reisertest::Image(GetParam());
  std::map<std::string, testsupport::FsdumpEntry> live;
  std::set<std::string> removed;
  for (testsupport::FsdumpEntry& e : testsupport::FsdumpVolumeEntries(image)) {
    if (e.Deleted) {
      // insert().second is false on a repeated path, which reports a duplicate listing.
      EXPECT_TRUE(removed.insert(e.Path).second) << e.Path;
    } else {
      EXPECT_TRUE(live.emplace(e.Path, e).second) << e.Path;
    }
  }
  EXPECT_EQ(removed, kRemoved);
  // Each --cat analyses the image again: the files of /many are read by the reader test; two stand here.
  std::vector<reisertest::ManifestRow> rows;
  std::vector<int64_t> numbers;
  for (const auto& row : reisertest::Manifest(GetParam())) {
    SCOPED_TRACE(row.Path);
    ASSERT_TRUE(live.count(row.Path));
    EXPECT_EQ(live[row.Path].Folder, row.Kind == 'd');
    if (row.Kind != 'f') continue;
    EXPECT_EQ(live[row.Path].Size, row.Size);
    if (row.Path.rfind("many/", 0) == 0 && row.Path != "many/entry-0001.txt" && row.Path != "many/entry-2000.txt")
      continue;
    rows.push_back(row);
    numbers.push_back(live[row.Path].Number);
  }
  // Returns a map from file number to bytes; the at() below throws for any number that produced no
  // output.
  const auto out = testsupport::FsdumpCatEach(image, numbers, 4, testsupport::TempDir("reiser-cat-" + GetParam()));
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Path);
    EXPECT_EQ(testsupport::Sha256Hex(out.at(live[row.Path].Number)), row.Sha256);
  }
}

// Instantiates every TEST_P once for each stem returned by Images().
INSTANTIATE_TEST_SUITE_P(Fixtures, ReiserFixture, ::testing::ValuesIn(reisertest::Images()));

}  // namespace
