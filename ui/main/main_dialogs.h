#pragma once
// The dialogs and tools that the main window's commands open and that other units build: one table of
// entries, set by each unit when it plugs in. A command whose entry is empty stays disabled; the analysis
// wizard's drive page offers the same partition and image commands from the same entries.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/files.h"

class QMenu;

// What the Properties dialog shows.
enum class TPropertiesObject { poSystem, poDrive, poFile, poFileByBuffer };
struct TPropertiesInfo {
  TPropertiesObject PropertiesObject = TPropertiesObject::poSystem;
  int DriveNumber = -1;  // the drive whose record is shown
  int FileNumber = -1;
  bool IsFileDeleted = false;
  std::string Location;  // the file's display path
  // The record shown and edited in place: a record of the drive list, or one the caller owns (a RAID
  // built for the occasion). When empty, the record of DriveNumber.
  TDriveInfo* DriveInfo = nullptr;
  // The volumes to list on the physical-disk page; empty: the dialog finds them itself.
  std::vector<TDriveInfo*> PhysicalVolumes;
  TFile aFile;  // poFileByBuffer: the file record itself
};

// What the hex viewer opens: a whole drive or one found file.
enum class THexViewerObject { hvoDrive, hvoFile };
struct THexViewerInfo {
  THexViewerObject HexViewerObject = THexViewerObject::hvoDrive;
  int DriveNumber = -1;
  TFile aFile;           // a copy of the file's entry (hvoFile)
  std::string Location;  // the folder holding the file
  // The record shown: a record of the drive list, or one the caller owns (a RAID built for the occasion).
  // When empty, the record of DriveNumber.
  TDriveInfo* DriveInfo = nullptr;
  // The volumes of a shown RAID virtual disk; empty for every other caller.
  std::vector<TDriveInfo*> PhysicalVolumes;
};

// The answer of the "Where are my files" guide and the questions it asks the window.
enum class TWhereType { wtFolders, wtLostAndFound, wtFullAnalyse, wtDeepAnalyse, wtFindFile };
struct TWhereCallbacks {
  std::function<bool()> GetLostAndFound;
  std::function<bool()> GetFullAnalyse;
  std::function<bool()> GetDeepAnalyse;
  std::function<bool()> GetFindFile;
};

struct TMainDialogs {
  // Find File: the dialog (1 when the user searches) and the search over the current scope.
  std::function<int(const std::string& scopeCaption)> ShowFind;
  std::function<void()> RunFileSearch;
  std::function<void()> ShowAbout;
  // True when something was changed and written.
  std::function<bool(const TPropertiesInfo& info, bool canEdit)> ShowProperties;
  std::function<void(const THexViewerInfo& info, int64_t startOffset)> ShowHexViewer;
  std::function<void(int fileNumber, bool fromRecoveryList)> ShowPreviewFullWindow;
  // Disk images: the save-image wizard for valid drive numbers; the mount wizard gives file names.
  std::function<void(const std::vector<int>& drives)> ShowSaveImage;
  std::function<std::vector<std::string>()> ShowMountImage;
  // Partitions: the last drive found, or the new virtual partition; -1 for none.
  std::function<int(int drive)> ShowFindPartitions;
  std::function<int(int drive)> ShowCreateVirtualPartition;
  // Program settings: true when they were changed.
  std::function<bool()> ShowSettings;
  std::function<TWhereType(const TWhereCallbacks& callbacks)> ShowWhere;
  std::function<void()> ShowCommunity;
  // The recovery list: adds found files (it exists only when its frame plugged in).
  std::function<void(const std::vector<int64_t>& files)> AddToRecoveryList;
  // The analysis file: its default name for an extension, and writing and reading it (true on success).
  std::function<std::string(const std::string& extension)> AnalysisInfoDefaultFileName;
  std::function<bool(const std::string& fileName)> SaveAnalysisInfo;
  std::function<bool(const std::string& fileName)> LoadAnalysisInfo;
  // Engineer-mode RAID tools.
  std::function<void(QMenu* parent)> RaidWriteBlocksCreateMenu;
  std::function<void(int drive)> RaidReadBlocks;
  std::function<void()> RaidShowInfo;
};
TMainDialogs& MainDialogs();

// Every action that opens an entry of MainDialogs(), and whether its entry is set now.
std::vector<std::pair<std::string, bool>> DialogActionsAvailability();
