#pragma once
// The RAID engine: what it knows about array layouts (types, block orders, sizes, capacities, status), the
// mapping of an array's virtual sectors to blocks of its members, and the reading of those blocks with the
// rebuild of a missing member's blocks from the parity of their row.
//
// An array is described by a TRaidInfo (engine/core/drive_model.h): Disks lists the members in layout
// order; a member is present when it is the drive the read is made for (IsParentDrive) or its DriveNumber
// indexes the drive list, missing otherwise. BlockSize, member Offset and Size, and the array's Size are
// bytes. Nothing here throws: a fault gives the neutral result named at each operation.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"

class TDrives;

// An array found by the parameter search or the metadata detection, on its way into the drive list.
struct TRaidFoundInfo {
  double Recoverability = 0;  // score of a search candidate, 0 to 1
  int32_t FilesFound = 0;     // files the search found on the candidate
  bool CanShow = false;       // display flag the search sets per candidate
  TRaidInfo Info;             // the array
};
struct TRaidFound : TRaidFoundInfo {
  TDrivesInfo Drives;  // the volumes found on the array, as FindDrives builds them
};
using TRaidsFound = std::vector<TRaidFound>;
using TOnRaidsFound = std::function<void(const TRaidsFound& raidsFound)>;

// The identity of a member drive; the parameter search permutes lists of them when it tries member orders.
struct TRaidDiskNumber {
  bool IsParentDrive = false;
  int32_t DriveNumber = -1;
};
using TRaidDiskNumbers = std::vector<TRaidDiskNumber>;

// The items of a block-order combo box: each order's caption with the order as its value, separator lines
// (value -1) between groups of related orders, and the index to select.
struct TBlockOrderItem {
  std::string Caption;
  int32_t Value = -1;
};
struct TBlockOrderItems {
  std::vector<TBlockOrderItem> Items;
  int32_t Selected = 0;
};
enum class TComboKey : uint8_t { Up, Down, Other };
inline constexpr const char* kBlockOrderSeparator = "--------------------";

class TRaid {
 public:
  // One contiguous run of sectors on one member. For a block whose member is missing, the other blocks of
  // its row (ParityData, in the row's rotation order, the lost block's own entry included) and the row's P
  // and Q blocks (each present only when its member is) are listed so that the reader can rebuild it.
  struct TRaidReadBlock {
    // Missing member: index of the block's own entry in ParityData. RAID 1: index of the member read.
    int32_t DataBlockNumber = 0;
    bool IsParentDrive = false;
    int32_t DriveNumber = -1;
    int64_t Offset = 0;
    // First sector on the member, in array sectors counted from the member's Offset; -1 when the block
    // lies beyond the member's Size (it then reads as zeros and is reported as missing data).
    int64_t StartingSector = 0;
    int64_t SectorCount = 0;
    int32_t DrivePosParityP = -1;
    int32_t DrivePosParityQ = -1;
    // Index of the member in Disks; -1 for a cleared block.
    int32_t DiskIndex = -1;
    std::vector<TRaidReadBlock> ParityData;
    std::vector<TRaidReadBlock> ParityP;
    std::vector<TRaidReadBlock> ParityQ;
  };
  using TRaidReadBlocks = std::vector<TRaidReadBlock>;

  TRaid();

  // ---- Catalogue ----
  TRaidTypes GetTypes(TRaidType raidType) const;
  std::string GetType(TRaidType raidType, bool useUnknown, bool withInfo) const;
  int32_t GetMinimumDisks(TRaidType raidType) const;
  bool HasBlockOrders(TRaidType raidType) const;
  TRaidBlockOrders GetBlockOrders(TRaidType raidType, TRaidBlockOrder addItem, bool addNone) const;
  std::string GetBlockOrder(TRaidBlockOrder blockOrder) const;
  std::string GetBlockOrderForProperties(TRaidType raidType, TRaidBlockOrder blockOrder) const;
  bool HasBlockSizes(TRaidType raidType) const;
  TIntegerDynArray GetAllBlockSizes(TRaidType raidType, bool includeRare, int32_t addSize) const;
  std::string GetBlockSize(const TRaidInfo& raidInfo, bool useUnknown) const;
  TIntegerDynArray GetBytesPerSector(int32_t bytesPerSector) const;
  int32_t GetMaximumBytesPerSector(const TRaidInfo& raidInfo) const;
  TRaidByteOrders GetByteOrders(TRaidByteOrder byteOrder) const;
  std::string GetByteOrder(TRaidByteOrder byteOrder) const;
  bool HasDisksInGroup(TRaidType raidType) const;
  TIntegerDynArray GetDisksInGroup(TRaidType raidType, int32_t disksCount) const;
  int32_t GetDisksInGroup(const TRaidInfo& raidInfo) const;
  int32_t GetGroupCount(int32_t disksCount, int32_t disksInGroup) const;
  bool HasParityGroupOffset(TRaidType raidType) const;
  std::vector<bool> GetAllParityGroupOffsets(TRaidType raidType) const;
  bool HasRotateParity(TRaidType raidType) const;
  TIntegerDynArray GetDiskOffsets(TRaidType raidType) const;
  bool HasUndetectedFields(const TRaidInfo& raidInfo) const;
  int64_t GetSize(const TRaidInfo& raidInfo) const;
  int64_t GetDiskSize(const TRaidInfo& raidInfo) const;
  TRaidStatus GetStatus(const TRaidInfo& raidInfo);
  std::string GetStatus(TRaidStatus status) const;
  bool IsRaidBroken(const TRaidInfo& raidInfo) const;
  bool Same(const TRaidInfo& a, const TRaidInfo& b) const;
  bool UpdateDisksCount(TRaidInfo& raidInfo) const;
  static void ClearInfo(TRaidInfo& raidInfo);
  // Whether member `index` of the description is present (see above); false for an index outside Disks.
  static bool IsDiskPresent(const TRaidInfo& raidInfo, int64_t index);

  // ---- Block mapping ----
  // The member reads that deliver `sectorCount` virtual sectors of `bytesPerSector` bytes from
  // `startingSector`, in order. Fewer sectors than asked are mapped when the layout cannot place the rest;
  // nothing for an impossible description, a block size below the sector size, or a request of more than
  // kMaxMappedBlocks blocks.
  TRaidReadBlocks GetReadBlocks(const TRaidInfo& raidInfo, int64_t startingSector, int64_t sectorCount,
                                int32_t bytesPerSector) const;
  // Parity column within a group of `disksInGroup` members of stripe row `row` (single parity).
  int32_t GetParityCol50(int64_t row, TRaidBlockOrder blockOrder, int32_t groups, int32_t group,
                         int32_t disksInGroup, int32_t rotateParity, int32_t rotateFirstParity,
                         bool parityGroupOffset) const;
  // P and Q columns of a dual-parity row; an order without dual parity leaves both unchanged.
  void GetParityCol60(int64_t row, TRaidBlockOrder blockOrder, int32_t groups, int32_t group, int32_t disksInGroup,
                      int32_t rotateParity, int32_t rotateFirstParity, bool parityGroupOffset, int32_t& parityP,
                      int32_t& parityQ) const;
  static constexpr size_t kMaxMappedBlocks = 1u << 16;

  // ---- Reading ----
  // Reads `sectorCount` array sectors of `bytesPerSector` bytes (512 when 0) from `startingSector` into
  // `buffer`, which must hold sectorCount x that many bytes. `drive` is the drive the read is made for (the
  // member with IsParentDrive reads from it). Returns the bytes delivered, fewer when the mapping stopped
  // early; 0 on failure. Every member read and rebuild works in the same sector size. FLastDriveNil tells
  // afterwards whether any of the delivered bytes are not the array's data (a lost block left as zeros, a
  // block beyond its member, a member read that failed or came back short, nothing mapped).
  uint32_t ReadSectors(PDriveInfo drive, const TRaidInfo& raidInfo, int64_t startingSector, int64_t sectorCount,
                       void* buffer, uint32_t bytesPerSector);
  // The drive's own description, in the drive's sector size; 0 when anything fails.
  uint32_t ReadSectors(PDriveInfo drive, int64_t startingSector, int64_t sectorCount, void* buffer);

  // GF(2^8) of the RAID 6 syndrome (engine/core/galois). Div gives -1 for a division by 0.
  int32_t GaloisMult(int32_t a, int32_t b) const;
  int32_t GaloisDiv(int32_t a, int32_t b) const;
  // Reverses the bytes of every whole 4-byte word.
  static void Reverse4Bytes(uint8_t* data, size_t size);

  // ---- Arrays in the drive list ----
  // The drive record of an array: a virtual whole disk named by its RAID type, FirstSector 0, its sector
  // size and count from the description (512 and GetSize when these are unset).
  TDriveInfo GetRaidPhysical(const TRaidInfo& raidInfo) const;
  // Adds the array drive and the volumes of `raid.Drives` to `drives`; the array drive's number, -1 when the
  // array could not be added (volumes already added stay).
  int32_t AddRaid(const TRaidFound& raid, TDrives& drives, bool canAddToTreeView);
  int32_t AddRaid(const TRaidFound& raid);
  // Adds every array to the global list while it is marked as updating and the busy cursor shows; the first
  // array drive number AddRaid gave, else -1. OnBeforeAddRaids and OnRaidsAdded bracket it.
  int32_t AddRaids(const TRaidsFound& raids);
  // The volume records of an array: its own partition table; for RAID 0 and 5 without one the table of the
  // first present member, scaled to the array; else the whole array when a file system starts it. The
  // unallocated spaces are added when anything was found or `addUnallocatedSpaceToEmptyDisk` is set.
  TDrivesInfo FindDrives(const TRaidInfo& raidInfo, bool addUnallocatedSpaceToEmptyDisk);
  TDrivesInfo FindDrives(PDriveInfo driveInfo, bool addUnallocatedSpaceToEmptyDisk);
  // Appends the volume of `size` sectors at array sector `offset` to `result` after probing its file system
  // (a VMFS header may lie 1 MiB in). False for a negative offset, a volume under 8 MiB, or (with
  // `ifPartitionOnly`) when no file system is recognised.
  bool AddSubDrive(PDriveInfo parentDrive, int64_t offset, int64_t size, TDrivesInfo& result, bool ifPartitionOnly,
                   const std::string& caption);
  // "Caption FileSystem (size[, N files in the root])" of a found volume; `filesInRoot` below 0 leaves the
  // count out.
  std::string GetDriveCaption(const TDriveInfo& driveInfo, int32_t filesInRoot) const;
  // Called before the drive list removes drive `driveNumber`: members on it become -1, members above it move
  // down by one, and the drives that lost a member are added to `updatedNumbers` (by their numbers after
  // the removal).
  void DriveDeleted(int32_t driveNumber, std::vector<int32_t>& updatedNumbers);
  // Whether the drive's array has no member left; false for a wrong number.
  bool CanDriveBeDeleted(int32_t driveNumber) const;
  // The block-order combo box's items for `blockOrders`, with "unknown" or "detect automatically" first.
  TBlockOrderItems FillBlockOrders(const TRaidBlockOrders& blockOrders, TRaidBlockOrder selectValue, bool addUnknown,
                                   bool addDetectAutomatically) const;
  // An arrow key on such a combo box steps over a separator: the index to select instead, -1 when the key
  // is left to the combo box.
  static int32_t BlockOrdersKeyDown(const std::vector<TBlockOrderItem>& items, int32_t selected, TComboKey key);

  std::function<void()> OnBeforeAddRaids;
  std::function<void(int32_t driveNumber)> OnRaidsAdded;

  // The outcome of the last full ReadSectors: true when some delivered bytes are not the array's data.
  bool FLastDriveNil = false;

 private:
  bool ReadMemberBlock(PDriveInfo drive, const TRaidReadBlock& block, uint8_t* destination, uint32_t bytesPerSector);
  bool RestoreByXor(PDriveInfo drive, const TRaidReadBlock& block, uint8_t* destination, uint32_t bytesPerSector);
  bool RestoreByQ(PDriveInfo drive, const TRaidInfo& raidInfo, const TRaidReadBlock& block, uint8_t* destination,
                  uint32_t bytesPerSector);
  bool RestoreByPQ(PDriveInfo drive, const TRaidInfo& raidInfo, const TRaidReadBlock& block, uint8_t* destination,
                   uint32_t bytesPerSector);
  // The Q weight (power of the generator) of entry `index` of a block's ParityData.
  int32_t QCoefficient(const TRaidInfo& raidInfo, const TRaidReadBlock& block, size_t index) const;

  int32_t depth_ = 0;  // nesting of array reads (an array among its own members must not recurse forever)
};

// The one RAID engine of the program.
extern TRaid Raid;

// Installs the RAID reader, the array drive record, the member bookkeeping of drive removal and the
// catalogue answers into the engine core's layer tables (done when the program starts; tests that reset
// those tables call it again).
void InstallRaidLayers();

// Enumerator names as written in code ("rt5", "rboLeftAsynchronous"), and back; false for an unknown name.
std::string RaidTypeCodeName(TRaidType raidType);
std::string RaidBlockOrderCodeName(TRaidBlockOrder blockOrder);
bool ParseRaidType(const std::string& name, TRaidType& result);
bool ParseRaidBlockOrder(const std::string& name, TRaidBlockOrder& result);
