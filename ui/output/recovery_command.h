#pragma once
// The main window's recover commands: each opens the recovery wizard for one source of files, with the
// elapsed-time clock paused while the wizard shows and the save status raised for the wizard's life (through the
// main window's status switch when there is a window); the window's commands are re-checked afterwards.
#include "engine/core/files.h"

// Opens the wizard for `sender` with the clock paused (OnTimePause / OnTimeContinue).
void RunRecoveryMaster(TRecoverySender sender);

// The Recovery action of the main window: the file list's selected items when it has any, else the
// folder selected in the tree. The tree's action takes the tree's folder, the recovery list's action every
// item of that list. CanSaveFiles is raised before and cleared after; while a wizard shows they do nothing.
void RecoverFromMainWindow();
void RecoverFromFolderTree();
void RecoverFromRecoveryList();
