#pragma once
// Raw disk images (.dsk) of drives or regions of them, without Qt: the save-image wizard and fsdump write
// through the same code. A .dsk file is the region's sectors in order, nothing before, between or after:
// byte k x S of the file holds region sector k.
//
// Every block lands at its own offset and every write is checked. A block that reads short is read again
// sector by sector and a sector that still cannot be read is written as zeros (and counted), so no later
// sector ever moves. The target is opened without following a symbolic link, must be a regular file, and
// is never the image file being read.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/ftp_upload.h"
#include "output/save_to_folder.h"

inline constexpr int64_t kImageBlockSectors = 256;
// The largest file a FAT file system holds.
inline constexpr int64_t kLargestFATImage = 0xFFFFFFFFLL;

// The image's size in bytes (bytes per sector of its drive x sector count); 0 for a wrong drive.
int64_t ImageBytes(const TSaveDiskImage& image);
// The default file name of a drive's image: its caption + ".dsk", the characters names may not hold removed.
std::string ImageDefaultFileName(int driveNumber);

// Reads `count` sectors from sector `sector` of the image's region (counted from the drive's own first
// sector) into `buffer`; returns the bytes read. The default reads the drive with containers followed.
using TImageSectorReader = std::function<uint32_t(int64_t sector, int64_t count, void* buffer)>;

struct TImageWriteResult {
  bool Ok = false;         // the whole region is in the file
  bool Stopped = false;    // a stop ended the image after a block
  int64_t Written = 0;     // sectors written by this run (zeros for unreadable ones included)
  int64_t Skipped = 0;     // sectors already in the file when resuming
  int64_t Unreadable = 0;  // sectors written as zeros
  std::string Error;       // why it failed (empty on success and on a stop)
};

class TImageWriter {
 public:
  // Empty: the drive's sectors through ReadSectors.
  TImageSectorReader Reader;
  // After each block with the bytes of the image now in the file; the caller lets events run here.
  std::function<void(int64_t bytesInFile)> OnBlock;
  // Asked after each block: true ends the image there (the file keeps what was written).
  std::function<bool()> Aborted;

  // Writes the image into `file`; with `resume` continues a partial copy from its last whole sector.
  TImageWriteResult Write(const TSaveDiskImage& image, const std::string& file, bool resume);
  // Whether `file` is a partial copy of the image that may be resumed: at least one whole sector, smaller
  // than the image, and its first and last whole sectors equal the region's.
  bool CanResume(const TSaveDiskImage& image, const std::string& file);

 private:
  uint32_t Read(const TSaveDiskImage& image, int64_t sector, int64_t count, void* buffer);
};

// The size of `file` without following a link; -1 when there is none.
int64_t ImageFileSize(const std::string& file);

// A run of images into a folder (or one file), with the name collisions resolved through the file-exists
// question and the run's remembered answer. The writing page and the tests drive it.
class TImagesToFolder {
 public:
  TImageWriter Writer;
  // Asked on a collision (ShowFileExists); empty: AskFileExists, the installed question.
  TFileExistsQuestion OnFileExists;
  // Before each image is written, with its file's name part.
  std::function<void(const std::string& fileName)> OnImageStarted;
  // The run's progress, 0 to 1, after every block.
  std::function<void(double fraction)> OnProgress;
  // The stop flag; checked after every block and before every image and question.
  bool FAborted = false;

  struct TImageOutcome {
    std::string FileName;  // empty when the image was skipped or had no usable name
    TImageWriteResult Result;
    bool Skipped = false;
  };

  // Writes all images. `several`: `path` is a folder and each image takes its default name; otherwise
  // `path` is the file of the one image. True when every image not skipped was written completely.
  bool Run(const TSaveDiskImages& images, bool several, const std::string& path);
  const std::vector<TImageOutcome>& Outcomes() const { return outcomes_; }
  int FailedCount() const;
  int64_t UnreadableCount() const;

  // Resolves a collision of `name` in `folder` with the answer `r` of the run (which it may change); false
  // leaves the image out. On true, `name` is the name to write and `resume` whether to continue it.
  bool ResolveCollision(const TSaveDiskImage& image, const std::string& folder, std::string& name, TRenameResult& r,
                        bool& resume);

 private:
  std::vector<TImageOutcome> outcomes_;
};
