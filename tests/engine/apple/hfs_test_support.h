#pragma once
// What tests/fixtures/hfs/gen_hfs.py wrote into each generated volume: N.expect beside the image, one
// tab-separated line per entry (path, "live"/"deleted", "d"/"r", size, sha256 of the data or "-").
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixtures.h"

namespace hfstest {

struct ExpectedEntry {
  std::string Path;
  bool Deleted = false;
  bool Folder = false;
  int64_t Size = 0;
  std::string Sha;
};

// The entries of hfs/`stem`.expect, one per line.
inline std::vector<ExpectedEntry> ReadExpect(const std::string& stem) {
  std::vector<ExpectedEntry> entries;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("hfs/" + stem + ".expect"));
  for (const std::string& line : testsupport::SplitLines(text)) {
    std::vector<std::string> cols = testsupport::SplitTabs(line);
    cols.resize(5);
    entries.push_back({cols[0], cols[1] == "deleted", cols[2] == "d", std::stoll(cols[3]), cols[4]});
  }
  return entries;
}

}  // namespace hfstest
