#pragma once
// The analysis file (.dai), version 6: one codec of its layout for the writer and the reader.
//
// The file is a plain sequence of fields with no index and no checksum, so the order of the fields is the
// format. Each record's layout is written once below, as a function template over an "archive": the
// encoder hands every field's value to the file, a decoder fills the field from the file. Writer and
// reader can therefore never disagree about an order, a width or a prefix.
//
// An archive offers these operations, each returning false to stop the record (cancelled, failed, or a
// value the format cannot hold):
//   Int(v, bytes)        integer or enumeration ordinal, little-endian, `bytes` = 1, 2, 4 or 8
//   Bool(v)              one byte
//   Enum(v)              the ordinal in one byte
//   Set(v)               a TEnumSet in two bytes, bit n = member n
//   Str(s, prefix)       UTF-16LE with a 1- or 2-byte prefix holding the byte count
//   Time(t)              day number and millisecond, two signed 32-bit integers
//   Uuid(u)              16 bytes in memory order
//   Bytes(v)             byte array: 32-bit count, then the bytes
//   Array(v, each)       32-bit count, then each element through `each`; Step() after every element
//   Thumbnail(t, with)   the four thumbnail fields of a file record
//   Step()               let pending events run; false once the user cancelled
// Encoders define `static constexpr bool kWriting = true`, decoders false.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"

namespace dai {

inline constexpr std::array<uint8_t, 7> kSignature = {0xFA, 0xFB, 0xFC, 0x00, 0xFD, 0xFE, 0xFF};
inline constexpr uint8_t kVersion = 6;
inline constexpr std::array<uint8_t, 4> kSectionTag = {0xFB, 0xFC, 0x00, 0xFD};
inline constexpr std::array<uint8_t, 3> kTrailer = {0xFA, 0xFB, 0xFC};
inline constexpr size_t kHeaderSize = 32;  // signature, version, thumbnails flag, 23 reserved bytes
// The longest texts the prefixes can describe: the byte count must fit in the prefix's signed range.
inline constexpr size_t kMaxUnitsPrefix1 = 127;
inline constexpr size_t kMaxUnitsPrefix2 = 32767;
inline constexpr size_t kMaxJpegBytes = 65535;
// Day number of 30 December 1899 in the file's day count.
inline constexpr int32_t kDayOffset = 693594;
inline constexpr int64_t kMsPerDay = 86400000;

// ---- Enumerations stored by ordinal: the member counts are part of the format. ----------------------
template <class E>
struct TEnumCount;
#define KESTROVA_DAI_ENUM_COUNT(E, LAST, COUNT)                                       \
  template <>                                                                          \
  struct TEnumCount<E> {                                                               \
    static constexpr int value = COUNT;                                                \
  };                                                                                   \
  static_assert(static_cast<int>(E::LAST) == (COUNT) - 1, #E " changed: the file stores its ordinals");
KESTROVA_DAI_ENUM_COUNT(TDriveType, dtHidden, 13)
KESTROVA_DAI_ENUM_COUNT(TPartitionType, ptAppleRaid, 9)
KESTROVA_DAI_ENUM_COUNT(TReceivedType, rtAutodetected, 6)
KESTROVA_DAI_ENUM_COUNT(TFileSystem, fsHikvisionFS, 20)
KESTROVA_DAI_ENUM_COUNT(TAnalyseInformation, aiFull, 3)
KESTROVA_DAI_ENUM_COUNT(TRaidManufacturer, rmZFS, 26)
KESTROVA_DAI_ENUM_COUNT(TRaidStatus, rsBroken, 4)
KESTROVA_DAI_ENUM_COUNT(TRaidType, rtJbod, 19)
KESTROVA_DAI_ENUM_COUNT(TRaidBlockOrder, rboAreca, 23)
KESTROVA_DAI_ENUM_COUNT(TRaidByteOrder, rbo4ByteReverse, 3)
KESTROVA_DAI_ENUM_COUNT(TByteOrder, boLittleEndian, 2)
KESTROVA_DAI_ENUM_COUNT(TZFSVdevType, zvRaidz3, 5)
KESTROVA_DAI_ENUM_COUNT(TFirstClusterInfo, fciSector, 3)
#undef KESTROVA_DAI_ENUM_COUNT
// Members whose ordinals other code and older files rely on, spot-checked in the middle of each list.
static_assert(static_cast<int>(TDriveType::dtFound) == 8 && static_cast<int>(TDriveType::dtVM) == 11);
static_assert(static_cast<int>(TFileSystem::fsNTFS) == 5 && static_cast<int>(TFileSystem::fsExt4) == 11);
static_assert(static_cast<int>(TRaidManufacturer::rmLinux) == 12 && static_cast<int>(TRaidType::rt10) == 10);
static_assert(static_cast<int>(TRaidBlockOrder::rboLeftAsynchronous) == 7);
static_assert(static_cast<int>(TPartitionType::ptEFI) == 3 && static_cast<int>(TReceivedType::rtByMBR) == 2);

// ---- Primitive conversions --------------------------------------------------------------------------

struct TTimeFields {
  int32_t Day = kDayOffset;
  int32_t Millisecond = 0;
};
// Milliseconds rounded half to even; values beyond the 32-bit day range are written as no time (0).
TTimeFields EncodeTime(TDateTime t);
// A day number of 0 or less or a millisecond outside the day gives 0.
TDateTime DecodeTime(int32_t day, int32_t millisecond);

// UTF-16 code units of UTF-8 text; an invalid byte becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
// UTF-8 of UTF-16LE bytes (`size` div 2 units); an unpaired surrogate becomes U+FFFD.
std::string Utf16LEToUtf8(const uint8_t* data, size_t size);

// The three data virtual addresses of a ZFS block pointer, as the ZFS reader keeps them: 32 bytes each,
// allocated size (4 bytes) at 0, grid (1) at 4, vdev (4) at 8, offset (8) at 16, gang flag (1) at 24,
// little-endian.
inline constexpr size_t kDVASize = 32;
static_assert(sizeof(TZFSBlkPtr::DVA) == 3 * kDVASize);
// The ReFS checkpoint's 13 table references, 8 bytes each, little-endian.
static_assert(sizeof(TReFSCheckpoint::Pointers) == 13 * 8);

// A little-endian integer of `bytes` bytes inside a byte array the readers keep in their own form.
template <size_t N>
uint64_t GetPacked(const std::array<uint8_t, N>& a, size_t offset, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | a[offset + static_cast<size_t>(i)];
  return v;
}
template <size_t N>
void SetPacked(std::array<uint8_t, N>& a, size_t offset, int bytes, uint64_t v) {
  for (int i = 0; i < bytes; ++i) a[offset + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A packed field handed to an archive as a plain integer: the encoder reads it out of the array, the
// decoder stores what it read.
template <class A, class Arr>
bool PackedInt(A& a, Arr& array, size_t offset, int bytes) {
  uint64_t v = GetPacked(array, offset, bytes);
  if (!a.Int(v, bytes)) return false;
  if constexpr (!A::kWriting) SetPacked(array, offset, bytes, v);
  return true;
}

// ---- Records, in file order -------------------------------------------------------------------------

template <class A, class R>
bool RaidInfoLayout(A& a, R& r) {
  return a.Enum(r.Manufacturer) && a.Enum(r.Status) && a.Enum(r.RaidType) && a.Enum(r.BlockOrder) &&
         a.Int(r.BlockSize, 4) && a.Int(r.DisksInGroup, 4) && a.Bool(r.ParityGroupOffset) &&
         a.Int(r.RotateParity, 4) && a.Int(r.RotateFirstParity, 4) && a.Bool(r.ParityQAbsoluteDiskNumbers) &&
         a.Int(r.BytesPerSector, 4) && a.Enum(r.ByteOrder) && a.Str(r.Name, 2) && a.Int(r.Size, 8) &&
         a.Array(r.Disks, [&](auto& d) { return a.Int(d.DriveNumber, 4) && a.Int(d.Offset, 8) && a.Int(d.Size, 8); });
}

template <class A, class R>
bool WSSInfoLayout(A& a, R& r) {
  return a.Array(r.Segments,
                 [&](auto& s) { return a.Int(s.Offset, 8) && a.Int(s.Size, 8) && RaidInfoLayout(a, s.Raid); });
}

template <class A, class R>
bool LVMInfoLayout(A& a, R& r) {
  return a.Str(r.Name, 2) && a.Str(r.ID, 2) && a.Array(r.Segments, [&](auto& s) {
           return a.Int(s.Offset, 8) && a.Int(s.Size, 8) && a.Int(s.Stripe.DriveNumber, 4) &&
                  a.Int(s.Stripe.StartingSector, 8) && RaidInfoLayout(a, s.Raid) && a.Int(s.Thin.DriveNumber, 4) &&
                  a.Array(s.Thin.Items, [&](auto& t) {
                    return a.Int(t.OffsetSector, 8) && a.Int(t.FirstSector, 8) && a.Int(t.SectorCount, 8);
                  });
         });
}

template <class A, class R>
bool VMInfoLayout(A& a, R& r) {
  return a.Array(r.Snapshots, [&](auto& s) {
    return a.Int(s.ParentSnapshot, 4) && a.Array(s.Files, [&](auto& f) {
             return a.Str(f.Path, 2) && a.Int(f.FirstSector, 8) && a.Int(f.SectorCount, 8) &&
                    a.Array(f.Grains, [&](auto& g) {
                      return a.Int(g.FirstSector, 8) && a.Int(g.OffsetSector, 8) && a.Int(g.SectorCount, 8);
                    });
           });
  });
}

template <class A, class R>
bool FATInfoLayout(A& a, R& r) {
  return a.Int(r.SectorsPerCluster, 4) && a.Int(r.FATCount, 4) && a.Int(r.FATFirstSector, 4) &&
         a.Int(r.FATSize, 4) && a.Int(r.RootDirFirstSector, 4) && a.Int(r.RootDirFirstCluster, 4) &&
         a.Int(r.RootDirMaxFiles, 4) && a.Int(r.DataFirstSector, 4) && a.Numbers(r.FATTable, 4) &&
         a.Int(r.LastSector, 4) && a.Int(r.LastCluster, 4) && a.Numbers(r.WaitingSectors, 8);
}

template <class A, class R>
bool ExFATInfoLayout(A& a, R& r) {
  return a.Int(r.SectorsPerCluster, 4) && a.Int(r.FATCount, 4) && a.Int(r.FATFirstSector, 4) &&
         a.Int(r.FATSize, 4) && a.Int(r.DataFirstSector, 4) && a.Int(r.ClusterCount, 4) &&
         a.Int(r.RootDirFirstCluster, 4) && a.Int(r.RootDirFirstSector, 4) && a.Int(r.LastSector, 4) &&
         a.Int(r.LastCluster, 4) && a.Numbers(r.WaitingSectors, 8);
}

template <class A, class R>
bool NTFSInfoLayout(A& a, R& r) {
  return a.Int(r.SectorsPerCluster, 4) && a.Int(r.MFTRecordSize, 4) && a.Int(r.MFTFirstSector, 8) &&
         a.Array(r.MFTStructure, [&](auto& m) { return a.Int(m.Sector, 8) && a.Int(m.Offset, 4); }) &&
         a.Array(r.PartRecMFTStructure,
                 [&](auto& p) { return a.Int(p.MFTNumber, 8) && a.Int(p.SectorNumber, 8); }) &&
         a.Bytes(r.MFTUsage) && a.Bool(r.IsMFTStructureFilled) && a.Bool(r.IsClustersUsageFilled) &&
         a.Bool(r.SystemDataFolderAdded) && a.Bool(r.CanBeTruncated) && a.Int(r.LastMFTNumber, 8);
}

template <class A, class R>
bool ReFSInfoLayout(A& a, R& r) {
  auto objectIds = [&](auto& list) {
    return a.Array(list, [&](auto& o) { return a.Bool(o.Deleted) && a.Int(o.ID, 8) && a.Int(o.Block, 8); });
  };
  if (!(a.Bool(r.IsVolumeHeaderCopy) && a.Int(r.SectorsPerCluster, 4) && a.Int(r.FSMajorVersion, 1) &&
        a.Int(r.FSMinorVersion, 1)))
    return false;
  for (size_t i = 0; i < 13; ++i)
    if (!PackedInt(a, r.Checkpoint.Pointers, i * 8, 8)) return false;
  return a.Int(r.ContainerTable.BandSize, 8) &&
         a.Array(r.ContainerTable.Values, [&](auto& v) { return a.Int(v.BandID, 8) && a.Int(v.Offset, 8); }) &&
         objectIds(r.ObjectIDTable) && objectIds(r.ObjectIDTableDeleted);
}

template <class A, class R>
bool APFSInfoLayout(A& a, R& r) {
  return a.Bool(r.IsContainerBroken) && a.Int(r.BlockSize, 4) && a.Int(r.TotalBlockCount, 8) &&
         a.Int(r.MapID, 8) && a.Uuid(r.UUID) && a.Array(r.Volumes, [&](auto& v) {
           return a.Int(v.SuperBlockSector, 8) && a.Int(v.ID, 8) && a.Uuid(v.UUID) && a.Int(v.AllocBlockCount, 8) &&
                  a.Int(v.MapID, 8) && a.Int(v.RootID, 8) && a.Int(v.FilesCount, 8) && a.Int(v.FoldersCount, 8) &&
                  a.Str(v.VolumeName, 2) &&
                  a.Array(v.IDs, [&](auto& id) { return a.Int(id.ObjectID, 8) && a.Int(id.NewID, 8); });
         });
}

template <class A, class R>
bool HFSInfoLayout(A& a, R& r) {
  auto extents = [&](auto& list) {
    return a.Array(list, [&](auto& e) { return a.Int(e.Start, 4) && a.Int(e.Count, 4); });
  };
  return a.Bool(r.IsVolumeHeaderCopy) && a.Int(r.BlockSize, 4) && a.Int(r.TotalBlocks, 4) &&
         a.Int(r.FilesCount, 4) && a.Int(r.FoldersCount, 4) && a.Time(r.CreateDate) && a.Int(r.Journal.Info, 4) &&
         a.Int(r.Journal.Start, 8) && a.Int(r.Journal.Size, 8) && extents(r.SystemFiles.Extents) &&
         extents(r.SystemFiles.Catalog) && extents(r.SystemFiles.Allocation) && extents(r.SystemFiles.Startup) &&
         extents(r.SystemFiles.Attributes);
}

template <class A, class R>
bool ExtXInfoLayout(A& a, R& r) {
  return a.Int(r.SuperBlockSector, 8) && a.Int(r.TotalInodeCount, 4) && a.Int(r.TotalBlockCount, 8) &&
         a.Int(r.FreeBlockCount, 8) && a.Int(r.BlockSize, 4) && a.Int(r.BlocksPerGroup, 4) &&
         a.Int(r.InodesPerGroup, 4) && a.Time(r.LastMountTime) && a.Str(r.LastMountPath, 2) &&
         a.Int(r.InodeSize, 2) && a.Int(r.FlexibleBlockGroupsSize, 4) && a.Int(r.GroupDescriptorsRecordSize, 2) &&
         a.Bool(r.InodesExtendedAttributes) && a.Int(r.Journal.Inode, 4) && a.Int(r.Journal.Size, 8) &&
         a.Int(r.Journal.BlockSize, 4) && a.Int(r.Journal.BlocksCount, 4) &&
         a.Bool(r.Journal.JBD2_FEATURE_INCOMPAT_64BIT) && a.Bool(r.Journal.JBD2_FEATURE_INCOMPAT_CSUM_V2) &&
         a.Bool(r.Journal.JBD2_FEATURE_INCOMPAT_CSUM_V3) && a.Array(r.Groups, [&](auto& g) {
           return a.Bool(g.HasSuperBlockCopy) && a.Int(g.BlockBitmapLocation, 8) && a.Int(g.InodeBitmapLocation, 8) &&
                  a.Int(g.InodesLocation, 8) && a.Int(g.DataLocation, 8) && a.Bytes(g.InodeBitmap) &&
                  a.Bytes(g.DataBitmap);
         });
}

template <class A, class R>
bool XFSInfoLayout(A& a, R& r) {
  return a.Int(r.SuperBlockSector, 8) && a.Int(r.Version, 1) && a.Int(r.TotalBlockCount, 8) &&
         a.Int(r.FreeBlockCount, 8) && a.Int(r.AllocatedInodes, 8) && a.Int(r.BlockSize, 4) && a.Int(r.AGSize, 4) &&
         a.Int(r.AGCount, 4) && a.Int(r.InodeSize, 2) && a.Int(r.InodesPerBlock, 2) && a.Int(r.RootInode, 8) &&
         a.Int(r.DirectoryBlocks, 4) && a.Int(r.BlockRelativePart, 1) && a.Int(r.InodeRelativePart, 1) &&
         a.Int(r.JournalBlock, 8) && a.Int(r.JournalSize, 4) && a.Uuid(r.MetaUUID) && a.Bool(r.FlagInodeTypeInDir);
}

template <class A, class R>
bool BtrfsInfoLayout(A& a, R& r) {
  return a.Uuid(r.UUID) && a.Int(r.Root, 8) && a.Int(r.Chunck, 8) && a.Int(r.TotalBytes, 8) &&
         a.Int(r.BytesUsed, 8) && a.Int(r.SectorSize, 4) && a.Int(r.NodeSize, 4) && a.Int(r.DevCount, 8) &&
         a.Int(r.DevItem.ID, 8) && a.Int(r.DevItem.TotalBytes, 8) && a.Int(r.DevItem.BytesUsed, 8) &&
         a.Uuid(r.DevItem.UUID) && a.Uuid(r.DevItem.FSUUID) && a.Bool(r.ChunksFilled) &&
         a.Array(r.Chunks,
                 [&](auto& c) {
                   return a.Int(c.AddressVirtual, 8) && a.Int(c.Size, 8) && a.Bool(c.HasMetadata) &&
                          a.Int(c.MinimalIO, 4) && a.Enum(c.RaidType) && a.Int(c.BlockSize, 4) &&
                          a.Int(c.DisksInGroup, 4) && a.Array(c.Items, [&](auto& i) {
                            return a.Int(i.DeviceID, 8) && a.Int(i.Offset, 8) && a.Uuid(i.DeviceUUID);
                          });
                 }) &&
         a.Array(r.IDs, [&](auto& i) { return a.Int(i.SubVolumeID, 8) && a.Int(i.ObjectID, 8) && a.Int(i.NewID, 8); });
}

template <class A, class R>
bool ReiserFSInfoLayout(A& a, R& r) {
  return a.Int(r.SuperBlockSector, 8) && a.Int(r.TotalBlockCount, 4) && a.Int(r.FreeBlockCount, 4) &&
         a.Int(r.RootBlock, 4) && a.Int(r.JournalBlock, 4) && a.Int(r.JournalSize, 4) && a.Int(r.BlockSize, 2) &&
         a.Int(r.TreeHeight, 2) && a.Int(r.BitmapNumber, 2) && a.Int(r.Version, 2);
}

template <class A, class R>
bool ZFSBlkPtrLayout(A& a, R& b) {
  for (size_t i = 0; i < 3; ++i) {
    const size_t o = i * kDVASize;
    if (!(PackedInt(a, b.DVA, o, 4) && PackedInt(a, b.DVA, o + 4, 1) && PackedInt(a, b.DVA, o + 8, 4) &&
          PackedInt(a, b.DVA, o + 16, 8) && a.Bool8(b.DVA, o + 24)))
      return false;
  }
  return a.Int(b.LSize, 4) && a.Int(b.PSize, 4) && a.Int(b.Compression, 1) && a.Bool(b.IsEmbeded) &&
         a.Int(b.eType, 1) && a.Int(b.aType, 1) && a.Int(b.Level, 1) && a.Enum(b.ByteOrder) && a.Int(b.Birth, 8) &&
         a.Int(b.Fill, 8);
}

template <class A, class R>
bool ZFSInfoLayout(A& a, R& r) {
  auto& p = r.Pool;
  return a.Int(p.PoolGuid, 8) && a.Int(p.TopGuid, 8) && a.Int(p.Guid, 8) && a.Str(p.Name, 2) &&
         a.Int(p.VdevChildren, 4) &&
         a.Array(p.Vdevs,
                 [&](auto& v) {
                   return a.Int(v.DriveNumber, 4) && a.Enum(v.aType) && a.Int(v.Id, 4) && a.Int(v.Guid, 8) &&
                          a.Int(v.BlockSize, 4) && a.Int(v.Size, 8) && a.Str(v.Path, 2) &&
                          a.Array(v.Children, [&](auto& c) {
                            return a.Int(c.DriveNumber, 4) && a.Enum(c.aType) && a.Int(c.Id, 4) && a.Int(c.Guid, 8) &&
                                   a.Str(c.Path, 2);
                          });
                 }) &&
         a.Array(r.DataSets, [&](auto& d) {
           return a.Int(d.Obj, 8) && a.Int(d.ParentObj, 8) && a.Int(d.RootObj, 8) && a.Int(d.FirstCluster, 8) &&
                  a.Str(d.Name, 2) && a.Array(d.BlkPtrs, [&](auto& b) {
                    return a.Int(b.ItemNumber, 8) && a.Int(b.ItemCount, 8) && ZFSBlkPtrLayout(a, b.BlkPtr);
                  });
         });
}

template <class A, class R>
bool UFSInfoLayout(A& a, R& r) {
  return a.Int(r.SuperBlockSector, 8) && a.Enum(r.ByteOrder) && a.Int(r.BaseOffsetDelta, 4) &&
         a.Int(r.BaseOffsetCycle, 4) && a.Int(r.OffsetSuperblock, 4) && a.Int(r.OffsetGroupDescriptor, 4) &&
         a.Int(r.OffsetInodes, 4) && a.Int(r.TotalBlocks, 8) && a.Int(r.BlockSize, 4) && a.Int(r.FragCount, 4) &&
         a.Int(r.TotalGroups, 4) && a.Int(r.InodesPerGroup, 4) && a.Int(r.BlocksPerGroup, 4);
}

template <class A, class R>
bool VMFSInodeLayout(A& a, R& i) {
  return a.Bool(i.Added) && a.Int(i.Id, 8) && a.Int(i.Pos, 8) && a.Int(i.iType, 4) && a.Int(i.Size, 8) &&
         a.Int(i.BlockSize, 8) && a.Int(i.BlockCount, 8) && a.Time(i.MTime) && a.Time(i.CTime) && a.Time(i.ATime) &&
         a.Int(i.ZLA, 4) && a.Numbers(i.Blocks, 8) && a.Bytes(i.Data);
}

template <class A, class R>
bool VMFSSystemFileLayout(A& a, R& f) {
  auto& h = f.Header;
  return VMFSInodeLayout(a, f.Item) && a.Int(h.ItemsPerBitmapEntry, 4) && a.Int(h.BmpEntriesPerArea, 4) &&
         a.Int(h.HdrSize, 4) && a.Int(h.DataSize, 4) && a.Int(h.AreaSize, 4) && a.Int(h.TotalItems, 4) &&
         a.Int(h.AreaCount, 4);
}

template <class A, class R>
bool VMFSInfoLayout(A& a, R& r) {
  return a.Int(r.Version, 4) && a.Uuid(r.VolUUID) && a.Uuid(r.LvmUUID) && a.Array(r.Extents, [&](auto& e) {
           return a.Int(e.RootId.ObjectID, 8) && a.Int(e.RootId.NewID, 8) && a.Int(e.VMFSBaseSector, 8) &&
                  a.Int(e.DataBaseSector, 8) && a.Uuid(e.UUID) && a.Str(e.Name, 2) && a.Int(e.DevBlockSize, 4) &&
                  a.Int(e.BlockSize, 8) && a.Time(e.CTime) && a.Uuid(e.LvmUUID) && a.Int(e.FDCHeaderSize, 4) &&
                  a.Int(e.FDCBitmapCount, 4) && a.Int(e.SubblockSize, 4) && VMFSSystemFileLayout(a, e.sbcFile) &&
                  VMFSSystemFileLayout(a, e.pbcFile) && VMFSSystemFileLayout(a, e.pb2File) &&
                  a.Array(e.Inodes, [&](auto& i) { return VMFSInodeLayout(a, i); }) &&
                  a.Array(e.IDs, [&](auto& id) { return a.Int(id.ObjectID, 8) && a.Int(id.NewID, 8); });
         });
}

template <class A, class R>
bool HikvisionInfoLayout(A& a, R& r) {
  return a.Bool(r.MasterSectorCopy) && a.Int(r.SystemLogsOffset, 8) && a.Int(r.SystemLogsSize, 8) &&
         a.Int(r.DataAreaOffset, 8) && a.Int(r.DataBlockSize, 8) && a.Int(r.DataBlockCount, 4) &&
         a.Int(r.HikBtree1Offset, 8) && a.Int(r.HikBtree1Size, 4) && a.Int(r.HikBtree2Offset, 8) &&
         a.Int(r.HikBtree2Size, 4);
}

// The drive record after its drive number (field 1, which the caller writes or reads): VolumeName to
// IsSubDrive. Each of the eighteen information records starts with a Step, so a cancel is seen between
// records of a drive that carries large tables.
template <class A, class D>
bool DriveRecordLayout(A& a, D& d) {
  if (!(a.Str(d.VolumeName, 2) && a.Str(d.Caption, 2) && a.Str(d.Drive, 1) && a.Str(d.DriveLetter, 1) &&
        a.Str(d.Serial, 2) && a.Set(d.DriveTypes) && a.Set(d.PartitionType) && a.Enum(d.ReceivedType) &&
        a.Enum(d.FileSystem) && a.Int(d.DriveIcon, 4)))
    return false;
  const bool records = a.Step() && WSSInfoLayout(a, d.WSSInfo) && a.Step() && LVMInfoLayout(a, d.LVMInfo) &&
                       a.Step() && VMInfoLayout(a, d.VMInfo) && a.Step() && RaidInfoLayout(a, d.RaidInfo) &&
                       a.Step() && FATInfoLayout(a, d.FATInfo) && a.Step() && ExFATInfoLayout(a, d.exFATInfo) &&
                       a.Step() && NTFSInfoLayout(a, d.NTFSInfo) && a.Step() && ReFSInfoLayout(a, d.ReFSInfo) &&
                       a.Step() && APFSInfoLayout(a, d.APFSInfo) && a.Step() && HFSInfoLayout(a, d.HFSInfo) &&
                       a.Step() && ExtXInfoLayout(a, d.ExtXInfo) && a.Step() && XFSInfoLayout(a, d.XFSInfo) &&
                       a.Step() && BtrfsInfoLayout(a, d.BtrfsInfo) && a.Step() &&
                       ReiserFSInfoLayout(a, d.ReiserFSInfo) && a.Step() && ZFSInfoLayout(a, d.ZFSInfo) &&
                       a.Step() && UFSInfoLayout(a, d.UFSInfo) && a.Step() && VMFSInfoLayout(a, d.VMFSInfo) &&
                       a.Step() && HikvisionInfoLayout(a, d.HikvisionInfo);
  if (!records) return false;
  auto& g = d.DiskGeometry;
  return a.Int(d.FirstSector, 8) && a.Int(d.BytesPerSector, 4) && a.Int(d.SectorsCount, 8) &&
         a.Int(d.aFreeSize, 8) && a.Enum(d.Analysed) && a.Enum(d.FullAnalysed) && a.Int(g.Cylinders, 8) &&
         a.Int(g.MediaType, 4) && a.Int(g.TracksPerCylinder, 4) && a.Int(g.SectorsPerTrack, 4) &&
         a.Int(g.BytesPerSector, 4) && a.Enum(d.DefaultSystem) && RaidInfoLayout(a, d.DefaultRaidInfo) &&
         a.Int(d.DefaultFirstSector, 8) && a.Int(d.DefaultBytesPerSector, 8) && a.Int(d.DefaultSectorsCount, 8) &&
         a.Int(d.DefaultSectorsPerCluster, 8) && a.Numbers(d.FileFirstClusters, 8) && a.Numbers(d.Volumes, 4) &&
         a.Numbers(d.SubDrives, 4) && a.Bool(d.CanBeAnalysed) && a.Bool(d.IsSubDrive);
}

// A Boolean that the record keeps as a bit: written from `value`, read through `set`.
template <class A, class Set>
bool BitField(A& a, bool value, Set set) {
  if constexpr (A::kWriting) {
    return a.Bool(value);
  } else {
    bool v = false;
    if (!a.Bool(v)) return false;
    set(v);
    return true;
  }
}

// The 28 fields of a file record. `withThumbnails` is the file's thumbnails flag.
template <class A, class F>
bool FileRecordLayout(A& a, F& file, bool withThumbnails) {
  auto& f = file.FileInfo;
  auto& at = f.Atributes;
  return a.Int(file.ParentCluster, 8) && BitField(a, f.blnFolder, [&](auto v) { f.blnFolder = v; }) &&
         BitField(a, f.blnDeleted, [&](auto v) { f.blnDeleted = v; }) &&
         BitField(a, at.blnReadOnly, [&](auto v) { at.blnReadOnly = v; }) &&
         BitField(a, at.blnHidden, [&](auto v) { at.blnHidden = v; }) &&
         BitField(a, at.blnSystem, [&](auto v) { at.blnSystem = v; }) &&
         BitField(a, at.blnArchive, [&](auto v) { at.blnArchive = v; }) &&
         BitField(a, at.blnCompressed, [&](auto v) { at.blnCompressed = v; }) &&
         BitField(a, at.blnEncrypted, [&](auto v) { at.blnEncrypted = v; }) &&
         BitField(a, f.aDeepAnalyse, [&](auto v) { f.aDeepAnalyse = v; }) && a.Int(f.aDriveNumber, 4) &&
         a.Int(f.InnerDriveNumber, 4) && a.Int(f.FirstCluster, 8) && a.Int(f.FirstSector, 8) &&
         a.Int(f.OffsetInSector, 4) && a.Int(f.aSize, 8) && a.Int(f.DefaultSize, 8) && a.Str(f.strName, 2) &&
         a.Enum(f.FirstClusterInfo) && a.Numbers(f.FirstClusters, 8) &&
         BitField(a, f.FirstClustersChanged, [&](auto v) { f.FirstClustersChanged = v; }) &&
         a.Int(f.DataStartingSector, 8) && a.Int(f.JournalPosition, 8) &&
         BitField(a, f.blnFragmented, [&](auto v) { f.blnFragmented = v; }) &&
         BitField(a, f.blnChecked, [&](auto v) { f.blnChecked = v; }) && a.Int(f.IconIndex, 4) &&
         a.Thumbnail(f.Thumbnail, withThumbnails) && a.Time(f.TimeStamp.dtCreated) &&
         a.Time(f.TimeStamp.dtModified) && a.Time(f.TimeStamp.dtAccessed);
}

// ---- The encoder ------------------------------------------------------------------------------------

// Appends fields to a buffer and hands the buffer to OnFlush whenever it holds more than kFlushSize bytes,
// and at Flush(). Once a flush fails, a string does not fit its prefix or Step() reports a cancel, every
// later operation returns false without writing.
class TEncoder {
 public:
  static constexpr bool kWriting = true;
  static constexpr size_t kFlushSize = 1048576;

  enum class TStop : uint8_t { None, Cancelled, WriteFailed, TooLong };

  // Writes the bytes; false when they could not all be written.
  std::function<bool(const uint8_t* data, size_t size)> OnFlush;
  // Lets pending events run; false when the user cancelled.
  std::function<bool()> OnStep;

  TStop Stopped() const { return stop_; }
  const std::vector<uint8_t>& Pending() const { return buf_; }
  bool Flush();

  bool Raw(const uint8_t* data, size_t size);
  template <size_t N>
  bool Raw(const std::array<uint8_t, N>& a) {
    return Raw(a.data(), N);
  }
  bool Zeros(size_t count);

  template <class T>
  bool Int(const T& v, int bytes) {
    uint64_t u;
    if constexpr (std::is_enum_v<T>) u = static_cast<uint64_t>(static_cast<std::underlying_type_t<T>>(v));
    else u = static_cast<uint64_t>(v);
    return Number(u, bytes);
  }
  bool Bool(bool v) { return Number(v ? 1 : 0, 1); }
  template <size_t N>
  bool Bool8(const std::array<uint8_t, N>& a, size_t offset) {
    return Bool(a[offset] != 0);
  }
  template <class E>
  bool Enum(E v) {
    return Int(v, 1);
  }
  template <class E>
  bool Set(const TEnumSet<E>& s) {
    return Number(s.Bits() & 0xFFFF, 2);
  }
  bool Str(const std::string& s, int prefix);
  bool Str(const TEntryName& s, int prefix) { return Str(s.str(), prefix); }
  bool Time(TDateTime t);
  bool Uuid(const TUUID& u) { return Raw(u.data(), u.size()); }
  bool Bytes(const std::vector<uint8_t>& v);
  template <class V>
  bool Numbers(const V& v, int bytes) {
    if (!Count(v.size())) return false;
    for (auto x : v)
      if (!Int(x, bytes) || !Step()) return false;
    return true;
  }
  template <class V, class Each>
  bool Array(const V& v, Each each) {
    if (!Count(v.size())) return false;
    for (const auto& e : v)
      if (!each(e) || !Step()) return false;
    return true;
  }
  bool Thumbnail(const TThumbnail& t, bool withThumbnails);
  bool Step();

 private:
  bool Number(uint64_t v, int bytes);
  bool Count(size_t n);
  bool Put(const uint8_t* data, size_t size);
  std::vector<uint8_t> buf_;
  TStop stop_ = TStop::None;
};

// The file's first 32 bytes.
bool WriteHeader(TEncoder& e, bool withThumbnails);

// ---- A decoder of bytes in memory -------------------------------------------------------------------

// Reads fields from a byte span. Every count is checked against the bytes that are left before anything
// is sized by it, an enumeration ordinal must name a member, and set bits beyond the last member are
// dropped; the first field that cannot be read stops the record with false and stays false.
class TSpanDecoder {
 public:
  static constexpr bool kWriting = false;

  TSpanDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  std::function<bool()> OnStep;

  size_t Position() const { return pos_; }
  size_t Left() const { return size_ - pos_; }
  bool Failed() const { return failed_; }

  bool Raw(uint8_t* out, size_t size);
  template <size_t N>
  bool Expect(const std::array<uint8_t, N>& a) {
    std::array<uint8_t, N> got{};
    return Raw(got.data(), N) && got == a;
  }
  template <class T>
  bool Int(T& v, int bytes) {
    uint64_t u = 0;
    if (!Number(u, bytes)) return false;
    if constexpr (std::is_enum_v<T>) v = static_cast<T>(static_cast<std::underlying_type_t<T>>(u));
    else if constexpr (std::is_same_v<T, bool>) v = u != 0;
    else if constexpr (std::is_class_v<T>) v = static_cast<typename T::value_type>(u);  // a record's extra member
    else v = static_cast<T>(u);
    return true;
  }
  bool Bool(bool& v);
  template <size_t N>
  bool Bool8(std::array<uint8_t, N>& a, size_t offset) {
    bool b = false;
    if (!Bool(b)) return false;
    a[offset] = b ? 1 : 0;
    return true;
  }
  template <class E>
  bool Enum(E& v) {
    uint64_t u = 0;
    if (!Number(u, 1)) return false;
    if (u >= static_cast<uint64_t>(TEnumCount<E>::value)) return Fail();
    v = static_cast<E>(static_cast<std::underlying_type_t<E>>(u));
    return true;
  }
  template <class E>
  bool Set(TEnumSet<E>& s) {
    uint64_t u = 0;
    if (!Number(u, 2)) return false;
    s = TEnumSet<E>::FromBits(u & ((uint64_t{1} << TEnumCount<E>::value) - 1));
    return true;
  }
  bool Str(std::string& s, int prefix);
  bool Str(TEntryName& s, int prefix) {
    std::string t;
    if (!Str(t, prefix)) return false;
    s = t;
    return true;
  }
  bool Time(TDateTime& t);
  bool Uuid(TUUID& u) { return Raw(u.data(), u.size()); }
  bool Bytes(std::vector<uint8_t>& v);
  template <class T>
  bool Numbers(std::vector<T>& v, int bytes) {
    size_t n = 0;
    if (!Count(n, static_cast<size_t>(bytes))) return false;
    v.assign(n, T{});
    for (auto& x : v)
      if (!Int(x, bytes) || !Step()) return false;
    return true;
  }
  bool Numbers(TClusterList& v, int bytes);
  bool Numbers(TFirstClustersField& v, int bytes) {
    std::vector<int64_t> values;
    if (!Numbers(values, bytes)) return false;
    v = values;
    return true;
  }
  template <class V, class Each>
  bool Array(V& v, Each each) {
    size_t n = 0;
    // Every element takes at least one byte; the list grows as elements are read, so memory follows the
    // bytes actually present rather than the count.
    if (!Count(n, 1)) return false;
    v.clear();
    for (size_t i = 0; i < n; ++i) {
      v.emplace_back();
      if (!each(v.back()) || !Step()) return false;
    }
    return true;
  }
  bool Thumbnail(TThumbnail& t, bool withThumbnails);
  bool Step();

 private:
  bool Number(uint64_t& v, int bytes);
  bool Count(size_t& n, size_t elementBytes);
  bool Fail() {
    failed_ = true;
    return false;
  }
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Reads fields from a stream the caller delivers (the analysis-file reader's forward-only window), with
// the checks of TSpanDecoder: a count whose smallest encoding is larger than the bytes left is refused
// before anything is sized by it, lists grow element by element, and the first field that cannot be read
// (past the end, a failed read) stops the record with false and stays false.
class TStreamDecoder {
 public:
  static constexpr bool kWriting = false;

  // Delivers exactly `size` bytes or returns false without delivering any.
  std::function<bool(uint8_t* data, size_t size)> OnRead;
  // Bytes left from the read position to the end of the file.
  std::function<uint64_t()> OnLeft;
  std::function<bool()> OnStep;

  bool Failed() const { return failed_; }
  uint64_t Left() const { return OnLeft ? OnLeft() : 0; }

  bool Raw(uint8_t* out, size_t size);
  template <size_t N>
  bool Expect(const std::array<uint8_t, N>& a) {
    std::array<uint8_t, N> got{};
    return Raw(got.data(), N) && got == a;
  }
  template <class T>
  bool Int(T& v, int bytes) {
    uint64_t u = 0;
    if (!Number(u, bytes)) return false;
    if constexpr (std::is_enum_v<T>) v = static_cast<T>(static_cast<std::underlying_type_t<T>>(u));
    else if constexpr (std::is_same_v<T, bool>) v = u != 0;
    else if constexpr (std::is_class_v<T>) v = static_cast<typename T::value_type>(u);  // a record's extra member
    else v = static_cast<T>(u);
    return true;
  }
  bool Bool(bool& v);
  template <size_t N>
  bool Bool8(std::array<uint8_t, N>& a, size_t offset) {
    bool b = false;
    if (!Bool(b)) return false;
    a[offset] = b ? 1 : 0;
    return true;
  }
  template <class E>
  bool Enum(E& v) {
    uint64_t u = 0;
    if (!Number(u, 1)) return false;
    if (u >= static_cast<uint64_t>(TEnumCount<E>::value)) return Fail();
    v = static_cast<E>(static_cast<std::underlying_type_t<E>>(u));
    return true;
  }
  template <class E>
  bool Set(TEnumSet<E>& s) {
    uint64_t u = 0;
    if (!Number(u, 2)) return false;
    s = TEnumSet<E>::FromBits(u & ((uint64_t{1} << TEnumCount<E>::value) - 1));
    return true;
  }
  bool Str(std::string& s, int prefix);
  bool Str(TEntryName& s, int prefix) {
    std::string t;
    if (!Str(t, prefix)) return false;
    s = t;
    return true;
  }
  bool Time(TDateTime& t);
  bool Uuid(TUUID& u) { return Raw(u.data(), u.size()); }
  bool Bytes(std::vector<uint8_t>& v);
  template <class T>
  bool Numbers(std::vector<T>& v, int bytes) {
    size_t n = 0;
    if (!Count(n, static_cast<size_t>(bytes))) return false;
    v.clear();
    v.reserve(n < kReserveLimit ? n : kReserveLimit);
    for (size_t i = 0; i < n; ++i) {
      T x{};
      if (!Int(x, bytes)) return false;
      v.push_back(x);
      if (!Step()) return false;
    }
    return true;
  }
  bool Numbers(TClusterList& v, int bytes);
  bool Numbers(TFirstClustersField& v, int bytes) {
    std::vector<int64_t> values;
    if (!Numbers(values, bytes)) return false;
    v = values;
    return true;
  }
  template <class V, class Each>
  bool Array(V& v, Each each) {
    size_t n = 0;
    if (!Count(n, 1)) return false;
    v.clear();
    for (size_t i = 0; i < n; ++i) {
      v.emplace_back();
      if (!each(v.back()) || !Step()) return false;
    }
    return true;
  }
  bool Thumbnail(TThumbnail& t, bool withThumbnails);
  bool Step();

 private:
  static constexpr size_t kReserveLimit = 1 << 16;
  bool Number(uint64_t& v, int bytes);
  bool Count(size_t& n, size_t elementBytes);
  bool Fail() {
    failed_ = true;
    return false;
  }
  bool failed_ = false;
};

// What a whole file in memory holds, as far as a decoder of the layout can tell: the header's thumbnails
// flag, the drive records with their numbers, the file records, and whether the trailer closed it.
struct TDecodedFile {
  bool WithThumbnails = false;
  std::vector<std::pair<int32_t, TDriveInfo>> Drives;
  std::vector<TFile> Files;
};
// False when the signature, version, a section tag, a record or the trailer does not fit, or bytes follow
// the trailer.
bool DecodeFile(const uint8_t* data, size_t size, TDecodedFile& out);

}  // namespace dai
