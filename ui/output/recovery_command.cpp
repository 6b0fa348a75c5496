#include "ui/output/recovery_command.h"

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "ui/main/main_window.h"
#include "output/recovery_master_link.h"
#include "ui/output/recovery_wizard.h"

namespace {

// The window's status switch, which also brings its commands and status bar into line; the flag alone
// without a window.
void ChangeRecoveringStatus(bool recovering) {
  try {
    if (MainWindowHooks().ChangeRecoveringStatus) MainWindowHooks().ChangeRecoveringStatus(recovering);
    else CanSaveFiles = recovering;
  } catch (...) {
    CanSaveFiles = recovering;
  }
}

void RunWithSaveFlag(TRecoverySender sender) {
  // With a wizard open its save may be running: clearing the flag afterwards would stop it.
  if (IsRecoveryMasterShowing()) return;
  ChangeRecoveringStatus(true);
  try {
    RunRecoveryMaster(sender);
  } catch (...) {
  }
  ChangeRecoveringStatus(false);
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
  try {
    ShowRecoveryMaster(sender);
    if (MainWindowHooks().CheckActionsEnabled) MainWindowHooks().CheckActionsEnabled();
  } catch (...) {
  }
  if (OnTimeContinue) OnTimeContinue();
}

void RecoverFromMainWindow() {
  RunWithSaveFlag(FileListHasSelection() ? TRecoverySender::rsFiles : TRecoverySender::rsFolders);
}

void RecoverFromFolderTree() { RunWithSaveFlag(TRecoverySender::rsFolders); }

void RecoverFromRecoveryList() { RunWithSaveFlag(TRecoverySender::rsRecoveryList); }
