#include "engine/unix/xfs.h"

#include <algorithm>
#include <cstring>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

TXFS XFSReader;

namespace {

// Extent B-trees of real volumes are a handful of levels deep; a deeper root is damage.
constexpr int kMaxBTreeLevel = 16;
// File data is read in runs of at most this many bytes.
constexpr int64_t kDataRun = 128 * 1024;

int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

// The extent that maps file block `fileBlock` in a list ordered by FileBlock; nullptr for a hole.
const xfs::Extent* FindExtent(const xfs::Extents& extents, int64_t fileBlock) {
  auto it = std::upper_bound(extents.begin(), extents.end(), fileBlock,
                             [](int64_t v, const xfs::Extent& e) { return v < e.FileBlock; });
  if (it == extents.begin()) return nullptr;
  --it;
  return fileBlock < it->FileBlock + int64_t{it->Count} ? &*it : nullptr;
}

// The first extent that begins after `fileBlock`; nullptr when none does.
const xfs::Extent* NextExtent(const xfs::Extents& extents, int64_t fileBlock) {
  auto it = std::upper_bound(extents.begin(), extents.end(), fileBlock,
                             [](int64_t v, const xfs::Extent& e) { return v < e.FileBlock; });
  return it == extents.end() ? nullptr : &*it;
}

void SortByFileBlock(xfs::Extents& extents) {
  std::stable_sort(extents.begin(), extents.end(),
                   [](const xfs::Extent& a, const xfs::Extent& b) { return a.FileBlock < b.FileBlock; });
}

}  // namespace

// ---- Superblock and addresses ---------------------------------------------------------------------------

bool TXFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  return xfs::IsSuperblock(buf.data(), buf.size(), start);
}

bool TXFS::IsSystemFilled(const TDriveInfo* drive) {
  if (drive == nullptr || drive->BytesPerSector == 0) return false;
  const TXFSInfo& i = drive->XFSInfo;
  return i.BlockSize != 0 && i.AGSize != 0 && i.AGCount != 0 && i.InodeSize != 0 && i.InodesPerBlock != 0 &&
         i.DirectoryBlocks != 0 && i.BlockRelativePart != 0 && i.InodeRelativePart != 0 && i.TotalBlockCount > 0 &&
         xfs::IsSaneInfo(i);
}

bool TXFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  try {
    xfs::Superblock sb;
    if (!xfs::ReadSuperblock(buf.data(), buf.size(), start, sb)) return false;
    if (drive->BytesPerSector < 1) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    if (!xfs::IsSaneSuperblock(sb)) return false;
    TXFSInfo& info = drive->XFSInfo;
    xfs::FillInfo(sb, info);
    if (!IsSystemFilled(drive)) return false;
    const uint64_t bytes = uint64_t{info.BlockSize} * static_cast<uint64_t>(info.TotalBlockCount);
    if (drive->SectorsCount < 1) {
      drive->SectorsCount = static_cast<int64_t>(bytes / static_cast<uint64_t>(drive->BytesPerSector));
      drive->DefaultSectorsCount = drive->SectorsCount;
    }
    if (info.SuperBlockSector == 0 && info.FreeBlockCount <= info.TotalBlockCount)
      drive->aFreeSize = int64_t{info.BlockSize} * info.FreeBlockCount;
    drive->VolumeName = sb.Name;
    return true;
  } catch (...) {
    return false;
  }
}

bool TXFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray buf;
    if (b <= 0 || !SafeSetLength(buf, std::max<int64_t>(b, 512))) return false;
    const int64_t count = (static_cast<int64_t>(buf.size()) + b - 1) / b;
    TByteDynArray sectors;
    if (!SafeSetLength(sectors, count * b)) return false;
    if (ReadSectors(drive, drive->FirstSector + drive->XFSInfo.SuperBlockSector, count, sectors) == 0) return false;
    return GetDriveInfo(drive, sectors, 0);
  } catch (...) {
    return false;
  }
}

void TXFS::GetFirstSectorFromSuperBlock(const TDriveInfo* parent, PDriveInfo drive, int64_t superBlockSector,
                                        bool& superBlockCopy) {
  superBlockCopy = false;
  if (parent == nullptr || drive == nullptr) return;
  drive->FirstSector = parent->FirstSector + superBlockSector;
  drive->XFSInfo.SuperBlockSector = 0;
  try {
    const int32_t b = SectorSize(drive);
    const TXFSInfo& info = drive->XFSInfo;
    if (b <= 0 || info.AGCount == 0) return;
    // The free-space header follows the superblock in the group's next file-system sector, which may be
    // larger than the drive's sectors: its size is in the superblock.
    TDriveInfo reader = *parent;
    TByteDynArray sb;
    if (!ReadVolumeBytes(&reader, superBlockSector * b, 512, sb)) return;
    uint32_t fsSector = static_cast<uint32_t>(ReadIntFromBuffer(sb, 102, 2, 0));
    if (fsSector < 512 || (fsSector & (fsSector - 1)) != 0 || fsSector > info.BlockSize) fsSector = static_cast<uint32_t>(b);
    TByteDynArray agf;
    if (!ReadVolumeBytes(&reader, superBlockSector * b + fsSector, 512, agf)) return;
    if (ReadIntFromBuffer(agf, 0, 4, 0) != xfs::kAGFMagic) return;
    const uint64_t group = ReadIntFromBuffer(agf, 8, 4, 0);
    if (group >= info.AGCount) return;
    const uint64_t back = group * info.AGSize * info.BlockSize;
    if (back % static_cast<uint64_t>(b) != 0 || back / static_cast<uint64_t>(b) > static_cast<uint64_t>(superBlockSector))
      return;
    const int64_t backSectors = static_cast<int64_t>(back / static_cast<uint64_t>(b));
    drive->FirstSector = parent->FirstSector + superBlockSector - backSectors;
    drive->XFSInfo.SuperBlockSector = backSectors;
    superBlockCopy = group > 0;
  } catch (...) {
  }
}

bool TXFS::BlockNumberToSectorNumber(const TDriveInfo* drive, int64_t block, int64_t& sector) {
  if (drive == nullptr || block < 0) return false;
  const int32_t b = SectorSize(drive);
  uint64_t linear = 0;
  if (b <= 0 || !xfs::BlockToLinear(drive->XFSInfo, static_cast<uint64_t>(block), linear)) return false;
  sector = static_cast<int64_t>(linear * drive->XFSInfo.BlockSize / static_cast<uint64_t>(b));
  return true;
}

bool TXFS::InodeNumberToSectorNumber(const TDriveInfo* drive, int64_t inode, uint32_t& group, int64_t& relativeInode,
                                     int64_t& sector, int32_t& sectorCount, int32_t& offset) {
  if (drive == nullptr || inode < 0) return false;
  const int32_t b = SectorSize(drive);
  uint64_t relative = 0, position = 0;
  if (b <= 0 || !xfs::InodePosition(drive->XFSInfo, static_cast<uint64_t>(inode), group, relative, position))
    return false;
  relativeInode = static_cast<int64_t>(relative);
  sector = static_cast<int64_t>(position / static_cast<uint64_t>(b));
  offset = static_cast<int32_t>(position % static_cast<uint64_t>(b));
  sectorCount = (offset + drive->XFSInfo.InodeSize + b - 1) / b;
  return true;
}

void TXFS::DoBeforeAnalyse() {
  FAnalysedInodeCount = 0;
  FAnalysedBlocks.clear();
  WalkBlockReads = 0;
}

void TXFS::DoAfterAnalyse() {
  FAnalysedInodeCount = 0;
  FAnalysedBlocks.clear();
}

bool TXFS::MarkBlock(int64_t block) { return FAnalysedBlocks.insert(block).second; }

bool TXFS::ReadVolumeBytes(PDriveInfo drive, int64_t offset, int64_t length, TByteDynArray& out, int incDataSector) {
  out.clear();
  if (drive == nullptr || offset < 0 || length <= 0 || !SafeSetLength(out, length)) return false;
  const int32_t b = SectorSize(drive);
  if (b <= 0) return false;
  const int64_t first = offset / b;
  const int64_t within = offset % b;
  const int64_t count = (within + length + b - 1) / b;
  if (within == 0 && length == count * b)
    return ReadSectors(drive, drive->FirstSector + first + incDataSector, count, out) > 0;
  TByteDynArray sectors;
  if (!SafeSetLength(sectors, count * b)) return false;
  const bool ok = ReadSectors(drive, drive->FirstSector + first + incDataSector, count, sectors) > 0;
  std::memcpy(out.data(), sectors.data() + within, static_cast<size_t>(length));
  return ok;
}

// ---- Inodes and extents ------------------------------------------------------------------------------------

void TXFS::WalkBTree(PDriveInfo drive, int64_t block, int bound, std::unordered_set<int64_t>& visited,
                     TExtents& out) {
  if (out.size() >= xfs::kMaxFileExtents || !visited.insert(block).second) return;
  int64_t sector = 0;
  if (!BlockNumberToSectorNumber(drive, block, sector)) return;
  // A node of the extent tree is one file-system block, whatever the directory block size.
  TByteDynArray node;
  const int32_t b = SectorSize(drive);
  ReadVolumeBytes(drive, sector * b, drive->XFSInfo.BlockSize, node);
  ++WalkBlockReads;
  PumpEvents();
  xfs::BTreeBlockHeader h;
  if (!xfs::ReadBTreeBlockHeader(node.data(), node.size(), h) || h.Level >= bound) return;
  if (h.Level > 0) {
    for (int64_t child : xfs::ReadBTreePointers(node.data(), node.size(), h.HeaderSize, h.RecordCount,
                                                static_cast<int64_t>(node.size()) - h.HeaderSize))
      WalkBTree(drive, child, h.Level, visited, out);
  } else if (h.RecordCount > 0) {
    xfs::ReadExtents(node.data(), node.size(), h.HeaderSize, h.RecordCount, drive->XFSInfo, out);
  }
}

TXFS::TExtents TXFS::LoadForkExtents(PDriveInfo drive, const TInodeCore& core, const uint8_t* fork, size_t forkSize) {
  TExtents out;
  if (drive == nullptr || fork == nullptr) return out;
  try {
    if (core.DataForkFormat == TInodeFormat::XFS_DINODE_FMT_EXTENTS) {
      const int64_t count = static_cast<int64_t>(std::min<uint64_t>(core.DataExtentCount, INT64_MAX));
      xfs::ReadExtents(fork, forkSize, 0, count, drive->XFSInfo, out);
    } else if (core.DataForkFormat == TInodeFormat::XFS_DINODE_FMT_BTREE && forkSize >= 4) {
      const int level = static_cast<int>(ReadIntFromBuffer(fork, forkSize, 0, 2, 0));
      const int64_t records = static_cast<int64_t>(ReadIntFromBuffer(fork, forkSize, 2, 2, 0));
      if (level < 1 || level > kMaxBTreeLevel) return out;
      std::unordered_set<int64_t> visited;
      for (int64_t child : xfs::ReadBTreePointers(fork, forkSize, 4, records, static_cast<int64_t>(forkSize) - 4))
        WalkBTree(drive, child, level, visited, out);
    }
    SortByFileBlock(out);
  } catch (...) {
  }
  return out;
}

bool TXFS::ReadInode(PDriveInfo drive, int64_t inode, TInodeCore& core, TFileEntries& entries,
                     TFileType typeFromEntry, bool wantEntries, bool computeSize) {
  entries.clear();
  core = TInodeCore();
  if (drive == nullptr || inode <= 0) return false;
  try {
    const TXFSInfo& info = drive->XFSInfo;
    uint32_t group = 0;
    uint64_t relative = 0, position = 0;
    if (!xfs::InodePosition(info, static_cast<uint64_t>(inode), group, relative, position)) return false;
    TByteDynArray buf;
    ReadVolumeBytes(drive, static_cast<int64_t>(position), info.InodeSize, buf);
    int64_t offset = 0;
    if (!xfs::ReadInodeCore(buf.data(), buf.size(), offset, core, false)) return false;
    // A version 3 inode names itself; bytes that name another inode are not this inode (a freed chunk
    // whose blocks now hold something else).
    if (core.Version >= 3 && core.InodeNumber != inode) return false;
    core.SectorNumber = static_cast<int64_t>(position / static_cast<uint64_t>(SectorSize(drive)));
    const uint8_t* fork = buf.data() + core.CoreSize;
    const size_t forkSize = static_cast<size_t>(xfs::DataForkSize(core, info.InodeSize));
    if (core.FileType == TFileType::ftUnknown) {
      core.FileType = typeFromEntry;
      if (core.Size == 0 && core.FileType == TFileType::ftRegularFile && computeSize) {
        int64_t bytes = 0;
        for (const TExtent& e : LoadForkExtents(drive, core, fork, forkSize))
          if (e.Block > 0) bytes += int64_t{e.Count} * info.BlockSize;
        core.Size = bytes;
      }
    }
    if (core.FileType != TFileType::ftDirectory || !wantEntries) return true;
    switch (core.DataForkFormat) {
      case TInodeFormat::XFS_DINODE_FMT_LOCAL:
        xfs::ReadShortFormEntries(fork, forkSize, info.FlagInodeTypeInDir, entries);
        break;
      case TInodeFormat::XFS_DINODE_FMT_EXTENTS:
      case TInodeFormat::XFS_DINODE_FMT_BTREE:
        AnalyseDirectoryExtents(drive, LoadForkExtents(drive, core, fork, forkSize), entries);
        break;
      default:
        break;
    }
    return true;
  } catch (...) {
    return false;
  }
}

void TXFS::AnalyseDirectoryExtents(PDriveInfo drive, const TExtents& extents, TFileEntries& entries) {
  if (drive == nullptr) return;
  try {
    const TXFSInfo& info = drive->XFSInfo;
    const int32_t b = SectorSize(drive);
    const int64_t perBlock = info.DirectoryBlocks;
    const int64_t blockSize = info.BlockSize;
    if (b <= 0 || perBlock <= 0 || blockSize <= 0) return;
    const int64_t dataEnd = static_cast<int64_t>(xfs::kDirLeafOffset / static_cast<uint64_t>(blockSize));
    int64_t directoryInode = 0;
    TByteDynArray block;
    for (const TExtent& e : extents) {
      if (e.Block <= 0) continue;
      for (int64_t j = 0; j < e.Count; ++j) {
        const int64_t fileBlock = e.FileBlock + j;
        if (fileBlock >= dataEnd) break;
        // A directory block begins at a multiple of its length in the directory; the rest are its parts.
        if (fileBlock % perBlock != 0) continue;
        int64_t sector = 0;
        if (!BlockNumberToSectorNumber(drive, e.Block + j, sector)) break;
        if (!MarkBlock(e.Block + j)) continue;
        if (j + perBlock <= e.Count) {
          ReadVolumeBytes(drive, sector * b, perBlock * blockSize, block);
        } else {
          // The directory block goes on in another extent: gather it block by block.
          if (!SafeSetLength(block, perBlock * blockSize)) return;
          std::fill(block.begin(), block.end(), 0);
          TByteDynArray part;
          for (int64_t k = 0; k < perBlock; ++k) {
            const TExtent* p = FindExtent(extents, fileBlock + k);
            int64_t s = 0;
            if (p == nullptr || p->Block <= 0 || !BlockNumberToSectorNumber(drive, p->Block + (fileBlock + k - p->FileBlock), s))
              continue;
            if (ReadVolumeBytes(drive, s * b, blockSize, part))
              std::memcpy(block.data() + k * blockSize, part.data(), static_cast<size_t>(blockSize));
          }
        }
        ++WalkBlockReads;
        xfs::ReadDirectoryBlockEntries(block.data(), block.size(), info.FlagInodeTypeInDir, directoryInode, entries);
        PumpEvents();
        if (!CanAnalyse) return;
      }
    }
  } catch (...) {
  }
}

const TXFS::TLastDataExtents& TXFS::LoadFileExtents(PDriveInfo drive, const TFile& file) {
  TLastDataExtents& c = FLastDataExtents;
  const int64_t inode = file.FileInfo.FirstCluster;
  if (drive != nullptr && c.DriveInfo == drive && c.Drive == drive->Drive && c.FirstSector == drive->FirstSector &&
      c.Inode == inode)
    return c;
  c = TLastDataExtents();
  c.Inode = inode;
  if (drive == nullptr) return c;
  c.DriveInfo = drive;
  c.Drive = drive->Drive;
  c.FirstSector = drive->FirstSector;
  try {
    // A file list loaded from an analysis file may come before the volume was described.
    if (!IsSystemFilled(drive) && !GetDriveInfo(drive)) return c;
    const TXFSInfo& info = drive->XFSInfo;
    uint32_t group = 0;
    uint64_t relative = 0, position = 0;
    if (inode <= 0 || !xfs::InodePosition(info, static_cast<uint64_t>(inode), group, relative, position)) return c;
    TByteDynArray buf;
    ReadVolumeBytes(drive, static_cast<int64_t>(position), info.InodeSize, buf);
    int64_t offset = 0;
    TInodeCore core;
    if (!xfs::ReadInodeCore(buf.data(), buf.size(), offset, core, false)) return c;
    if (core.Version >= 3 && core.InodeNumber != inode) return c;
    if (core.DataForkFormat != TInodeFormat::XFS_DINODE_FMT_EXTENTS &&
        core.DataForkFormat != TInodeFormat::XFS_DINODE_FMT_BTREE)
      return c;
    c.Extents = LoadForkExtents(drive, core, buf.data() + core.CoreSize,
                                static_cast<size_t>(xfs::DataForkSize(core, info.InodeSize)));
    c.Loaded = true;
  } catch (...) {
  }
  return c;
}

// ---- File data ------------------------------------------------------------------------------------------------

void TXFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                       int incDataSector) {
  result.clear();
  const int64_t fileSize = file.FileInfo.aSize;
  if (drive == nullptr || fileSize <= 0 || start < 0 || size <= 0 || start >= fileSize) return;
  try {
    const TLastDataExtents& c = LoadFileExtents(drive, file);
    if (!c.Loaded) return;
    const int64_t blockSize = drive->XFSInfo.BlockSize;
    const int32_t b = SectorSize(drive);
    if (blockSize <= 0 || b <= 0) return;
    const int64_t end = std::min(fileSize, start + std::min(size, fileSize - start));
    if (!SafeSetLength(result, end - start)) return;
    TByteDynArray run;
    for (int64_t pos = start; pos < end;) {
      const int64_t fileBlock = pos / blockSize;
      const int64_t within = pos % blockSize;
      const xfs::Extent* e = FindExtent(c.Extents, fileBlock);
      if (e == nullptr || e->Block <= 0 || e->Unwritten) {
        // A hole or a preallocated range: zeros up to the next extent.
        const xfs::Extent* next = e == nullptr ? NextExtent(c.Extents, fileBlock) : nullptr;
        int64_t stop = e != nullptr ? (e->FileBlock + e->Count) * blockSize
                                    : (next != nullptr ? next->FileBlock * blockSize : end);
        pos = std::min(end, std::max(stop, pos + 1));
        continue;
      }
      // A run of blocks of this extent that lie one after another on the volume.
      const int64_t first = e->Block + (fileBlock - e->FileBlock);
      int64_t blocks = std::min<int64_t>(e->FileBlock + e->Count - fileBlock,
                                         (std::min(end - pos + within, kDataRun) + blockSize - 1) / blockSize);
      blocks = std::max<int64_t>(blocks, 1);
      int64_t sector = 0, lastSector = 0;
      if (!BlockNumberToSectorNumber(drive, first, sector)) {
        pos = std::min(end, (fileBlock + 1) * blockSize);
        continue;
      }
      if (blocks > 1 && (!BlockNumberToSectorNumber(drive, first + blocks - 1, lastSector) ||
                         lastSector - sector != (blocks - 1) * blockSize / b))
        blocks = 1;
      const int64_t take = std::min(blocks * blockSize - within, end - pos);
      if (ReadVolumeBytes(drive, sector * b + within, take, run, incDataSector))
        std::memcpy(result.data() + (pos - start), run.data(), static_cast<size_t>(take));
      pos += take;
      PumpEvents();
    }
  } catch (...) {
    result.clear();
  }
}

void TXFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastDataExtents& c = LoadFileExtents(drive, file);
    const int32_t b = SectorSize(drive);
    const int64_t blockSize = drive->XFSInfo.BlockSize;
    if (b <= 0 || blockSize <= 0) return;
    const int64_t total = file.FileInfo.aSize / b + (file.FileInfo.aSize % b > 0 ? 1 : 0);
    int64_t counted = 0;
    int64_t nextBlock = 0;
    auto add = [&](int64_t sector, int64_t sectors) {
      const int64_t n = std::min(sectors, total - counted);
      if (n <= 0) return;
      result.push_back(TFileFragment{sector, counted, n});
      counted += n;
    };
    for (const TExtent& e : c.Extents) {
      if (counted >= total) break;
      if (e.FileBlock < nextBlock) continue;  // overlaps one listed already: damage
      if (e.FileBlock > nextBlock) add(-1, (e.FileBlock - nextBlock) * blockSize / b);
      int64_t sector = -1;
      if (e.Block <= 0 || !BlockNumberToSectorNumber(drive, e.Block, sector)) sector = -1;
      add(sector, int64_t{e.Count} * blockSize / b);
      nextBlock = e.FileBlock + e.Count;
    }
    if (c.Loaded) add(-1, total - counted);
  } catch (...) {
    result.clear();
  }
}

int64_t TXFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    int64_t total = 0;
    for (const TExtent& e : LoadFileExtents(drive, file).Extents) {
      int64_t sector = 0;
      if (e.Block > 0 && BlockNumberToSectorNumber(drive, e.Block, sector))
        total += int64_t{e.Count} * drive->XFSInfo.BlockSize;
    }
    return total;
  } catch (...) {
    return 0;
  }
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterXFSReader() {
  TReaderOps ops;
  ops.Name = "XFS";
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    XFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { XFSReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return XFSReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsXFS), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return XFSReader.IsPartition(buf, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return XFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::XFS, probe);
}

namespace {
const bool kRegistered = (RegisterXFSReader(), true);
}  // namespace
