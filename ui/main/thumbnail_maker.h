#pragma once
// Thumbnails of found pictures for the file list's thumbnail view, decoded by Qt's image readers and kept
// in the entry as JPEG bytes. It serves the file list until the preview engine takes the job over; it
// answers the same questions the preview engine will (made one, or nothing to do, or busy).
#include <cstdint>

class TThumbnailMaker {
 public:
  static constexpr int kThumbnailSize = 114;

  // False at once for a wrong number, a folder and an entry whose thumbnail was already received;
  // otherwise the entry's thumbnail is received (made or not) and true is returned when a picture was
  // made. `abortedByPreview` stays false: nothing here is ever busy.
  bool GetThumbnail(int fileNumber, bool& abortedByPreview);
  void AbortThumbnail() {}

  // Files larger than this are not read for a thumbnail.
  int64_t MaxFileBytes = 64 << 20;
};
