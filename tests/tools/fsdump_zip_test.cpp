// fsdump --zip: every found file of a FAT and an NTFS image written into one archive, checked with
// Info-ZIP's unzip and zipinfo and with 7-Zip: the names are the tree fsdump --save writes, each entry holds
// what fsdump --cat reads; Store, Deflate and the traditional encryption as asked; volumes no larger than
// asked whose concatenation is the archive; and a failed write that keeps an old archive.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

namespace fs = std::filesystem;
using testsupport::CommandOutput;
using testsupport::CommandResult;
using testsupport::FsdumpPath;
using testsupport::ReadWholeFile;
using testsupport::RunCommand;
using testsupport::RunFsdump;
using testsupport::ShellQuote;
using testsupport::SplitLines;
using testsupport::WriteWholeFile;

struct Zipped {
  bool found = false;
  long long files = 0, failed = 0, bytes = 0;
};

Zipped LastLine(const std::string& out) {
  Zipped z;
  const std::vector<std::string> lines = SplitLines(out);
  std::smatch m;
  if (!lines.empty() && std::regex_match(lines.back(), m, std::regex(R"(zipped (\d+) files, (\d+) failed, (\d+) bytes)"))) {
    z.found = true;
    z.files = std::stoll(m[1]);
    z.failed = std::stoll(m[2]);
    z.bytes = std::stoll(m[3]);
  }
  return z;
}

// Paths below `root`, folders with a trailing "/".
std::set<std::string> TreeBelow(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).string() + (e.is_directory() ? "/" : ""));
  return out;
}

class FsdumpZip : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
    if (!testsupport::ToolsInstalled({"unzip", "zipinfo"})) KESTROVA_SKIP_MISSING() << "unzip is not installed";
  }
};

// The archive's names are the tree --save writes (folder entries included), each file's bytes what --save
// wrote and what --cat reads, and unzip -t passes.
TEST_P(FsdumpZip, ArchiveHoldsTheSavedTreeAndCatBytes) {
  const std::string image = testsupport::FixtureImage(GetParam());
  const std::string dir = testsupport::TempDir(std::string("fsdump-zip-") + fs::path(GetParam()).stem().string());
  const std::string archive = dir + "/all.zip";
  const std::string out = RunFsdump(ShellQuote(image) + " --zip " + ShellQuote(archive)).Out;
  const Zipped z = LastLine(out);
  ASSERT_TRUE(z.found) << out.substr(out.size() > 300 ? out.size() - 300 : 0);
  EXPECT_EQ(z.failed, 0);
  ASSERT_EQ(RunCommand("unzip -tqq " + ShellQuote(archive) + " >/dev/null 2>&1").Status, 0);

  RunFsdump(ShellQuote(image) + " --save " + ShellQuote(dir + "/saved"));
  const std::vector<std::string> names = SplitLines(CommandOutput("zipinfo -1 " + ShellQuote(archive)));
  const std::set<std::string> zipped(names.begin(), names.end());
  EXPECT_EQ(names.size(), zipped.size());  // no name twice
  // The saved tree less the named streams --save writes beside their files ("name_stream"): an archive
  // holds main data only.
  std::set<std::string> saved;
  for (const std::string& name : TreeBelow(dir + "/saved")) {
    bool stream = false;
    for (size_t cut = name.rfind('_'); !stream && cut != std::string::npos && cut > 0; cut = name.rfind('_', cut - 1))
      stream = zipped.count(name.substr(0, cut)) && !zipped.count(name);
    if (!stream) saved.insert(name);
  }
  EXPECT_EQ(zipped, saved);

  ASSERT_EQ(RunCommand("unzip -qq " + ShellQuote(archive) + " -d " + ShellQuote(dir + "/unzipped")).Status, 0);
  long long files = 0, bytes = 0;
  for (const std::string& name : saved) {
    if (name.back() == '/') continue;
    SCOPED_TRACE(name);
    const std::string data = ReadWholeFile(dir + "/unzipped/" + name);
    EXPECT_TRUE(data == ReadWholeFile(dir + "/saved/" + name));
    ++files;
    bytes += static_cast<long long>(data.size());
  }
  EXPECT_EQ(z.files, files);
  EXPECT_EQ(z.bytes, bytes);

  // Files whose listed path is their archive path below the drive's folder: the entry is what --cat reads.
  const std::string drive = names.front().substr(0, names.front().find('/'));
  std::vector<int64_t> numbers;
  std::map<int64_t, std::string> pathOf;
  for (const testsupport::FsdumpEntry& e : testsupport::FsdumpListing(image))
    if (!e.Folder && saved.count(drive + e.Path)) {
      numbers.push_back(e.Number);
      pathOf[e.Number] = drive + e.Path;
    }
  ASSERT_GT(numbers.size(), 10u);
  fs::create_directories(dir + "/cat");
  for (const auto& [number, data] : testsupport::FsdumpCatEach(image, numbers, 4, dir + "/cat")) {
    SCOPED_TRACE(pathOf[number]);
    EXPECT_TRUE(ReadWholeFile(dir + "/unzipped/" + pathOf[number]) == data);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, FsdumpZip, ::testing::Values("fat/fat16.img", "ntfs/ntfs512.img"),
                         [](const auto& info) { return fs::path(info.param).stem().string(); });

// The default method deflates; --method store with a password from --password-env: 7-Zip sees ZipCrypto
// Store, unzip opens it with the password and not with a wrong one. --volume: volumes of at most the size,
// concatenated they are the archive, and 7-Zip tests the set from its first volume.
TEST(FsdumpZipOptions, MethodPasswordAndVolumes) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  if (!testsupport::ToolsInstalled({"unzip", "7z"})) KESTROVA_SKIP_MISSING() << "unzip or 7z is not installed";
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  const std::string dir = testsupport::TempDir("fsdump-zip-options");
  const std::string plain = dir + "/n.zip";
  ASSERT_EQ(RunFsdump(ShellQuote(image) + " --zip " + ShellQuote(plain)).Status, 0);
  EXPECT_NE(CommandOutput("7z l -slt " + ShellQuote(plain)).find("Method = Deflate"), std::string::npos);
  const std::string archive = dir + "/p.zip";
  ASSERT_EQ(RunCommand("KESTROVA_TEST_ZIP_PASSWORD=s3cret " + ShellQuote(FsdumpPath()) + " " + ShellQuote(image) +
                       " --zip " + ShellQuote(archive) +
                       " --method store --password-env KESTROVA_TEST_ZIP_PASSWORD >/dev/null 2>&1").Status, 0);
  const std::string slt = CommandOutput("7z l -slt " + ShellQuote(archive));
  EXPECT_NE(slt.find("Method = ZipCrypto Store"), std::string::npos);
  EXPECT_EQ(slt.find("Deflate"), std::string::npos);
  EXPECT_EQ(RunCommand("unzip -tqq -P s3cret " + ShellQuote(archive) + " >/dev/null 2>&1").Status, 0);
  EXPECT_NE(RunCommand("unzip -tqq -P wrong " + ShellQuote(archive) + " >/dev/null 2>&1").Status, 0);

  const std::string split = dir + "/v.zip";
  const CommandResult r = RunFsdump(ShellQuote(image) + " --zip " + ShellQuote(split) + " --method store --volume 65536");
  ASSERT_EQ(r.Status, 0);
  std::string joined;
  int volumes = 0;
  for (char name[32]; snprintf(name, sizeof(name), ".%03d", volumes + 1), fs::exists(split + name); ++volumes) {
    EXPECT_LE(fs::file_size(split + name), 65536u);
    joined += ReadWholeFile(split + name);
  }
  EXPECT_GT(volumes, 1);
  WriteWholeFile(dir + "/joined.zip", joined);
  EXPECT_EQ(RunCommand("unzip -tqq " + ShellQuote(dir + "/joined.zip") + " >/dev/null 2>&1").Status, 0);
  EXPECT_EQ(RunCommand("7z t " + ShellQuote(split + ".001") + " >/dev/null 2>&1").Status, 0);
}

// A write that fails (the file size limit reached, the signal ignored) exits 1 and keeps the old archive,
// with no temporary file beside it; a target that cannot be made exits 1 too.
TEST(FsdumpZipOptions, FailedWriteKeepsTheOldArchive) {
  if (!fs::exists(FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("fat/fat16.img");
  const std::string dir = testsupport::TempDir("fsdump-zip-fail");
  const std::string archive = dir + "/old.zip";
  WriteWholeFile(archive, "old archive");
  const CommandResult r = RunCommand("trap '' XFSZ; ulimit -f 40; " + ShellQuote(FsdumpPath()) + " " +
                                     ShellQuote(image) + " --zip " + ShellQuote(archive) + " --method store 2>&1");
  EXPECT_EQ(r.Status, 1);
  EXPECT_NE(r.Out.find("fsdump: "), std::string::npos);
  EXPECT_EQ(ReadWholeFile(archive), "old archive");
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, std::set<std::string>{"old.zip"});

  EXPECT_EQ(RunFsdump(ShellQuote(image) + " --zip " + ShellQuote(dir + "/old.zip/inside.zip")).Status, 1);
  EXPECT_EQ(RunFsdump(ShellQuote(image) + " --zip " + ShellQuote(archive) + " --method fastest").Status, 1);
}

}  // namespace
