/*
 * Runs the analysis of a drive and holds the status, progress and partition-recovery globals that
 * readers share. AnalyseDrive resets progress, reports the start, and drops the drive's earlier
 * sub-drives and files. It then calls the recovery hook, AnalysePhysicalDrive for a whole disk, or
 * AnalyseDriveSystem, and each reader pass sits between the file list's DoBeforeAnalyse and
 * DoAfterAnalyse. Exceptions from readers and callbacks are swallowed, so the end report always
 * runs. WindowsVersionCode maps an operating-system version to the message-box code.
 */
#include "engine/core/analysis.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>

#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "engine/core/system_info.h"

bool CanAnalyse = false;
bool CanSaveFiles = false;
bool CanSearchData = false;
bool IsLoadingAnalysisInfo = false;
double AnalyseProgressBase = 0;
double AnalyseProgressWeight = 1;
TPartRecAnalyseInfo PartRecAnalyseInfo;

// Example: base 0.75, weight 0.25 and fraction 0.5 give 0.875; a result below 0 or NaN gives 0,
// and one above 1 gives 1.
double AnalyseProgressPosition(double fraction) {
  double p = AnalyseProgressBase + fraction * AnalyseProgressWeight;
  if (!(p >= 0)) return 0;  // also NaN
  return std::min(p, 1.0);
}

void (*PartRecAnalyseDriveHook)(int driveNumber) = nullptr;

namespace {
constexpr int aiPartial = 1;
constexpr int aiFull = 2;

// The analysis of the drive's reader; a drive without a reader is set to fully analysed.
void RunReader(int drive) {
  const TReaderOps* ops = ReaderFor(drivelink::FileSystemOf(drive));
  if (!ops || !ops->AnalyseSystem) {
    drivelink::SetAnalysed(drive, aiFull);
    return;
  }
  try {
    ops->AnalyseSystem(drive);
  } catch (...) {
  }
}
}  // namespace

void AnalyseDriveSystem(int driveNumber) {
  Files.DoBeforeAnalyse(driveNumber);
  const TReaderOps* ops = ReaderFor(drivelink::FileSystemOf(driveNumber));
  if (ops && ops->AnalyseSystem) {
    try {
      ops->AnalyseSystem(driveNumber);
    } catch (...) {
    }
  }
  Files.DoAfterAnalyse(driveNumber);
}

void AnalysePhysicalDrive(int driveNumber) {
  if (drivelink::IsWrongDrive(driveNumber)) return;
  // The disk stays partial during the loop and becomes full at the end only if CanAnalyse was not
  // cleared, so a stopped analysis remains partial.
  drivelink::SetFullAnalysed(driveNumber, aiPartial);
  const std::vector<int> volumes = drivelink::Volumes(driveNumber);
  double total = 0;
  for (int v : volumes)
    if (!drivelink::IsWrongDrive(v)) total += static_cast<double>(std::max<int64_t>(drivelink::SectorsCount(v), 0));
  for (int v : volumes) {
    if (drivelink::IsWrongDrive(v)) continue;
    const int s = drivelink::AddVolumeSubdrive(driveNumber, v);
    if (drivelink::IsWrongDrive(s)) continue;
    Files.DoBeforeAnalyse(s);
    const double sectors = static_cast<double>(drivelink::SectorsCount(s));
    // A volume's weight is its share of all sectors: volumes of 300 and 100 sectors get 0.75 and
    // 0.25, and the second runs with base 0.75. An unknown size (0 or less) or an empty total
    // gives weight 0, so that volume leaves the bar where it is.
    AnalyseProgressWeight = (sectors <= 0 || total <= 0) ? 0 : sectors / total;
    RunReader(s);
    AnalyseProgressBase += AnalyseProgressWeight;
    Files.DoAfterAnalyse(s);
    PumpEvents();
    // The check comes right after PumpEvents, so a stop requested by the user interface skips the
    // remaining volumes.
    if (!CanAnalyse) break;
  }
  drivelink::UpdateSubDrivesCaptions(driveNumber);
  if (CanAnalyse) drivelink::SetFullAnalysed(driveNumber, aiFull);
}

void AnalyseDrive(int driveNumber) {
  AnalyseProgressBase = 0;
  AnalyseProgressWeight = 1;
  try {
    if (OnAnalyseStateChanged) OnAnalyseStateChanged(driveNumber, true);
  } catch (...) {
  }
  try {
    const bool wholeDisk = drivelink::IsWholeDisk(driveNumber);
    // A single drive with no recognised file system is only marked analysed and warned about. A
    // wrong number also gives file system 0 and lands here, where only the warning has an effect.
    if (!wholeDisk && !IsPartRecAnalyse() && drivelink::FileSystemOf(driveNumber) == 0) {
      drivelink::SetAnalysed(driveNumber, aiFull);
      ShowEngineMessage(TMessageKind::mkWarning, EngineText("e_Message", 0));
    } else if (!drivelink::IsWrongDrive(driveNumber)) {
      // The sub-drives of an earlier analysis leave the list with their files.
      Drives.DeleteSubdrives(driveNumber);
      Files.Clear(driveNumber, false);
      if (IsPartRecAnalyse()) {
        if (PartRecAnalyseDriveHook) PartRecAnalyseDriveHook(driveNumber);
      } else if (wholeDisk) {
        AnalysePhysicalDrive(driveNumber);
      } else {
        AnalyseDriveSystem(driveNumber);
      }
    }
  } catch (...) {
  }
  // Finish, also after a failure.
  if (Files.FoundCount == 0 && geteuid() != 0) ShowEngineMessage(TMessageKind::mkWarning, EngineText("e_Message", 7));
  try {
    if (OnAnalyseStateChanged) OnAnalyseStateChanged(driveNumber, false);
  } catch (...) {
  }
  AnalyseProgressChanged(0);
}

uint8_t WindowsVersion = 0;

bool IsServerOS() {
  std::string name = SystemInfo.sOSName;
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("server") != std::string::npos;
}

uint8_t WindowsVersionCode(uint32_t major, uint32_t minor, uint32_t platformId, bool callSucceeded) {
  // Example: 6.1 gives 10, and 6.3 gives 13, as does any other 6.x minor. 4.0 gives 5 with
  // platformId 2 and 1 otherwise. A failed call or a major of 2 or below gives 0.
  if (!callSucceeded || major <= 2) return 0;
  switch (major) {
    case 3: return 4;
    case 4:
      if (minor == 0) return platformId == 2 ? 5 : 1;
      if (minor == 10) return 2;
      if (minor == 90) return 3;
      return 0;
    case 5: return minor == 0 ? 6 : minor == 1 ? 7 : minor == 2 ? 8 : 0;
    case 6: return minor == 0 ? 9 : minor == 1 ? 10 : minor == 2 ? 11 : 13;
    case 10: return 12;
    default: return 13;
  }
}

void DetectWindowsVersion() { WindowsVersion = WindowsVersionCode(10, 0, 2, true); }
uint8_t GetWindowsVersion() { return WindowsVersion; }
