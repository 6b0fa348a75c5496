#pragma once
// Decisions of the analysis wizard that need no window: which buttons a page shows, how the analysis-type
// page presets its choice, what the counters say, how the drive list orders its entries. The pages only
// show what these functions decide.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/core/drive_model.h"

// What the wizard chose, handed back to whoever opened it.
enum class TAnalyseChosenType : uint8_t { actDrive, actCustomFolder };
struct TAnalyseChosenObject {
  TAnalyseChosenType aType = TAnalyseChosenType::actDrive;
  int DriveNumber = 0;
  int CustomFolderNumber = 0;
};

// ---- Page machine -------------------------------------------------------------------------------------

enum TMasterPage : int { mpWelcome = 0, mpChooseDrive = 1, mpAnalyseType = 2, mpProgress = 3, mpFinish = 4 };
inline constexpr int kMasterPageCount = 5;

enum class TMasterNextCaption : uint8_t { ncNext, ncCancel, ncFinish };

struct TMasterButtons {
  bool BackVisible = true;
  bool BackEnabled = true;
  bool NextEnabled = true;
  bool CloseEnabled = true;
  TMasterNextCaption NextCaption = TMasterNextCaption::ncNext;
  bool NextIsCancel = false;  // Next answers Escape (the progress page)
  bool operator==(const TMasterButtons&) const = default;
};

// The buttons of a page; `hasNode`: the wizard was opened for a tree node; `driveSelected`: the
// choose-drive page has a selection.
TMasterButtons MasterButtonsForPage(int page, bool hasNode, bool driveSelected);
// Help topic of a page; empty when it has none.
std::string MasterHelpTopic(int page);
// The page Back leads to; -1 when Back does nothing on that page.
int MasterBackPage(int page);

// Whether the progress and finish pages show the drives counter.
bool IsDrivesCounterShown(const TPartRecAnalyseInfo& info, bool chosenDriveIsPhysical);

// ---- Counters -----------------------------------------------------------------------------------------

struct TFoundCounters {
  int64_t Drives = 0;
  int64_t Folders = 0;
  int64_t Files = 0;
  bool operator==(const TFoundCounters&) const = default;
};
// `filesFound` counts folders too; a full analysis that found nothing shows no drives, anything found
// shows the found sub-drives, at least one.
TFoundCounters MasterFoundCounters(int64_t filesFound, int64_t foldersFound, bool fullAnalyse,
                                   int64_t foundSubDrives);

// ---- Analysis-type page -------------------------------------------------------------------------------

// The file-system boxes of the page, in the order the page lays them out (left column, then right).
inline constexpr int kAnalyseTypeBoxCount = 14;
TPartRecAnalyseType AnalyseTypeOfBox(int box);
// Fixed caption of a box.
const char* AnalyseTypeBoxCaption(int box);
// The element that stands for a file system; none for fsUnknown.
std::optional<TPartRecAnalyseType> AnalyseTypeForFileSystem(TFileSystem fileSystem);

struct TAnalyseTypePreset {
  bool FastEnabled = true;
  bool FastSelected = true;
  TPartRecAnalyseTypes Ticked;  // the boxes to tick; the deep scan is always ticked
  bool operator==(const TAnalyseTypePreset&) const = default;
};
// `isPhysical`: the drive is a whole disk whose volumes have `volumeSystems`; otherwise `ownSystem` is the
// drive's own file system.
TAnalyseTypePreset AnalyseTypePreset(bool isPhysical, const std::vector<TFileSystem>& volumeSystems,
                                     TFileSystem ownSystem);
// The choice the page hands over: empty unless the full analysis is chosen.
TPartRecAnalyseInfo AnalyseTypeChoice(bool full, TPartRecAnalyseTypes ticked);
// Next is allowed with the fast analysis or with at least one box ticked.
bool AnalyseTypeNextAllowed(bool full, TPartRecAnalyseTypes ticked);

// ---- Choose-drive page --------------------------------------------------------------------------------

// What the order of the drive list needs to know of an entry.
struct TDriveSortKey {
  bool IsCustomFolder = false;
  bool ValidDrive = true;  // a drive entry whose number is in the drive list
  bool IsVolume = false;
  bool IsMounted = false;
  bool IsFound = false;
  bool IsRemovableOrFloppy = false;
  std::string Letter;
  std::string Caption;
};
// Rank of a drive entry: 1 mounted image, 2 found partition, 3 other disks, 4 removable volume, 5 volume.
int DriveKindRank(const TDriveSortKey& key);
// <0, 0, >0 as a sorts before, with or after b. Texts compare without regard to case.
int CompareDriveEntries(const TDriveSortKey& a, const TDriveSortKey& b);

// ---- Status flags of the main window -------------------------------------------------------------------

// The hint timer runs while analysing or searching, not while saving, and not under the progress window.
inline bool AnalyseHintTimerEnabled(bool canAnalyse, bool canSearchData, bool canSaveFiles, bool progressShowing) {
  return (canAnalyse || canSearchData) && !canSaveFiles && !progressShowing;
}
