#include "ui/output/recovery_command.h"

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "output/recovery_master_link.h"
#include "ui/output/recovery_wizard.h"

namespace {

void RunWithSaveFlag(TRecoverySender sender) {
  // With a wizard open its save may be running: clearing the flag afterwards would stop it.
  if (IsRecoveryMasterShowing()) return;
  CanSaveFiles = true;
  RunRecoveryMaster(sender);
  CanSaveFiles = false;
}

bool FileListHasSelection() {
  try {
    return RecoverySelectionSource.FileListSelection && !RecoverySelectionSource.FileListSelection().empty();
  } catch (...) {
    return false;
  }
}

}  // namespace

void RunRecoveryMaster(TRecoverySender sender) {
  if (OnTimePause) OnTimePause();
  ShowRecoveryMaster(sender);
  if (OnTimeContinue) OnTimeContinue();
}

void RecoverFromMainWindow() {
  RunWithSaveFlag(FileListHasSelection() ? TRecoverySender::rsFiles : TRecoverySender::rsFolders);
}

void RecoverFromFolderTree() { RunWithSaveFlag(TRecoverySender::rsFolders); }

void RecoverFromRecoveryList() { RunWithSaveFlag(TRecoverySender::rsRecoveryList); }
