/*
 * File and text helpers for tests: whole files read as strings or bytes, files written after their
 * folders are created, and text split into lines and tab columns with std::getline.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // The iterators copy raw bytes up to the end of the file. A stream that failed to open yields an
  // empty string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadWholeFileBytes(const std::filesystem::path& path) {
  const std::string data = ReadWholeFile(path);
  return std::vector<uint8_t>(data.begin(), data.end());
}

void WriteWholeFile(const std::filesystem::path& path, std::string_view data) {
  // A bare file name has no parent path, so nothing is created for it.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops each "\n". A final "\n" adds no empty last line, and "a\n\nb" gives three lines
  // with an empty middle one.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cols;
  std::istringstream in(line);
  // Empty columns between adjacent tabs are kept, but a trailing tab adds no empty last column:
  // "a\t" gives one column.
  for (std::string col; std::getline(in, col, '\t');) cols.push_back(col);
  return cols;
}

}  // namespace testsupport
