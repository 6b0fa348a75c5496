/*
 * Provides the drive analysis hooked into PartRecAnalyseDriveHook. It runs the fast analysis of
 * the drive's file systems with FullAnalyse cleared, then the deep carving scan when chosen, and
 * puts the caller's settings back afterwards.
 */
#include "engine/carving/full_analysis.h"

#include "engine/core/analysis.h"
#include "engine/carving/carving.h"
#include "engine/core/drive_link.h"

void FullAnalysisWithoutPartitionSearch(int driveNumber) {
  if (drivelink::IsWrongDrive(driveNumber)) return;
  const TPartRecAnalyseInfo chosen = PartRecAnalyseInfo;
  try {
    // The readers' own checks, not their scan checks: no scan feeds them sectors here.
    PartRecAnalyseInfo.FullAnalyse = false;
    if (drivelink::IsWholeDisk(driveNumber))
      AnalysePhysicalDrive(driveNumber);
    else if (drivelink::FileSystemOf(driveNumber) != 0)
      AnalyseDriveSystem(driveNumber);
    if (chosen.AnalyseTypes.Has(TPartRecAnalyseType::atDeep) && CanAnalyse) {
      AnalyseProgressBase = 0;
      AnalyseProgressWeight = 1;
      DeepAnalyseDrive(driveNumber);
    }
  } catch (...) {
  }
  // Restored also after an exception, which is swallowed.
  PartRecAnalyseInfo = chosen;
}

void InstallFullAnalysisWithoutPartitionSearch() {
  if (!PartRecAnalyseDriveHook) PartRecAnalyseDriveHook = &FullAnalysisWithoutPartitionSearch;
}

namespace {
// Runs at static initialisation; a hook that is already set is kept.
[[maybe_unused]] const bool kInstalled = (InstallFullAnalysisWithoutPartitionSearch(), true);
}  // namespace
