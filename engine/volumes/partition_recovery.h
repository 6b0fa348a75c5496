#pragma once
// The partition-recovery scan: a full analysis that does not trust a drive's partition table or headers.
// Every sector of the drive is read once, in blocks of 256 sectors, and handed to the hooks of the kinds
// chosen in PartRecAnalyseInfo (engine/core/partrec_hooks.h); the drive list's bookkeeping turns boot
// sectors and superblocks into candidate partitions and keeps one collecting sub-drive per FAT, exFAT and
// NTFS kind. Installed into PartRecAnalyseDriveHook at start-up, so AnalyseDrive runs it when a full
// analysis is selected.
#include <cstdint>
#include <vector>

// The whole scan of a drive. The after-steps (progress 1, TDrives::PartRecDoAfterAnalyse, captions) run
// exactly once, also when the scan is cancelled or fails.
void PartRecAnalyseDrive(int driveNumber);
// The drives to scan for a main drive: the drive itself, or the existing members of a RAID-Z pool drive.
std::vector<int> GetPartRecScanDrives(int mainDrive);
// The scan of one drive of that list; `scannedSectors` grows by the sectors examined, reported as a
// fraction of `totalSectors`. The last partial block is scanned too, zero-padded.
void PartRecAnalyseInnerDrive(int mainDrive, int innerDrive, int64_t totalSectors, int64_t& scannedSectors);
