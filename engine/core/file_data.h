#pragma once
// Reading a found file's bytes through the reader that found it, listing a drive's files without touching
// the global list, and saving a found file into a target file with its times and named streams.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/readers.h"

// The most SaveFile asks of a reader at once.
constexpr int64_t kSaveChunkSize = 131072;

// Empties `result` and lets the drive's reader list its files into it.
void GetDriveFiles(int driveNumber, TFileArray& result, bool rootFolderOnly, const TOnFilesGotten& onFilesGotten);

// Bytes of a found file from byte `start`; the reader may return more or fewer than asked, none at the end
// or on failure. Stream -1 is the main data; 0 and up index the streams of an NTFS or ReFS file.
void ReadFileData(std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int streamNumber);

// The runs of a found file's data, as its reader reports them; empty when unknown.
void GetFileFragments(const TFile& file, TFileFragments& result);

// What SaveFile did.
struct TSaveFileResult {
  int64_t BytesExpected = 0;  // size times the number of copies
  int64_t BytesWritten = 0;
  bool Cancelled = false;               // CanSaveFiles was cleared
  int Error = 0;                        // errno of the first failure to create or write a target; 0 = none
  std::string ErrorPath;                // the target that failed
  std::vector<std::string> Targets;     // the files written (a derived name may differ from the one asked)
  bool Complete() const { return !Cancelled && Error == 0 && BytesWritten == BytesExpected; }
};

// Progress of a named stream's save as a fraction (the progress window's position).
extern std::function<void(double position)> OnSaveStreamProgress;

// Writes a found file to `path` (size -1 = the file's aSize). A deleted FAT32 file may be written once per
// candidate first cluster when the user asks for all of them: "name (2).ext", "name (3).ext"... Those
// derived names, and names shortened to fit, never replace an existing file: the next free name is taken.
// The main data gets the file's modification and access times. An existing file at `path` is replaced
// only with `replaceExisting`; otherwise the save fails with EEXIST and the file stays as it was.
TSaveFileResult SaveFile(const TFile& file, const std::string& path, int streamNumber, int64_t size,
                         bool replaceExisting = true);

// Writes `size` bytes of a found file's data (stream -1: the main data) to an open descriptor through the
// read path of SaveFile: chunks of at most 128 KiB, progress reported and CanSaveFiles polled after each.
TSaveFileResult WriteFileData(const TFile& file, int fd, int streamNumber, int64_t size);

// Writes the named streams of an NTFS file saved at `path`: as "user." extended attributes of the target
// where the target's file system takes them, otherwise as sibling files "name_streamname".
TSaveFileResult SaveFileStreams(const TFile& file, const std::string& path);
