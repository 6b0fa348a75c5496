#pragma once
// TPreviewLink: the one road from the preview to the found files. The engine, the pane, the viewers and the
// file-call interception ask it by file number for a file's name, size, flags, icon and bytes and never touch
// the file list themselves. Each question is an event; a method raises its event when one is set and falls
// back to a fixed answer when none is set or the handler throws. ResetToDefaults binds handlers that answer
// from the global file and drive lists.
//
// Outside libraries may call it from their own reading thread: the default handlers hold the engine's sector
// read lock while they look at a file record and read its data, so those calls queue behind the engine's own
// reads instead of racing the readers' caches.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TPreviewLink {
 public:
  std::function<bool(int fileNumber)> OnGetIsFileWrongNumber;
  std::function<bool(int fileNumber)> OnGetFileIsFolder;
  std::function<std::string(int fileNumber)> OnGetFileName;
  std::function<int64_t(int fileNumber)> OnGetFileSize;
  std::function<bool(int fileNumber)> OnGetFileDeleted;
  std::function<int(int fileNumber)> OnGetFileIconIndex;
  std::function<int(int fileNumber)> OnGetFileDriveNumber;
  std::function<bool(int fileNumber)> OnGetFileThumbnailReceived;
  std::function<bool(int fileNumber)> OnGetFirstClusters;
  std::function<void(int fileNumber, std::vector<uint8_t>& result, int64_t start, int64_t size)> OnGetFileData;

  bool IsFileWrongNumber(int fileNumber) const;        // fallback false
  bool GetFileIsFolder(int fileNumber) const;          // fallback false
  std::string GetFileName(int fileNumber) const;       // fallback empty
  int64_t GetFileSize(int fileNumber) const;           // fallback 0
  bool GetFileDeleted(int fileNumber) const;           // fallback false
  int GetFileIconIndex(int fileNumber) const;          // fallback -1
  int GetFileDriveNumber(int fileNumber) const;        // fallback 0
  bool GetFileThumbnailReceived(int fileNumber) const; // fallback false
  // Whether the preview offers to change the first cluster: a deleted FAT32 file with more than one
  // candidate first cluster (the candidates are left in the file's record for the chooser).
  bool GetFirstClusters(int fileIndex) const;          // fallback false
  // `size` bytes of the file's main data from byte `start` into `result` (emptied first); the reader may
  // give fewer, none past the end or on failure.
  void GetFileData(std::vector<uint8_t>& result, int fileNumber, int64_t start, int64_t size) const;

  // Binds every event to the handlers over the global file and drive lists.
  void ResetToDefaults();
};

// The program's one accessor, bound to the defaults from start-up.
extern TPreviewLink PreviewLink;
