#pragma once
// The one table through which the engine dispatches to the file-system readers by TFileSystem value.
// Readers share operation names and argument lists, not a base class: each registers the operations it
// has at start-up (a static registrar in its own source file); a missing operation is skipped.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/mapped_data.h"

// Reports a batch of listed files; set `canBreak` to ask the reader to stop.
using TOnFilesGotten = std::function<void(const TFileArray& files, bool& canBreak)>;

struct TReaderOps {
  std::string Name;
  // Analyses drive `driveNumber`: keeps its Analysed state, adds what it finds through Files.Add, reports
  // progress through AnalyseProgressChanged and polls CanAnalyse.
  std::function<void(int driveNumber)> AnalyseSystem;
  // Lists a drive's files into `result` without touching the global list.
  std::function<void(int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten)> GetFiles;
  // Bytes of a found file from byte `start`; may give more or fewer than `size`, none at the end.
  std::function<void(std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int stream)>
      GetFileData;
  std::function<void(const TFile& file, TFileFragments& result)> GetFileFragments;
  // The stretches of a file's main data that its blocks map and where that data ends (holes between them
  // read as zeros); false when the reader cannot tell, and the whole size is read.
  std::function<bool(const TFile& file, TDataMap& result)> GetDataMap;
  std::function<int64_t(const TFile& file)> GetSizeOnDisk;
  // Names of lost-and-found sub-folders for readers that have their own (ZFS, VMFS); true = name set.
  std::function<bool(int driveNumber, int64_t folderNumber, bool isFolder, std::string& name)> GetLostAndFoundName;
  // Candidate first clusters of a deleted file into `file.FirstClusters` (FAT32).
  std::function<void(TFileInfo& file)> ChangeFileFirstCluster;
  // Lets the user choose among the candidates; the choice is left in `file`'s FirstCluster. 14 = save every
  // candidate (FAT32, set by the main window).
  std::function<int(TFile& file, bool canSaveAll, bool other)> ShowChangeFirstClusterForm;
  // Attributes and named streams of a file (NTFS).
  std::function<void(const TFile& file, TADSDynArray& result)> FillADS;
  // Drops records the reader cached while files were read (NTFS).
  std::function<void()> ClearMemory;
  // The datastore path of a virtual-machine disk found on a VMFS datastore.
  std::function<std::string(const TFile& file)> GetDatastoreUUID;
};

// Registers the operations of a file system (a TFileSystem value); a later registration replaces an earlier.
void RegisterReader(int fileSystem, const TReaderOps& ops);
// The reader of a file system; nullptr for fsUnknown and unregistered values.
const TReaderOps* ReaderFor(int fileSystem);
// The carving engine's operations for carved files (aDeepAnalyse).
void RegisterCarvingReader(const TReaderOps& ops);
const TReaderOps* CarvingReader();
// Forgets every registration (tests).
void ClearReadersForTests();
