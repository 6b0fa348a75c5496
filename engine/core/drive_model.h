#pragma once
// The drive model: every enumeration, set and record that describes one drive. Records are plain values:
// copying a TDriveInfo copies every list it holds, so two records never share storage.
//
// The numeric value of each enumerator is written to analysis files and used as a bit position in the
// sets below, so every enumerator carries its value explicitly and the counts are frozen with
// static_asserts. Never reorder or insert; only append where a format change allows it.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/buffers.h"  // TByteDynArray, TIntegerDynArray, TInt64DynArray, SafeSetLength
#include "foundation/huge_pages.h"

// Days since 30 December 1899, the time of day as the fraction, local time.
using TDateTime = double;

// A set of enumeration members: member n is bit n.
template <typename E>
class TEnumSet {
 public:
  using Underlying = std::underlying_type_t<E>;
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> members) {
    for (E m : members) Include(m);
  }
  static constexpr TEnumSet FromBits(uint64_t bits) {
    TEnumSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr uint64_t Bits() const { return bits_; }
  constexpr bool Has(E m) const { return (bits_ >> Bit(m)) & 1u; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr TEnumSet& Include(E m) {
    bits_ |= uint64_t{1} << Bit(m);
    return *this;
  }
  constexpr TEnumSet& Exclude(E m) {
    bits_ &= ~(uint64_t{1} << Bit(m));
    return *this;
  }
  constexpr TEnumSet operator+(TEnumSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TEnumSet operator-(TEnumSet o) const { return FromBits(bits_ & ~o.bits_); }
  constexpr TEnumSet operator*(TEnumSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr TEnumSet operator+(E m) const { return TEnumSet(*this).Include(m); }
  constexpr TEnumSet operator-(E m) const { return TEnumSet(*this).Exclude(m); }
  constexpr bool operator==(const TEnumSet&) const = default;

 private:
  static constexpr unsigned Bit(E m) { return static_cast<unsigned>(static_cast<Underlying>(m)) & 63u; }
  uint64_t bits_ = 0;
};

// ---- Kinds of drives -------------------------------------------------------------------------------

enum class TDriveType : uint8_t {
  dtPhysical = 0,   // a whole disk (physical disk, RAID virtual disk, image holding a partition table)
  dtVolume = 1,     // a volume (partition-table entry, mount, virtual partition, volume on a RAID disk)
  dtRemovable = 2,  // removable medium
  dtWSS = 3,        // Storage Spaces virtual disk, read through that layer
  dtLVM = 4,        // LVM logical volume, read through that layer
  dtRaid = 5,       // RAID array (with dtPhysical the virtual disk, with dtVolume a volume on it)
  dtXRaid = 6,      // X-RAID lost-member drive
  dtRaidZ = 7,      // member of a ZFS pool drive
  dtFound = 8,      // partition found by search or by a recovery scan
  dtMounted = 9,    // disk image file opened as a drive
  dtVirtual = 10,   // virtual partition drawn by the user
  dtVM = 11,        // virtual-machine disk, read through the virtual-disk layer
  dtHidden = 12,    // kept in the list, never shown
};
inline constexpr int kDriveTypeCount = 13;
static_assert(static_cast<int>(TDriveType::dtHidden) == kDriveTypeCount - 1);
using TDriveTypes = TEnumSet<TDriveType>;

enum class TFileSystem : uint8_t {
  fsUnknown = 0,
  fsFAT12 = 1,
  fsFAT16 = 2,
  fsFAT32 = 3,
  fsExFAT = 4,
  fsNTFS = 5,
  fsReFS = 6,
  fsAPFS = 7,
  fsHFS = 8,  // HFS+ and HFSX
  fsExt2 = 9,
  fsExt3 = 10,
  fsExt4 = 11,
  fsXFS = 12,
  fsBtrfs = 13,
  fsReiserFS = 14,
  fsZFS = 15,
  fsUFS1 = 16,
  fsUFS2 = 17,
  fsVMFS = 18,
  fsHikvisionFS = 19,
};
inline constexpr int kFileSystemCount = 20;
static_assert(static_cast<int>(TFileSystem::fsHikvisionFS) == kFileSystemCount - 1);
// Where a TFileSystems value filters a probe, the empty set means every file system.
using TFileSystems = TEnumSet<TFileSystem>;

enum class TAnalyseInformation : uint8_t { aiNone = 0, aiPartial = 1, aiFull = 2 };
static_assert(static_cast<int>(TAnalyseInformation::aiFull) == 2);

enum class TReceivedType : uint8_t {
  rtUnknown = 0,
  rtBySystem = 1,
  rtByMBR = 2,
  rtBySystemAndMBR = 3,
  rtByUnallocatedSpace = 4,
  rtAutodetected = 5,
};
static_assert(static_cast<int>(TReceivedType::rtAutodetected) == 5);

enum class TPartitionType : uint8_t {
  ptBoot = 0,
  ptPrimary = 1,
  ptLogical = 2,
  ptEFI = 3,
  ptReserved = 4,
  ptRecovery = 5,
  ptLdmMetadata = 6,
  ptLdmData = 7,
  ptAppleRaid = 8,
};
static_assert(static_cast<int>(TPartitionType::ptAppleRaid) == 8);
using TPartitionTypes = TEnumSet<TPartitionType>;

enum class PARTITION_STYLE : uint8_t {
  PARTITION_STYLE_MBR = 0,
  PARTITION_STYLE_GPT = 1,
  PARTITION_STYLE_APM = 2,
  PARTITION_STYLE_IPSTOR = 3,
  PARTITION_STYLE_RAW = 4,
};
static_assert(static_cast<int>(PARTITION_STYLE::PARTITION_STYLE_RAW) == 4);

enum class TByteOrder : uint8_t { boBigEndian = 0, boLittleEndian = 1 };
static_assert(static_cast<int>(TByteOrder::boLittleEndian) == 1);

// 16 bytes exactly as stored on disk.
using TUUID = std::array<uint8_t, 16>;

// ---- RAID ------------------------------------------------------------------------------------------

enum class TRaidManufacturer : uint8_t {
  rmUnknown = 0,
  rm3Ware = 1,
  rmAdaptec = 2,
  rmApple = 3,
  rmAreca = 4,
  rmDawicontrol = 5,
  rmDDF = 6,
  rmDell = 7,
  rmFujitsu = 8,
  rmHP = 9,
  rmIBM = 10,
  rmIntel = 11,
  rmLinux = 12,
  rmLSILogic = 13,
  rmNEC = 14,
  rmNvidia = 15,
  rmOracle = 16,
  rmPanasonic = 17,
  rmPromise = 18,
  rmSilicon = 19,
  rmUnraid = 20,
  rmVia = 21,
  rmVinum = 22,
  rmVMware = 23,
  rmWindows = 24,
  rmZFS = 25,
};
static_assert(static_cast<int>(TRaidManufacturer::rmZFS) == 25);
using TRaidManufacturers = TEnumSet<TRaidManufacturer>;

enum class TRaidStatus : uint8_t { rsUnknown = 0, rsGood = 1, rsRecoverable = 2, rsBroken = 3 };
static_assert(static_cast<int>(TRaidStatus::rsBroken) == 3);

enum class TRaidType : uint8_t {
  rtAuto = 0,
  rt0 = 1,
  rt1 = 2,
  rt4 = 3,
  rt5 = 4,
  rt6 = 5,
  rt1e = 6,
  rt5e = 7,
  rt5ee = 8,
  rt01 = 9,
  rt10 = 10,
  rt50 = 11,
  rt60 = 12,
  rtRaidz = 13,
  rtRaidz2 = 14,
  rtRaidz3 = 15,
  rtUnraid = 16,
  rtUnraidDP = 17,
  rtJbod = 18,
};
static_assert(static_cast<int>(TRaidType::rtJbod) == 18);
using TRaidTypes = std::vector<TRaidType>;

enum class TRaidBlockOrder : uint8_t {
  rboNone = 0,
  rboNear = 1,
  rboInterleaved = 2,
  rboFar = 3,
  rboLeftParity = 4,
  rboRightParity = 5,
  rboLeftSynchronous = 6,
  rboLeftAsynchronous = 7,
  rboRightSynchronous = 8,
  rboRightAsynchronous = 9,
  rboLeftSynchronousQP = 10,
  rboLeftAsynchronousQP = 11,
  rboRightSynchronousQP = 12,
  rboRightAsynchronousQP = 13,
  rboLeftSynchronousP_Q = 14,
  rboLeftAsynchronousP_Q = 15,
  rboLeftSynchronous_QRight = 16,
  rboLeftAsynchronous_QRight = 17,
  rboRightSynchronous_QRight = 18,
  rboRightAsynchronous_QRight = 19,
  rboPLeft_QRight = 20,
  rboHP = 21,
  rboAreca = 22,
};
static_assert(static_cast<int>(TRaidBlockOrder::rboAreca) == 22);
using TRaidBlockOrders = TEnumSet<TRaidBlockOrder>;

enum class TRaidByteOrder : uint8_t { rboAuto = 0, rboStandard = 1, rbo4ByteReverse = 2 };
static_assert(static_cast<int>(TRaidByteOrder::rbo4ByteReverse) == 2);
using TRaidByteOrders = TEnumSet<TRaidByteOrder>;

struct TRaidDisk {
  bool IsParentDrive = false;
  int32_t DriveNumber = 0;
  int64_t Offset = 0;
  int64_t Size = 0;
  bool operator==(const TRaidDisk&) const = default;
};

struct TRaidInfo {
  TRaidManufacturer Manufacturer = TRaidManufacturer::rmUnknown;
  TRaidStatus Status = TRaidStatus::rsUnknown;
  TRaidType RaidType = TRaidType::rtAuto;
  TRaidBlockOrder BlockOrder = TRaidBlockOrder::rboNone;
  int32_t BlockSize = 0;
  int32_t DisksInGroup = 0;
  bool ParityGroupOffset = false;
  int32_t RotateParity = 0;
  int32_t RotateFirstParity = 0;
  bool ParityQAbsoluteDiskNumbers = false;
  int32_t UnraidDiskNumber = 0;
  int32_t BytesPerSector = 0;
  TRaidByteOrder ByteOrder = TRaidByteOrder::rboAuto;
  std::string Name;
  int64_t Size = 0;
  std::vector<TRaidDisk> Disks;
};

// How an array was recognised, for engineer mode: the reader that found it ("Linux LVM", "Windows Storage
// Spaces", the md decoder ...), the byte order and version of its metadata, its type and block order as the
// metadata codes them, and the description built from them.
struct TRaidEngineerItem {
  std::string ReceivedFunction;
  TByteOrder ByteOrder = TByteOrder::boLittleEndian;
  std::string Version;
  std::string OndiskRaidType;
  int32_t OndiskBlockOrder = -1;
  TRaidInfo RaidInfo;
};

// ---- Container layouts -----------------------------------------------------------------------------

struct TWSSSegment {
  int64_t Offset = 0;
  int64_t Size = 0;
  TRaidInfo Raid;
};
struct TWSSInfo {
  std::vector<TWSSSegment> Segments;
};

struct TLVMStripe {
  int32_t DriveNumber = 0;
  int64_t StartingSector = 0;
};
struct TLVMThinItem {
  int64_t OffsetSector = 0;
  int64_t FirstSector = 0;
  int64_t SectorCount = 0;
};
struct TLVMThin {
  int32_t DriveNumber = 0;
  std::vector<TLVMThinItem> Items;
};
struct TLVMSegment {
  int64_t Offset = 0;
  int64_t Size = 0;
  TLVMStripe Stripe;
  TRaidInfo Raid;
  TLVMThin Thin;
};
struct TLVMInfo {
  std::string Name;
  std::string ID;
  std::string Path;
  bool IsSimpleLVMOnRaid = false;
  bool IsVMOnLVM = false;  // the volume holds a virtual-machine disk: not read through LVM
  std::vector<TLVMSegment> Segments;
};

// One run of a virtual disk; all counts are 512-byte sectors. FirstSector counts from the start of its
// file's span. OffsetSector: the image sector where the run's data begins; kVMNotInFile (the parent
// snapshot supplies it, else zeros); kVMZeros (zeros, never the parent); kVMDeflated (one compressed
// cluster of SectorCount sectors, CompressedSize bytes at byte CompressedOffset of the image).
struct TVMGrain {
  int64_t FirstSector = 0;
  int64_t OffsetSector = 0;
  int64_t SectorCount = 0;
  int64_t CompressedOffset = 0;
  int32_t CompressedSize = 0;
  uint8_t CompressionType = 0;  // 0 raw deflate, 1 zstd
};
constexpr int64_t kVMNotInFile = -1;
constexpr int64_t kVMZeros = -2;
constexpr int64_t kVMDeflated = -3;
struct TVMFile {
  std::string Path;  // empty when the image is a drive's content
  int64_t FirstSector = 0;
  int64_t SectorCount = 0;
  std::vector<TVMGrain> Grains;
};
struct TVMSnapshot {
  int32_t ParentSnapshot = -1;  // index in Snapshots of the disk this one derives from; -1 none
  std::vector<TVMFile> Files;
};
struct TDriveInfo;
struct TVMInfo {
  std::vector<TVMSnapshot> Snapshots;
  // For an image that is the content of another drive (an LVM volume, a partition): that drive as it was
  // read before it became a virtual disk, so the image's bytes are read from its raw sectors. Shared by
  // the volumes found on the virtual disk. Empty for host image files.
  std::shared_ptr<TDriveInfo> Content;
};

// ---- Records shared with the file list ---------------------------------------------------------------

// One byte: every found file carries one.
struct TAtributes {
  bool blnReadOnly : 1 = false;
  bool blnHidden : 1 = false;
  bool blnSystem : 1 = false;
  bool blnArchive : 1 = false;
  bool blnCompressed : 1 = false;
  bool blnEncrypted : 1 = false;
  bool operator==(const TAtributes&) const = default;
};

struct TTimeStamp {
  TDateTime dtCreated = 0;
  TDateTime dtModified = 0;
  TDateTime dtAccessed = 0;
  TDateTime dtMetadataModified = 0;
  bool operator==(const TTimeStamp&) const = default;
};

enum class TFirstClusterInfo : uint8_t { fciNormal = 0, fciUnknown = 1, fciSector = 2 };
static_assert(static_cast<int>(TFirstClusterInfo::fciSector) == 2);

// ---- File-system information records ---------------------------------------------------------------

struct TFATInfo {
  int32_t SectorsPerCluster = 0;
  int32_t FATCount = 0;
  uint32_t FATFirstSector = 0;
  uint32_t FATSize = 0;
  uint32_t RootDirFirstSector = 0;
  uint32_t RootDirFirstCluster = 0;
  uint32_t RootDirMaxFiles = 0;
  uint32_t DataFirstSector = 0;
  std::vector<uint32_t> FATTable;
  uint32_t LastSector = 0;
  uint32_t LastCluster = 0;
  std::vector<int64_t> WaitingSectors;
};

struct TexFATInfo {
  int32_t SectorsPerCluster = 0;
  int32_t FATCount = 0;
  uint32_t FATFirstSector = 0;
  uint32_t FATSize = 0;
  uint32_t DataFirstSector = 0;
  uint32_t ClusterCount = 0;
  uint32_t RootDirFirstCluster = 0;
  uint32_t RootDirFirstSector = 0;
  uint32_t LastSector = 0;
  uint32_t LastCluster = 0;
  std::vector<int64_t> WaitingSectors;
};

struct TMFTRecord {
  int64_t Sector = 0;
  int32_t Offset = 0;
};
// The MFT map of an NTFS drive: where record number i lies (a vector of TMFTRecord to its users). Copies
// share one store until one of them is changed: a drive record is copied whole to read a few sectors on
// the side (the probes of a mount), and the map of a volume of a million files is 16 MB (in huge pages, as
// its first touch would otherwise cost a fault per 4 KiB).
class TMFTMap {
 public:
  using value_type = TMFTRecord;
  using Store = std::vector<TMFTRecord, THugePageAllocator<TMFTRecord>>;
  using const_iterator = Store::const_iterator;
  TMFTMap() = default;
  TMFTMap(std::initializer_list<TMFTRecord> records)
      : store_(std::make_shared<Store>(records)) {}
  size_t size() const { return store_ ? store_->size() : 0; }
  bool empty() const { return size() == 0; }
  size_t capacity() const { return store_ ? store_->capacity() : 0; }
  const TMFTRecord& operator[](size_t i) const { return (*store_)[i]; }
  TMFTRecord& operator[](size_t i) { return Own()[i]; }
  const TMFTRecord& back() const { return store_->back(); }
  TMFTRecord& back() { return Own().back(); }
  const_iterator begin() const { return store_ ? store_->cbegin() : const_iterator(); }
  const_iterator end() const { return store_ ? store_->cend() : const_iterator(); }
  void clear() {
    if (store_ && store_.use_count() == 1) store_->clear();
    else store_.reset();
  }
  void reserve(size_t n) { Own().reserve(n); }
  void push_back(const TMFTRecord& r) { Own().push_back(r); }
  template <class... A>
  TMFTRecord& emplace_back(A&&... a) {
    return Own().emplace_back(std::forward<A>(a)...);
  }

 private:
  Store& Own() {
    if (!store_) store_ = std::make_shared<Store>();
    else if (store_.use_count() > 1) store_ = std::make_shared<Store>(*store_);
    return *store_;
  }
  std::shared_ptr<Store> store_;
};
struct TPartRecMFT {
  int64_t MFTNumber = 0;
  int64_t SectorNumber = 0;
  // Where in its sector the record starts (records smaller than a sector share one); not stored.
  int32_t OffsetInSector = 0;
};
// A file held back until its first cluster is known.
struct TUnknownFirstClusterFile {
  bool blnFolder = false;
  bool blnDeleted = false;
  int32_t aDriveNumber = 0;
  int64_t ParentCluster = 0;
  int64_t FirstCluster = 0;
  int64_t FirstSector = 0;
  int32_t OffsetInSector = 0;
  int64_t aSize = 0;
  int64_t DataStartingSector = 0;
  std::string strName;
  TAtributes Atributes;
  TFirstClusterInfo FirstClusterInfo = TFirstClusterInfo::fciNormal;
  TTimeStamp TimeStamp;
};
struct TNTFSLogInfo {
  int64_t FileSize = 0;
  uint32_t PageSize = 0;
  uint16_t LogPageDataOffset = 0;
};
struct TNTFSInfo {
  int32_t SectorsPerCluster = 0;
  int32_t MFTRecordSize = 1024;
  int64_t MFTFirstSector = 0;
  TMFTMap MFTStructure;
  std::vector<TPartRecMFT> PartRecMFTStructure;
  std::vector<uint8_t> MFTUsage;
  bool IsMFTStructureFilled = false;
  bool IsClustersUsageFilled = false;
  std::vector<TUnknownFirstClusterFile> UnknownFirstClusterFiles;
  bool SystemDataFolderAdded = false;
  bool CanBeTruncated = true;
  int64_t LastMFTNumber = -1;
  TNTFSLogInfo LogInfo;
  std::vector<std::vector<uint8_t>> LogMFTs;
};

// The checkpoint's table references, kept in the ReFS reader's own form.
struct TReFSCheckpoint {
  std::array<uint8_t, 104> Pointers{};
};
struct TReFSContainerValue {
  int64_t BandID = 0;
  int64_t Offset = 0;
};
struct TReFSContainerTable {
  int64_t BandSize = 0;
  std::vector<TReFSContainerValue> Values;
};
struct TReFSObjectIDValue {
  bool Deleted = false;
  int64_t ID = 0;
  int64_t Block = 0;
};
struct TReFSInfo {
  bool IsVolumeHeaderCopy = false;
  int32_t SectorsPerCluster = 0;
  uint8_t FSMajorVersion = 0;
  uint8_t FSMinorVersion = 0;
  TReFSCheckpoint Checkpoint;
  TReFSContainerTable ContainerTable;
  std::vector<TReFSObjectIDValue> ObjectIDTable;
  std::vector<TReFSObjectIDValue> ObjectIDTableDeleted;
};

struct TAPFSID {
  int64_t ObjectID = 0;
  int64_t NewID = 0;
};
struct TAPFSVolume {
  int64_t SuperBlockSector = 0;
  int64_t ID = 0;
  TUUID UUID{};
  int64_t AllocBlockCount = 0;
  int64_t MapID = 0;
  int64_t RootID = 0;
  int64_t FilesCount = 0;
  int64_t FoldersCount = 0;
  bool Encrypted = false;
  std::string VolumeName;
  std::vector<TAPFSID> IDs;
};
struct TAPFSInfo {
  bool IsContainerBroken = false;
  uint32_t BlockSize = 0;
  int64_t TotalBlockCount = 0;
  int64_t MapID = 0;
  TUUID UUID{};
  std::vector<TAPFSVolume> Volumes;
};

struct THFSJournal {
  uint32_t Info = 0;
  int64_t Start = 0;
  int64_t Size = 0;
};
struct THFSFileExtent {
  uint32_t Start = 0;
  uint32_t Count = 0;
};
struct THFSSystemFileExtents {
  std::vector<THFSFileExtent> Extents;
  std::vector<THFSFileExtent> Catalog;
  std::vector<THFSFileExtent> Allocation;
  std::vector<THFSFileExtent> Startup;
  std::vector<THFSFileExtent> Attributes;
};
struct THFSInfo {
  bool IsVolumeHeaderCopy = false;
  uint32_t BlockSize = 0;
  uint32_t TotalBlocks = 0;
  uint32_t FilesCount = 0;
  uint32_t FoldersCount = 0;
  TDateTime CreateDate = 0;
  THFSJournal Journal;
  THFSSystemFileExtents SystemFiles;
};

struct TExtXJournal {
  uint32_t Inode = 0;
  int64_t Size = 0;
  uint32_t BlockSize = 0;
  uint32_t BlocksCount = 0;
  bool JBD2_FEATURE_INCOMPAT_64BIT = false;
  bool JBD2_FEATURE_INCOMPAT_CSUM_V2 = false;
  bool JBD2_FEATURE_INCOMPAT_CSUM_V3 = false;
};
struct TExtXGroup {
  bool HasSuperBlockCopy = false;
  int64_t BlockBitmapLocation = 0;
  int64_t InodeBitmapLocation = 0;
  int64_t InodesLocation = 0;
  int64_t DataLocation = 0;
  std::vector<uint8_t> InodeBitmap;
  std::vector<uint8_t> DataBitmap;
};
struct TExtXInfo {
  int64_t SuperBlockSector = 0;
  uint32_t TotalInodeCount = 0;
  int64_t TotalBlockCount = 0;
  int64_t FreeBlockCount = 0;
  uint32_t BlockSize = 0;
  uint32_t BlocksPerGroup = 0;
  uint32_t InodesPerGroup = 0;
  TDateTime LastMountTime = 0;
  std::string LastMountPath;
  uint16_t InodeSize = 0;
  uint32_t FlexibleBlockGroupsSize = 0;
  uint16_t GroupDescriptorsRecordSize = 0;
  // Blocks mke2fs reserves behind every copy of the descriptor table for growing the volume; a group's
  // data starts behind them.
  uint16_t ReservedDescriptorBlocks = 0;
  bool InodesExtendedAttributes = false;
  TExtXJournal Journal;
  std::vector<TExtXGroup> Groups;
};

struct TXFSInfo {
  int64_t SuperBlockSector = 0;
  uint8_t Version = 0;
  int64_t TotalBlockCount = 0;
  int64_t FreeBlockCount = 0;
  int64_t AllocatedInodes = 0;
  uint32_t BlockSize = 0;
  uint32_t AGSize = 0;
  uint32_t AGCount = 0;
  uint16_t InodeSize = 0;
  uint16_t InodesPerBlock = 0;
  int64_t RootInode = 0;
  uint32_t DirectoryBlocks = 0;
  uint8_t BlockRelativePart = 0;
  uint8_t InodeRelativePart = 0;
  int64_t JournalBlock = 0;
  uint32_t JournalSize = 0;
  TUUID MetaUUID{};
  bool FlagInodeTypeInDir = false;
};

struct TBtrfsDevItem {
  int64_t ID = 0;
  int64_t TotalBytes = 0;
  int64_t BytesUsed = 0;
  TUUID UUID{};
  TUUID FSUUID{};
};
struct TBtrfsChunkItem {
  int64_t DeviceID = 0;
  int64_t Offset = 0;
  TUUID DeviceUUID{};
};
struct TBtrfsChunk {
  int64_t AddressVirtual = 0;
  int64_t Size = 0;
  bool HasMetadata = false;
  uint32_t MinimalIO = 0;
  TRaidType RaidType = TRaidType::rtAuto;
  int32_t BlockSize = 0;
  int32_t DisksInGroup = 0;
  std::vector<TBtrfsChunkItem> Items;
};
struct TBtrfsID {
  int64_t SubVolumeID = 0;
  int64_t ObjectID = 0;
  int64_t NewID = 0;
};
struct TBtrfsInfo {
  TUUID UUID{};
  int64_t Root = 0;
  int64_t Chunck = 0;
  int64_t TotalBytes = 0;
  int64_t BytesUsed = 0;
  uint32_t SectorSize = 0;
  uint32_t NodeSize = 0;
  int64_t DevCount = 0;
  TBtrfsDevItem DevItem;
  bool ChunksFilled = false;
  std::vector<TBtrfsChunk> Chunks;
  std::vector<TBtrfsID> IDs;
};

struct TReiserFSInfo {
  int64_t SuperBlockSector = 0;
  uint32_t TotalBlockCount = 0;
  uint32_t FreeBlockCount = 0;
  uint32_t RootBlock = 0;
  uint32_t JournalBlock = 0;
  uint32_t JournalSize = 0;
  uint16_t BlockSize = 0;
  uint16_t TreeHeight = 0;
  uint16_t BitmapNumber = 0;
  uint16_t Version = 0;
};

enum class TZFSVdevType : uint8_t { zvDisk = 0, zvMirror = 1, zvRaidz = 2, zvRaidz2 = 3, zvRaidz3 = 4 };
static_assert(static_cast<int>(TZFSVdevType::zvRaidz3) == 4);

struct TZFSVdevChild {
  int32_t DriveNumber = 0;
  TZFSVdevType aType = TZFSVdevType::zvDisk;
  int32_t Id = 0;
  uint64_t Guid = 0;
  std::string Path;
};
struct TZFSVdev {
  int32_t DriveNumber = 0;
  TZFSVdevType aType = TZFSVdevType::zvDisk;
  uint32_t Id = 0;
  uint64_t Guid = 0;
  int32_t BlockSize = 0;
  uint64_t Size = 0;
  std::string Path;
  std::vector<TZFSVdevChild> Children;
};
struct TZFSPool {
  uint64_t PoolGuid = 0;
  uint64_t TopGuid = 0;
  uint64_t Guid = 0;
  std::string Name;
  int32_t VdevChildren = 0;
  std::vector<TZFSVdev> Vdevs;
};
// The three data virtual addresses, kept in the ZFS reader's own form.
struct TZFSBlkPtr {
  std::array<uint8_t, 96> DVA{};
  int32_t LSize = 0;
  int32_t PSize = 0;
  uint8_t Compression = 0;
  bool IsEmbeded = false;
  uint8_t eType = 0;
  uint8_t aType = 0;
  uint8_t Level = 0;
  TByteOrder ByteOrder = TByteOrder::boBigEndian;
  uint64_t Birth = 0;
  uint64_t Fill = 0;
  std::vector<uint8_t> EmbededData;
};
struct TZFSDirectBlkPtr {
  uint64_t ItemNumber = 0;
  uint64_t ItemCount = 0;
  TZFSBlkPtr BlkPtr;
};
struct TZFSDataSet {
  uint64_t Obj = 0;
  uint64_t ParentObj = 0;
  uint64_t RootObj = 0;
  int64_t FirstCluster = 0;
  std::string Name;
  std::vector<TZFSDirectBlkPtr> BlkPtrs;
};
struct TZFSInfo {
  TZFSPool Pool;
  std::vector<TZFSDataSet> DataSets;
};

struct TUFSInfo {
  int64_t SuperBlockSector = 0;
  TByteOrder ByteOrder = TByteOrder::boBigEndian;
  uint32_t BaseOffsetDelta = 0;
  uint32_t BaseOffsetCycle = 0;
  uint32_t OffsetSuperblock = 0;
  uint32_t OffsetGroupDescriptor = 0;
  uint32_t OffsetInodes = 0;
  int64_t TotalBlocks = 0;
  uint32_t BlockSize = 0;
  uint32_t FragCount = 0;
  uint32_t TotalGroups = 0;
  uint32_t InodesPerGroup = 0;
  uint32_t BlocksPerGroup = 0;
  std::string Path;
};

struct TVMFSID {
  int64_t ObjectID = 0;
  int64_t NewID = 0;
};
struct TVMFSInode {
  bool Added = false;
  int64_t Id = 0;
  int64_t Pos = 0;
  int32_t iType = 0;
  int64_t Size = 0;
  int64_t BlockSize = 0;
  int64_t BlockCount = 0;
  TDateTime MTime = 0;
  TDateTime CTime = 0;
  TDateTime ATime = 0;
  int32_t ZLA = 0;
  std::vector<int64_t> Blocks;
  std::vector<uint8_t> Data;
};
struct TVMFSBitmapHeader {
  int32_t ItemsPerBitmapEntry = 0;
  int32_t BmpEntriesPerArea = 0;
  int32_t HdrSize = 0;
  int32_t DataSize = 0;
  int32_t AreaSize = 0;
  int32_t TotalItems = 0;
  int32_t AreaCount = 0;
};
struct TVMFSSystemFile {
  TVMFSInode Item;
  TVMFSBitmapHeader Header;
};
struct TVMFSExtent {
  TVMFSID RootId;
  int64_t VMFSBaseSector = 0;
  int64_t DataBaseSector = 0;
  TUUID UUID{};
  std::string Name;
  int32_t DevBlockSize = 0;
  int64_t BlockSize = 0;
  TDateTime CTime = 0;
  TUUID LvmUUID{};
  int32_t FDCHeaderSize = 0;
  int32_t FDCBitmapCount = 0;
  int32_t SubblockSize = 0;
  TVMFSSystemFile sbcFile;
  TVMFSSystemFile pbcFile;
  TVMFSSystemFile pb2File;
  std::vector<TVMFSInode> Inodes;
  std::vector<TVMFSID> IDs;
};
struct TVMFSInfo {
  int32_t Version = 0;
  TUUID VolUUID{};
  TUUID LvmUUID{};
  std::vector<TVMFSExtent> Extents;
};

struct THikvisionInfo {
  bool MasterSectorCopy = false;
  int64_t SystemLogsOffset = 0;
  int64_t SystemLogsSize = 0;
  int64_t DataAreaOffset = 0;
  int64_t DataBlockSize = 0;
  uint32_t DataBlockCount = 0;
  int64_t HikBtree1Offset = 0;
  uint32_t HikBtree1Size = 0;
  int64_t HikBtree2Offset = 0;
  uint32_t HikBtree2Size = 0;
};

// ---- The drive record ------------------------------------------------------------------------------

struct TDiskGeometry {
  int64_t Cylinders = 0;
  uint32_t MediaType = 0;
  uint32_t TracksPerCylinder = 0;
  uint32_t SectorsPerTrack = 0;
  uint32_t BytesPerSector = 0;
};

// One folder identifier (what files name as their ParentCluster) and the numbers, in the global file
// list, of the files that name it, in the order they were added.
struct TParentClusterInfo {
  int64_t Number = 0;
  std::vector<int64_t> Files;
};

// A default-constructed record is the cleared record: all zero and empty, except the NTFS defaults
// above, aFreeSize = -1 (unknown) and CanBeAnalysed = true.
struct TDriveInfo {
  std::string VolumeName;
  std::string Caption;
  // What the sector reader opens: a whole disk's number in decimal, a volume's mount letter, or the path
  // of an image, device or disk file (4 characters or more).
  std::string Drive;
  std::string DriveLetter;
  // Where the system has mounted the volume ("" when it has not): on Linux it stands where Windows shows a
  // drive letter, so paths of the user's folders are matched against it.
  std::string MountPoint;
  std::string Serial;
  TDriveTypes DriveTypes;
  TPartitionTypes PartitionType;
  TReceivedType ReceivedType = TReceivedType::rtUnknown;
  TFileSystem FileSystem = TFileSystem::fsUnknown;
  int32_t DriveIcon = 0;
  TWSSInfo WSSInfo;
  TLVMInfo LVMInfo;
  TVMInfo VMInfo;
  TRaidInfo RaidInfo;
  TFATInfo FATInfo;
  TexFATInfo exFATInfo;
  TNTFSInfo NTFSInfo;
  TReFSInfo ReFSInfo;
  TAPFSInfo APFSInfo;
  THFSInfo HFSInfo;
  TExtXInfo ExtXInfo;
  TXFSInfo XFSInfo;
  TBtrfsInfo BtrfsInfo;
  TReiserFSInfo ReiserFSInfo;
  TZFSInfo ZFSInfo;
  TUFSInfo UFSInfo;
  TVMFSInfo VMFSInfo;
  THikvisionInfo HikvisionInfo;
  int64_t FirstSector = 0;     // first sector on the device; readers read at FirstSector + relative
  int32_t BytesPerSector = 0;  // 0 = not known yet (GetBytesPerSector supplies one)
  int64_t SectorsCount = 0;    // 0 or less = unknown
  int64_t aFreeSize = -1;      // -1 = unknown
  TAnalyseInformation Analysed = TAnalyseInformation::aiNone;
  TAnalyseInformation FullAnalysed = TAnalyseInformation::aiNone;
  TDiskGeometry DiskGeometry;
  TFileSystem DefaultSystem = TFileSystem::fsUnknown;
  TRaidInfo DefaultRaidInfo;
  int64_t DefaultFirstSector = 0;
  int64_t DefaultBytesPerSector = 0;
  int64_t DefaultSectorsCount = 0;
  int64_t DefaultSectorsPerCluster = 0;
  std::vector<TParentClusterInfo> ParentClusters;  // sorted ascending by Number, no duplicates
  std::vector<int64_t> FileFirstClusters;
  std::vector<int32_t> Volumes;
  std::vector<int32_t> SubDrives;
  bool CanBeAnalysed = true;
  bool IsSubDrive = false;
};

using PDriveInfo = TDriveInfo*;
using PDrivesInfo = std::vector<TDriveInfo*>;
using TDrivesInfo = std::vector<TDriveInfo>;

// ---- Partition-table records ------------------------------------------------------------------------

// One 16-byte MBR entry, decoded field by field (little-endian on disk).
struct TMBRStructure {
  uint8_t BootIndicator = 0;
  uint8_t StartingHead = 0;
  uint16_t StartingCylAndSect = 0;
  uint8_t SystemIndicator = 0;
  uint8_t EndingHead = 0;
  uint16_t EndingCylAndSect = 0;
  uint32_t StartingSector = 0;
  uint32_t NumberOfSects = 0;
};
struct TMBRRecord {
  uint32_t RelativeSector = 0;  // the sector of the table that holds the entry
  TMBRStructure Structure;
};
// One 128-byte GPT entry, decoded field by field (little-endian on disk).
struct TGPTRecord {
  TUUID PartitionType{};  // raw on-disk bytes (mixed-endian GUID)
  TUUID PartitionId{};
  uint64_t StartingLBA = 0;
  uint64_t EndingLBA = 0;  // inclusive
  uint64_t Attributes = 0;
  std::array<uint16_t, 36> Name{};  // UTF-16 code units, zero-padded
};
using TGPTRecords = std::vector<TGPTRecord>;

struct TVolume {
  uint64_t StartingSector = 0;
  uint64_t SectorCount = 0;
  TPartitionTypes PartitionType;
  std::string Caption;
  TMBRRecord MBRRecord;
  TGPTRecord GPTRecord;
};
using TVolumes = std::vector<TVolume>;

struct TPhysicalDrive {
  std::string Drive;
  int32_t DriveNumber = 0;
  TDiskGeometry DiskGeometry;
  int64_t DiskSize = 0;  // bytes
  PARTITION_STYLE PartitionStyle = PARTITION_STYLE::PARTITION_STYLE_MBR;
  TVolumes Volumes;
};
using TPhysicalDrives = std::vector<TPhysicalDrive>;

// ---- Other records -----------------------------------------------------------------------------------

// One attribute or alternate data stream of a file (NTFS, ReFS).
struct TADS {
  int64_t aType = 0;
  int64_t aSize = 0;
  bool IsSystem = false;
  std::string sType;
  std::string Name;
};
using TADSDynArray = std::vector<TADS>;

// State of a running partition-recovery scan.
struct TPartRecInfo {
  int32_t MainDrive = 0;
  std::vector<int32_t> Volumes;
  std::vector<TDriveInfo> FoundDrives;
  TFileSystem DefaultFATSystem = TFileSystem::fsUnknown;
  bool LastNTFSFileIsSystem = false;
};

// Sectors kept in memory while the drive list is filled.
struct TDriveRAM {
  std::string Drive;
  uint64_t StartingSector = 0;
  uint64_t SectorCount = 0;
  std::vector<uint8_t> Data;
};

struct TPhysicalDriveByVolume {
  int32_t PhysicalDriveNumber = 0;
  int64_t StartingSector = 0;
  int64_t SectorsCount = 0;
};
