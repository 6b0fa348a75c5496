#pragma once
// What the analyse command of the main window shares with the rest of the program.
#include <functional>

// The state of the RAID-parameters notice's check box for this run: once ticked, the notice is not
// shown again until the program starts anew.
extern bool RaidNoticeOff;

// Opens the RAID wizard for a drive (-1: a new array); set by the RAID wizard's unit when it exists.
// Unset, a RAID whose parameters are not all known is not analysed.
extern std::function<void(int driveNumber)> OnShowRaidMaster;
