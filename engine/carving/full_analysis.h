#pragma once
// The full analysis of a drive for as long as no partition-recovery scan is installed in
// PartRecAnalyseDriveHook: the drive's known file systems are analysed as the fast analysis does, and, with
// the deep scan chosen, every sector of the drive is carved afterwards. Lost partitions are not searched.
void FullAnalysisWithoutPartitionSearch(int driveNumber);

// Installs it into PartRecAnalyseDriveHook unless a scan is installed already.
void InstallFullAnalysisWithoutPartitionSearch();
