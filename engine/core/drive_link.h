#pragma once
// What the file list and the folder tree need of the drive list: validity, the per-drive parent index
// (folder identifier -> file numbers of its children), the folders seen during an analysis and the
// analysis state. Kept behind these few calls so that the file list does not depend on the drive
// record's layout.
#include <cstdint>
#include <string>
#include <vector>

namespace drivelink {

bool IsWrongDrive(int drive);
int FileSystemOf(int drive);  // TFileSystem value, 0 (fsUnknown) for a wrong number
int CurrentDrive();

void AddParentCluster(int drive, int64_t parent, int64_t fileNumber);
void DeleteParentCluster(int drive, int64_t parent, int64_t fileNumber);
void ClearParentClusters(int drive);
// After removing `count` file numbers from `index`: every registered number above the run drops by count.
void MoveParentClusters(int index, int count);
// File numbers registered under `parent` on `drive`, in registration order; empty when none.
const std::vector<int64_t>& GetParentClusters(int drive, int64_t parent);
// Every parent number of the drive with at least one file registered, ascending.
std::vector<int64_t> GetFoundPosParentClusters(int drive);

// Folders the file list received for the drive since the analysis began (seeded by DoBeforeAnalyse).
std::vector<int64_t>* FileFirstClusters(int drive);

void SetAnalysed(int drive, int state);      // TAnalyseInformation value
void SetFullAnalysed(int drive, int state);  // TAnalyseInformation value
std::vector<int> SubDrives(int drive);
int Analysed(int drive);
int FullAnalysed(int drive);
bool IsSubDrive(int drive);
// The drive that lists `drive` among its sub-drives; -1 when none.
int GetParentDriveForSubDrive(int drive);
// The drive whose mounted volume holds `path` (TDrives::GetNumberByPath); -1 when none.
int GetNumberByPath(const std::string& path);
// Where a volume is mounted ("" when it is not); stands where Windows shows a drive letter.
std::string MountPoint(int drive);
// The same volume found again: equal file system, first sector and sector size.
bool IsSameVolume(int a, int b);
bool IsVolume(int drive);
std::string DriveLetter(int drive);

// Whole-disk analysis.
bool IsWholeDisk(int drive);
std::vector<int> Volumes(int drive);
int64_t SectorsCount(int drive);
int DriveIcon(int drive);
// A new sub-drive of `drive` made from volume `volume` brought back to its first-detected state, with the
// disk's container information; -1 on failure.
int AddVolumeSubdrive(int drive, int volume);
void UpdateSubDrivesCaptions(int drive);
void SetFileSystem(int drive, int fileSystem);

// Test support until the drive list is wired in: forget every drive.
void ResetForTests(int driveCount);
void SetTestDisk(int drive, std::vector<int> volumes, int64_t sectors);
void SetTestDrive(int drive, bool volume, const std::string& letter, std::vector<int> subDrives);

}  // namespace drivelink
