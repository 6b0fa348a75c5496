#pragma once
// Saving the selected found files into a folder: the walk over the selection (files, and folders breadth
// first with or without their structure), the checks of every name before it is written, the handling of
// names that exist already, named streams, progress and stop. No Qt: the questions to the user are hooks
// the user interface installs, so tools without a display save through the same road.
//
// Safety: every name from a disk is checked and repaired before use, so it stays one plain component of
// its folder; folders below the target are made one component at a time and a link met on the way is never
// followed; files are created without following links; an existing file is replaced only after the user
// answered Replace; a write that fails or is stopped is counted and never taken for a saved file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/files.h"
#include "output/recovery_master_link.h"

// The answer of the file-exists question. The "All" forms decide every later collision of the same run
// without asking; rrRename comes with a typed name; rrRenameAll takes the proposed free names from now on.
enum class TRenameResult : uint8_t {
  rrReplace, rrReplaceAll, rrSkip, rrSkipAll, rrResume, rrResumeAll, rrRename, rrRenameAll, rrCancel
};
static_assert(static_cast<int>(TRenameResult::rrCancel) == 8);

// The file-exists question (ShowFileExists): `name` collides in folder `path`; `newName` is the proposed
// free name. On return `renameResult` holds the answer and `resultName` the trimmed typed name.
using TFileExistsQuestion =
    std::function<void(const std::string& name, const std::string& path, const std::string& newName, bool canReplace,
                       bool canResume, TRenameResult& renameResult, std::string& resultName)>;
// Installed by the user interface; while none is, the question leaves both answers as they were.
void SetFileExistsQuestion(TFileExistsQuestion question);
void AskFileExists(const std::string& name, const std::string& path, const std::string& newName, bool canReplace,
                   bool canResume, TRenameResult& renameResult, std::string& resultName);

// State of the first-cluster chooser for one run of saving: the don't-show box's last state and the last
// answer. Each pass of a save clears the box so that the chooser asks again.
extern bool DontShowChangeFirstCluster;
extern int LastChangeFirstClusterResult;

// "name (k)ext": `name` without its extension, the number, the extension with its dot.
std::string NumberedName(const std::string& name, int k);

// The name check of the outputs: `validator` decides (ValidateRecoveryFileName with the settings and the
// installed rename dialog when empty, a failure skips); any answer but go on (1) or skip all (13) is skip
// (7); a name that goes on is always one plain component, whatever the validator handed back.
using TNameValidator = std::function<int(std::string& name, bool isFolder)>;
int CheckRecoveryName(const TNameValidator& validator, std::string& name, bool isFolder);

// The options of a save (section Master_Recovery of the settings).
struct TSaveToFolderOptions {
  std::string Path;     // the target folder
  bool Folders = true;  // recreate the structure of selected folders below the target
  bool ADS = true;      // write named streams where the target can keep them
  static TSaveToFolderOptions FromSettings();
};

// What a save pass did.
struct TSaveCounts {
  int Saved = 0;    // files written completely
  int Failed = 0;   // files whose folder or file could not be made, or whose write failed
  int Stopped = 0;  // the file being written when the user stopped (left as far as it got)
  int Skipped = 0;  // files skipped by the user's answers
  int64_t Bytes = 0;  // bytes of main data written
};

class TSaveToFolder {
 public:
  explicit TSaveToFolder(TRecoveryMasterLink& link = RecoveryMasterLink) : Link(link) {}

  TRecoveryMasterLink& Link;

  // At least one file of the selection is larger than FAT can hold (4 GiB minus one byte).
  bool LargerThanFAT = false;
  // Bytes the save is expected to write; bytes reported written so far.
  int64_t RecoverySize = 0;
  int64_t RecoveredSize = 0;
  // The file being written, -1 for none (the page shows its name).
  int CurrentRecoveringFile = -1;
  // The last answer of the file-exists question in this run.
  TRenameResult RenameResult = TRenameResult::rrSkip;
  // Whether named streams are written: the target folder's file system keeps extended attributes.
  bool TargetKeepsStreams = false;
  TSaveCounts Counts;
  // The name check of each name that cannot be written as it is (1 go on, 7 skip, 13 skip all);
  // ValidateRecoveryFileName with the settings and the installed rename dialog when empty.
  std::function<int(std::string& name, bool isFolder)> OnValidateName;

  // The state of a fresh page: no large file seen, answer rrSkip, nothing written, nothing counted.
  void PrepareInfo();
  // Size pass: totals RecoverySize and notes LargerThanFAT.
  void PrepareRecovery();
  // Save pass into options.Path.
  void Recovery(const TSaveToFolderOptions& options);
  // Progress of the main data: adds `size` to RecoveredSize; the fraction done (0 to 1).
  double AddRecoveredSize(int64_t size);
  double Fraction() const;

 private:
  struct TFolder {
    int AFileNumber = -1;
    std::string APath;  // relative to the target folder, "/"-separated, every component checked
    bool ADeleted = false;
  };

  bool sizePass_ = false;
  int renameState_ = 1;
  TFileFilter filter_;
  TSaveToFolderOptions options_;

  void WalkSelection(bool sizePass);
  void RecoverFolder(int folderNumber, bool deleted);
  void RecoverFile(int fileNumber, const std::string& relativeFolder);
  void SaveFileToFolder(int fileNumber, std::string name, const std::string& relativeFolder);
  int CheckName(std::string& name, bool isFolder);
  bool MakeFolder(const std::string& relativeFolder);
};

// Makes folder `relative` ("a/b/c", components already checked) below `root`, one component at a time,
// never following a link on the way; true when every component is a real folder. `root` itself is the
// user's choice and is made with all its parents.
bool MakeFolderBelow(const std::string& root, const std::string& relative);

// Whether the file system holding `folder` (or its nearest existing parent) keeps extended attributes.
bool FolderKeepsStreams(const std::string& folder);

// Whether writing into `target` would write onto the storage drive `driveNumber` is read from: the target's
// file system lies on that device (or a partition of it, or the disk it is a partition of), or on a loop
// device whose backing file is the drive's image, followed through further loop devices.
bool IsTargetOnSourceDrive(const std::string& target, int driveNumber);
// The same for the source's device or image path, with the sysfs root given ("/sys"; tests use a fake).
bool IsTargetOnSource(const std::string& target, const std::string& sourcePath, const std::string& sysRoot);
