/*
 * Turns The Sleuth Kit's text output into records. An fls line must start with a head such as "r/r
 * * 86-128-2:" and then a tab, and its pieces go into an FlsEntry. A listing keeps only the lines
 * that parse, so headers and blank lines drop out on their own. An icat manifest is read as rows
 * of exactly four tab-separated columns.
 */
#include "tests/support/sleuthkit.h"

#include <cctype>

#include "tests/support/files.h"

namespace testsupport {

std::optional<FlsEntry> ParseFlsLine(const std::string& line) {
  std::vector<std::string> cols = SplitTabs(line);
  if (cols.size() < 2) return std::nullopt;
  const std::string& head = cols[0];
  const size_t space = head.find_last_of(' ');
  // The head must be at least 5 characters, with '/' second and ':' last. For example, "r/r *
  // 86-128-2:" has its last space before the address, so the substring below runs from space+1 for
  // size-space-2 characters, drops the colon and gives "86-128-2".
  if (head.size() < 5 || head[1] != '/' || space == std::string::npos || head.back() != ':') return std::nullopt;
  FlsEntry e;
  e.NameType = head[0];
  e.MetaType = head[2];
  e.Deleted = head.find(" * ") != std::string::npos;
  e.Address = head.substr(space + 1, head.size() - space - 2);
  // Checking for a leading digit stops stoll from throwing on an address such as "-" or "*".
  if (e.Address.empty() || !std::isdigit(static_cast<unsigned char>(e.Address[0]))) return std::nullopt;
  // stoll stops at the first '-', so "86-128-2" gives Inode 86 and "17" gives 17.
  e.Inode = std::stoll(e.Address);
  e.Path = cols[1];
  // This is empty when the line ends at the path, as it does without -l.
  e.Details.assign(cols.begin() + 2, cols.end());
  return e;
}

std::vector<FlsEntry> ParseFlsListing(const std::string& text) {
  std::vector<FlsEntry> entries;
  for (const std::string& line : SplitLines(text))
    if (std::optional<FlsEntry> e = ParseFlsLine(line)) entries.push_back(*e);
  return entries;
}

std::pair<std::string, std::string> SplitStreamName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  // The colon search starts at the last slash, so only the last path component can carry a stream.
  // "dir/file:note" splits, but "a:b/c" comes back whole with an empty stream.
  const size_t colon = path.find(':', slash == std::string::npos ? 0 : slash);
  if (colon == std::string::npos) return {path, ""};
  return {path.substr(0, colon), path.substr(colon + 1)};
}

std::vector<IcatManifestRow> ReadIcatManifest(const std::string& file) {
  std::vector<IcatManifestRow> rows;
  for (const std::string& line : SplitLines(ReadWholeFile(file))) {
    std::vector<std::string> cols = SplitTabs(line);
    // Lines with any other column count are skipped; std::stoll throws if the size column does not
    // start with a number.
    if (cols.size() != 4) continue;
    rows.push_back({cols[0], std::stoll(cols[1]), cols[2], cols[3]});
  }
  return rows;
}

}  // namespace testsupport
