#pragma once
// Deep analysis: files found by their contents alone. `TAllFS` is the engine's pseudo file system for
// carved files: it runs the carving step over the sectors of a scan, adds every carved file to the global
// file list under the drive's deep-analysis folder (one sub-folder per file type), and reads a carved file's
// data back like any reader. `DeepAnalyseDrive` is the stand-alone deep scan of a whole drive.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/carving/carving_scan.h"
#include "engine/core/files.h"

struct TDeepAnalyseInfo {
  // The file being carved; the scanner holds where it starts and which row it is of.
  TFileInfo aFileInfo;
  // The drive's deep-analysis folder has been added in this scan.
  bool RootDirAdded = false;
  TCarvingScanner Scanner;
  // Files added per signature row in this scan (only the first row of each extension counts).
  const std::vector<int>& FileTypes() const { return Scanner.FileTypes(); }
};

class TAllFS {
 public:
  TAllFS();

  int FParentDrive = -1;
  int FBytesPerSector = 512;
  TDeepAnalyseInfo DeepAnalyseInfo;
  // Asked before a carved file is added; unset = every file is added.
  std::function<bool(const std::string& ext)> OnCanFileBeAdded;

  // Prepares a scan of the drive; false when the table is empty, the drive is unknown or has no sectors.
  bool DoBeforeDeepAnalyse(int driveNumber);
  // The member drive whose sectors the partition-recovery scan reads next.
  void DoBeforeInnerDriveAnalyse(int innerDriveNumber);
  // The carving step for the sector at buf[start]; `sectorNumber` counts from the scanned drive's start.
  // buf should hold the following sectors of the same read too.
  void DeepAnalyseSystem(std::span<const uint8_t> buf, int64_t start, int64_t sectorNumber);
  // Closes the file still being carved, ending it with sector `lastSectorNumber`.
  void DoAfterDeepAnalyse(int driveNumber, int64_t lastSectorNumber);

  // The carved file's bytes from `start`, at most `size` of them and never past the file's end.
  void GetFileData(std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size);
  // The file's length raised to whole sectors; 0 when its drive is unknown.
  int64_t GetSizeOnDisk(const TFile& file);

 private:
  void AddCarvedFile(const TCarvedFile& carved);
};

extern TAllFS AllFS;

// The stand-alone deep scan of a drive: removes the drive's earlier carved files, then carves every sector.
void DeepAnalyseDrive(int driveNumber);

// Registers TAllFS as the reader of carved files (done at start-up; tests that reset the table call it again).
void RegisterAllFSReader();

// Name of the n-th carved file of a type: the word for a file, a blank, n with at least five digits, ext.
std::string CarvedFileName(int number, const std::string& ext);
