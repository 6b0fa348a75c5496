// fsdump over the member images of multi-device Btrfs sets: each member is listed as a Btrfs drive of the
// set's label, whichever members are given.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/skips.h"
#include "tests/support/commands.h"
#include "tests/support/fixtures.h"
#include "tests/support/fsdump.h"

namespace {

// The `drive` lines of fsdump IMAGES --drives, as their FS and CAPTION columns.
std::vector<std::string> DriveLines(const std::vector<std::string>& stems, int& status) {
  std::string args;
  for (const std::string& stem : stems) args += testsupport::ShellQuote(testsupport::FixtureImage("btrfs/" + stem + ".img")) + " ";
  const testsupport::CommandResult r = testsupport::RunFsdump(args + "--drives");
  status = r.Status;
  std::vector<std::string> out;
  std::istringstream in(r.Out);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("drive\t", 0) != 0) continue;
    std::vector<std::string> cols;
    std::istringstream l(line);
    for (std::string c; std::getline(l, c, '\t');) cols.push_back(c);
    if (cols.size() >= 10 && cols[9].find('(') != std::string::npos) out.push_back(cols[4] + " " + cols[9].substr(cols[9].find('(')));
  }
  return out;
}

TEST(BtrfsFsdump, MemberImagesAreBtrfsDrives) {
  if (testsupport::FsdumpPath().empty()) KESTROVA_SKIP_MISSING() << "fsdump not built";
  struct Case {
    std::vector<std::string> Stems;
    std::string Label;
  } cases[] = {{{"raid5.0", "raid5.1", "raid5.2"}, "Kraid5"},
               {{"raid5.2", "raid5.0"}, "Kraid5"},
               {{"raid1.1"}, "Kraid1"},
               {{"raid6.0", "raid6.1", "raid6.2", "raid6.3"}, "Kraid6"},
               {{"dup"}, "KBTRFS"},
               {{"copy1"}, "KBTRFS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Stems.front());
    int status = -1;
    const std::vector<std::string> lines = DriveLines(c.Stems, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lines, std::vector<std::string>(c.Stems.size(), "Btrfs (" + c.Label + ")"));
  }
}

}  // namespace
