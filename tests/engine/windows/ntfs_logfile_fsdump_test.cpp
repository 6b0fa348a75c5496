// fsdump on the journal fixture (tests/fixtures/ntfs/logfile.img): the volume lists as fls listed it when
// the fixture was made (logfile.fls), plus the files that only the journal remembers: jdir/lost.txt, whose
// MFT record was reused, with its old name, replayed size and data (logfile.expect: icat's size and sha256
// of it before the reuse), and a file whose parent is listed nowhere, in the lost-and-found folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"
#include "tests/support/sha256.h"
#include "tests/support/sleuthkit.h"

namespace {

using testsupport::ShellQuote;

TEST(NTFSLogFileFsdump, JournalOnlyFilesJoinTheFlsListing) {
  if (!std::filesystem::exists(testsupport::FsdumpPath())) KESTROVA_SKIP_MISSING() << "fsdump is not built";
  const std::string image = testsupport::FixtureImage("ntfs/logfile.img");
  ASSERT_FALSE(image.empty());
  std::istringstream expect(testsupport::ReadWholeFile(testsupport::FixtureSource("ntfs/logfile.expect")));
  std::string lostPath, sha;
  int64_t lostSize = 0;
  expect >> lostPath >> lostSize >> sha;

  std::set<std::string> tsk;
  for (const testsupport::FlsEntry& e :
       testsupport::ParseFlsListing(testsupport::ReadWholeFile(testsupport::FixtureSource("ntfs/logfile.fls")))) {
    if (e.Path.rfind("$OrphanFiles", 0) == 0) continue;
    tsk.insert(testsupport::SplitStreamName(e.Path).first);
  }
  ASSERT_TRUE(tsk.count("jdir/new.txt"));
  ASSERT_FALSE(tsk.count(lostPath));

  int status = -1;
  const std::vector<testsupport::FsdumpEntry> entries = testsupport::FsdumpListing(image, &status);
  ASSERT_EQ(status, 0);
  const std::string system = "/$ System data/", lostAndFound = "/Lost and found";
  std::set<std::string> ours;
  const testsupport::FsdumpEntry* lost = nullptr;
  const testsupport::FsdumpEntry* orphan = nullptr;
  for (const testsupport::FsdumpEntry& e : entries) {
    if (e.Path == "/" || e.Path + "/" == system) continue;
    if (e.Path.rfind(lostAndFound, 0) == 0) {
      if (e.Path.size() > 10 && e.Path.substr(e.Path.size() - 10) == "/orphn.txt") orphan = &e;
      else EXPECT_TRUE(e.Folder) << e.Path;
      continue;
    }
    const std::string path = e.Path.rfind(system, 0) == 0 ? e.Path.substr(system.size()) : e.Path.substr(1);
    EXPECT_TRUE(ours.insert(path).second) << "listed twice: " << path;
    if (path == lostPath) lost = &e;
  }
  std::set<std::string> wanted = tsk;
  wanted.insert(lostPath);
  EXPECT_EQ(ours, wanted);

  ASSERT_NE(lost, nullptr);
  EXPECT_TRUE(lost->Deleted);
  EXPECT_FALSE(lost->Folder);
  EXPECT_EQ(lost->Size, lostSize);
  const testsupport::CommandResult cat = testsupport::RunFsdump(ShellQuote(image) + " --cat /" + lostPath);
  EXPECT_EQ(cat.Status, 0);
  EXPECT_EQ(testsupport::Sha256Hex(cat.Out), sha);

  ASSERT_NE(orphan, nullptr);
  EXPECT_TRUE(orphan->Deleted);
  EXPECT_EQ(orphan->Size, 5000);
  const testsupport::CommandResult orphanData =
      testsupport::RunFsdump(ShellQuote(image) + " --cat " + std::to_string(orphan->Number));
  const testsupport::CommandResult hello = testsupport::RunFsdump(ShellQuote(image) + " --cat /hello.txt");
  EXPECT_EQ(orphanData.Status, 0);
  EXPECT_EQ(orphanData.Out.size(), 5000u);
  EXPECT_TRUE(orphanData.Out == hello.Out);
}

}  // namespace
