#pragma once
// The analysis file (.dai): saving the state of an analysis (every analysed drive and every found file)
// into one file, and the operations that saving and loading share. The layout is in analysis_file_format.h.
// No Qt: the progress window and the messages are hooks the user interface fills, so fsdump saves through
// the same code without a display.
//
// Safety: the file is written under a temporary name in the target's folder and takes the target's name
// only when every byte was written, synced and closed, so a failed or cancelled save leaves an existing
// file as it was and no partial file behind. Every write and the close are checked. A text longer than its
// field's length prefix can describe refuses the save instead of writing a file no reader could follow.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/files.h"

namespace dai {
class TStreamDecoder;
}

struct TDriveAdded {
  int OldNumber = 0;  // the drive's number in the file
  int NewNumber = 0;  // its number in the running program's drive list
  bool Replaced = false;
};

class TSaveAnalysisInfo {
 public:
  TSaveAnalysisInfo(TDrives& drives = Drives, TFiles& files = Files) : FDrives(drives), FFiles(files) {}

  // Writes the analysis into FileName; true when the whole file was written (also with no analysed drive,
  // which the result message still reports as a failure). Shows the result message itself.
  bool Save(const std::string& fileName, bool canSaveThumbnails);

  // "Kestrova (DATE).EXT", DATE the current date in the short date format with the characters that no file
  // name may hold replaced by "_".
  std::string GetDefaultFileName(const std::string& fileExt) const;
  static std::string DefaultFileName(const std::string& fileExt, TDateTime date);

  void AddDriveAdded(int oldNumber, int newNumber, bool replaced);
  void AbortOperation() { FCanAbort = true; }
  // "Files added: N" once records were written, else "".
  std::string GetProgressInfo() const;
  // The result message after a save or load: the added drives' captions, nothing after a cancel, the
  // failure text otherwise.
  void ShowResult(bool isLoad);
  std::string ResultText(bool isLoad, bool& success) const;

  // The progress window: runs `run` under a window showing `header`, with `cancel` behind its Cancel button
  // and `info` as its information line. Empty: `run` is called directly.
  std::function<void(const std::string& header, const std::function<void()>& run, const std::function<void()>& cancel,
                     const std::function<std::string()>& info)>
      OnShowProgress;
  std::function<void(double fraction)> OnProgressPosition;
  // The result message, information or warning. Empty: the engine's message service (OnShowMessage).
  std::function<void(const std::string& text, bool warning)> OnShowResult;

  std::function<void(const std::vector<int>& drives)> OnLoaded;

  // Reads the analysis file and merges it into the drive list and the file list: each stored drive takes
  // the place of the matching drive, is appended (found, mounted and virtual drives, sub-drives of a drive
  // merged before) or is dropped with its entries. True when the whole file was read and merged; shows the
  // result message itself. What was merged before a failure stays merged.
  bool Load(const std::string& fileName, bool withThumbnailsOnly);
  // The new numbers of the merged drives, in file order.
  std::vector<int> GetAddedDriveNumbers() const;
  // The read window: `count` bytes from the read position, which then moves past them; false (and the
  // position unchanged) when the file holds fewer or cannot be read. Forward only.
  bool ReadBuffer(uint8_t* data, size_t count);
  // Opens FileName for reading as Load does, for tools and tests of the window.
  bool OpenForReading(const std::string& fileName) {
    FFileName = fileName;
    return OpenDataFile(false);
  }
  void CloseReading() { CloseDataFile(false); }

  // State of the last operation.
  bool FOperationResult = false;
  bool FIncorrectVersion = false;
  bool FCanAbort = false;
  std::vector<TDriveAdded> FDrivesAdded;
  int FFilesAdded = 0;
  // Why the last save stopped, for tools that report it: "" when it did not.
  std::string FError;

 protected:
  // Writing: creates a fresh temporary file beside FFileName; reading: opens FFileName. True when open.
  bool OpenDataFile(bool forWriting);
  // Writing: with `flush` the remaining bytes are written, the file synced, closed and renamed over
  // FFileName, and the result is whether all of that succeeded; without, the temporary file is removed.
  // Reading: closes the file.
  bool CloseDataFile(bool flush);
  bool WriteBuffer(const uint8_t* data, size_t count);

  TDrives& FDrives;
  TFiles& FFiles;
  std::string FFileName;
  std::string FTempName;
  int FFileHandle = -1;
  bool FForWriting = false;
  std::vector<uint8_t> FBuf;  // reading: the current read window
  uint64_t FFileStart = 0;
  uint64_t FBufStart = 0;
  bool FCanSaveThumbnails = false;
  bool FWithThumbnailsOnly = false;

 private:
  void DoSave();
  void DoLoad();
  bool ReadDrives(dai::TStreamDecoder& d);
  bool ReadFiles(dai::TStreamDecoder& d, bool withThumbnails);
  void MergeDrive(TDriveInfo& drive, int oldNumber);
  int FindSameDrive(const TDriveInfo& drive, int oldNumber) const;
  bool IsSameDrive(const TDriveInfo& drive, int number) const;
  bool CanAddDrive(const TDriveInfo& drive, int oldNumber) const;
  void ReplaceDrive(TDriveInfo& drive, int number);
  // The live record of the drive holding the image of a virtual disk that the file describes (a live virtual
  // disk with the same run lists shares it); empty when none does.
  std::shared_ptr<TDriveInfo> LiveContent(const TDriveInfo& drive) const;
  int DeleteSubdrives(int number);  // the matched drive's number afterwards
  void RemapSubDrives();
  void AddDeepAnalysePlaceholder(int fileNumber);
  void FinishAddedDrives();
  bool IsTaken(int number) const;
  uint64_t FFileSize = 0;
};

// True exactly while an analysis file is open for loading: the file list and the folder tree then leave the
// deep-analysis folders the merge creates unselected and unexpanded.
extern bool IsAnalysisInfoLoading;

// The program's one instance.
extern TSaveAnalysisInfo SaveAnalysisInfo;
