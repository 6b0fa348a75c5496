#pragma once
// The engine's analysis entry point and the globals that the user interface and the readers share: the
// status flags that stop long loops, the progress weighting and the options of a full analysis.
#include <cstdint>
#include <string>

#include "engine/core/drive_model.h"

// Status flags: the user interface sets them while work runs and clears one to stop the loops polling it.
extern bool CanAnalyse;
extern bool CanSaveFiles;
extern bool CanSearchData;

// True while the analysis-file loader loads an analysis file (also cleared when loading fails).
extern bool IsLoadingAnalysisInfo;

// A reader reports its own fraction f; the progress page shows base + f * weight, held within 0 and 1.
extern double AnalyseProgressBase;
extern double AnalyseProgressWeight;
double AnalyseProgressPosition(double fraction);

enum class TPartRecAnalyseType : uint8_t {
  atFAT, atExFAT, atNTFS, atReFS, atAPFS, atHFS, atExtX, atXFS, atBtrfs, atReiserFS, atZFS, atUFS, atVMFS,
  atHikvision, atDeep
};
static_assert(static_cast<int>(TPartRecAnalyseType::atDeep) == 14);
using TPartRecAnalyseTypes = TEnumSet<TPartRecAnalyseType>;

struct TPartRecAnalyseInfo {
  bool FullAnalyse = false;
  TPartRecAnalyseTypes AnalyseTypes;
};
extern TPartRecAnalyseInfo PartRecAnalyseInfo;

// Whether the current analysis is a partition-recovery scan; readers switch to their scan checks under it.
inline bool IsPartRecAnalyse() { return PartRecAnalyseInfo.FullAnalyse; }

// Analyses one drive: a partition-recovery scan with a full analysis selected, otherwise volume by volume
// for a whole disk or by the drive's own reader. Reports start and end through OnAnalyseStateChanged.
void AnalyseDrive(int driveNumber);
// Runs the analysis of the drive's reader between DoBeforeAnalyse and DoAfterAnalyse.
void AnalyseDriveSystem(int driveNumber);
// Analyses every volume of a whole disk as a sub-drive.
void AnalysePhysicalDrive(int driveNumber);

// The partition-recovery scan of a drive (set by its owner); AnalyseDrive calls it with a full analysis
// selected.
extern void (*PartRecAnalyseDriveHook)(int driveNumber);

// Whether the operating system's name (SystemInfo, system_info.h) says it is a server system.
bool IsServerOS();

// The operating-system version code the message boxes use (9 and above: Vista-style dialogs). Linux
// counts as a current system (the code of Windows 10, 12).
extern uint8_t WindowsVersion;
uint8_t WindowsVersionCode(uint32_t major, uint32_t minor, uint32_t platformId, bool callSucceeded);
void DetectWindowsVersion();
uint8_t GetWindowsVersion();
