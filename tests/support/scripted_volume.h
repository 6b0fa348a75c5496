#pragma once
// One scripted drive for the tests of the outputs: its reader serves each file's bytes as
// (position + FirstCluster) mod 251, files of cluster kUnreadable give no data, and the recovery link's
// selection is the `selection` and `filter` the test fills. Made fresh for each test; the drive list, the
// file list and the link's selection are reset when it goes.
#include <cstdint>
#include <string>

#include "engine/core/files.h"

namespace testsupport {

struct ScriptedVolume {
  static constexpr int64_t kUnreadable = 666;  // files of this first cluster give no data

  int drive = 0;
  TSelectedFiles selection;
  TFileFilter filter;

  ScriptedVolume();
  ~ScriptedVolume();
  ScriptedVolume(const ScriptedVolume&) = delete;
  ScriptedVolume& operator=(const ScriptedVolume&) = delete;

  int Folder(const std::string& name, int64_t parent, int64_t cluster, bool deleted = false);
  int File(const std::string& name, int64_t parent, int64_t cluster, int64_t size, bool deleted = false);
  void Select(int number, bool deleted = false) { selection.push_back({number, deleted}); }
  // Sets a file's modification time (seconds since 1970, UTC).
  void SetModified(int number, int64_t unixSeconds);
  // The bytes the reader serves for a file of first cluster `id`.
  static std::string Content(int64_t id, int64_t size);
};

// A name check that repairs every name without asking, as with automatic replacement switched on.
int RepairWithoutAsking(std::string& name, bool isFolder);

}  // namespace testsupport
