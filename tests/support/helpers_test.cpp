// The helpers reader tests compare through: a wrong split here would hide a wrong reader.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sleuthkit.h"

namespace {

// Each word goes through ShellQuote into printf %s, so the output must equal the word exactly. The
// cases cover spaces, quotes, shell metacharacters and the empty word.
TEST(TestHelpers, QuotedWordsReachTheCommandUnchanged) {
  for (const std::string word : {"plain", "two words", "it's", "'", "$HOME `id` \"x\" \\ *", ""}) {
    const testsupport::CommandResult r = testsupport::RunCommand("printf %s " + testsupport::ShellQuote(word));
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, word);
  }
  // The code of a normal exit is passed through as Status.
  EXPECT_EQ(testsupport::RunCommand("exit 3").Status, 3);
  // One missing program makes the whole check false even though sh exists.
  EXPECT_FALSE(testsupport::ToolsInstalled({"sh", "no-such-program-kestrova"}));
}

TEST(TestHelpers, OutputForEachRunsOncePerNumber) {
  // A folder name with a space and a quote checks that OutputForEach quotes the folder it writes
  // into.
  const std::string dir = testsupport::TempDir("it's a folder");
  const std::map<int64_t, std::string> out =
      testsupport::OutputForEach("printf " + testsupport::ShellQuote("'%s' "), {3, 1, 2, 40}, 3, dir);
  EXPECT_EQ(out, (std::map<int64_t, std::string>{{1, "'1' "}, {2, "'2' "}, {3, "'3' "}, {40, "'40' "}}));
}

TEST(TestHelpers, FlsLines) {
  struct Case {
    std::string line;
    bool entry = false;
    char nameType = 0, metaType = 0;
    bool deleted = false;
    std::string address = "", path = "";
    int64_t inode = 0;
    size_t details = 0;
  } cases[] = {
      {"r/r 17:\tdocs/a.txt", true, 'r', 'r', false, "17", "docs/a.txt", 17, 0},
      {"d/d * 5:\tdel", true, 'd', 'd', true, "5", "del", 5, 0},
      {"r/r * 86-128-2:\tdata/x.bin:big", true, 'r', 'r', true, "86-128-2", "data/x.bin:big", 86, 0},
      {"-/r * 30(realloc):\tgone", true, '-', 'r', true, "30(realloc)", "gone", 30, 0},
      {"r/r 390:\thello.txt\t2024-01-02 03:04:05 (UTC)\ta\tc\tcr\t30\t0\t0", true, 'r', 'r', false, "390",
       "hello.txt", 390, 7},
      {"", false},
      {"no tab here", false},
      {"r/r x:\tpath", false},
      {"r/r 17\tno colon", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const auto e = testsupport::ParseFlsLine(c.line);
    // Lines with no tab, a non-numeric address or no colon must not parse. ASSERT stops such a
    // case before any field is read.
    ASSERT_EQ(e.has_value(), c.entry);
    if (!e) continue;
    EXPECT_EQ(e->NameType, c.nameType);
    EXPECT_EQ(e->MetaType, c.metaType);
    EXPECT_EQ(e->Deleted, c.deleted);
    EXPECT_EQ(e->Address, c.address);
    EXPECT_EQ(e->Inode, c.inode);
    EXPECT_EQ(e->Path, c.path);
    // Details holds the tab columns after the path; the long line has seven of them.
    EXPECT_EQ(e->Details.size(), c.details);
  }
  // Every line The Sleuth Kit wrote beside the fixtures is an entry: none is dropped from a comparison.
  for (const char* saved : {"exfat/exfat4k.fls", "exfat/exfat512.fls-d", "ntfs/ntfs512.fls", "ntfs/ntfs4k.fls-d"}) {
    const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource(saved));
    // The saved listings are checked by count: as many entries as lines.
    EXPECT_EQ(testsupport::ParseFlsListing(text).size(), testsupport::SplitLines(text).size()) << saved;
  }
  using Split = std::pair<std::string, std::string>;
  // A colon inside a folder name stays in the path; only the one after the file name separates the
  // stream.
  EXPECT_EQ(testsupport::SplitStreamName("a:b/file.txt:note"), (Split{"a:b/file.txt", "note"}));
  // A name without a colon has an empty stream part.
  EXPECT_EQ(testsupport::SplitStreamName("$Secure"), (Split{"$Secure", ""}));
}

}  // namespace
