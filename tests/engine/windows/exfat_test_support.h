#pragma once
// Helpers of the exFAT tests: what The Sleuth Kit said about each fixture (saved beside the images by
// make_exfat.sh: N.fls, N.fls-d, N.icat, N.fsstat) parsed into plain records, and the normalisation that
// makes it comparable with this reader's results:
//  - fls's virtual entries ($MBR, $FAT1, $OrphanFiles), the allocation bitmap and up-case table entries and
//    the volume-label entry are left out;
//  - fls shows the stored time of an entry as if it were UTC and drops its 10 ms field (which holds the odd
//    second); this reader applies the entry's UTC offset and the 10 ms field. Times are therefore compared
//    at two-second resolution, after taking the image's UTC offset (the time zone it was written in) off
//    fls's value.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/fixtures.h"
#include "tests/support/sleuthkit.h"

namespace exfattest {

struct TskRow {
  std::string Path;
  bool Folder = false;
  bool Deleted = false;
  int64_t Inode = 0;
  int64_t Size = 0;
  int64_t Modified = 0;  // seconds since 1970 as fls prints them (the stored time taken as UTC); 0 = none
};

inline int64_t ParseUtc(const std::string& text) {
  struct tm t = {};
  if (text.rfind("0000-00-00", 0) == 0 ||
      std::sscanf(text.c_str(), "%d-%d-%d %d:%d:%d", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec) != 6)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<int64_t>(timegm(&t));
}

// The saved `fls -r -p -l` (suffix "fls") or `fls -r -d -p -l` (suffix "fls-d") of fixture `stem`.
inline std::vector<TskRow> SavedFls(const std::string& stem, const std::string& suffix) {
  std::vector<TskRow> rows;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("exfat/" + stem + "." + suffix));
  for (const testsupport::FlsEntry& e : testsupport::ParseFlsListing(text)) {
    if (e.Details.size() < 5 || (e.NameType != 'r' && e.NameType != 'd')) continue;
    if (e.Path.rfind("$", 0) == 0 || e.Path.find("(Volume Label Entry)") != std::string::npos) continue;
    rows.push_back({e.Path, e.MetaType == 'd', e.Deleted, e.Inode, std::stoll(e.Details[4]), ParseUtc(e.Details[0])});
  }
  return rows;
}

using IcatRow = testsupport::IcatManifestRow;  // Address is the inode

inline std::vector<IcatRow> SavedIcat(const std::string& stem) {
  return testsupport::ReadIcatManifest(testsupport::FixtureSource("exfat/" + stem + ".icat"));
}

// "Key: value" lines of the saved fsstat.
inline std::map<std::string, std::string> SavedFsstat(const std::string& stem) {
  std::map<std::string, std::string> out;
  const std::string text = testsupport::ReadWholeFile(testsupport::FixtureSource("exfat/" + stem + ".fsstat"));
  for (const std::string& line : testsupport::SplitLines(text)) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon);
    size_t v = line.find_first_not_of(' ', colon + 1);
    out[key] = v == std::string::npos ? "" : line.substr(v);
  }
  return out;
}

// "A - B" of an fsstat value.
inline std::pair<int64_t, int64_t> Range(const std::string& value) {
  long long a = -1, b = -1;
  std::sscanf(value.c_str(), "%lld - %lld", &a, &b);
  return {a, b};
}

// Seconds east of UTC of the time zone each fixture was written in.
inline int64_t WrittenOffset(const std::string& stem) { return stem == "exfat512" ? 19800 : 0; }

// fls's time of an entry turned into UTC at two-second resolution.
inline int64_t TskUtc(const TskRow& r, const std::string& stem) {
  return r.Modified == 0 ? 0 : (r.Modified - WrittenOffset(stem)) / 2 * 2;
}

}  // namespace exfattest
