#pragma once
// Entries put straight into the engine's file list, without a reader, for tests of the list's order and
// of the folder tree.
#include <cstdint>
#include <string>

namespace testsupport {

// Appends an entry `name` on `drive` with first cluster `cluster` in the folder whose first cluster is
// `parent`, a folder when `folder`; returns its number in Files.List.
int64_t AddFileEntry(int drive, const std::string& name, bool folder, int64_t cluster, int64_t parent);

}  // namespace testsupport
