#pragma once
// Entries put straight into the engine's file list, without a reader, for tests of the list's order and
// of the folder tree; entries looked up and read back.
#include <cstdint>
#include <string>

namespace testsupport {

// Appends an entry `name` on `drive` with first cluster `cluster` in the folder whose first cluster is
// `parent`, a folder when `folder`; returns its number in Files.List.
int64_t AddFileEntry(int drive, const std::string& name, bool folder, int64_t cluster, int64_t parent);

// The number of the entry `name` (ASCII case ignored) directly in the folder whose first cluster is `parent`
// on `drive`; -1 when there is none.
int FindFileEntry(int drive, int64_t parent, const std::string& name);

// The bytes of a found file as the reader gives them.
std::string ReadFoundFile(int number);

}  // namespace testsupport
