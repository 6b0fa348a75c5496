// The whole road on the NTFS fixtures (512- and 4096-byte sectors): fsdump mounts each image, the engine
// detects and analyses it as the program does, and what it lists and reads equals what The Sleuth Kit's
// fls and icat say about the same image.
//
// fls lists one line per stream and fsdump one line per name, so both are brought to the same form:
//  - "file:stream" lines of fls are folded into their file; the streams themselves are compared by data
//    (fsdump --cat N --stream NAME against icat N-128-ID). A file whose only data is named streams or
//    indexes ($Secure, $Extend/$Quota) has no unnamed line in fls and size 0 in fsdump;
//  - the program gathers the root's metadata files ($MFT, $Bitmap, $Extend...) in a virtual folder of its
//    own, "$ System data"; fsdump's paths below it are taken as root paths and the folder itself is left out;
//  - fls's virtual $OrphanFiles folder holds records without any name (unused reserved records 16 to 23),
//    which the reader does not list: it is left out;
//  - folder sizes are not compared (fls shows the size of the folder's index root, the program 0);
//  - modification times: fsdump rounds the stamp's 100-ns units to the nearest second, fls cuts them off,
//    so fsdump's second is fls's or the next; a record whose time is zero has no time in fsdump (0) and a
//    date that fls computes from the zero stamp ($MFT as mkntfs writes it);
//  - index streams (-144-) are folder and metadata indexes, not file data, so only data streams (-128-)
//    are read; $BadClus:$Bad is one sparse run as long as the volume, which icat gives as nothing and the
//    program as the zeros the volume reads as.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sleuthkit.h"

namespace {

// What fls prints for a zero time stamp.
constexpr const char* kTskZeroTime = "2076-11-29 08:54:34";
// The program's folder of the root's metadata files, as fsdump names it.
constexpr const char* kSystemDataFolder = "/$ System data";

using testsupport::CommandResult;
using testsupport::FsdumpPath;
using testsupport::ReadWholeFile;
using testsupport::ShellQuote;

// ---- fsdump ----

struct DumpRow {
  int Number = -1;
  bool Folder = false;
  bool Deleted = false;
  int64_t Size = 0;
  int64_t Modified = 0;  // seconds since 1970, UTC; 0 = none
};

// Path inside the volume (no leading "/", metadata files at the root) -> row.
std::map<std::string, DumpRow> DumpListing(const std::string& image) {
  std::map<std::string, DumpRow> rows;
  int status = -1;
  const std::vector<testsupport::FsdumpEntry> entries = testsupport::FsdumpListing(image, &status);
  EXPECT_EQ(status, 0);
  const std::string system = std::string(kSystemDataFolder) + "/";
  for (const testsupport::FsdumpEntry& e : entries) {
    std::string path = e.Path;
    if (path == "/" || path == kSystemDataFolder) continue;
    if (path.rfind(system, 0) == 0) path = "/" + path.substr(system.size());
    DumpRow row{e.Number, e.Folder, e.Deleted, e.Size, e.Modified};
    EXPECT_TRUE(rows.emplace(path.substr(1), row).second) << "listed twice: " << path;
  }
  return rows;
}

// fsdump's seconds against fls's "YYYY-MM-DD hh:mm:ss" (UTC) under the normalisation above.
bool SameTime(int64_t ours, const std::string& tsk) {
  if (ours == 0 || tsk == kTskZeroTime) return ours == 0 && tsk == kTskZeroTime;
  std::tm tm{};
  std::istringstream(tsk) >> std::get_time(&tm, "%Y-%m-%d %H:%M:%S");
  const int64_t seconds = static_cast<int64_t>(timegm(&tm));
  return ours == seconds || ours == seconds + 1;
}

// ---- fls ----

struct TskStream {
  std::string Address;  // "72-128-4"
  std::string Name;     // "" for the unnamed data
  int64_t Size = 0;
};

struct TskFile {
  bool Folder = false;
  bool Deleted = false;
  bool HasUnnamed = false;  // fls has a line without a stream name
  int64_t Size = 0;         // of that line
  std::string Modified;
  std::vector<TskStream> DataStreams;  // -128- streams, the unnamed one included
};

// fls -r -p -l (with `deletedOnly`, -d) folded into files by path.
std::map<std::string, TskFile> FlsFiles(const std::string& image, bool deletedOnly) {
  std::map<std::string, TskFile> files;
  const std::string out = testsupport::CommandOutput(std::string("TZ=UTC fls -r -p -l ") + (deletedOnly ? "-d " : "") +
                                                     ShellQuote(image) + " 2>/dev/null");
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(out)) {
    if (e.Details.size() < 5) continue;
    if (e.Path.rfind("$OrphanFiles", 0) == 0) continue;
    const auto [path, stream] = testsupport::SplitStreamName(e.Path);
    TskFile& f = files[path];
    f.Folder = e.MetaType == 'd';
    f.Deleted = e.Deleted;
    f.Modified = e.Details[0].substr(0, 19);
    const int64_t size = std::stoll(e.Details[4]);
    if (stream.empty()) {
      f.HasUnnamed = true;
      f.Size = size;
    }
    if (e.Address.find("-128-") != std::string::npos) f.DataStreams.push_back({e.Address, stream, size});
  }
  return files;
}

class NTFSFsdump : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!testsupport::ToolsInstalled({"fls", "icat"})) KESTROVA_SKIP_MISSING() << "The Sleuth Kit is not installed";
    if (!std::filesystem::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    image_ = testsupport::FixtureImage(std::string("ntfs/") + GetParam() + ".img");
    ASSERT_FALSE(image_.empty());
  }
  std::string image_;
};

TEST_P(NTFSFsdump, ListingEqualsFls) {
  const std::map<std::string, DumpRow> ours = DumpListing(image_);
  const std::map<std::string, TskFile> tsk = FlsFiles(image_, false);
  ASSERT_GT(tsk.size(), 40u);
  std::set<std::string> ourPaths, tskPaths;
  for (const auto& [path, row] : ours) ourPaths.insert(path);
  for (const auto& [path, file] : tsk) tskPaths.insert(path);
  EXPECT_EQ(ourPaths, tskPaths);
  for (const auto& [path, t] : tsk) {
    auto it = ours.find(path);
    if (it == ours.end()) continue;
    const DumpRow& o = it->second;
    SCOPED_TRACE(path);
    EXPECT_EQ(o.Folder, t.Folder);
    EXPECT_EQ(o.Deleted, t.Deleted);
    if (!t.Folder) {
      EXPECT_EQ(o.Size, t.HasUnnamed ? t.Size : 0);
    }
    EXPECT_TRUE(SameTime(o.Modified, t.Modified)) << o.Modified << " against " << t.Modified;
  }
  // What the fixture holds: hard links, deleted files under a deleted folder, metadata files at the root.
  for (const char* p : {"data/small.bin", "data/small-2.bin", "docs/small-link.bin", "del/sub/gone-too.txt", "$MFT",
                        "$Extend/$Quota", "Ünïcødé/日本語のファイル.txt"})
    EXPECT_TRUE(ours.count(p)) << p;
}

TEST_P(NTFSFsdump, DeletedEqualFlsD) {
  const std::map<std::string, DumpRow> ours = DumpListing(image_);
  const std::map<std::string, TskFile> tsk = FlsFiles(image_, true);
  std::set<std::string> ourDeleted, tskDeleted;
  for (const auto& [path, row] : ours)
    if (row.Deleted) ourDeleted.insert(path);
  for (const auto& [path, file] : tsk) tskDeleted.insert(path);
  EXPECT_EQ(ourDeleted, tskDeleted);
  EXPECT_EQ(tskDeleted, (std::set<std::string>{"del/gone.txt", "del/gone-big.bin", "del/sub", "del/sub/gone-too.txt"}));
}

// Every data stream fls names, live and deleted: resident (hello.txt), non-resident, sparse (sparse.bin),
// compressed (comp/), many runs through an attribute list (frag.bin), hard links, metadata files and
// alternate data streams (hello.txt:note resident, data/random.bin:big non-resident, $Secure:$SDS).
TEST_P(NTFSFsdump, CatEqualsIcat) {
  const std::map<std::string, DumpRow> ours = DumpListing(image_);
  const std::map<std::string, TskFile> tsk = FlsFiles(image_, false);
  struct Job {
    std::string Path, Address, Stream;
    int64_t Size = 0;
    int Number = -1;
  };
  std::vector<Job> jobs;
  for (const auto& [path, file] : tsk) {
    auto it = ours.find(path);
    ASSERT_NE(it, ours.end()) << path;
    for (const TskStream& s : file.DataStreams) jobs.push_back({path, s.Address, s.Name, s.Size, it->second.Number});
  }
  ASSERT_GT(jobs.size(), 30u);

  // Both tools run side by side, four at a time, each into its own file with its exit status beside it.
  const std::string dir = testsupport::TempDir(std::string("ntfs-fsdump-cat-") + GetParam());
  std::string script;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    const std::string out = ShellQuote(dir + "/" + std::to_string(i));
    script += "(" + ShellQuote(FsdumpPath()) + " " + ShellQuote(image_) + " --cat " + std::to_string(j.Number) +
              (j.Stream.empty() ? "" : " --stream " + ShellQuote(j.Stream)) + " >" + out +
              ".ours 2>/dev/null; echo $? >" + out + ".status) &\n";
    script += "icat " + ShellQuote(image_) + " " + j.Address + " >" + out + ".icat 2>/dev/null &\n";
    if (i % 2 == 1) script += "wait\n";
  }
  script += "wait\n";
  std::ofstream(dir + "/run.sh") << script;
  testsupport::RunCommand("sh " + ShellQuote(dir + "/run.sh"));

  std::set<std::string> kinds;
  for (size_t i = 0; i < jobs.size(); ++i) {
    const Job& j = jobs[i];
    const std::string base = dir + "/" + std::to_string(i);
    SCOPED_TRACE(j.Path + (j.Stream.empty() ? "" : ":" + j.Stream) + " " + j.Address);
    EXPECT_EQ(ReadWholeFile(base + ".status"), "0\n");
    const std::string got = ReadWholeFile(base + ".ours");
    if (j.Path == "$BadClus" && j.Stream == "$Bad") {
      EXPECT_EQ(got, std::string(static_cast<size_t>(j.Size), '\0'));
      continue;
    }
    const std::string expected = ReadWholeFile(base + ".icat");
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    if (!j.Stream.empty()) kinds.insert(j.Path + ":" + j.Stream);
  }
  for (const char* s : {"hello.txt:note", "data/random.bin:big", "$Secure:$SDS", "$UpCase:$Info"})
    EXPECT_TRUE(kinds.count(s)) << s;
}

TEST_P(NTFSFsdump, StreamOptionRefusesWhatIsNotAStream) {
  const std::map<std::string, DumpRow> ours = DumpListing(image_);
  ASSERT_TRUE(ours.count("hello.txt") && ours.count("docs"));
  const std::string hello = std::to_string(ours.at("hello.txt").Number);
  const std::string docs = std::to_string(ours.at("docs").Number);
  struct Case {
    std::string Args;
    int Status;
    std::string Out;
  } cases[] = {
      {"--cat " + hello + " --stream note", 0, "a small resident stream"},
      {"--cat /hello.txt --stream note", 0, "a small resident stream"},
      {"--cat " + hello, 0, "Hello from an NTFS fixture!\n"},
      {"--cat " + hello + " --stream nothing", 1, ""},
      {"--cat " + hello + " --stream '$DATA'", 1, ""},  // attributes that are not named data streams
      {"--cat " + hello + " --stream '$FILE_NAME'", 1, ""},
      {"--cat " + docs + " --stream note", 1, ""},       // a folder
      {"--stream note", 1, ""},                          // without --cat
      {"--frags " + hello + " --stream note", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Args);
    const CommandResult r = testsupport::RunFsdump(ShellQuote(image_) + " " + c.Args);
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Out, c.Out);
  }
}

// 512-byte sectors and clusters with 1 KiB records; 4096-byte sectors and clusters with 4 KiB records.
INSTANTIATE_TEST_SUITE_P(Images, NTFSFsdump, ::testing::Values("ntfs512", "ntfs4k"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
