/*
 * Builds a fake one-drive volume for recovery tests. The constructor marks the drive with a file
 * system and registers a reader for it that serves generated bytes. Folder and File add entries to
 * the global file list. The recovery link answers with the object's selection and filter. The
 * destructor unhooks that callback and empties the file and drive lists.
 */
#include "tests/support/scripted_volume.h"

#include <algorithm>

#include "engine/core/datetime.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/readers.h"
#include "foundation/filenames.h"
#include "output/recovery_master_link.h"

namespace testsupport {

ScriptedVolume::ScriptedVolume() {
  drivelink::ResetForTests(1);
  Files = TFiles{};
  Drives.List[0].FileSystem = TFileSystem::fsHikvisionFS;
  TReaderOps ops;
  ops.GetFileData = [](std::vector<uint8_t>& out, const TFile& f, int64_t start, int64_t size, int) {
    // A file whose first cluster is kUnreadable reads as nothing.
    if (f.FileInfo.FirstCluster == kUnreadable) return;
    // Reads stop at the file's size: from offset 90 of a 100-byte file, a request for 50 gives 10
    // bytes.
    const int64_t n = std::min(size, f.FileInfo.aSize - start);
    // The byte at offset p is (p + first cluster) mod 251, the same formula Content uses, so tests
    // compare against Content(cluster, size).
    for (int64_t i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>((start + i + f.FileInfo.FirstCluster) % 251));
  };
  RegisterReader(static_cast<int>(TFileSystem::fsHikvisionFS), ops);
  RecoveryMasterLink.ResetToDefaults();
  // The lambda captures this, so the object must outlive any recovery that asks for files; the
  // destructor clears the callback.
  RecoveryMasterLink.OnGetSelectedFiles = [this](TSelectedFiles& s, TFileFilter& f) {
    s = selection;
    f = filter;
  };
}

ScriptedVolume::~ScriptedVolume() {
  RecoveryMasterLink.OnGetSelectedFiles = nullptr;
  Files = TFiles{};
  Drives.List.clear();
}

int ScriptedVolume::Folder(const std::string& name, int64_t parent, int64_t cluster, bool deleted) {
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.strName = name;
  f.FirstCluster = cluster;
  f.blnDeleted = deleted;
  return Files.Add(f, parent, false);
}

int ScriptedVolume::File(const std::string& name, int64_t parent, int64_t cluster, int64_t size, bool deleted) {
  TFileInfo f;
  TFiles::ClearInfo(f, drive);
  f.blnFolder = false;
  f.strName = name;
  f.FirstCluster = cluster;
  f.aSize = size;
  f.blnDeleted = deleted;
  return Files.Add(f, parent, false);
}

void ScriptedVolume::SetModified(int number, int64_t unixSeconds) {
  Files.List[static_cast<size_t>(number)].FileInfo.TimeStamp.dtModified =
      UnixToDateTime(static_cast<double>(unixSeconds));
}

std::string ScriptedVolume::Content(int64_t id, int64_t size) {
  std::string s(static_cast<size_t>(size), '\0');
  // For id 3, byte 0 is 3 and byte 248 is 251 mod 251, which is 0.
  for (int64_t i = 0; i < size; ++i) s[static_cast<size_t>(i)] = static_cast<char>((i + id) % 251);
  return s;
}

int RepairWithoutAsking(std::string& name, bool isFolder) {
  TRecoveryNameRules rules;
  // Symbol replacement is allowed and no callback is passed, so the name is repaired without a
  // prompt.
  rules.canReplaceSymbols = true;
  return ValidateRecoveryFileName(name, isFolder, rules, nullptr);
}

}  // namespace testsupport
