#include "engine/core/drive_link.h"

#include <algorithm>
#include <map>
#include <string>

namespace drivelink {
namespace {

struct DriveState {
  int fileSystem = 0;
  int analysed = 0;
  int fullAnalysed = 0;
  std::map<int64_t, std::vector<int64_t>> parents;
  std::vector<int64_t> fileFirstClusters;
  std::vector<int> subDrives;
  bool volume = false;
  bool wholeDisk = false;
  std::vector<int> volumes;
  int64_t sectors = 0;
  std::string letter;
};

std::vector<DriveState>& Drives() {
  static std::vector<DriveState> drives(1);
  return drives;
}

const std::vector<int64_t> kEmpty;

}  // namespace

void ResetForTests(int driveCount) { Drives().assign(std::max(driveCount, 0), DriveState{}); }

bool IsWrongDrive(int drive) { return drive < 0 || static_cast<size_t>(drive) >= Drives().size(); }
int FileSystemOf(int drive) { return IsWrongDrive(drive) ? 0 : Drives()[drive].fileSystem; }
int CurrentDrive() { return -1; }

void AddParentCluster(int drive, int64_t parent, int64_t fileNumber) {
  if (IsWrongDrive(drive)) return;
  Drives()[drive].parents[parent].push_back(fileNumber);
}

void DeleteParentCluster(int drive, int64_t parent, int64_t fileNumber) {
  if (IsWrongDrive(drive)) return;
  auto& p = Drives()[drive].parents;
  auto it = p.find(parent);
  if (it == p.end()) return;
  auto& v = it->second;
  auto f = std::find(v.begin(), v.end(), fileNumber);
  if (f != v.end()) v.erase(f);
  if (v.empty()) p.erase(it);
}

void ClearParentClusters(int drive) {
  if (IsWrongDrive(drive)) return;
  Drives()[drive].parents.clear();
}

void MoveParentClusters(int index, int count) {
  int64_t last = static_cast<int64_t>(index) + count - 1;
  for (auto& d : Drives())
    for (auto& [parent, files] : d.parents)
      for (auto& f : files)
        if (f > last) f -= count;
}

const std::vector<int64_t>& GetParentClusters(int drive, int64_t parent) {
  if (IsWrongDrive(drive)) return kEmpty;
  auto& p = Drives()[drive].parents;
  auto it = p.find(parent);
  return it == p.end() ? kEmpty : it->second;
}

std::vector<int64_t> GetFoundPosParentClusters(int drive) {
  std::vector<int64_t> r;
  if (IsWrongDrive(drive)) return r;
  for (auto& [parent, files] : Drives()[drive].parents)
    if (!files.empty()) r.push_back(parent);
  return r;
}

std::vector<int64_t>* FileFirstClusters(int drive) {
  return IsWrongDrive(drive) ? nullptr : &Drives()[drive].fileFirstClusters;
}

void SetAnalysed(int drive, int state) {
  if (!IsWrongDrive(drive)) Drives()[drive].analysed = state;
}
void SetFullAnalysed(int drive, int state) {
  if (!IsWrongDrive(drive)) Drives()[drive].fullAnalysed = state;
}
std::vector<int> SubDrives(int drive) { return IsWrongDrive(drive) ? std::vector<int>{} : Drives()[drive].subDrives; }
int Analysed(int drive) { return IsWrongDrive(drive) ? 0 : Drives()[drive].analysed; }
int FullAnalysed(int drive) { return IsWrongDrive(drive) ? 0 : Drives()[drive].fullAnalysed; }
bool IsSubDrive(int drive) { return GetParentDriveForSubDrive(drive) >= 0; }
int GetParentDriveForSubDrive(int drive) {
  for (size_t d = 0; d < Drives().size(); ++d)
    for (int s : Drives()[d].subDrives)
      if (s == drive) return static_cast<int>(d);
  return -1;
}
int GetNumberByPath(const std::string&) { return -1; }
std::string MountPoint(int) { return {}; }
bool IsSameVolume(int, int) { return false; }
bool IsVolume(int drive) { return !IsWrongDrive(drive) && Drives()[drive].volume; }
std::string DriveLetter(int drive) { return IsWrongDrive(drive) ? std::string() : Drives()[drive].letter; }
bool IsWholeDisk(int drive) { return !IsWrongDrive(drive) && Drives()[drive].wholeDisk; }
std::vector<int> Volumes(int drive) { return IsWrongDrive(drive) ? std::vector<int>{} : Drives()[drive].volumes; }
int64_t SectorsCount(int drive) { return IsWrongDrive(drive) ? 0 : Drives()[drive].sectors; }
int DriveIcon(int) { return -1; }
int AddVolumeSubdrive(int drive, int volume) {
  if (IsWrongDrive(drive) || IsWrongDrive(volume)) return -1;
  DriveState s = Drives()[volume];
  s.parents.clear();
  s.fileFirstClusters.clear();
  s.subDrives.clear();
  s.analysed = s.fullAnalysed = 0;
  Drives().push_back(s);
  int n = static_cast<int>(Drives().size() - 1);
  Drives()[drive].subDrives.push_back(n);
  return n;
}
void DeleteSubdrives(int drive) {
  if (IsWrongDrive(drive)) return;
  Drives()[drive].subDrives.clear();
}
void UpdateSubDrivesCaptions(int) {}
void SetFileSystem(int drive, int fs) {
  if (!IsWrongDrive(drive)) Drives()[drive].fileSystem = fs;
}
void SetTestDisk(int drive, std::vector<int> volumes, int64_t sectors) {
  if (IsWrongDrive(drive)) return;
  Drives()[drive].wholeDisk = !volumes.empty() || sectors < 0;
  Drives()[drive].volumes = std::move(volumes);
  if (sectors >= 0) Drives()[drive].sectors = sectors;
}
void SetTestDrive(int drive, bool volume, const std::string& letter, std::vector<int> subDrives) {
  if (IsWrongDrive(drive)) return;
  Drives()[drive].volume = volume;
  Drives()[drive].letter = letter;
  Drives()[drive].subDrives = std::move(subDrives);
}

}  // namespace drivelink
