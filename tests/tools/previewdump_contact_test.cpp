// previewdump on the contacts volume: the contacts, detail fields and pictures the contact viewer shows for
// each fixture file; the cards python3-vobject wrote compared with what vobject reads back from them; and,
// under strace, no file named by a picture address is ever opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/commands.h"
#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

using testsupport::CommandResult;
using testsupport::RunCommand;
using testsupport::ShellQuote;

// The path comes from the KESTROVA_BINARY_DIR macro, and SetUp asserts the binary exists there
// before any case runs.
std::string PreviewdumpPath() { return std::string(KESTROVA_BINARY_DIR) + "/previewdump"; }

// The contact viewer's lines of previewdump's output, in order.
std::vector<std::string> ContactLines(const std::string& out) {
  std::vector<std::string> lines;
  // Passing position 0 to rfind makes it a prefix test, so "field\t" inside a value is not a
  // match. Lines such as "type\tcontact" are dropped, which leaves only the viewer's own lines for
  // comparison.
  for (const std::string& line : testsupport::SplitLines(out))
    if (line.rfind("contact\t", 0) == 0 || line.rfind("field\t", 0) == 0 || line.rfind("photo\t", 0) == 0)
      lines.push_back(line);
  return lines;
}

// SetUp builds the path-to-number map once per test, and each case then calls Run with a volume
// path instead of a file number.
class PreviewdumpContacts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::filesystem::exists(PreviewdumpPath()));
    image_ = testsupport::FixtureImage("preview/contacts.img");
    ASSERT_FALSE(image_.empty());
    // If fsdump lists a path twice, the later entry's number wins.
    for (const auto& e : testsupport::FsdumpListing(image_)) numbers_[e.Path] = e.Number;
  }
  // The prefix goes before the quoted binary, so environment assignments and a wrapper such as
  // strace run previewdump. Standard error is discarded, so Out holds only standard output.
  CommandResult Run(const std::string& path, const std::string& prefix = "") {
    // An unknown path makes numbers_[path] insert 0, so the command still runs with --file 0 and
    // the case fails on its later checks.
    EXPECT_TRUE(numbers_.count(path)) << path;
    return RunCommand(prefix + ShellQuote(PreviewdumpPath()) + " " + ShellQuote(image_) + " --file " +
                      std::to_string(numbers_[path]) + " 2>/dev/null");
  }
  std::string image_;
  std::map<std::string, int> numbers_;
};

// Each expected line holds, separated by tabs, the kind, the contact's index and its values. The
// photo line's last column is either "default" or the picture's size, for example 80x60.
TEST_F(PreviewdumpContacts, EachFileShowsItsContacts) {
  const struct {
    const char* path;
    std::vector<std::string> lines;
  } cases[] = {
      {"/three.vcf",
       {"contact\t0\tAlice Archer", "field\t0\tphone\t+1 555 0100", "photo\t0\tdefault", "contact\t1\tCarol Cooper",
        "field\t1\temail\tcarol@example.com", "photo\t1\tdefault"}},
      {"/n-only.vcf", {"contact\t0\tDoe John", "photo\t0\tdefault"}},
      {"/adr.vcf",
       {"contact\t0\tAddress Test", "field\t0\twork\t1 Infinite Loop", "field\t0\twork\tCupertino",
        "field\t0\twork\t95014", "field\t0\twork\tUSA", "photo\t0\tdefault"}},
      {"/notes.vcf",
       {"contact\t0\tSoft Breaks", "field\t0\tnote\tThis note is long and goes on over a soft line break and another one.",
        "photo\t0\tdefault", "contact\t1\tEscaped Breaks", "field\t1\tnote\tFirst line Second line Third line",
        "photo\t1\tdefault"}},
      {"/photo511.vcf", {"contact\t0\tShort Photo", "photo\t0\tdefault"}},
      {"/photo512.vcf", {"contact\t0\tJpeg Photo", "photo\t0\t80x60"}},
      {"/photo-png.vcf", {"contact\t0\tPng Photo", "photo\t0\tdefault"}},
      {"/no-begin.vcf", {"contact\t0\tLoose Card", "field\t0\tphone\t+1 555 0142", "photo\t0\tdefault"}},
      {"/passwd.vcf", {"contact\t0\tPasswd Photo", "photo\t0\tdefault"}},
      {"/fifo.vcf", {"contact\t0\tFifo Photo", "photo\t0\tdefault"}},
      // Windows-1252 bytes through quoted-printable, with and without CHARSET.
      {"/cp1252.vcf",
       {"contact\t0\tJ\xC3\xBCrgen M\xC3\xBCller", "field\t0\twork\tHauptstra\xC3\x9F" "e 5", "field\t0\twork\tK\xC3\xB6ln",
        "field\t0\twork\t50667", "field\t0\twork\tDeutschland", "field\t0\tnote\tCaf\xC3\xA9 cr\xC3\xA8me \xE2\x82\xAC 5",
        "photo\t0\tdefault"}},
      {"/v4.vcf",
       {"contact\t0\tRen\xC3\xA9" "e Lef\xC3\xA8vre", "field\t0\tphone\t+33 1 23 45 67 89",
        "field\t0\thome\t12 rue de l\xE2\x80\x99\xC3\x89glise", "field\t0\thome\tBesan\xC3\xA7on", "field\t0\thome\t25000",
        "field\t0\thome\tFrance", "field\t0\tnote\tN\xC3\xA9" "e \xC3\xA0 Besan\xC3\xA7on", "photo\t0\tdefault"}},
      {"/person.contact",
       {"contact\t0\tM\xC3\xA4rta Lindqvist", "field\t0\temail\tmarta@example.se", "field\t0\temail\tm.lindqvist@example.com",
        "field\t0\tphone\t+46 8 123 456", "field\t0\twork\tKungsgatan 1", "field\t0\twork\tStockholm",
        "field\t0\twork\t111 43", "field\t0\twork\tHamngatan 3", "field\t0\twork\tG\xC3\xB6teborg",
        "field\t0\thome\tStorgatan 2", "field\t0\thome\tUppsala", "field\t0\turl\thttps://example.se/marta",
        "field\t0\tnote\tMet at the spring fair.", "photo\t0\t80x60"}},
      {"/png.contact",
       {"contact\t0\tM\xC3\xA4rta Lindqvist", "field\t0\temail\tmarta@example.se", "field\t0\temail\tm.lindqvist@example.com",
        "field\t0\tphone\t+46 8 123 456", "field\t0\twork\tKungsgatan 1", "field\t0\twork\tStockholm",
        "field\t0\twork\t111 43", "field\t0\twork\tHamngatan 3", "field\t0\twork\tG\xC3\xB6teborg",
        "field\t0\thome\tStorgatan 2", "field\t0\thome\tUppsala", "field\t0\turl\thttps://example.se/marta",
        "field\t0\tnote\tMet at the spring fair.", "photo\t0\tdefault"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const CommandResult r = Run(c.path);
    ASSERT_EQ(r.Status, 0);
    // A "type\tcontact" line shows that the contact viewer, not another viewer, took the file.
    EXPECT_NE(r.Out.find("type\tcontact\n"), std::string::npos) << r.Out;
    // Comparing whole vectors means a missing, extra or reordered field line fails the case.
    EXPECT_EQ(ContactLines(r.Out), c.lines);
  }
}

// The cards python3-vobject wrote: names and addresses exactly as vobject reads them back.
TEST_F(PreviewdumpContacts, VobjectCardsMatchVobject) {
  // The oracle holds one expected output line per line of the file, in the same contact, field and
  // photo format.
  std::ifstream in(testsupport::FixtureSource("preview/vobject.oracle"));
  ASSERT_TRUE(in);
  std::stringstream oracle;
  oracle << in.rdbuf();
  const CommandResult r = Run("/vobject.vcf");
  ASSERT_EQ(r.Status, 0);
  // SplitLines on the oracle must yield exactly the kept lines, so any trailing text in the oracle
  // would show up as a mismatch.
  EXPECT_EQ(ContactLines(r.Out), testsupport::SplitLines(oracle.str()));
}

// Picture addresses naming /etc/passwd and a FIFO: previewdump makes no file call on either path.
TEST_F(PreviewdumpContacts, PictureAddressesAreNeverOpened) {
  // A missing strace fails this test rather than skipping it.
  ASSERT_TRUE(testsupport::ToolsInstalled({"strace"}));
  const std::string dir = testsupport::TempDir("contact-strace");
  // /person.contact has a real 80x60 picture, so tracing it checks that showing a picture also
  // makes no file call for the address.
  for (const char* path : {"/passwd.vcf", "/fifo.vcf", "/person.contact"}) {
    SCOPED_TRACE(path);
    const std::string log = dir + "/trace.log";
    // LeakSanitizer cannot stop the world under a tracer; the leak check runs in the other tests.
    const CommandResult r = Run(path, "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e trace=%file -o " + ShellQuote(log) + " ");
    ASSERT_EQ(r.Status, 0);
    std::ifstream in(log);
    ASSERT_TRUE(in);
    std::stringstream trace;
    trace << in.rdbuf();
    // Without this check, an empty or unwritten log would pass both absence checks below.
    ASSERT_NE(trace.str().find("execve("), std::string::npos);  // the trace did record file calls
    EXPECT_EQ(trace.str().find("/etc/passwd"), std::string::npos);
    EXPECT_EQ(trace.str().find("kestrova-contact.fifo"), std::string::npos);
    // A photo line for contact 0 shows that the card was parsed and its picture resolved without
    // the address being opened.
    EXPECT_NE(r.Out.find("photo\t0\t"), std::string::npos);
  }
}

}  // namespace
