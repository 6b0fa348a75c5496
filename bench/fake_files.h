#pragma once
// Found files made in memory for the benchmarks of the lists: the same names and sizes in every bench, so
// their figures compare. No disk is read.
#include <cstdint>
#include <string>

#include "engine/core/drive_link.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"

namespace benchfiles {

// Empties the engine's lists down to one drive.
inline void ResetLists() {
  Files = TFiles{};
  Folders = TFolders{};
  drivelink::ResetForTests(1);
}

// The name and size of the i-th file: names with numbers that repeat (as on a real volume) and a dozen
// extensions, sizes up to 5 MB. Returns the hash the caller may spread further fields by.
inline uint64_t NameAndSize(int64_t i, TFileInfo& info) {
  static const char* const exts[] = {".jpg", ".png", ".txt", ".doc", ".pdf", ".mp3",
                                     ".zip", ".bin", ".xls", ".mov", ".c",   ""};
  const uint64_t h = static_cast<uint64_t>(i) * 2654435761u;
  info.strName = "file " + std::to_string(h % 100000) + " part" + std::to_string(i % 37) + exts[h % 12];
  info.aSize = static_cast<int64_t>(h % 5000000);
  return h;
}

}  // namespace benchfiles
