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
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"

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

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::stringstream ls(line);
  std::string col;
  while (std::getline(ls, col, '\t')) cols.push_back(col);
  return cols;
}

// The saved `fls -r -p -l` (suffix "fls") or `fls -r -d -p -l` (suffix "fls-d") of fixture `stem`.
inline std::vector<TskRow> SavedFls(const std::string& stem, const std::string& suffix) {
  std::vector<TskRow> rows;
  std::istringstream in(ReadText(testsupport::FixtureSource("exfat/" + stem + "." + suffix)));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols = SplitTabs(line);
    if (cols.size() < 7) continue;
    const std::string& head = cols[0];  // "r/r * 17:" or "d/d 5:"
    if (head.size() < 3 || (head[0] != 'r' && head[0] != 'd')) continue;
    TskRow r;
    r.Folder = head[2] == 'd';
    r.Deleted = head.find('*') != std::string::npos;
    r.Inode = std::stoll(head.substr(head.find_last_of(' ') + 1));
    r.Path = cols[1];
    if (r.Path.rfind("$", 0) == 0 || r.Path.find("(Volume Label Entry)") != std::string::npos) continue;
    r.Modified = ParseUtc(cols[2]);
    r.Size = std::stoll(cols[6]);
    rows.push_back(r);
  }
  return rows;
}

struct IcatRow {
  int64_t Inode = 0;
  int64_t Size = 0;
  std::string Sha256;
  std::string Path;
};

inline std::vector<IcatRow> SavedIcat(const std::string& stem) {
  std::vector<IcatRow> rows;
  std::istringstream in(ReadText(testsupport::FixtureSource("exfat/" + stem + ".icat")));
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cols = SplitTabs(line);
    if (cols.size() != 4) continue;
    rows.push_back({std::stoll(cols[0]), std::stoll(cols[1]), cols[2], cols[3]});
  }
  return rows;
}

// "Key: value" lines of the saved fsstat.
inline std::map<std::string, std::string> SavedFsstat(const std::string& stem) {
  std::map<std::string, std::string> out;
  std::istringstream in(ReadText(testsupport::FixtureSource("exfat/" + stem + ".fsstat")));
  std::string line;
  while (std::getline(in, line)) {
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
