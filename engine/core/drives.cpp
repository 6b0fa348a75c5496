/*
 * Keeps the program's list of drives as TDriveInfo records in one vector, List: physical disks,
 * their volumes, RAID sets, virtual and found partitions and unallocated gaps. Drives refer to
 * each other by list number through Volumes and SubDrives. Most creation methods derive a record
 * from a parent, analyse it with GetInfo, snapshot its geometry as defaults and append it through
 * Add, then record the new number in the parent. Deletion works through a queue of numbers, and
 * CloseDisks lowers pending numbers after each removal. Each drive also keeps ParentClusters, an
 * index from folder numbers to file-list positions that is kept sorted and searched by bisection,
 * and optional hooks in DriveLayers() supply behaviour for particular file systems and RAID
 * makers.
 */
#include "engine/core/drives.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <iterator>

#include "engine/core/analysis.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/volumes/partition_tables.h"
#include "engine/core/sectors.h"
#include "foundation/language.h"
#include "platform/device.h"

// The single shared instance; GetFreeSize reads this object's list directly rather than the one it
// is called on.
TDrives Drives;

// ---- Storing and copying ----

int32_t TDrives::Add(TDriveInfo& drive, bool canAddToTreeView) {
  // push_back copies the record and may reallocate List, so any pointer or reference into List
  // taken before a call to Add can dangle afterwards; callers that need the parent again look it
  // up by number. Any exception, including one from OnAdded, is turned into -1.
  try {
    List.push_back(drive);
    // The new drive's number is its position, the last one, since push_back appends.
    const int32_t number = Count() - 1;
    PumpEvents();
    if (canAddToTreeView && OnAdded) OnAdded(number);
    return number;
  } catch (...) {
    return -1;
  }
}

void TDrives::AllocateMemory(PDriveInfo) {}

// Resets every field to the default-constructed value, so lists, strings and counts are emptied.
void TDrives::ClearInfo(TDriveInfo& drive) { drive = TDriveInfo(); }

// Turns destination into a copy of source as it was first found. After the full copy, analysis
// flags are cleared and the current file system and geometry are put back to the Default fields.
// The default cluster size is then written into the info block of the default file system, and the
// derived lists are emptied. Example: DefaultSectorsPerCluster 8 with 512-byte sectors gives
// SectorsPerCluster 8 for FAT, exFAT, NTFS and ReFS, and BlockSize 4096 for the block-based
// systems.
void TDrives::CopyInfo(const TDriveInfo& source, TDriveInfo& destination) {
  // Source and destination may be the same record; then the copy is skipped but the reset below
  // still runs.
  if (&source != &destination) destination = source;
  TDriveInfo& d = destination;
  d.Analysed = TAnalyseInformation::aiNone;
  d.FullAnalysed = TAnalyseInformation::aiNone;
  d.FileSystem = d.DefaultSystem;
  d.FirstSector = d.DefaultFirstSector;
  d.BytesPerSector = static_cast<int32_t>(d.DefaultBytesPerSector);
  d.SectorsCount = d.DefaultSectorsCount;
  // The cluster size in bytes is computed in 64 bits before each narrowing cast below.
  const int64_t s = d.DefaultSectorsPerCluster;
  const int64_t blockSize = s * static_cast<int64_t>(d.BytesPerSector);
  switch (d.DefaultSystem) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
      d.FATInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsExFAT:
      d.exFATInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsNTFS:
      d.NTFSInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsReFS:
      d.ReFSInfo.SectorsPerCluster = static_cast<int32_t>(s);
      break;
    case TFileSystem::fsAPFS:
      d.APFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsHFS:
      d.HFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
      d.ExtXInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsXFS:
      d.XFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    case TFileSystem::fsReiserFS:
      d.ReiserFSInfo.BlockSize = static_cast<uint16_t>(blockSize);
      break;
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
      d.UFSInfo.BlockSize = static_cast<uint32_t>(blockSize);
      break;
    default:
      break;
  }
  // ParentClusters and FileFirstClusters describe files found on the source, and SubDrives holds
  // list numbers of the source's children, so the copy starts without them.
  d.ParentClusters.clear();
  d.FileFirstClusters.clear();
  d.SubDrives.clear();
}

// Copies only the per-file-system info blocks and leaves the destination's type, geometry,
// captions and lists as they were; copying onto itself does nothing.
void TDrives::CopySystemsInfo(const TDriveInfo& source, TDriveInfo& destination) {
  if (&source == &destination) return;
  destination.FATInfo = source.FATInfo;
  destination.exFATInfo = source.exFATInfo;
  destination.NTFSInfo = source.NTFSInfo;
  destination.ReFSInfo = source.ReFSInfo;
  destination.APFSInfo = source.APFSInfo;
  destination.HFSInfo = source.HFSInfo;
  destination.ExtXInfo = source.ExtXInfo;
  destination.XFSInfo = source.XFSInfo;
  destination.BtrfsInfo = source.BtrfsInfo;
  destination.ReiserFSInfo = source.ReiserFSInfo;
  destination.ZFSInfo = source.ZFSInfo;
  destination.UFSInfo = source.UFSInfo;
  destination.VMFSInfo = source.VMFSInfo;
  destination.HikvisionInfo = source.HikvisionInfo;
}

// ---- The list as a whole ----

void TDrives::Clear() {
  List.clear();
  UnallocatedCount = 0;
  VirtualPartitionsCount = 0;
  PhysicalRaidsCount = 0;
  PhysicalJbodsCount = 0;
  CloseReadDevice();
  FAllPhysicalDrivesByVolume.clear();
}

// Drops the cached sector images that GetDriveRAM serves from.
void TDrives::ClearDriveRAMs() { FDriveRAMs.clear(); }

// Counts drives for which IsReally holds; subdrives and drives of the excluded types are not
// counted.
int32_t TDrives::GetReallyCount() const {
  int32_t n = 0;
  for (const TDriveInfo& d : List)
    if (IsReally(&d)) ++n;
  return n;
}

// Serves a read from the cached sector images. The first image on the same drive name whose range
// wholly contains the request is copied from, and an image that only partly overlaps is skipped.
// Example: an image from sector 100 with 50 sectors and a request for 10 sectors at 120 gives skip
// 20, and 20 <= 40 passes, so 10 sectors are copied from byte 20*bytesPerSector of the image.
// Returns false when no image covers the range.
bool TDrives::GetDriveRAM(const std::string& drive, uint64_t startingSector, uint64_t sectorCount, void* buffer,
                          uint32_t bytesPerSector) const {
  if (buffer == nullptr || bytesPerSector == 0) return false;
  for (const TDriveRAM& ram : FDriveRAMs) {
    // Images that start after the requested sector cannot contain it, and skipping them keeps the
    // subtraction below from wrapping.
    if (ram.Drive != drive || ram.StartingSector > startingSector) continue;
    const uint64_t skip = startingSector - ram.StartingSector;
    // sectorCount is compared with ram.SectorCount first, so ram.SectorCount - sectorCount cannot
    // wrap below zero.
    if (sectorCount > ram.SectorCount || skip > ram.SectorCount - sectorCount) continue;
    // The end offset is formed in 128 bits so a large skip or count cannot overflow before it is
    // compared with the image's real size.
    const unsigned __int128 need = (static_cast<unsigned __int128>(skip) + sectorCount) * bytesPerSector;
    if (need > ram.Data.size()) continue;
    // The byte count fits because the 128-bit end offset above was already found within the
    // image's size.
    std::memcpy(buffer, ram.Data.data() + skip * bytesPerSector, static_cast<size_t>(sectorCount * bytesPerSector));
    return true;
  }
  return false;
}

// ---- Questions about one drive ----

namespace {
// Null-safe membership test shared by the pointer predicates below.
bool Has(const TDriveInfo* d, TDriveType t) { return d != nullptr && d->DriveTypes.Has(t); }
}  // namespace

bool TDrives::IsPhysical(const TDriveInfo* drive) { return Has(drive, TDriveType::dtPhysical); }
bool TDrives::IsRemovable(const TDriveInfo* drive) { return Has(drive, TDriveType::dtRemovable); }
bool TDrives::IsWSS(const TDriveInfo* drive) { return Has(drive, TDriveType::dtWSS); }
bool TDrives::IsLVM(const TDriveInfo* drive) { return Has(drive, TDriveType::dtLVM); }
bool TDrives::IsRaid(const TDriveInfo* drive) { return Has(drive, TDriveType::dtRaid); }
bool TDrives::IsXRaid(const TDriveInfo* drive) { return Has(drive, TDriveType::dtXRaid); }
bool TDrives::IsRaidZ(const TDriveInfo* drive) { return Has(drive, TDriveType::dtRaidZ); }
bool TDrives::IsMounted(const TDriveInfo* drive) { return Has(drive, TDriveType::dtMounted); }
bool TDrives::IsVM(const TDriveInfo* drive) { return Has(drive, TDriveType::dtVM); }
bool TDrives::IsHidden(const TDriveInfo* drive) { return Has(drive, TDriveType::dtHidden); }
bool TDrives::IsSubDrive(const TDriveInfo* drive) { return drive != nullptr && drive->IsSubDrive; }

// A drive counts as real only when it is not a subdrive and has none of the types in notReal, so
// RAID sets, found, mounted and virtual drives are left out.
bool TDrives::IsReally(const TDriveInfo* drive) {
  if (drive == nullptr || drive->IsSubDrive) return false;
  const TDriveTypes notReal{TDriveType::dtRaid,    TDriveType::dtXRaid,   TDriveType::dtRaidZ,
                            TDriveType::dtFound,   TDriveType::dtMounted, TDriveType::dtVirtual};
  return (drive->DriveTypes * notReal).Empty();
}

// Floppy means a volume whose letter is exactly "A" or "B"; physical drives never qualify.
bool TDrives::IsFloppy(const TDriveInfo* drive) {
  return Has(drive, TDriveType::dtVolume) && (drive->DriveLetter == "A" || drive->DriveLetter == "B");
}

// Builds the number-taking overload of each predicate. A number that IsWrongNumber rejects gives
// false before List is touched, so each expression may dereference d.
#define KESTROVA_BY_NUMBER(name, expr)                              \
  bool TDrives::name(int32_t number) const {                      \
    if (IsWrongNumber(number)) return false;                      \
    const TDriveInfo* d = &List[static_cast<size_t>(number)];     \
    return expr;                                                  \
  }

KESTROVA_BY_NUMBER(IsPhysical, IsPhysical(d))
KESTROVA_BY_NUMBER(IsVolume, Has(d, TDriveType::dtVolume))
KESTROVA_BY_NUMBER(IsRemovable, IsRemovable(d))
KESTROVA_BY_NUMBER(IsWSS, IsWSS(d))
KESTROVA_BY_NUMBER(IsLVM, IsLVM(d))
KESTROVA_BY_NUMBER(IsRaid, IsRaid(d))
KESTROVA_BY_NUMBER(IsXRaid, IsXRaid(d))
KESTROVA_BY_NUMBER(IsRaidZ, IsRaidZ(d))
KESTROVA_BY_NUMBER(IsFound, Has(d, TDriveType::dtFound))
KESTROVA_BY_NUMBER(IsMounted, IsMounted(d))
KESTROVA_BY_NUMBER(IsVirtual, Has(d, TDriveType::dtVirtual))
KESTROVA_BY_NUMBER(IsVM, IsVM(d))
KESTROVA_BY_NUMBER(IsHidden, IsHidden(d))
KESTROVA_BY_NUMBER(IsRaidPhysical, Has(d, TDriveType::dtPhysical) && Has(d, TDriveType::dtRaid))
KESTROVA_BY_NUMBER(IsRaidVolume, Has(d, TDriveType::dtVolume) && Has(d, TDriveType::dtRaid))
KESTROVA_BY_NUMBER(IsSubDrive, IsSubDrive(d))
KESTROVA_BY_NUMBER(IsReally, IsReally(d))
KESTROVA_BY_NUMBER(IsFloppy, IsFloppy(d))
KESTROVA_BY_NUMBER(CanBeAnalysed, d->FileSystem != TFileSystem::fsUnknown)
KESTROVA_BY_NUMBER(CanBeSaved, !IsRaidZ(d) && d->SectorsCount > 0)
#undef KESTROVA_BY_NUMBER

bool TDrives::IsParentDriveForSubDrive(int32_t parent, int32_t subDrive) const {
  // Both numbers must be valid; the test is a linear search of the parent's SubDrives.
  if (IsWrongNumber(parent) || IsWrongNumber(subDrive)) return false;
  const auto& subs = List[static_cast<size_t>(parent)].SubDrives;
  return std::find(subs.begin(), subs.end(), subDrive) != subs.end();
}

// An invalid number counts as empty. A drive is empty when its folder index and its NTFS list of
// files with an unknown first cluster are both empty.
bool TDrives::IsEmpty(int32_t number) const {
  if (IsWrongNumber(number)) return true;
  const TDriveInfo& d = List[static_cast<size_t>(number)];
  return d.ParentClusters.empty() && d.NTFSInfo.UnknownFirstClusterFiles.empty();
}

// A mounted drive may be closed when it is physical or is no volume of any physical drive.
// Otherwise only virtual, found and physical RAID drives may be closed, and invalid numbers give
// false.
bool TDrives::CanCloseDisk(int32_t number) const {
  if (IsWrongNumber(number)) return false;
  const TDriveInfo* d = &List[static_cast<size_t>(number)];
  if (IsMounted(d)) return IsPhysical(d) || GetParentPhysicalDrives(number).empty();
  return Has(d, TDriveType::dtVirtual) || Has(d, TDriveType::dtFound) || IsRaidPhysical(number);
}

// Partition search never applies to LVM drives; otherwise it needs a physical drive, or a volume
// listed by at least one physical drive.
bool TDrives::CanFindPartitions(int32_t number) const {
  if (IsWrongNumber(number)) return false;
  const TDriveInfo* d = &List[static_cast<size_t>(number)];
  if (IsLVM(d)) return false;
  return IsPhysical(d) || !GetParentPhysicalDrives(number).empty();
}

bool TDrives::FilesHaveAttributes(TFileSystem fs) {
  switch (fs) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
    case TFileSystem::fsExFAT:
    case TFileSystem::fsNTFS:
    case TFileSystem::fsReFS:
    case TFileSystem::fsBtrfs:
    case TFileSystem::fsZFS:
      return true;
    default:
      return false;
  }
}

// ---- Drive queries ----

int32_t TDrives::GetBytesPerSector(const TDriveInfo* drive) const {
  if (drive == nullptr) return 512;
  if (drive->BytesPerSector > 0) return drive->BytesPerSector;
  if (IsRaid(drive)) return drive->RaidInfo.BytesPerSector > 0 ? drive->RaidInfo.BytesPerSector : 512;
  if (IsPhysical(drive)) return 512;
  for (size_t i = 0; i < List.size(); ++i) {
    if (!IsPhysical(&List[i])) continue;
    // The drive is matched by address, so only a pointer into List can find its parent; a copy
    // held elsewhere falls through to 512.
    for (int32_t v : List[i].Volumes)
      if (!IsWrongNumber(v) && &List[static_cast<size_t>(v)] == drive)
        return List[i].BytesPerSector > 0 ? List[i].BytesPerSector : 512;
  }
  return 512;
}

int32_t TDrives::GetBytesPerSector(int32_t number) const {
  return IsWrongNumber(number) ? 512 : GetBytesPerSector(&List[static_cast<size_t>(number)]);
}

// Several physical drives may list the same volume, so all their numbers are returned in list
// order.
std::vector<int32_t> TDrives::GetParentPhysicalDrives(int32_t number) const {
  std::vector<int32_t> result;
  for (int32_t i = 0; i < Count(); ++i) {
    const TDriveInfo& d = List[static_cast<size_t>(i)];
    if (!IsPhysical(&d)) continue;
    if (std::find(d.Volumes.begin(), d.Volumes.end(), number) != d.Volumes.end()) result.push_back(i);
  }
  return result;
}

// Pointer version of the search above; break keeps each physical drive in the result once even if
// it lists the volume twice. The returned pointers point into List and can dangle after the next
// Add.
PDrivesInfo TDrives::GetParentPhysicalDrives(const TDriveInfo* volumeInfo) {
  PDrivesInfo result;
  if (volumeInfo == nullptr) return result;
  for (TDriveInfo& d : List) {
    if (!IsPhysical(&d)) continue;
    for (int32_t v : d.Volumes) {
      if (!IsWrongNumber(v) && &List[static_cast<size_t>(v)] == volumeInfo) {
        result.push_back(&d);
        break;
      }
    }
  }
  return result;
}

// ---- Layers and user hooks ----

TDriveLayers& DriveLayers() {
  static TDriveLayers layers;
  return layers;
}

TDriveIcons& DriveIcons() {
  static TDriveIcons icons;
  return icons;
}

namespace {

// Fetches an entry of a section of the engine's language table.
std::string Text(const char* section, int index) { return EngineText(section, index); }

// Language-table texts come from files the user may edit, so their place holders are filled by the
// language layer and never reach printf.
std::string FormatText(const std::string& pattern, std::initializer_list<std::string> args) {
  return FormatLanguageText(pattern, std::vector<std::string>(args));
}

// Only an OK answer counts as consent; any other answer is a refusal.
bool AskOkCancel(const std::string& question) {
  return ShowEngineMessage(TMessageKind::mkOkCancel, question) == TMessageAnswer::maOk;
}

// Appends a bracketed note: "Disk 1" and "Data" give "Disk 1 (Data)".
std::string Bracketed(const std::string& text, const std::string& inner) { return text + " (" + inner + ")"; }

// Fallback comparison when no RaidSame hook is set. Every layout field must match, and the member
// disks must agree in count and, position by position, in drive number, offset and size.
bool DefaultRaidSame(const TRaidInfo& a, const TRaidInfo& b) {
  return a.Manufacturer == b.Manufacturer && a.Status == b.Status && a.RaidType == b.RaidType &&
         a.BlockOrder == b.BlockOrder && a.BlockSize == b.BlockSize && a.DisksInGroup == b.DisksInGroup &&
         a.ParityGroupOffset == b.ParityGroupOffset && a.RotateParity == b.RotateParity &&
         a.RotateFirstParity == b.RotateFirstParity && a.ParityQAbsoluteDiskNumbers == b.ParityQAbsoluteDiskNumbers &&
         a.UnraidDiskNumber == b.UnraidDiskNumber && a.BytesPerSector == b.BytesPerSector &&
         a.ByteOrder == b.ByteOrder && a.Size == b.Size && a.Disks.size() == b.Disks.size() &&
         std::equal(a.Disks.begin(), a.Disks.end(), b.Disks.begin(), [](const TRaidDisk& x, const TRaidDisk& y) {
           return x.DriveNumber == y.DriveNumber && x.Offset == y.Offset && x.Size == y.Size;
         });
}

}  // namespace

// ---- Deleting and closing ----

void TDrives::Delete(int32_t number) { Delete(std::vector<int32_t>{number}); }

// Works through a queue instead of the given list, so DeleteDrive, which receives the queue and
// the list of updated drives by reference, can change what is still to come. An exception ends the
// loop quietly, with the rest of the queue undone.
void TDrives::Delete(const std::vector<int32_t>& numbers) {
  try {
    std::vector<int32_t> queue = numbers;
    std::vector<int32_t> updated;
    // Each deletion takes at least the first number off the queue, and queues only drives that exist,
    // so this ends; the guard only protects against a layer that misbehaves.
    for (size_t steps = 0; !queue.empty() && steps < 1000000; ++steps) {
      // The number is taken off before DeleteDrive runs, so the queue it sees holds only what
      // remains.
      const int32_t n = queue.front();
      queue.erase(queue.begin());
      DeleteDrive(n, queue, updated);
    }
  } catch (...) {
  }
}

// Closes the given drives after one confirmation: a single drive is named in the question, several
// get a general question. A refusal, or an error while asking, closes nothing.
void TDrives::CloseDisks(const std::vector<int32_t>& numbers) {
  if (numbers.empty()) return;
  try {
    std::string question = numbers.size() == 1
                               ? FormatText(Text("e_Message", 11),
                                            {IsWrongNumber(numbers[0]) ? std::string()
                                                                       : List[static_cast<size_t>(numbers[0])].Caption})
                               : Text("e_Message", 12);
    if (!AskOkCancel(question)) return;
  } catch (...) {
    return;
  }
  // Deletes from the end of the given order backwards. After each deletion, every earlier entry
  // above n is lowered by one, matching a list where removing n moves the drives after it down one
  // place. Example: {7, 2, 5} deletes 5, turning 7 into 6; then 2, turning 6 into 5; then 5, which
  // was 7 at the start.
  std::vector<int32_t> list = numbers;
  // IsUpdating stays set for the whole run and is cleared even when a deletion throws, since that
  // exception is caught inside.
  IsUpdating = true;
  try {
    for (size_t i = list.size(); i-- > 0;) {
      const int32_t n = list[i];
      // A mounted drive's entry in FPhysicalDrives goes first, while the pointer into List still
      // refers to that drive.
      if (IsMounted(n)) RemovePhysicalDrive(&List[static_cast<size_t>(n)]);
      Delete(n);
      for (size_t j = 0; j < i; ++j)
        if (list[j] > n) --list[j];
    }
  } catch (...) {
  }
  IsUpdating = false;
  try {
    // The handler gets the first entry after the adjustments above; the list is not empty because
    // of the early return.
    if (OnDeleted) OnDeleted(list.front());
  } catch (...) {
  }
}

// Removes a single entry, the last one in FPhysicalDrives with the same Drive name; non-physical
// drives and null leave the list alone.
void TDrives::RemovePhysicalDrive(PDriveInfo drive) {
  if (drive == nullptr || !IsPhysical(drive)) return;
  for (size_t i = FPhysicalDrives.size(); i-- > 0;) {
    if (FPhysicalDrives[i].Drive == drive->Drive) {
      FPhysicalDrives.erase(FPhysicalDrives.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  }
}

// Decides whether a drive behaves like a whole disk. Its partition tables are read through a
// callback that adds the drive's FirstSector, and a non-empty set of plausible volumes answers
// true. Failing that, the drive is analysed as a volume and counts as physical only when no file
// system is recognised. Any exception gives false.
bool TDrives::CheckIsPhysical(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    ptable::Source source;
    source.bytesPerSector = static_cast<uint32_t>(GetBytesPerSector(drive));
    source.sectorsCount = drive->SectorsCount;
    source.read = [drive](uint64_t sector, uint64_t count, uint8_t* buffer) -> uint32_t {
      // Both values must fit in int64, and FirstSector plus sector must not pass INT64_MAX;
      // otherwise the read reports 0 bytes instead of reading from a wrapped position.
      if (sector > static_cast<uint64_t>(INT64_MAX - drive->FirstSector) || count > static_cast<uint64_t>(INT64_MAX))
        return 0;
      return ReadSectors(drive, drive->FirstSector + static_cast<int64_t>(sector), static_cast<int64_t>(count), buffer);
    };
    source.pump = [] { PumpEvents(); };
    const std::vector<ptable::Volume> volumes = ptable::GetVolumes(source);
    // A negative sector count on the drive makes every table implausible.
    bool plausible = !volumes.empty() && drive->SectorsCount >= 0;
    uint64_t previousEnd = 0;
    // Plausible means each volume starts past sector 0, is not empty, ends inside the drive, and
    // begins no earlier than the end of the volume listed before it. Example: (2048, 100) then
    // (2100, 50) fails, since 2100 lies before 2148. The order is taken as GetVolumes returns it.
    for (size_t i = 0; plausible && i < volumes.size(); ++i) {
      const ptable::Volume& v = volumes[i];
      unsigned __int128 end = static_cast<unsigned __int128>(v.StartingSector) + v.SectorCount;
      if (v.StartingSector == 0 || v.SectorCount == 0 || end > static_cast<unsigned __int128>(drive->SectorsCount) ||
          (i > 0 && v.StartingSector < previousEnd))
        plausible = false;
      previousEnd = static_cast<uint64_t>(end);
    }
    if (plausible) return true;
    // GetInfo may change the drive's file system fields; the result is read from them.
    GetInfo(drive, true, false, false);
    return drive->FileSystem == TFileSystem::fsUnknown;
  } catch (...) {
    return false;
  }
}

// Only floppy letters are checked; other drives and invalid numbers count as having a disk. For A
// or B the device is opened until it reports a size above zero, and each failure asks the user to
// insert a disk when messages are allowed. Cancel, disallowed messages, an error or 1000 failed
// attempts give false.
bool TDrives::IsDiskIn(int32_t number, bool canShowMessages) {
  if (IsWrongNumber(number)) return true;
  const TDriveInfo& d = List[static_cast<size_t>(number)];
  if (d.DriveLetter != "A" && d.DriveLetter != "B") return true;
  try {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      platform::TDeviceHandle h = platform::TDeviceHandle::OpenForReading(platform::ResolveDriveValue(d.DriveLetter));
      if (h.Valid() && h.Size() > 0) return true;
      if (!canShowMessages) return false;
      // The letter comes from the first character of Drive, upper-cased; an empty Drive leaves
      // only the colon in the message.
      std::string letter = d.Drive.empty() ? std::string() : std::string(1, static_cast<char>(std::toupper(
                                                                             static_cast<unsigned char>(d.Drive[0]))));
      if (!AskOkCancel(FormatText(Text("e_Message", 1), {letter + ":"}))) return false;
    }
  } catch (...) {
  }
  return false;
}

// ---- Derived drives ----

int32_t TDrives::AddSubdrive(int32_t number, int32_t driveIcon) {
  // Makes a subdrive over the parent's extent: the same device and letter, physical type swapped
  // for volume, current geometry copied and also used as defaults, and partial analysis marked.
  // Its caption number is the count of subdrives the parent already had, so the first is 0.
  if (IsWrongNumber(number)) return -1;
  try {
    TDriveInfo& parent = List[static_cast<size_t>(number)];
    TDriveInfo r;
    r.Caption = FormatText(Text("e_Drives", 20), {std::to_string(parent.SubDrives.size())});
    r.Drive = parent.Drive;
    r.DriveLetter = parent.DriveLetter;
    r.DriveTypes = parent.DriveTypes - TDriveType::dtPhysical + TDriveType::dtVolume;
    r.DriveIcon = driveIcon;
    r.FirstSector = parent.FirstSector;
    r.BytesPerSector = parent.BytesPerSector;
    r.SectorsCount = parent.SectorsCount;
    r.FullAnalysed = TAnalyseInformation::aiPartial;
    r.DefaultFirstSector = parent.FirstSector;
    r.DefaultBytesPerSector = parent.DefaultBytesPerSector;
    r.DefaultSectorsCount = parent.SectorsCount;
    r.DefaultSectorsPerCluster = parent.DefaultSectorsPerCluster;
    r.IsSubDrive = true;
    // The number is recorded before Add, while parent still refers into List. Count() is the
    // number Add will give the new record, since Add appends, and parent may dangle once Add has
    // grown List.
    parent.SubDrives.push_back(Count());
    return Add(r, true);
  } catch (...) {
    return -1;
  }
}

// Deletes the subdrives of drive number that have no subdrives of their own, in one Delete call;
// those with children stay. They are collected from last to first.
void TDrives::DeleteSubdrives(int32_t number) {
  if (IsWrongNumber(number)) return;
  std::vector<int32_t> doomed;
  const auto& subs = List[static_cast<size_t>(number)].SubDrives;
  for (size_t i = subs.size(); i-- > 0;) {
    const int32_t s = subs[i];
    if (!IsWrongNumber(s) && List[static_cast<size_t>(s)].SubDrives.empty()) doomed.push_back(s);
  }
  if (!doomed.empty()) Delete(doomed);
}

// Fills the holes between partitions with unallocated-space drives. Partitions are sorted by first
// sector, a running end marks the first sector past the last partition seen, and a hole becomes a
// drive when it is over 256 sectors and at least 8 MiB. Example with 512-byte sectors: partitions
// at 2048 (1000 sectors) and at 40000 leave a 2048-sector hole first, only 1 MiB, so no drive is
// made; then 36952 sectors from 3048, about 18.9 MB, which is inserted.
void TDrives::AddUnallocatedSpaces(PDriveInfo physicalDrive, TDrivesInfo& partitions) {
  if (physicalDrive == nullptr) return;
  try {
    // Neighbours out of order are swapped, so equal starts keep their order.
    std::stable_sort(partitions.begin(), partitions.end(),
                     [](const TDriveInfo& a, const TDriveInfo& b) { return a.FirstSector < b.FirstSector; });
    // Never zero or negative, so the division in makeGap is defined.
    const int64_t bytesPerSector = GetBytesPerSector(physicalDrive);
    int32_t gapCounter = 0;
    // Builds a gap drive from the disk: CopyInfo puts the disk back to its defaults, then type,
    // icon, numbered caption and extent are set, defaults are taken from the gap, and the file
    // system that analysis finds becomes its default system. Returns false, with gap untouched,
    // for empty, overflowing or too small holes.
    auto makeGap = [&](int64_t first, int64_t count, TDriveInfo& gap) {
      // The overflow test comes before the multiplication so count * bytesPerSector cannot wrap.
      if (count <= 0 || count > INT64_MAX / bytesPerSector || count * bytesPerSector < 0x800000) return false;
      CopyInfo(*physicalDrive, gap);
      gap.DriveTypes = gap.DriveTypes - TDriveType::dtPhysical + TDriveType::dtVolume;
      gap.DriveIcon = IsRemovable(physicalDrive) ? DriveIcons().DiskRemovable : EngineIcons.DiskNormal;
      gap.Caption = FormatText(Text("e_Drives", 23), {std::to_string(gapCounter++)});
      gap.ReceivedType = TReceivedType::rtByUnallocatedSpace;
      gap.FirstSector = first;
      gap.SectorsCount = count;
      gap.RaidInfo.Status = TRaidStatus::rsUnknown;
      // Defaults are recorded after the extent is set so they describe the gap, not the disk;
      // DefaultSystem is corrected after analysis below.
      SetDefaultInfo(gap);
      GetInfo(&gap, true, false, false);
      gap.DefaultSystem = gap.FileSystem;
      return true;
    };
    int64_t end = 0;
    for (size_t i = 0; i < partitions.size(); ++i) {
      const int64_t first = partitions[i].FirstSector;
      const int64_t count = partitions[i].SectorsCount;
      // The difference is formed in 128 bits. A partition that starts before end, overlapping the
      // previous one, gives a negative difference and no gap.
      if (static_cast<__int128>(first) - end > 256 && static_cast<__int128>(first) - end <= INT64_MAX) {
        TDriveInfo gap;
        if (makeGap(end, first - end, gap)) {
          partitions.insert(partitions.begin() + static_cast<std::ptrdiff_t>(i), std::move(gap));
          // Skips the inserted gap so i points at the partition again for the end update below.
          ++i;
        }
      }
      // Damaged tables can hold absurd extents: saturate instead of overflowing.
      if (__builtin_add_overflow(first, std::max<int64_t>(count, 0), &end)) end = INT64_MAX;
    }
    // The hole after the last partition reaches to the disk's sector count and follows the same
    // size rules.
    const __int128 tail = static_cast<__int128>(physicalDrive->SectorsCount) - end;
    if (tail > 256 && tail <= INT64_MAX) {
      TDriveInfo gap;
      if (makeGap(end, physicalDrive->SectorsCount - end, gap)) partitions.push_back(std::move(gap));
    }
  } catch (...) {
  }
}

// Names, analyses and stores a volume found on a parent drive, then lists its new number in the
// parent's Volumes. An unallocated space is numbered by UnallocatedCount; any other volume takes
// the parent's Drive name and the caller's diskNumber, which is advanced for the next volume.
// Returns -1 on a bad parent or any failure.
int32_t TDrives::CreateVolume(PDriveInfo drive, int32_t parentNumber, int32_t& diskNumber, bool canAddToTreeView) {
  if (drive == nullptr || IsWrongNumber(parentNumber)) return -1;
  try {
    // Copied by value because Add below may reallocate List.
    const std::string parentDrive = List[static_cast<size_t>(parentNumber)].Drive;
    if (drive->ReceivedType == TReceivedType::rtByUnallocatedSpace) {
      drive->Caption = FormatText(Text("e_Drives", 23), {std::to_string(UnallocatedCount++)});
    } else {
      drive->Caption = FormatText(Text("e_Drives", 22), {parentDrive, std::to_string(diskNumber)});
      ++diskNumber;
    }
    drive->Drive = parentDrive;
    // Analysis runs before the defaults are snapshotted, so the defaults hold what analysis found.
    GetInfo(drive, false, true, false);
    SetDefaultInfo(*drive);
    // An APFS volume is captioned with its container's caption from the hook; other volumes get
    // their label, if any, in brackets.
    if (drive->FileSystem == TFileSystem::fsAPFS) {
      std::string container = DriveLayers().APFSContainerCaption ? DriveLayers().APFSContainerCaption(*drive) : "";
      drive->Caption = Bracketed(drive->Caption, container);
    } else if (!drive->VolumeName.empty()) {
      drive->Caption = Bracketed(drive->Caption, drive->VolumeName);
    }
    const int32_t n = Add(*drive, canAddToTreeView);
    if (n < 0) return -1;
    // The parent is looked up again by number, since a reference taken before Add could dangle.
    List[static_cast<size_t>(parentNumber)].Volumes.push_back(n);
    return n;
  } catch (...) {
    return -1;
  }
}

// The RAID layout as found is kept as the default before the volume is created; Same compares RAID
// drives by this copy.
int32_t TDrives::CreateRaidVolume(PDriveInfo drive, int32_t parentNumber, int32_t& diskNumber, bool canAddToTreeView) {
  if (drive == nullptr) return -1;
  try {
    drive->DefaultRaidInfo = drive->RaidInfo;
    return CreateVolume(drive, parentNumber, diskNumber, canAddToTreeView);
  } catch (...) {
    return -1;
  }
}

// A physical RAID record is built only by the GetRaidPhysical hook; without the hook, or when it
// refuses, nothing is added and -1 is returned. Its name is made exclusive among physical RAID
// drives, and unnamed sets take the next RAID or JBOD counter.
int32_t TDrives::CreateRaidPhysical(const TRaidInfo& raidInfo, bool canAddToTreeView) {
  try {
    TDriveInfo r;
    if (!DriveLayers().GetRaidPhysical || !DriveLayers().GetRaidPhysical(raidInfo, r)) return -1;
    r.VolumeName = GetRaidName(raidInfo, true, PhysicalRaidsCount, PhysicalJbodsCount);
    r.Caption = AddRaidManufacturer(raidInfo, r.VolumeName);
    return Add(r, canAddToTreeView);
  } catch (...) {
    return -1;
  }
}

// An unknown maker leaves the text unchanged. Otherwise the maker's name from the hook is added in
// brackets, and it is empty if the hook is missing or throws.
std::string TDrives::AddRaidManufacturer(const TRaidInfo& raidInfo, const std::string& value) {
  if (raidInfo.Manufacturer == TRaidManufacturer::rmUnknown) return value;
  std::string name;
  try {
    if (DriveLayers().RaidManufacturerName) name = DriveLayers().RaidManufacturerName(raidInfo.Manufacturer);
  } catch (...) {
  }
  return Bracketed(value, name);
}

// Carves a virtual volume with the given extent out of drive number. The device name and the
// container info blocks are copied, the defaults are cleared rather than snapshotted, and the
// record is analysed. The label, or for APFS the container caption, is added in brackets only when
// the caption does not already contain it, and the new number is added to the source's Volumes.
int32_t TDrives::CreateVirtual(int32_t number, int64_t firstSector, int64_t sectorCount) {
  if (IsWrongNumber(number)) return -1;
  try {
    // source is used only before Add; afterwards the drive is reached by number again.
    const TDriveInfo& source = List[static_cast<size_t>(number)];
    TDriveInfo r;
    // VirtualPartitionsCount is advanced even when a later step fails.
    r.Caption = FormatText(Text("e_Drives", 19), {std::to_string(VirtualPartitionsCount++)});
    r.Drive = source.Drive;
    r.DriveTypes = source.DriveTypes - TDriveType::dtPhysical + TDriveType::dtVolume + TDriveType::dtVirtual;
    r.DriveIcon = EngineIcons.DiskNormal;
    r.FirstSector = firstSector;
    r.SectorsCount = sectorCount;
    ResetDefaultInfo(r);
    r.WSSInfo = source.WSSInfo;
    r.LVMInfo = source.LVMInfo;
    r.VMInfo = source.VMInfo;
    r.RaidInfo = source.RaidInfo;
    r.DefaultRaidInfo = r.RaidInfo;
    r.ZFSInfo = source.ZFSInfo;
    r.VMFSInfo = source.VMFSInfo;
    GetInfo(&r, true, false, false);
    std::string extra = r.VolumeName;
    if (extra.empty() && r.FileSystem == TFileSystem::fsAPFS && DriveLayers().APFSContainerCaption)
      extra = DriveLayers().APFSContainerCaption(r);
    if (!extra.empty() && r.Caption.find(extra) == std::string::npos) r.Caption = Bracketed(r.Caption, extra);
    const int32_t n = Add(r, true);
    if (n < 0) return -1;
    List[static_cast<size_t>(number)].Volumes.push_back(n);
    return n;
  } catch (...) {
    return -1;
  }
}

// ---- The folder index ----

int32_t TDrives::FindParentClusterIndex(const TDriveInfo* drive, int64_t number, int32_t& position) {
  position = 0;
  if (drive == nullptr) return -1;
  const auto& e = drive->ParentClusters;
  if (e.empty()) return -1;
  // The ends are settled first, so the loop below only runs for a number strictly between the
  // first and last entries.
  if (number == e.front().Number) return 0;
  if (number < e.front().Number) return -1;
  int32_t high = static_cast<int32_t>(e.size()) - 1;
  if (number == e[static_cast<size_t>(high)].Number) return high;
  if (number > e[static_cast<size_t>(high)].Number) {
    position = high + 1;
    return -1;
  }
  int32_t low = 0;
  int32_t p = 0;
  for (;;) {
    p = low + (high - low) / 2;
    // When p equals low, the bounds are neighbours and the number lies between them, so it belongs
    // at p + 1.
    if (p == low || p == high) break;
    const int64_t n = e[static_cast<size_t>(p)].Number;
    if (n == number) {
      position = p;
      return p;
    }
    if (n > number)
      high = p;
    else
      low = p;
    if (low == high) break;
  }
  position = p + 1;
  return -1;
}

// Adds a file to a folder's entry, creating the entry at its sorted place when it is missing. A
// file number is appended even if the entry already lists it, and errors are swallowed.
void TDrives::AddParentCluster(PDriveInfo drive, int64_t number, int64_t fileIndex) {
  if (drive == nullptr) return;
  try {
    int32_t position = 0;
    int32_t index = FindParentClusterIndex(drive, number, position);
    if (index < 0) {
      index = position;
      drive->ParentClusters.insert(drive->ParentClusters.begin() + position, TParentClusterInfo{number, {}});
    }
    drive->ParentClusters[static_cast<size_t>(index)].Files.push_back(fileIndex);
  } catch (...) {
  }
}

// Removes one occurrence of fileIndex, the last one, from the folder's entry; an unknown folder or
// file number changes nothing.
void TDrives::DeleteParentCluster(PDriveInfo drive, int64_t number, int64_t fileIndex) {
  if (drive == nullptr) return;
  int32_t position = 0;
  const int32_t index = FindParentClusterIndex(drive, number, position);
  if (index < 0) return;
  // The entry stays when it becomes empty. Files leave the file list from its top, so the number is
  // nearly always the entry's last: looked for from the end (a number is listed once unless added twice).
  auto& files = drive->ParentClusters[static_cast<size_t>(index)].Files;
  auto it = std::find(files.rbegin(), files.rend(), fileIndex);
  // std::next(it).base() is the forward iterator to the element that it points at.
  if (it != files.rend()) files.erase(std::next(it).base());
}

void TDrives::ClearParentClusters(PDriveInfo drive) {
  if (drive != nullptr) drive->ParentClusters.clear();
}

// Adds the source drive's folder index to the destination's. Entries keep their sorted places and
// missing ones are created, and a file number is added only when the destination entry did not
// list it before this entry was merged. Empty source entries are skipped.
void TDrives::MergeParentClusters(int32_t source, int32_t destination) {
  if (IsWrongNumber(source) || IsWrongNumber(destination)) return;
  try {
    // Copied first so inserts into the destination cannot disturb the entries being read, even
    // when both numbers are the same.
    const std::vector<TParentClusterInfo> from = List[static_cast<size_t>(source)].ParentClusters;
    TDriveInfo* to = &List[static_cast<size_t>(destination)];
    for (const TParentClusterInfo& entry : from) {
      if (entry.Files.empty()) continue;
      int32_t position = 0;
      int32_t index = FindParentClusterIndex(to, entry.Number, position);
      if (index < 0) {
        index = position;
        to->ParentClusters.insert(to->ParentClusters.begin() + position, TParentClusterInfo{entry.Number, {}});
      }
      auto& files = to->ParentClusters[static_cast<size_t>(index)].Files;
      // Because of the snapshot, duplicates inside the source entry itself are all appended.
      const std::vector<int64_t> before = files;
      for (int64_t f : entry.Files)
        if (std::find(before.begin(), before.end(), f) == before.end()) files.push_back(f);
    }
  } catch (...) {
  }
}

// Moves the files of drive number to destination, then folds the folder index across and deletes
// the source drive. Only files with a parent cluster, or that are custom folders, are moved; the
// rest keep the old number.
void TDrives::MoveFilesToDrive(int32_t number, int32_t destination) {
  if (IsWrongNumber(number) || IsWrongNumber(destination)) return;
  try {
    for (size_t i = 0; i < Files.List.size(); ++i) {
      TFileInfo& info = Files.List[i].FileInfo;
      if (info.aDriveNumber != number) continue;
      if (Files.List[i].ParentCluster != -1 || Files.IsCustomFolder(static_cast<int>(i))) info.aDriveNumber = destination;
    }
    MergeParentClusters(number, destination);
    Delete(number);
  } catch (...) {
  }
}

// ---- Drive queries ----

int64_t TDrives::GetSize(TDriveInfo* drive, bool canGetFloppy) {
  if (drive == nullptr) return 0;
  try {
    auto product = [&]() {
      int64_t s = 0;
      if (__builtin_mul_overflow(static_cast<int64_t>(drive->BytesPerSector), drive->SectorsCount, &s)) return int64_t{0};
      return s;
    };
    int64_t s = product();
    if (s > 0) return s;
    const bool floppy = IsFloppy(drive);
    if (canGetFloppy || !floppy) {
      GetInfo(drive, true, false, false);
      s = product();
    }
    // A blank letter cannot name a device, so no device is opened for it.
    if (canGetFloppy && floppy && s <= 0 && drive->DriveLetter.find_first_not_of(' ') != std::string::npos) {
      std::string letter = drive->DriveLetter;
      for (char& c : letter) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      platform::TDeviceHandle h = platform::TDeviceHandle::OpenForReading(platform::ResolveDriveValue(letter));
      const int64_t size = h.Valid() ? h.Size() : -1;
      s = size < 0 ? 0 : size;
    }
    return s;
  } catch (...) {
    return 0;
  }
}

int64_t TDrives::GetSize(int32_t number, bool canGetFloppy) {
  return IsWrongNumber(number) ? 0 : GetSize(&List[static_cast<size_t>(number)], canGetFloppy);
}

// Cluster-based systems report their stored value; block-based ones divide the block size by the
// sector size, which is positive. Example: Ext4 with 4096-byte blocks on 512-byte sectors gives 8.
// An LVM drive with no recognised file system, or any other system, gives false and leaves result
// unchanged.
bool TDrives::GetSectorsPerCluster(const TDriveInfo* drive, int64_t& result) const {
  if (drive == nullptr) return false;
  if (IsLVM(drive) && drive->FileSystem == TFileSystem::fsUnknown) return false;
  const int64_t b = GetBytesPerSector(drive);
  switch (drive->FileSystem) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
      result = drive->FATInfo.SectorsPerCluster;
      return true;
    case TFileSystem::fsExFAT:
      result = drive->exFATInfo.SectorsPerCluster;
      return true;
    case TFileSystem::fsNTFS:
      result = drive->NTFSInfo.SectorsPerCluster;
      return true;
    case TFileSystem::fsReFS:
      result = drive->ReFSInfo.SectorsPerCluster;
      return true;
    case TFileSystem::fsAPFS:
      result = drive->APFSInfo.BlockSize / b;
      return true;
    case TFileSystem::fsHFS:
      result = drive->HFSInfo.BlockSize / b;
      return true;
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
      result = drive->ExtXInfo.BlockSize / b;
      return true;
    case TFileSystem::fsXFS:
      result = drive->XFSInfo.BlockSize / b;
      return true;
    case TFileSystem::fsReiserFS:
      result = drive->ReiserFSInfo.BlockSize / b;
      return true;
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
      result = drive->UFSInfo.BlockSize / b;
      return true;
    default:
      return false;
  }
}

// Works out which sectors hold a byte range and where in the first one it begins. Example: start
// 1000, 100 bytes and 512-byte sectors give first sector 1 and offset 488, and the 588 bytes span
// 2 sectors. A sector size of zero or less gives all zeros.
void TDrives::GetSectorsToRead(int64_t startingByte, int64_t bytesCount, int32_t bytesPerSector, int64_t& firstSector,
                               int64_t& sectorsCount, int32_t& offset) {
  if (bytesPerSector <= 0) {
    firstSector = 0;
    sectorsCount = 0;
    offset = 0;
    return;
  }
  firstSector = startingByte / bytesPerSector;
  offset = static_cast<int32_t>(startingByte % bytesPerSector);
  sectorsCount = (bytesCount + offset) / bytesPerSector;
  if ((bytesCount + offset) % bytesPerSector != 0) ++sectorsCount;
}

// Reads size bytes from drive-relative byte start. It returns fewer when the drive ends or the
// read comes up short, and none for invalid input or errors. Example with 512-byte sectors: start
// 1000 and size 100 give first sector 1, offset 488 and 2 sectors read, of which bytes 488 to 587
// are returned.
TByteDynArray TDrives::GetDriveData(TDriveInfo* drive, int64_t start, int64_t size) {
  TByteDynArray result;
  if (drive == nullptr || start < 0 || size <= 0) return result;
  try {
    const int64_t b = drive->BytesPerSector;
    // GetSize may analyse the drive when its size is not yet known.
    if (b <= 0 || start >= GetSize(drive, false)) return result;
    const int64_t first = start / b;
    const int64_t offset = start % b;
    int64_t count = size / b + (offset > 0 ? 1 : 0) + (size % b > 0 ? 1 : 0);
    // The count is clipped to the sectors between the first sector and the drive's end.
    count = std::min(count, drive->SectorsCount - first);
    if (count <= 0) return result;
    const int64_t bytes = static_cast<int64_t>(GetBytesPerSector(drive)) * count;
    TByteDynArray buffer;
    if (!SafeSetLength(buffer, bytes)) return result;
    const uint32_t got = ReadSectors(drive, drive->FirstSector + first, count, buffer, true);
    // Only bytes that were read are handed out: a request reaching past the drive's end or a short read
    // gives a shorter result.
    if (static_cast<int64_t>(got) <= offset) return result;
    const int64_t available = std::min<int64_t>(got, bytes) - offset;
    const int64_t n = std::min(size, available);
    result.assign(buffer.begin() + offset, buffer.begin() + offset + n);
    return result;
  } catch (...) {
    return TByteDynArray();
  }
}

TByteDynArray TDrives::GetDriveData(int32_t number, int64_t start, int64_t size) {
  return IsWrongNumber(number) ? TByteDynArray() : GetDriveData(&List[static_cast<size_t>(number)], start, size);
}

// Free space for a drive named by its letter (uppercase A to Z, looked up in the device roots) or
// by a mount point that the global list holds exactly. Succeeds only when the platform reports
// more than zero free bytes; otherwise size is unchanged.
bool TDrives::GetFreeSize(const std::string& drive, int64_t& size) {
  try {
    std::string mounted;
    if (!drive.empty() && drive[0] >= 'A' && drive[0] <= 'Z') {
      auto it = platform::DeviceRoots().Letters.find(std::string(1, drive[0]));
      if (it == platform::DeviceRoots().Letters.end()) return false;
      mounted = it->second;
    } else if (!drive.empty() && drive[0] == '/') {
      // A mount point stands where a letter would: only one the drive list knows.
      for (const TDriveInfo& d : Drives.List)
        if (d.MountPoint == drive) mounted = d.MountPoint;
    }
    if (mounted.empty()) return false;
    const int64_t free = platform::FreeBytes(mounted);
    if (free <= 0) return false;
    size = free;
    return true;
  } catch (...) {
    return false;
  }
}

// fsUnknown counts as having clusters, so a drive without a recognised system is treated as
// cluster-addressed.
bool TDrives::HaveClusters(TFileSystem fs) {
  switch (fs) {
    case TFileSystem::fsUnknown:
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
    case TFileSystem::fsExFAT:
    case TFileSystem::fsNTFS:
    case TFileSystem::fsReFS:
      return true;
    default:
      return false;
  }
}

// The same set of systems for which GetSectorsPerCluster divides a block size.
bool TDrives::HaveBlocks(TFileSystem fs) {
  switch (fs) {
    case TFileSystem::fsAPFS:
    case TFileSystem::fsHFS:
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
    case TFileSystem::fsXFS:
    case TFileSystem::fsReiserFS:
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
      return true;
    default:
      return false;
  }
}

bool TDrives::HaveClustersOrBlocks(TFileSystem fs) { return HaveClusters(fs) || HaveBlocks(fs); }

// RAID drives always have RAID info, which is editable unless their maker is ZFS. A Btrfs volume
// asks the hook and is never editable, and canEdit is untouched for drives that are neither.
bool TDrives::HasRaidInfo(const TDriveInfo* drive, bool& canEdit) const {
  if (drive == nullptr) return false;
  try {
    if (IsRaid(drive)) {
      canEdit = drive->RaidInfo.Manufacturer != TRaidManufacturer::rmZFS;
      return true;
    }
    if (drive->FileSystem == TFileSystem::fsBtrfs) {
      canEdit = false;
      return DriveLayers().BtrfsHasRaidInfo && DriveLayers().BtrfsHasRaidInfo(*drive);
    }
  } catch (...) {
  }
  return false;
}

bool TDrives::HasSubDrives(int32_t number) const {
  return !IsWrongNumber(number) && !List[static_cast<size_t>(number)].SubDrives.empty();
}

// The volumes come first, then the subdrives when asked for; anything not physical gives an empty
// list.
std::vector<int32_t> TDrives::GetPhysicalDriveVolumes(const TDriveInfo* drive, bool canGetSubDrives) const {
  std::vector<int32_t> result;
  if (!IsPhysical(drive)) return result;
  result = drive->Volumes;
  if (canGetSubDrives) result.insert(result.end(), drive->SubDrives.begin(), drive->SubDrives.end());
  return result;
}

std::vector<int32_t> TDrives::GetPhysicalDriveVolumes(int32_t number, bool canGetSubDrives) const {
  return IsWrongNumber(number) ? std::vector<int32_t>()
                               : GetPhysicalDriveVolumes(&List[static_cast<size_t>(number)], canGetSubDrives);
}

// Scans every drive in order and returns the first that lists subDrive, or -1.
int32_t TDrives::GetParentDriveForSubDrive(int32_t subDrive) const {
  for (int32_t p = 0; p < Count(); ++p)
    if (IsParentDriveForSubDrive(p, subDrive)) return p;
  return -1;
}

// A path starting with '/' goes to the drive mounted at the longest mount point that ends on a
// path boundary. Any other path is matched by its first character, upper-cased, against drive
// letters. Example: with mounts "/mnt" and "/mnt/data", the path "/mnt/database" has "/mnt/data"
// as a prefix, but "b" follows it, so "/mnt" wins.
int32_t TDrives::GetNumberByPath(const std::string& path) const {
  if (path.empty()) return -1;
  if (path[0] == '/') {
    // The volume mounted at the longest mount point that holds the path.
    int32_t best = -1;
    size_t bestLength = 0;
    for (int32_t i = 0; i < Count(); ++i) {
      const std::string& mount = List[static_cast<size_t>(i)].MountPoint;
      if (mount.empty() || path.compare(0, mount.size(), mount) != 0) continue;
      // A boundary is the whole path, a mount point ending in '/', or a '/' right after the mount
      // point.
      const bool boundary = path.size() == mount.size() || mount.back() == '/' || path[mount.size()] == '/';
      if (boundary && mount.size() > bestLength) {
        best = i;
        bestLength = mount.size();
      }
    }
    return best;
  }
  // The first drive with that letter wins; no match gives -1.
  const std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(path[0]))));
  for (int32_t i = 0; i < Count(); ++i)
    if (List[static_cast<size_t>(i)].DriveLetter == letter) return i;
  return -1;
}

// Counts the found subdrives of a drive, never less than 1, also for an invalid number. When
// IsPartRecAnalyse is false this is the number of subdrives. Otherwise each non-empty subdrive
// counts once, or once per volume for APFS, and a drive with no subdrives counts itself the same
// way. Example: an APFS subdrive with 3 volumes, an NTFS one with files and an empty FAT one give
// 4.
int32_t TDrives::GetFoundSubDrivesCount(int32_t number) const {
  if (IsWrongNumber(number)) return 1;
  int32_t result = 0;
  try {
    const TDriveInfo& d = List[static_cast<size_t>(number)];
    const bool partRec = IsPartRecAnalyse();
    auto weight = [](const TDriveInfo& x) {
      if (x.FileSystem != TFileSystem::fsAPFS) return 1;
      return std::max<int32_t>(1, static_cast<int32_t>(x.APFSInfo.Volumes.size()));
    };
    if (!partRec) {
      result = static_cast<int32_t>(d.SubDrives.size());
    } else if (d.SubDrives.empty()) {
      result = weight(d);
    } else {
      for (size_t i = d.SubDrives.size(); i-- > 0;) {
        const int32_t s = d.SubDrives[i];
        if (!IsWrongNumber(s) && !IsEmpty(s)) result += weight(List[static_cast<size_t>(s)]);
      }
    }
  } catch (...) {
  }
  return std::max(result, 1);
}

// Returns a copy of the folder's file numbers, empty for an unknown folder or a null drive.
TInt64DynArray TDrives::GetParentClusters(const TDriveInfo* drive, int64_t number) {
  int32_t position = 0;
  const int32_t index = FindParentClusterIndex(drive, number, position);
  return index < 0 ? TInt64DynArray() : drive->ParentClusters[static_cast<size_t>(index)].Files;
}

TInt64DynArray TDrives::GetParentClusters(int32_t driveNumber, int64_t number) const {
  return IsWrongNumber(driveNumber) ? TInt64DynArray() : GetParentClusters(&List[static_cast<size_t>(driveNumber)], number);
}

// Folder numbers with at least one file, in ascending order because the index is kept sorted.
TInt64DynArray TDrives::GetFoundPosParentClusters(const TDriveInfo* drive) {
  TInt64DynArray result;
  if (drive == nullptr) return result;
  for (const TParentClusterInfo& e : drive->ParentClusters)
    if (!e.Files.empty()) result.push_back(e.Number);
  return result;
}

// Keeps file numbers in every drive's folder index in step with a file list from which count
// entries starting at fileNumber were taken out: numbers past the removed block move down by
// count. Example: fileNumber 10 and count 3 turn 15 into 12, while numbers 10 to 12 are left as
// they are.
void TDrives::MoveParentClusters(int64_t fileNumber, int32_t count) {
  if (count <= 0) return;
  const int64_t last = fileNumber + count - 1;
  for (TDriveInfo& d : List)
    for (TParentClusterInfo& e : d.ParentClusters)
      for (int64_t& f : e.Files)
        if (f > last) f -= count;
}

// Matches a drive from a fresh enumeration with an existing one: RAID drives by their default RAID
// layout, through the hook when it is set, and others by device, letter, types and extent. A RAID
// drive never matches a non-RAID one, and errors give false.
bool TDrives::Same(const TDriveInfo& x, const TDriveInfo& y) {
  try {
    const bool rx = IsRaid(&x), ry = IsRaid(&y);
    if (rx != ry) return false;
    if (rx) {
      return DriveLayers().RaidSame ? DriveLayers().RaidSame(x.DefaultRaidInfo, y.DefaultRaidInfo)
                                    : DefaultRaidSame(x.DefaultRaidInfo, y.DefaultRaidInfo);
    }
    return x.Drive == y.Drive && x.DriveLetter == y.DriveLetter && x.DriveTypes == y.DriveTypes &&
           x.FirstSector == y.FirstSector && x.SectorsCount == y.SectorsCount;
  } catch (...) {
    return false;
  }
}

// Snapshots the current file system, extent, sector size and RAID layout as the defaults that
// CopyInfo restores; DefaultSectorsPerCluster is not set here.
void TDrives::SetDefaultInfo(TDriveInfo& drive) {
  drive.DefaultSystem = drive.FileSystem;
  drive.DefaultFirstSector = drive.FirstSector;
  drive.DefaultBytesPerSector = drive.BytesPerSector;
  drive.DefaultSectorsCount = drive.SectorsCount;
  drive.DefaultRaidInfo = drive.RaidInfo;
}

// Clears the defaults, including the cluster size, but leaves DefaultRaidInfo, which callers set
// themselves.
void TDrives::ResetDefaultInfo(TDriveInfo& drive) {
  drive.DefaultSystem = TFileSystem::fsUnknown;
  drive.DefaultFirstSector = 0;
  drive.DefaultBytesPerSector = 0;
  drive.DefaultSectorsCount = 0;
  drive.DefaultSectorsPerCluster = 0;
}

// Names a RAID set. A set with a name keeps it; when exclusive, " 2", " 3" and so on are appended
// until no physical RAID drive has that Drive value. Example: with "Pool" and "Pool 2" taken, the
// result is "Pool 3". An unnamed set uses the JBOD or RAID text with the matching counter,
// advanced after use so the first is 0, and errors give an empty name.
std::string TDrives::GetRaidName(const TRaidInfo& raidInfo, bool exclusive, int32_t& raidCount,
                                 int32_t& jbodCount) const {
  try {
    if (!raidInfo.Name.empty()) {
      std::string candidate = raidInfo.Name;
      if (!exclusive) return candidate;
      auto taken = [&](const std::string& name) {
        for (size_t i = List.size(); i-- > 0;)
          if (IsRaid(&List[i]) && IsPhysical(&List[i]) && List[i].Drive == name) return true;
        return false;
      };
      // The INT32_MAX bound stops the search even if every candidate is taken.
      for (int32_t next = 2; taken(candidate) && next < INT32_MAX; ++next)
        candidate = raidInfo.Name + " " + std::to_string(next);
      return candidate;
    }
    if (raidInfo.RaidType == TRaidType::rtJbod) return FormatText(Text("e_Raid", 6), {std::to_string(jbodCount++)});
    return FormatText(Text("e_Raid", 3), {std::to_string(raidCount++)});
  } catch (...) {
    return std::string();
  }
}

// ---- Captions and names ----

std::string TDrives::GetDriveTypeCaption(const TDriveInfo* d) const {
  if (d == nullptr) return std::string();
  const bool jbod = d->RaidInfo.RaidType == TRaidType::rtJbod;
  if (IsPhysical(d)) {
    if (IsRaid(d)) return Text("e_Raid", jbod ? 5 : 2);
    if (IsRemovable(d)) return Text("e_Drives", 10);
    if (IsMounted(d)) return Text("e_Drives", 11);
    return Text("e_Drives", 9);
  }
  if (!Has(d, TDriveType::dtVolume)) return Text("e_Drives", 12);
  if (d->Drive == "A") return Text("e_Drives", 5);
  if (IsRaid(d)) return Text("e_Raid", jbod ? 7 : 4);
  if (Has(d, TDriveType::dtVirtual)) return Text("e_Drives", 13);
  if (IsRemovable(d)) return Text("e_Drives", 7);
  if (IsMounted(d)) return Text("e_Drives", 8);
  return Text("e_Drives", 6);
}

std::string TDrives::GetDriveTypeCaption(int32_t number) const {
  return IsWrongNumber(number) ? std::string() : GetDriveTypeCaption(&List[static_cast<size_t>(number)]);
}

// Joins the words for the partition's types with ", " in a fixed order: boot, then one of LDM
// data, primary or logical in that precedence, then EFI and recovery. Example: boot, primary and
// EFI give three words; an invalid number or no types give an empty string.
std::string TDrives::GetPartitionTypeCaption(int32_t number) const {
  if (IsWrongNumber(number)) return std::string();
  const TPartitionTypes t = List[static_cast<size_t>(number)].PartitionType;
  std::string result;
  auto append = [&](int entry) {
    const std::string word = Text("e_Drives", entry);
    // The result counts as empty while blank, so no separator comes before the first word.
    result = result.find_first_not_of(' ') == std::string::npos ? word : result + ", " + word;
  };
  if (t.Has(TPartitionType::ptBoot)) append(33);
  if (t.Has(TPartitionType::ptLdmData))
    append(24);
  else if (t.Has(TPartitionType::ptPrimary))
    append(34);
  else if (t.Has(TPartitionType::ptLogical))
    append(35);
  if (t.Has(TPartitionType::ptEFI)) append(36);
  if (t.Has(TPartitionType::ptRecovery)) append(37);
  return result;
}

// The table is indexed by the enum's integer value, so its order has to follow TFileSystem's.
// Unknown or out-of-range values give the language table's unknown text when canGetUnknown is set,
// and otherwise an empty string.
std::string TDrives::GetSystemNameBySystem(TFileSystem fs, bool canGetUnknown) {
  static const char* const kNames[kFileSystemCount] = {
      "",     "FAT12", "FAT16", "FAT32", "exFAT",    "NTFS", "ReFS", "APFS", "HFS+", "Ext2",
      "Ext3", "Ext4",  "XFS",   "Btrfs", "ReiserFS", "ZFS",  "UFS1", "UFS2", "VMFS", "HikvisionFS"};
  const int i = static_cast<int>(fs);
  if (fs == TFileSystem::fsUnknown || i < 0 || i >= kFileSystemCount)
    return canGetUnknown ? Text("s_Properties", 4) : std::string();
  return kNames[i];
}

std::string TDrives::GetSystemNameBySystem(const TDriveInfo* drive, bool canGetUnknown) const {
  return drive == nullptr ? std::string() : GetSystemNameBySystem(drive->FileSystem, canGetUnknown);
}

std::string TDrives::GetSystemNameBySystem(int32_t number, bool canGetUnknown) const {
  return IsWrongNumber(number) ? std::string()
                               : GetSystemNameBySystem(List[static_cast<size_t>(number)].FileSystem, canGetUnknown);
}

// Asks the platform for the file system of a drive given by its letter, in either case. Only the
// names listed are known and "FAT" counts as FAT16; anything else, or any error, gives fsUnknown.
TFileSystem TDrives::GetSystem(const std::string& drive) {
  try {
    if (drive.empty()) return TFileSystem::fsUnknown;
    std::string letter(1, static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0]))));
    auto it = platform::DeviceRoots().Letters.find(letter);
    if (it == platform::DeviceRoots().Letters.end()) return TFileSystem::fsUnknown;
    std::string name = platform::VolumeFileSystemName(it->second);
    if (name == "FAT12") return TFileSystem::fsFAT12;
    if (name == "FAT16" || name == "FAT") return TFileSystem::fsFAT16;
    if (name == "FAT32") return TFileSystem::fsFAT32;
    if (name == "EXFAT") return TFileSystem::fsExFAT;
    if (name == "NTFS") return TFileSystem::fsNTFS;
    if (name == "REFS") return TFileSystem::fsReFS;
  } catch (...) {
  }
  return TFileSystem::fsUnknown;
}

std::string TDrives::GetVolumeName(const std::string&) {
  // The system keeps no volume label per mount point here; the enumeration takes labels from the
  // readers, which store them in VolumeName.
  return std::string();
}

// Falls back to the caption when the drive has no label.
std::string TDrives::GetVolumeName(const TDriveInfo* drive) {
  if (drive == nullptr) return std::string();
  return drive->VolumeName.empty() ? drive->Caption : drive->VolumeName;
}

std::string TDrives::GetVolumeName(int32_t number) const {
  return IsWrongNumber(number) ? std::string() : GetVolumeName(&List[static_cast<size_t>(number)]);
}

// Picks the view group by the first rule that fits: physical RAID 2, RAID volume 1, found 6,
// mounted 8, other non-volumes 7, floppies and removable volumes 5, volumes reported by the system
// 4, and the rest 6. Invalid numbers fall into 4.
int32_t TDrives::GetViewGroup(int32_t number) const {
  if (IsWrongNumber(number)) return 4;
  const TDriveInfo* d = &List[static_cast<size_t>(number)];
  if (IsRaidPhysical(number)) return 2;
  if (IsRaidVolume(number)) return 1;
  if (Has(d, TDriveType::dtFound)) return 6;
  if (IsMounted(d)) return 8;
  if (!Has(d, TDriveType::dtVolume)) return 7;
  if (IsFloppy(d) || IsRemovable(d)) return 5;
  return d->ReceivedType == TReceivedType::rtBySystem || d->ReceivedType == TReceivedType::rtBySystemAndMBR ? 4 : 6;
}

// RAID drives are described by the hook's name for their RAID type. Other drives are described by
// the partition style of the first FPhysicalDrives entry with the same Drive name, and an unknown
// style, no match or an error give an empty string.
std::string TDrives::GetPhysicalPartitionStyle(const TDriveInfo* drive) const {
  if (drive == nullptr) return std::string();
  try {
    if (IsRaid(drive))
      return DriveLayers().RaidTypeName ? DriveLayers().RaidTypeName(drive->RaidInfo.RaidType, true, false) : "";
    for (const TPhysicalDrive& p : FPhysicalDrives) {
      if (p.Drive != drive->Drive) continue;
      switch (p.PartitionStyle) {
        case PARTITION_STYLE::PARTITION_STYLE_MBR:
          return "MBR";
        case PARTITION_STYLE::PARTITION_STYLE_GPT:
          return "GPT";
        case PARTITION_STYLE::PARTITION_STYLE_APM:
          return "APM";
        case PARTITION_STYLE::PARTITION_STYLE_RAW:
          return "RAW";
        default:
          return std::string();
      }
    }
  } catch (...) {
  }
  return std::string();
}

std::string TDrives::GetPhysicalPartitionStyle(int32_t number) const {
  return IsWrongNumber(number) ? std::string() : GetPhysicalPartitionStyle(&List[static_cast<size_t>(number)]);
}

// Reports a path stored inside the file system. Ext gives its last mount path, UFS its path, and
// VMFS the volume UUID text from the hook. ZFS gives the first vdev's path when that vdev has no
// children, or else the path of its child whose Guid equals the pool's. When the text is blank, an
// LVM drive's path is used; otherwise the result is empty.
std::string TDrives::GetMountPath(const TDriveInfo* drive) {
  if (drive == nullptr) return std::string();
  auto notBlank = [](const std::string& s) { return s.find_first_not_of(" \t\r\n") != std::string::npos; };
  try {
    std::string text;
    switch (drive->FileSystem) {
      case TFileSystem::fsExt2:
      case TFileSystem::fsExt3:
      case TFileSystem::fsExt4:
        text = drive->ExtXInfo.LastMountPath;
        break;
      case TFileSystem::fsZFS: {
        const TZFSPool& pool = drive->ZFSInfo.Pool;
        if (pool.Vdevs.empty()) break;
        const TZFSVdev& first = pool.Vdevs.front();
        if (first.Children.empty()) {
          text = first.Path;
        } else if (pool.Guid != 0) {
          for (const TZFSVdevChild& c : first.Children)
            if (c.Guid == pool.Guid) {
              text = c.Path;
              break;
            }
        }
        break;
      }
      case TFileSystem::fsUFS1:
      case TFileSystem::fsUFS2:
        text = drive->UFSInfo.Path;
        break;
      case TFileSystem::fsVMFS:
        if (DriveLayers().VMFSUUIDToString) text = DriveLayers().VMFSUUIDToString(drive->VMFSInfo.VolUUID, false);
        break;
      default:
        break;
    }
    if (notBlank(text)) return text;
    if (IsLVM(drive) && notBlank(drive->LVMInfo.Path)) return drive->LVMInfo.Path;
  } catch (...) {
  }
  return std::string();
}

// Recaptions the subdrives of drive number in two passes. The first counts them per file-system
// group, with the FAT, Ext and UFS variants grouped; the second names each one, adding a number
// only when its group has more than one member. A subdrive with no recognised system gets an empty
// short caption and does not advance the count.
void TDrives::UpdateSubDrivesCaptions(int32_t number) {
  if (IsWrongNumber(number)) return;
  try {
    const std::vector<int32_t> subs = List[static_cast<size_t>(number)].SubDrives;
    if (subs.empty()) return;
    auto group = [](TFileSystem fs) {
      switch (fs) {
        case TFileSystem::fsFAT12:
        case TFileSystem::fsFAT16:
        case TFileSystem::fsFAT32:
          return TFileSystem::fsFAT32;
        case TFileSystem::fsExt2:
        case TFileSystem::fsExt3:
        case TFileSystem::fsExt4:
          return TFileSystem::fsExt2;
        case TFileSystem::fsUFS1:
        case TFileSystem::fsUFS2:
          return TFileSystem::fsUFS1;
        default:
          return fs;
      }
    };
    // The counters are indexed by the group's enum value and start value-initialised.
    TCaption counters[kFileSystemCount] = {};
    for (int32_t s : subs)
      if (!IsWrongNumber(s)) ++counters[static_cast<int>(group(List[static_cast<size_t>(s)].FileSystem))].Count;
    for (int32_t s : subs) {
      if (IsWrongNumber(s)) continue;
      TDriveInfo& d = List[static_cast<size_t>(s)];
      const TFileSystem g = group(d.FileSystem);
      TCaption& c = counters[static_cast<int>(g)];
      std::string name = GetSystemNameBySystem(d.FileSystem, false);
      if (g == TFileSystem::fsFAT32) name = "FAT";
      if (g == TFileSystem::fsExt2) name = "Ext";
      if (g == TFileSystem::fsUFS1) name = "UFS";
      std::string shortCaption;
      if (d.FileSystem != TFileSystem::fsUnknown) {
        if (d.FileSystem == TFileSystem::fsAPFS)
          shortCaption = c.Count == 1 ? Text("e_Drives", 38) : FormatText(Text("e_Drives", 39), {std::to_string(c.Number)});
        else
          shortCaption = c.Count == 1 ? FormatText(Text("e_Drives", 14), {name})
                                      : FormatText(Text("e_Drives", 15), {name, std::to_string(c.Number)});
        ++c.Number;
      }
      // DriveLetter takes the short caption, so subdrives with an unknown system get an empty one.
      d.DriveLetter = shortCaption;
      std::string caption = shortCaption;
      if (!d.VolumeName.empty()) caption = shortCaption.empty() ? d.VolumeName : Bracketed(shortCaption, d.VolumeName);
      // An empty caption, from an unknown system with no label, keeps the old caption and fires no
      // handler.
      if (!caption.empty()) {
        d.Caption = caption;
        if (OnPartRecDriveCaptionChanged) OnPartRecDriveCaptionChanged(s, caption);
      }
    }
  } catch (...) {
  }
}

// Refreshes captions after a language change. Subdrives are recaptioned first; then a separate
// TDrives is filled, and each existing drive that Same pairs with a fresh one takes its label and
// caption. Only the first fresh match is used, and unmatched drives keep theirs.
void TDrives::UpdateLanguage() {
  try {
    for (int32_t i = 0; i < Count(); ++i) UpdateSubDrivesCaptions(i);
    TDrives scratch;
    PumpEvents();
    scratch.Fill();
    for (int32_t i = 0; i < Count(); ++i) {
      TDriveInfo& d = List[static_cast<size_t>(i)];
      for (const TDriveInfo& fresh : scratch.List) {
        if (!Same(fresh, d)) continue;
        d.VolumeName = fresh.VolumeName;
        d.Caption = fresh.Caption;
        if (OnPartRecDriveCaptionChanged) OnPartRecDriveCaptionChanged(i, d.Caption);
        break;
      }
    }
    scratch.List.clear();
  } catch (...) {
  }
}
