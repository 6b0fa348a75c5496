#pragma once
// Arrays whose members describe themselves: the metadata detection that runs whenever the drive list is
// built, device arrival and image mount included. It walks the metadata formats in a fixed order, reads
// the tail window of each drive for the formats that search it, and adds every array it recognises to the
// drive list as an autodetected RAID drive. Beside the arrays it keeps the set of manufacturers whose
// metadata was seen and, for engineer mode, one item per array telling how it was decoded.
//
// Linux md superblocks (versions 0.90 and 1.x, either byte order) are decoded here; the controller formats
// answer false until their readers exist. Nothing here throws: a damaged superblock is skipped.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/raid/raid.h"

class TDrives;

using TRaidsInfo = std::vector<TRaidInfo>;

class TRaidAutodetect {
 public:
  using TEngineerItem = TRaidEngineerItem;
  using TEngineerItems = std::vector<TEngineerItem>;

  // ---- Linux md working records ----
  struct TLinuxRaid {
    TByteOrder ByteOrder = TByteOrder::boLittleEndian;
    int32_t MajorVersion = 0;
    int32_t OndiskRaidType = 0;
    int32_t OndiskBlockOrder = 0;
    TRaidType RaidType = TRaidType::rtAuto;
    TRaidBlockOrder BlockOrder = TRaidBlockOrder::rboNone;
    int32_t BlockSize = 0;
    int32_t BlockSizeBigEndian = 0;
    int32_t DisksInGroup = 0;
    int32_t TotalDisks = 0;
    std::string UUID;
    std::string Name;
    // The update count of the superblock the fields above come from: the freshest one met decides.
    uint64_t Events = 0;
    // Role of every device number as that superblock records it; -1 where the device is no member (spare,
    // faulty, removed, or beyond the table).
    std::vector<int32_t> RoleOfDevice;
  };
  struct TLinuxDisk {
    int32_t DriveNumber = -1;
    int64_t Offset = 0;
    int64_t Size = 0;
    int32_t Pos = 0;  // the device number as read; the role after the mapping
    std::string RaidUUID;
    uint64_t Events = 0;
  };
  struct TLinuxInfo {
    std::vector<TLinuxRaid> Raids;
    std::vector<TLinuxDisk> Disks;
  };

  TRaidAutodetect();

  void Clear();
  // Removes every autodetected drive from the global list in one deletion.
  void ClearDrives();
  // A full detection over every drive; every array found is added to `sender`.
  void Autodetect(TDrives& sender, bool addToTreeView);
  void AddAutodetected(const TRaidFound& raidFound, const TEngineerItem& engineerItem);
  bool DisksHaveServiceInfo(const std::vector<int32_t>& driveNumbers);
  static std::string GetName(TRaidManufacturer manufacturer);
  // False only for 2^0 .. 2^21.
  static bool IsWrongBlockSize(uint32_t value);
  // Four 32-bit words at `offset` as "xxxxxxxx-xxxxxxxx-xxxxxxxx-xxxxxxxx"; what was built before a word
  // beyond the buffer.
  static std::string GetUUID(const TByteDynArray& buffer, int64_t offset, bool littleEndian);

  // One detection run; drive -1 examines every drive.
  bool DetectRaids(TRaidsInfo& result, bool stopAtFirst, int32_t driveNumber);

  // ---- Linux md ----
  bool ReadLinuxSuperblocks(int32_t driveNumber, TLinuxInfo& info);
  // Searches `sectors` sectors of the drive from its sector `first` (relative) for the superblock that lies
  // last, at the start of any sector, and decodes it as it stands in the window (cut where the window ends).
  // The window is read from its end backwards a piece at a time, so that a superblock near the end costs
  // one small read and the window's bytes are never held, or zero-filled, all at once; what cannot be read
  // reads as zeros.
  bool ScanLinuxTailWindow(int32_t driveNumber, int64_t first, int64_t sectors, TLinuxInfo& info);
  // Bytes of one read of ScanLinuxTailWindow (before the superblock bytes it reads past its end).
  static constexpr int64_t kTailPieceBytes = 256 * 1024;
  void AddLinuxRaids(const TLinuxInfo& info, TRaidsInfo& result);
  // Decodes the superblock at `offset` of `buffer` (superblock order `bigEndian`) as found on drive
  // `driveNumber` in the region starting at sector `memberStart`; false when it is not one that can be used.
  // `driveBytes` is the drive's size (members of 0.90 linear and RAID 0 arrays run to its end).
  bool ParseLinuxSuperblock(const TByteDynArray& buffer, size_t offset, bool bigEndian, int32_t driveNumber,
                            int64_t memberStart, int32_t bytesPerSector, int64_t driveBytes, TLinuxInfo& info);

  // Drives of this many sectors or more get no tail window.
  static constexpr int64_t kTailLimit = int64_t{1} << 30;
  static constexpr int64_t kTailSectors = 32768;
  // More members than this is not an md array (the 1.x role table holds at most this many entries).
  static constexpr int32_t kMaxMembers = 1920;

  TRaidManufacturers FAutodetectedVendors;
  bool FFillEngineerInfo = true;
  TEngineerItems FEngineerItems;

 private:
  bool ScanDrives(TRaidsInfo& result, int32_t driveNumber, bool stopAtFirst);
  bool ScanDrive(int32_t driveNumber, TLinuxInfo& linux, bool stopAtFirst);
  bool ProbeLinuxRegion(int32_t driveNumber, int64_t start, int64_t count, TLinuxInfo& info);
};

// The one detector of the program.
extern TRaidAutodetect RaidAutodetect;

// Enumerator name as written in code ("rmLinux").
std::string RaidManufacturerCodeName(TRaidManufacturer manufacturer);

// Installs the detection into the engine core's container layers.
void InstallRaidAutodetect();
