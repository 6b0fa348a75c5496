#pragma once
// The drive list: the one global TDrives instance `Drives`. A drive's number between subsystems is its
// index in List. Operations never throw; a wrong number gives the neutral result named at each one.
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

class TDrives;

using TDriveEvent = std::function<void(int32_t driveNumber)>;
using TDrivesEvent = std::function<void(TDrives& freshList)>;
using TDriveCaptionEvent = std::function<void(int32_t driveNumber, const std::string& caption)>;
using TProgressEvent = std::function<void(double fraction)>;

// What the drive list and the readers that may not include the RAID engine (the pool and recorder readers)
// need of the layers around them: the RAID engine and its metadata detector, the readers of APFS, Btrfs,
// VMFS and LVM. Each layer installs its entries when it starts; a caller of an empty entry takes the
// neutral answer named at it (nothing built, 0, false, empty).
struct TDriveLayers {
  // RAID engine: the drive record of a RAID virtual disk; false when it cannot be built.
  std::function<bool(const TRaidInfo& raidInfo, TDriveInfo& result)> GetRaidPhysical;
  // RAID engine: whether two RAID descriptions denote the same array. Empty: equal scalar parameters and
  // equal member lists (drive number, offset, size at every position).
  std::function<bool(const TRaidInfo& a, const TRaidInfo& b)> RaidSame;
  // RAID engine: display name of a RAID type.
  std::function<std::string(TRaidType raidType, bool useUnknown, bool withInfo)> RaidTypeName;
  // RAID detector: display name of a manufacturer.
  std::function<std::string(TRaidManufacturer manufacturer)> RaidManufacturerName;
  // RAID engine: reads sectors of the array a description denotes, in `bytesPerSector`; 0 on failure or
  // when no RAID engine is installed. The Btrfs reader reads its chunks through it.
  std::function<uint32_t(PDriveInfo drive, const TRaidInfo& raidInfo, int64_t startingSector, int64_t sectorCount,
                         void* buffer, uint32_t bytesPerSector)>
      RaidReadSectors;
  // RAID engine: usable bytes of the array a description denotes. Empty: 0.
  std::function<int64_t(const TRaidInfo& raidInfo)> RaidGetSize;
  // RAID engine: good, recoverable (the missing members within the layout's redundancy) or broken.
  // Empty: rsUnknown.
  std::function<TRaidStatus(const TRaidInfo& raidInfo)> RaidGetStatus;
  // RAID engine: the candidate group sizes of a type over `disksCount` members (the first is the one to
  // take). Empty: none.
  std::function<std::vector<int32_t>(TRaidType raidType, int32_t disksCount)> RaidDisksInGroup;
  // RAID engine: whether the type, or a block order or block size the type needs, is still unknown.
  // Empty: false.
  std::function<bool(const TRaidInfo& raidInfo)> RaidHasUndetectedFields;
  // RAID engine: the volumes of a drive (an array drive: of its array) from its partition table or file
  // system, else the whole drive as one; unallocated spaces added when asked. Empty: none.
  std::function<TDrivesInfo(PDriveInfo drive, bool addUnallocatedSpaceToEmptyDisk)> RaidFindDrives;
  // RAID detector: records an array another reader found (its manufacturer among the detected ones, the
  // engineer item while engineer information is collected). Empty: nothing recorded.
  std::function<void(const TRaidInfo& raidInfo, const TRaidEngineerItem& engineerItem)> RaidAddAutodetected;
  // LVM reader: whether the drive is an LVM2 physical volume. Empty: false.
  std::function<bool(PDriveInfo drive)> IsDriveLVM2;
  // Btrfs reader: whether the volume spans several devices with a RAID profile.
  std::function<bool(const TDriveInfo& drive)> BtrfsHasRaidInfo;
  // APFS reader: the caption of the container a volume belongs to.
  std::function<std::string(const TDriveInfo& drive)> APFSContainerCaption;
  // VMFS reader: a UUID as VMFS writes it in paths; empty for an all-zero UUID.
  std::function<std::string(const TUUID& uuid, bool forVolume)> VMFSUUIDToString;
};
TDriveLayers& DriveLayers();

// Icon index of a removable disk in the shared image list (the normal disk is EngineIcons.DiskNormal).
struct TDriveIcons {
  int32_t DiskRemovable = 12;
};
TDriveIcons& DriveIcons();

// One caption counter pair per file system (UpdateSubDrivesCaptions).
struct TCaption {
  int32_t Count = 0;
  int32_t Number = 0;
};

class TDrives {
 public:
  TDrives() = default;
  TDrives(const TDrives&) = delete;
  TDrives& operator=(const TDrives&) = delete;

  // ---- Fields, in documented order ----
  TPhysicalDrives FPhysicalDrives;
  std::vector<TPhysicalDriveByVolume> FAllPhysicalDrivesByVolume;
  int32_t UnallocatedCount = 0;
  int32_t VirtualPartitionsCount = 0;
  int32_t PhysicalRaidsCount = 0;
  int32_t PhysicalJbodsCount = 0;
  int32_t FNextLocalNumber = 0;
  int32_t FNextRemovableNumber = 0;
  int32_t FNextSystemNumber = 0;
  int32_t FNextAPFSNumber = 0;
  std::vector<TDriveRAM> FDriveRAMs;
  // A deque so that appending a drive never moves the records already listed: a PDriveInfo stays valid
  // until a drive is deleted.
  std::deque<TDriveInfo> List;
  int32_t Current = -1;
  bool CanSearch = false;
  // Found drives the partition searches have added; numbers their captions.
  int32_t FoundCount = 0;
  TPartRecInfo PartRecInfo;
  bool IsUpdating = false;

  // ---- Events (each may be empty) ----
  TDrivesEvent OnBeforeFill;
  TDriveEvent OnAdded;
  TDriveEvent OnBeforeDeleted;
  TDriveEvent OnDeleted;
  TDriveEvent OnFound;
  TDriveEvent OnShowMounted;
  TDriveEvent OnChangedToPhysical;
  TProgressEvent OnFindProgressChanged;
  TDriveCaptionEvent OnPartRecDriveCaptionChanged;

  // ---- Storing and copying ----
  int32_t Add(TDriveInfo& drive, bool canAddToTreeView);
  // Records are values: every list is already private to its record. Kept for callers that follow the
  // documented sequence; it does nothing.
  static void AllocateMemory(PDriveInfo drive);
  static void ClearInfo(TDriveInfo& drive);
  static void CopyInfo(const TDriveInfo& source, TDriveInfo& destination);
  static void CopySystemsInfo(const TDriveInfo& source, TDriveInfo& destination);

  // ---- The list as a whole ----
  int32_t Count() const { return static_cast<int32_t>(List.size()); }
  bool IsWrongNumber(int64_t number) const { return number < 0 || number >= Count(); }
  void Clear();
  void ClearDriveRAMs();
  int32_t GetReallyCount() const;
  void Fill();            // enumeration (drive enumeration layer)
  void DeviceInserted();  // enumeration (drive enumeration layer)
  void Delete(int32_t number);
  void Delete(const std::vector<int32_t>& numbers);
  void DeleteDrive(int32_t number, std::vector<int32_t>& queue, std::vector<int32_t>& updated);
  void CloseDisks(const std::vector<int32_t>& numbers);
  void RemovePhysicalDrive(PDriveInfo drive);
  bool CheckIsPhysical(PDriveInfo drive);
  bool IsDiskIn(int32_t number, bool canShowMessages);
  // RAM cache of the first and last sectors while the list is filled; serves raw device reads.
  bool GetDriveRAM(const std::string& drive, uint64_t startingSector, uint64_t sectorCount, void* buffer,
                   uint32_t bytesPerSector) const;

  // ---- Questions about one drive (a wrong number gives false unless stated) ----
  bool IsPhysical(int32_t number) const;
  static bool IsPhysical(const TDriveInfo* drive);
  bool IsVolume(int32_t number) const;
  bool IsRemovable(int32_t number) const;
  static bool IsRemovable(const TDriveInfo* drive);
  bool IsWSS(int32_t number) const;
  static bool IsWSS(const TDriveInfo* drive);
  bool IsLVM(int32_t number) const;
  static bool IsLVM(const TDriveInfo* drive);
  bool IsRaid(int32_t number) const;
  static bool IsRaid(const TDriveInfo* drive);
  bool IsXRaid(int32_t number) const;
  static bool IsXRaid(const TDriveInfo* drive);
  bool IsRaidZ(int32_t number) const;
  static bool IsRaidZ(const TDriveInfo* drive);
  bool IsFound(int32_t number) const;
  bool IsMounted(int32_t number) const;
  static bool IsMounted(const TDriveInfo* drive);
  bool IsVirtual(int32_t number) const;
  bool IsVM(int32_t number) const;
  static bool IsVM(const TDriveInfo* drive);
  bool IsHidden(int32_t number) const;
  static bool IsHidden(const TDriveInfo* drive);
  bool IsRaidPhysical(int32_t number) const;
  bool IsRaidVolume(int32_t number) const;
  bool IsSubDrive(int32_t number) const;
  static bool IsSubDrive(const TDriveInfo* drive);
  bool IsReally(int32_t number) const;
  static bool IsReally(const TDriveInfo* drive);
  bool IsFloppy(int32_t number) const;
  static bool IsFloppy(const TDriveInfo* drive);
  bool IsParentDriveForSubDrive(int32_t parent, int32_t subDrive) const;
  bool IsEmpty(int32_t number) const;  // true for a wrong number
  bool CanBeAnalysed(int32_t number) const;
  bool CanBeSaved(int32_t number) const;
  bool CanCloseDisk(int32_t number) const;
  bool CanFindPartitions(int32_t number) const;
  static bool FilesHaveAttributes(TFileSystem fileSystem);

  // ---- Derived drives and the folder index ----
  int32_t AddSubdrive(int32_t number, int32_t driveIcon);
  void DeleteSubdrives(int32_t number);
  void AddUnallocatedSpaces(PDriveInfo physicalDrive, TDrivesInfo& partitions);
  int32_t CreateVolume(PDriveInfo drive, int32_t parentNumber, int32_t& diskNumber, bool canAddToTreeView);
  int32_t CreateRaidVolume(PDriveInfo drive, int32_t parentNumber, int32_t& diskNumber, bool canAddToTreeView);
  int32_t CreateRaidPhysical(const TRaidInfo& raidInfo, bool canAddToTreeView);
  static std::string AddRaidManufacturer(const TRaidInfo& raidInfo, const std::string& value);
  int32_t CreateVirtual(int32_t number, int64_t firstSector, int64_t sectorCount);
  static void AddParentCluster(PDriveInfo drive, int64_t number, int64_t fileIndex);
  static void DeleteParentCluster(PDriveInfo drive, int64_t number, int64_t fileIndex);
  static void ClearParentClusters(PDriveInfo drive);
  void MergeParentClusters(int32_t source, int32_t destination);
  void MoveFilesToDrive(int32_t number, int32_t destination);

  // ---- Drive queries ----
  int32_t GetBytesPerSector(const TDriveInfo* drive) const;
  int32_t GetBytesPerSector(int32_t number) const;  // 512 for a wrong number
  int64_t GetSize(TDriveInfo* drive, bool canGetFloppy);
  int64_t GetSize(int32_t number, bool canGetFloppy);  // 0 for a wrong number
  bool GetSectorsPerCluster(const TDriveInfo* drive, int64_t& result) const;
  static void GetSectorsToRead(int64_t startingByte, int64_t bytesCount, int32_t bytesPerSector,
                               int64_t& firstSector, int64_t& sectorsCount, int32_t& offset);
  TByteDynArray GetDriveData(TDriveInfo* drive, int64_t start, int64_t size);
  TByteDynArray GetDriveData(int32_t number, int64_t start, int64_t size);  // empty for a wrong number
  static bool GetFreeSize(const std::string& drive, int64_t& size);
  static bool HaveClusters(TFileSystem fileSystem);
  static bool HaveBlocks(TFileSystem fileSystem);
  static bool HaveClustersOrBlocks(TFileSystem fileSystem);
  bool HasRaidInfo(const TDriveInfo* drive, bool& canEdit) const;
  bool HasSubDrives(int32_t number) const;
  std::vector<int32_t> GetParentPhysicalDrives(int32_t number) const;
  PDrivesInfo GetParentPhysicalDrives(const TDriveInfo* volumeInfo);
  std::vector<int32_t> GetPhysicalDriveVolumes(const TDriveInfo* drive, bool canGetSubDrives) const;
  std::vector<int32_t> GetPhysicalDriveVolumes(int32_t number, bool canGetSubDrives) const;
  int32_t GetParentDriveForSubDrive(int32_t subDrive) const;
  int32_t GetNumberByPath(const std::string& path) const;
  int32_t GetFoundSubDrivesCount(int32_t number) const;
  static TInt64DynArray GetParentClusters(const TDriveInfo* drive, int64_t number);
  TInt64DynArray GetParentClusters(int32_t driveNumber, int64_t number) const;
  static TInt64DynArray GetFoundPosParentClusters(const TDriveInfo* drive);
  void MoveParentClusters(int64_t fileNumber, int32_t count);
  static int32_t FindParentClusterIndex(const TDriveInfo* drive, int64_t number, int32_t& position);
  static bool Same(const TDriveInfo& x, const TDriveInfo& y);
  static void SetDefaultInfo(TDriveInfo& drive);
  static void ResetDefaultInfo(TDriveInfo& drive);
  std::string GetRaidName(const TRaidInfo& raidInfo, bool exclusive, int32_t& raidCount, int32_t& jbodCount) const;

  // ---- Captions and names ----
  std::string GetDriveTypeCaption(const TDriveInfo* drive) const;
  std::string GetDriveTypeCaption(int32_t number) const;
  std::string GetPartitionTypeCaption(int32_t number) const;
  static std::string GetSystemNameBySystem(TFileSystem fileSystem, bool canGetUnknown);
  std::string GetSystemNameBySystem(const TDriveInfo* drive, bool canGetUnknown) const;
  std::string GetSystemNameBySystem(int32_t number, bool canGetUnknown) const;
  static TFileSystem GetSystem(const std::string& drive);
  static std::string GetVolumeName(const std::string& drive);
  static std::string GetVolumeName(const TDriveInfo* drive);
  std::string GetVolumeName(int32_t number) const;
  int32_t GetViewGroup(int32_t number) const;
  std::string GetPhysicalPartitionStyle(const TDriveInfo* drive) const;
  std::string GetPhysicalPartitionStyle(int32_t number) const;
  static std::string GetMountPath(const TDriveInfo* drive);
  void UpdateSubDrivesCaptions(int32_t number);
  void UpdateLanguage();

  // ---- Partition search (engine/volumes/partition_search.cpp) ----
  // Searches sectors firstSector .. firstSector + sectorsCount - 1 of a drive (numbered as ReadSectors
  // numbers them) for volumes of `systems` (empty: all), adds each new one as a found drive and reports
  // every one, new or already listed, through OnFound. Runs while CanSearch stays set.
  void Find(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount, TFileSystems systems);
  // The three passes: the drive's partition table, the chain of volumes that follow each other from the
  // region's start, every sector of the region.
  void FindAtPartitionTable(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount, TFileSystems systems);
  void FindFollowingPartitions(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount, TFileSystems systems);
  void FindInEverySector(int32_t driveNumber, int64_t firstSector, int64_t sectorsCount, TFileSystems systems);
  // One position: true when a volume (new or listed) has its header at `start` of the buffer, read from
  // `sector`; `end` gets the volume's end sector when its size is known, else 0.
  bool TryFoundPartition(int32_t driveNumber, const TByteDynArray& buffer, int64_t start, int64_t sector,
                         TFileSystems systems, bool addSuperblockOffset, int64_t& end);
  // The listed drive that a volume found at `firstSector` is (-1: a new one); `ok` false when the header
  // is a copy or leftover of a listed volume and must be ignored.
  int32_t FindKnownPartition(int32_t driveNumber, const TByteDynArray& buffer, int64_t start, int64_t firstSector,
                             TFileSystem fileSystem, bool copy, bool& ok);

  // ---- Partition-recovery bookkeeping (engine/volumes/partition_recovery.cpp) ----
  // Sector numbers are relative to the scanned drive; `start` is the sector's byte offset in `buffer`.
  // Resets PartRecInfo for a scan of the drive.
  void PartRecClearInfo(int32_t driveNumber);
  // A new sub-drive of `fileSystem` under the drive with its own copies of the container records; -1 on failure.
  int32_t PartRecAddSubdrive(int32_t parentDrive, TFileSystem fileSystem);
  // Moves entry `foundDriveNumber` of PartRecInfo.FoundDrives onto the drive and removes it from the list.
  void PartRecApplyFoundDriveInfoToDrive(int32_t driveNumber, int32_t foundDriveNumber);
  // A partition-table entry starting at the sector turns the empty collecting FAT, exFAT and NTFS
  // sub-drives into drives of that entry.
  void PartRecCheckForExistPartition(int32_t driveNumber, int64_t sectorNumber, const TByteDynArray& buffer,
                                     int64_t start);
  // A boot sector or superblock of `systems` at the sector becomes a candidate in PartRecInfo.FoundDrives.
  void PartRecCheckForNewPartition(int32_t driveNumber, int64_t sectorNumber, const TByteDynArray& buffer,
                                   int64_t start, TFileSystems systems);
  // Finishes the sub-drives of the main drive the scan has passed (or, with deleteNTFSTruncated, the NTFS
  // ones that may be truncated) and keeps one open collecting sub-drive per chosen FAT, exFAT and NTFS kind.
  void PartRecCheckSubDrivesForEnd(int64_t sectorNumber, bool deleteNTFSTruncated);
  // The steps after the scan: readers' after-hooks, empty sub-drives deleted, the volume found again.
  void PartRecDoAfterAnalyse(int32_t driveNumber);

  // ---- File-system probe (file-system detection layer) ----
  bool GetInfo(PDriveInfo drive, bool canGetFloppy, bool canGetIfAnalyzed, bool canFillClustersUsage);
};

// The one drive list of the program.
extern TDrives Drives;

// Follows the deletion of drive `deleted` in the member numbers a drive record holds (LVM stripe, RAID and
// thin members of its segments, the RAID members of its Storage Spaces segments, its own RAID members): a
// member on the deleted drive becomes -1, a member above it moves down by one. A member read from the
// record's own drive (IsParentDrive) names no drive and is left alone. True when a member was on the
// deleted drive.
bool RenumberDriveMembers(TDriveInfo& drive, int32_t deleted);
