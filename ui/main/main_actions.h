#pragma once
// The main window's commands: one QAction per command, owned by the window and named as the menus, tool
// bars, popups and frames look them up. This header lists them and describes each one: category,
// shortcut, initial state, texts and icon.

// Every action of the window, in the order of its categories.
#define KESTROVA_MAIN_ACTIONS(X)                                                                                 \
  X(actMaster) X(actRecovery) X(actFoldersRecovery) X(actAddToRecoveryList) X(actRecoveryFromList) X(actOpen)   \
  X(actReopen) X(actFoldersReopen) X(actStopAnalyse) X(actSaveAnalysisInfo) X(actLoadAnalysisInfo)              \
  X(actAddCustomFolder) X(actRaidConstructor)                                                                   \
  X(actFindPartitions) X(actFoldersFindPartitions) X(actCreateVirtualPartition)                                 \
  X(actFoldersCreateVirtualPartition) X(actCloseDisk) X(actFoldersCloseDisk)                                    \
  X(actCreateImage) X(actMountImage) X(actUnmountImage) X(actFoldersCreateImage) X(actFoldersMountImage)        \
  X(actSelectAll) X(actInvertSelection) X(actFindFile) X(actFoundFileLocation)                                  \
  X(actViewThumbnails) X(actViewLargeIcons) X(actViewIcons) X(actViewList) X(actViewDetails) X(actViewTile)     \
  X(actSortByName) X(actSortByType) X(actSortBySize) X(actSortByFreeSize) X(actSortByFileSystem)                \
  X(actSortByStatus) X(actSortByModified) X(actSortByCreated) X(actSortAscending) X(actSortDescending)          \
  X(actFilterExisting) X(actFilterDeleted) X(actFilterAllFiles) X(actFilterArchive) X(actFilterAudio)           \
  X(actFilterDatabase) X(actFilterDocument) X(actFilterImage) X(actFilterVideo)                                 \
  X(actFindFileBar) X(actImageBar) X(actWhereBar) X(actPreview) X(actRecoveryList)                              \
  X(actRefresh)                                                                                                  \
  X(actHelp) X(actFeedback) X(actCommunity) X(actWhere) X(actAbout)                                             \
  X(actEngineerRaidWriteBlocks) X(actEngineerRaidReadBlocks) X(actEngineerRaidsInfo)                            \
  X(actExpand) X(actProperties) X(actFoldersProperties) X(actHexViewer) X(actFoldersHexViewer) X(actExit)       \
  X(actSettings) X(actPreviewFullScreen)

// A text of the language tables: entry `Index` of section `Section`; no section: the fixed text stays.
struct TActionText {
  const char* Section = nullptr;
  int Index = -1;
};

struct TMainActionSpec {
  const char* Name;
  const char* Category;  // empty for none
  const char* Shortcut;  // portable key sequence text, empty for none
  const char* Caption;   // English caption before a language is applied
  TActionText CaptionText;
  const char* Hint;      // English hint; stays in every language when HintText has no section
  TActionText HintText;
  const char* Icon;      // icon-theme name, empty for none
  int Group = 0;         // radio group (3 view styles, 4 sort columns, 5 sort direction); 0 none
  bool Checkable = false;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
};

// The 75 actions in the order of KESTROVA_MAIN_ACTIONS.
const TMainActionSpec* MainActionSpecs();
int MainActionCount();
const TMainActionSpec* FindMainActionSpec(const char* name);
