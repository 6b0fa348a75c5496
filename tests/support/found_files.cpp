/*
 * Reads a listed file through ReadFileData in kSaveChunkSize pieces. Each piece is appended until
 * the file's size is reached or a read returns nothing.
 */
#include "tests/support/found_files.h"

#include <algorithm>
#include <vector>

#include "engine/core/file_data.h"

namespace testsupport {

std::string ReadFoundFile(const TFile& file) {
  std::string out;
  for (int64_t pos = 0; pos < file.FileInfo.aSize;) {
    std::vector<uint8_t> chunk;
    ReadFileData(chunk, file, pos, std::min<int64_t>(kSaveChunkSize, file.FileInfo.aSize - pos), -1);
    // An empty chunk ends the loop; without this check pos would never advance.
    if (chunk.empty()) break;
    out.append(chunk.begin(), chunk.end());
    pos += static_cast<int64_t>(chunk.size());
  }
  return out;
}

}  // namespace testsupport
