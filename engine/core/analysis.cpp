#include "engine/core/analysis.h"

#include <algorithm>

bool CanAnalyse = false;
bool CanSaveFiles = false;
bool CanSearchData = false;
bool IsLoadingAnalysisInfo = false;
double AnalyseProgressBase = 0;
double AnalyseProgressWeight = 1;
TPartRecAnalyseInfo PartRecAnalyseInfo;

double AnalyseProgressPosition(double fraction) {
  double p = AnalyseProgressBase + fraction * AnalyseProgressWeight;
  if (!(p >= 0)) return 0;  // also NaN
  return std::min(p, 1.0);
}

#include <unistd.h>

#include "engine/core/drive_link.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"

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
    AnalyseProgressWeight = (sectors <= 0 || total <= 0) ? 0 : sectors / total;
    RunReader(s);
    AnalyseProgressBase += AnalyseProgressWeight;
    Files.DoAfterAnalyse(s);
    PumpEvents();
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
    if (!wholeDisk && !IsPartRecAnalyse() && drivelink::FileSystemOf(driveNumber) == 0) {
      drivelink::SetAnalysed(driveNumber, aiFull);
      ShowEngineMessage(TMessageKind::mkWarning, EngineText("e_Message", 0));
    } else if (!drivelink::IsWrongDrive(driveNumber)) {
      drivelink::DeleteSubdrives(driveNumber);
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
