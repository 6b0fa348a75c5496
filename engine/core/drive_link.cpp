/*
 * Turns drive numbers into records of the global drive list for the file list and the analysis
 * code. Most calls go through D: for a wrong number the getters give 0, -1, empty or false, and
 * the setters do nothing. The folder-index calls forward the record pointer to TDrives's static
 * helpers, passing null for a wrong number. AddVolumeSubdrive builds a whole-disk volume's
 * sub-drive for AnalysePhysicalDrive, and the test calls reset and shape the list directly.
 */
#include "engine/core/drive_link.h"

#include <algorithm>

#include "engine/core/drives.h"
#include "engine/core/files.h"

namespace drivelink {
namespace {

// This is a pointer into Drives.List, valid only while the list is not resized, so callers look it
// up again rather than keep it.
TDriveInfo* D(int drive) { return Drives.IsWrongNumber(drive) ? nullptr : &Drives.List[static_cast<size_t>(drive)]; }

// It is static, so the reference GetParentClusters returns for a parent with no entry stays valid.
const std::vector<int64_t> kEmpty;

}  // namespace

bool IsWrongDrive(int drive) { return Drives.IsWrongNumber(drive); }
int FileSystemOf(int drive) { return D(drive) ? static_cast<int>(D(drive)->FileSystem) : 0; }
int CurrentDrive() { return Drives.Current; }

// The folder index itself is the drive list's (TDrives::*ParentCluster*); these calls only turn a drive
// number into its record.
void AddParentCluster(int drive, int64_t parent, int64_t fileNumber) { TDrives::AddParentCluster(D(drive), parent, fileNumber); }

void DeleteParentCluster(int drive, int64_t parent, int64_t fileNumber) {
  TDrives::DeleteParentCluster(D(drive), parent, fileNumber);
}

void ClearParentClusters(int drive) { TDrives::ClearParentClusters(D(drive)); }

void MoveParentClusters(int index, int count) { Drives.MoveParentClusters(index, count); }

const std::vector<int64_t>& GetParentClusters(int drive, int64_t parent) {
  const TDriveInfo* d = D(drive);
  int32_t position = 0;
  const int32_t index = TDrives::FindParentClusterIndex(d, parent, position);
  // The reference points into the drive's parent index, and adding or removing a parent may move
  // it, so copy the list before changing the index.
  return index < 0 ? kEmpty : d->ParentClusters[static_cast<size_t>(index)].Files;
}

std::vector<int64_t> GetFoundPosParentClusters(int drive) { return TDrives::GetFoundPosParentClusters(D(drive)); }

std::vector<int64_t>* FileFirstClusters(int drive) {
  TDriveInfo* d = D(drive);
  return d ? &d->FileFirstClusters : nullptr;
}

void SetAnalysed(int drive, int state) {
  if (TDriveInfo* d = D(drive)) d->Analysed = static_cast<TAnalyseInformation>(state);
}
void SetFullAnalysed(int drive, int state) {
  if (TDriveInfo* d = D(drive)) d->FullAnalysed = static_cast<TAnalyseInformation>(state);
}
std::vector<int> SubDrives(int drive) {
  TDriveInfo* d = D(drive);
  return d ? std::vector<int>(d->SubDrives.begin(), d->SubDrives.end()) : std::vector<int>{};
}
int Analysed(int drive) { return D(drive) ? static_cast<int>(D(drive)->Analysed) : 0; }
int FullAnalysed(int drive) { return D(drive) ? static_cast<int>(D(drive)->FullAnalysed) : 0; }
bool IsSubDrive(int drive) { return D(drive) && D(drive)->IsSubDrive; }

int GetParentDriveForSubDrive(int drive) {
  for (int d = 0; d < Drives.Count(); ++d) {
    const auto& subs = Drives.List[static_cast<size_t>(d)].SubDrives;
    // Drives are searched in list order, and the first one that lists `drive` wins.
    if (std::find(subs.begin(), subs.end(), drive) != subs.end()) return d;
  }
  return -1;
}

int GetNumberByPath(const std::string& path) { return Drives.GetNumberByPath(path); }

std::string MountPoint(int drive) { return D(drive) ? D(drive)->MountPoint : std::string(); }

bool IsSameVolume(int a, int b) {
  TDriveInfo* x = D(a);
  TDriveInfo* y = D(b);
  // Sector counts and names are not compared, so a volume found again with another size still
  // counts as the same.
  return x && y && x->FileSystem == y->FileSystem && x->FirstSector == y->FirstSector &&
         x->BytesPerSector == y->BytesPerSector;
}

bool IsVolume(int drive) { return Drives.IsVolume(drive); }
std::string DriveLetter(int drive) { return D(drive) ? D(drive)->DriveLetter : std::string(); }

bool IsWholeDisk(int drive) { return Drives.IsPhysical(drive); }
std::vector<int> Volumes(int drive) {
  TDriveInfo* d = D(drive);
  return d ? std::vector<int>(d->Volumes.begin(), d->Volumes.end()) : std::vector<int>{};
}
int64_t SectorsCount(int drive) { return D(drive) ? D(drive)->SectorsCount : 0; }
int DriveIcon(int drive) { return D(drive) ? D(drive)->DriveIcon : -1; }

int AddVolumeSubdrive(int drive, int volume) {
  if (!D(drive) || !D(volume)) return -1;
  try {
    // The icon is read before AddSubdrive. If that call grows Drives.List, earlier pointers would
    // dangle, so the volume and disk records are looked up again after it.
    const int s = Drives.AddSubdrive(drive, D(volume)->DriveIcon);
    if (!D(s)) return -1;
    // The volume as first detected, with the disk's container information.
    TDriveInfo copy;
    TDrives::CopyInfo(*D(volume), copy);
    const TDriveInfo& disk = *D(drive);
    copy.WSSInfo = disk.WSSInfo;
    copy.RaidInfo = disk.RaidInfo;
    copy.DefaultRaidInfo = disk.DefaultRaidInfo;
    copy.IsSubDrive = true;
    // The per-analysis lists start empty, so the sub-drive builds its own folder index, folders,
    // sub-drives and volumes instead of inheriting the volume's.
    copy.ParentClusters.clear();
    copy.FileFirstClusters.clear();
    copy.SubDrives.clear();
    copy.Volumes.clear();
    *D(s) = std::move(copy);
    return s;
  } catch (...) {
    return -1;
  }
}

void UpdateSubDrivesCaptions(int drive) { Drives.UpdateSubDrivesCaptions(drive); }

void SetFileSystem(int drive, int fs) {
  if (TDriveInfo* d = D(drive)) d->FileSystem = static_cast<TFileSystem>(fs);
}

void ResetForTests(int driveCount) {
  Drives.List.clear();
  Drives.Current = -1;
  for (int i = 0; i < driveCount; ++i) {
    TDriveInfo d;
    TDrives::ClearInfo(d);
    // Every test drive starts as a cleared record that carries dtVolume.
    d.DriveTypes.Include(TDriveType::dtVolume);
    Drives.List.push_back(std::move(d));
  }
}

void SetTestDisk(int drive, std::vector<int> volumes, int64_t sectors) {
  TDriveInfo* d = D(drive);
  if (!d) return;
  // This replaces the whole type set, which drops dtVolume and leaves dtPhysical alone.
  d->DriveTypes = TDriveTypes{TDriveType::dtPhysical};
  d->Volumes.assign(volumes.begin(), volumes.end());
  // A negative count leaves the recorded sector count unchanged.
  if (sectors >= 0) d->SectorsCount = sectors;
}

void SetTestDrive(int drive, bool volume, const std::string& letter, std::vector<int> subDrives) {
  TDriveInfo* d = D(drive);
  if (!d) return;
  if (volume) d->DriveTypes.Include(TDriveType::dtVolume);
  else d->DriveTypes.Exclude(TDriveType::dtVolume);
  d->DriveLetter = letter;
  d->SubDrives.assign(subDrives.begin(), subDrives.end());
  // Numbers that are not valid drives stay in the list but are not marked IsSubDrive.
  for (int s : subDrives)
    if (TDriveInfo* sd = D(s)) sd->IsSubDrive = true;
}

}  // namespace drivelink
