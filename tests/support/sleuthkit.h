#pragma once
// The Sleuth Kit's output as the reader tests compare against it: lines of `fls -p` (with or without -l),
// run here or saved beside a fixture, and the icat manifests fixture scripts write (address, size, sha256
// of icat's bytes, path).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// "r/r * 86-128-2:\tdata/file.bin:stream\t<-l columns>"
struct FlsEntry {
  char NameType = '-';  // before the "/": what the name entry says ('r' file, 'd' folder, 'v' virtual, ...)
  char MetaType = '-';  // after it: what the metadata says
  bool Deleted = false;
  std::string Address;  // "17", or NTFS's "86-128-2"
  int64_t Inode = 0;    // the address's first number
  std::string Path;
  std::vector<std::string> Details;  // the columns after the path (-l: four times, size, uid, gid)
};

// Nothing for a line that is not an entry.
std::optional<FlsEntry> ParseFlsLine(const std::string& line);
std::vector<FlsEntry> ParseFlsListing(const std::string& text);

// An NTFS path of fls split at its stream name: "dir/file:note" -> {"dir/file", "note"}; {path, ""} without one.
std::pair<std::string, std::string> SplitStreamName(const std::string& path);

struct IcatManifestRow {
  std::string Address;
  int64_t Size = 0;
  std::string Sha256;
  std::string Path;
};

// The rows of a saved icat manifest (lines of four tab-separated columns).
std::vector<IcatManifestRow> ReadIcatManifest(const std::string& file);

}  // namespace testsupport
