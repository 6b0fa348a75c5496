// Stand-ins for the drive-list operations that the detection, enumeration and removal layers define.
// Each one is deleted when its real definition lands (the linker then reports the duplicate).
#include "engine/core/drives.h"
#include "engine/core/sectors.h"

void TDrives::Fill() {
  Clear();
  ClearDriveRAMs();
}

void TDrives::DeviceInserted() { ClearDriveRAMs(); }

void TDrives::DeleteDrive(int32_t number, std::vector<int32_t>& queue, std::vector<int32_t>& updated) {
  if (IsWrongNumber(number)) return;
  const bool subDrive = List[static_cast<size_t>(number)].IsSubDrive;
  auto renumber = [number](std::vector<int32_t>& v) {
    for (size_t i = v.size(); i-- > 0;) {
      if (v[i] == number)
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(i));
      else if (v[i] > number)
        --v[i];
    }
  };
  renumber(queue);
  renumber(updated);
  if (OnBeforeDeleted) OnBeforeDeleted(number);
  for (size_t i = 0; i < List.size(); ++i) {
    if (static_cast<int32_t>(i) == number) continue;
    renumber(List[i].Volumes);
    renumber(List[i].SubDrives);
  }
  List.erase(List.begin() + number);
  CloseReadDevice();
  if (OnDeleted && !subDrive) OnDeleted(number);
}
