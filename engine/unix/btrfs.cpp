/*
 * Detects a Btrfs volume from any of its superblock copies and fills the drive record from it,
 * including this device's size and the bootstrap chunks from the superblock's system chunk array.
 * Logical addresses are mapped through the chunk list into plain drive ranges or per-chunk array
 * descriptions, which are read through the array read hook. The chunk tree is read that way and
 * its chunk items join the same list, so nodes read later map through chunks found earlier.
 * GetDriveInfo must therefore run before FillChunks, ReadLogical or HasRaidInfo, and HasRaidInfo
 * turns the chunks into one member list for the whole volume.
 */
#include "engine/unix/btrfs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "engine/volumes/detect.h"
#include "foundation/buffers.h"

TBtrfs BtrfsReader;

// ---- Superblock and detection ---------------------------------------------------------------------------------

bool TBtrfs::IsPartition(const TByteDynArray& buf, int64_t start) const {
  // A parse that throws counts as no superblock.
  try {
    return btrfs::IsSuperblock(buf.data(), buf.size(), start);
  } catch (...) {
    return false;
  }
}

namespace {

// Eight sectors at byte `offset` of the drive (a superblock copy); the byte count read, 0 on failure.
uint32_t ReadCopy(PDriveInfo drive, int64_t offset, TByteDynArray& buf) {
  // The buffer is zeroed before reading so a short read leaves zeros; the offset rounds down to a
  // sector, so 65536 at 4096 bytes per sector is sector 16 of the drive.
  const int32_t bps = Drives.GetBytesPerSector(drive);
  if (bps <= 0 || !SafeSetLength(buf, int64_t{8} * bps)) return 0;
  std::fill(buf.begin(), buf.end(), 0);
  return ReadSectors(drive, drive->FirstSector + offset / bps, 8, buf);
}

}  // namespace

bool TBtrfs::IsPartition(PDriveInfo drive, bool checkMain) {
  if (drive == nullptr) return false;
  try {
    TByteDynArray buf;
    // Copies are tried in order, and checkMain false skips the first copy; the read result is not
    // checked, so whatever the buffer holds is parsed.
    for (int i = checkMain ? 0 : 1; i < 3; ++i) {
      ReadCopy(drive, btrfs::kSuperblockOffsets[i], buf);
      if (IsPartition(buf, 0)) return true;
    }
  } catch (...) {
  }
  return false;
}

bool TBtrfs::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    TByteDynArray buf;
    // The first copy that both reads and parses is used, so a damaged first copy falls back to a
    // later one.
    for (int64_t offset : btrfs::kSuperblockOffsets)
      if (ReadCopy(drive, offset, buf) != 0 && GetDriveInfo(drive, buf, 0)) return true;
  } catch (...) {
  }
  return false;
}

bool TBtrfs::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start) {
  if (drive == nullptr) return false;
  try {
    btrfs::Superblock sb;
    if (!btrfs::ParseSuperblock(buf.data(), buf.size(), start, sb)) return false;
    // Set only when unset, so an existing sector size stays.
    if (drive->BytesPerSector <= 0) drive->BytesPerSector = Drives.GetBytesPerSector(drive);
    TBtrfsInfo& info = drive->BtrfsInfo;
    info.UUID = sb.FSID;
    info.Root = sb.Root;
    info.Chunck = sb.ChunkRoot;
    info.TotalBytes = sb.TotalBytes;
    info.BytesUsed = sb.BytesUsed;
    info.DevCount = sb.NumDevices;
    info.SectorSize = sb.SectorSize;
    info.NodeSize = sb.NodeSize;
    info.DevItem = sb.DevItem;
    drive->VolumeName = sb.Label;
    // The drive's size and free space come from this device's own item; the whole volume's totals
    // stay in TotalBytes and BytesUsed.
    const int32_t bps = drive->BytesPerSector > 0 ? drive->BytesPerSector : 512;
    drive->SectorsCount = std::max<int64_t>(0, info.DevItem.TotalBytes) / bps;
    drive->aFreeSize = std::max<int64_t>(0, info.DevItem.TotalBytes - info.DevItem.BytesUsed);
    // Marks the chunk tree as unread, so FillChunks walks it again for this superblock.
    info.ChunksFilled = false;
    // These chunks map the chunk tree's own nodes, which ReadChunkTree must reach before any tree
    // node can be read.
    btrfs::ReadSystemChunkArray(buf.data(), buf.size(), start, sb, info.Chunks);
    return true;
  } catch (...) {
    return false;
  }
}

// Lists the first three superblock copies with the drive sector of each, leaving out a copy past
// the drive's sector count; at 512 bytes per sector an offset of 65536 is sector 128.
void TBtrfs::FillStructure(const TDriveInfo* drive, TBtrfsStructure& value) {
  value.clear();
  if (drive == nullptr) return;
  const int32_t bps = Drives.GetBytesPerSector(drive);
  if (bps <= 0) return;
  for (int i = 0; i < 3; ++i) {
    const int64_t sector = btrfs::kSuperblockOffsets[i] / bps;
    if (sector <= drive->SectorsCount) value.push_back({btrfs::kSuperblockNames[i], sector});
  }
}

// ---- Chunks and logical reads ---------------------------------------------------------------------------------

TRaidDisk TBtrfs::GetStripeDisk(const TDriveInfo* drive, const TBtrfsChunk& chunk, size_t stripe) const {
  // A DriveNumber of -1 marks a stripe whose device was not found.
  TRaidDisk disk;
  disk.DriveNumber = -1;
  if (drive == nullptr || stripe >= chunk.Items.size()) return disk;
  const TBtrfsChunkItem& item = chunk.Items[stripe];
  disk.Offset = item.Offset;
  disk.Size = chunk.Size;
  if (Drives.List.empty()) return disk;
  const TBtrfsDevItem& own = drive->BtrfsInfo.DevItem;
  // The stripe on this drive's own device is marked as the parent rather than looked up by number.
  if (own.ID == item.DeviceID && btrfs::SameUUID(own.UUID, item.DeviceUUID)) {
    disk.IsParentDrive = true;
    return disk;
  }
  for (size_t n = 0; n < Drives.List.size(); ++n) {
    const TBtrfsInfo& other = Drives.List[n].BtrfsInfo;
    // Another drive matches only when it belongs to the same filesystem and its device ID and UUID
    // both equal the stripe's; the first match in list order wins.
    if (other.DevItem.ID == item.DeviceID && btrfs::SameUUID(other.UUID, drive->BtrfsInfo.UUID) &&
        btrfs::SameUUID(other.DevItem.UUID, item.DeviceUUID)) {
      disk.DriveNumber = static_cast<int32_t>(n);
      break;
    }
  }
  return disk;
}

// Describes one chunk as an array whose members are its stripes in item order, each at its
// physical offset with the chunk's size; the total is the chunk size times the stripe count.
void TBtrfs::ChunkToRaidInfo(const TDriveInfo* drive, const TBtrfsChunk& chunk, TRaidInfo& raidInfo) const {
  raidInfo = TRaidInfo{};
  // Btrfs keeps its members' data as written: nothing is byte-swapped.
  raidInfo.ByteOrder = TRaidByteOrder::rboStandard;
  raidInfo.RaidType = chunk.RaidType;
  raidInfo.BlockSize = chunk.BlockSize;
  raidInfo.DisksInGroup = chunk.DisksInGroup;
  raidInfo.BytesPerSector = drive != nullptr ? static_cast<int32_t>(drive->BtrfsInfo.SectorSize) : 0;
  raidInfo.Size = chunk.Size * static_cast<int64_t>(chunk.Items.size());
  raidInfo.Disks.clear();
  for (size_t i = 0; i < chunk.Items.size(); ++i) raidInfo.Disks.push_back(GetStripeDisk(drive, chunk, i));
  auto& disks = raidInfo.Disks;
  // Parity rotates one stripe further on each full stripe: seen as a right-synchronous array, the member
  // holding P (and Q) of the first row comes first.
  if (chunk.RaidType == TRaidType::rt5) {
    raidInfo.BlockOrder = TRaidBlockOrder::rboRightSynchronous;
    // Stripes a, b, c, d become d, a, b, c.
    if (!disks.empty()) std::rotate(disks.begin(), disks.end() - 1, disks.end());
  } else if (chunk.RaidType == TRaidType::rt6) {
    raidInfo.BlockOrder = TRaidBlockOrder::rboRightSynchronous;
    // Rotating two places turns a, b, c, d into c, d, a, b.
    if (disks.size() >= 2) std::rotate(disks.begin(), disks.end() - 2, disks.end());
  }
}

// Splits count bytes from a logical address into plain blocks, read as drive bytes, and chunk
// blocks that carry the chunk's array layout. With no chunks known the whole range is plain, and a
// range before the first chunk gets a plain block for the gap. Mapping stops at a gap between
// chunks, so the list may cover less than asked. Chunks at 1000 and 1500, each 500 long, with
// address 1400 and count 300 give 100 bytes from byte 400 of the first and 200 from byte 0 of the
// second.
TBtrfs::TReadBlocks TBtrfs::MapLogical(const TDriveInfo* drive, int64_t address, int64_t count) const {
  TReadBlocks blocks;
  if (drive == nullptr || count <= 0 || address < 0) return blocks;
  const std::vector<TBtrfsChunk>& chunks = drive->BtrfsInfo.Chunks;
  if (chunks.empty()) {
    blocks.push_back({false, address, count, {}});
    return blocks;
  }
  if (address < chunks.front().AddressVirtual) {
    const int64_t n = std::min(count, chunks.front().AddressVirtual - address);
    blocks.push_back({false, address, n, {}});
    count -= n;
    address += n;
    if (count <= 0) return blocks;
  }
  // The chunk holding the address, then the ones right after it while the range goes on without a gap.
  auto it = std::upper_bound(chunks.begin(), chunks.end(), address,
                             [](int64_t a, const TBtrfsChunk& c) { return a < c.AddressVirtual; });
  // upper_bound needs chunks sorted by start; stepping back from the first chunk starting after
  // the address gives the last one starting at or before it, and with none nothing more maps.
  if (it == chunks.begin()) return blocks;
  for (--it; it != chunks.end() && count > 0; ++it) {
    if (address < it->AddressVirtual || address > it->AddressVirtual + it->Size - 1) break;
    TReadBlock block;
    block.IsRaid = true;
    block.StartingByte = address - it->AddressVirtual;
    block.BytesCount = std::min(count, it->AddressVirtual + it->Size - address);
    ChunkToRaidInfo(drive, *it, block.RaidInfo);
    count -= block.BytesCount;
    address += block.BytesCount;
    blocks.push_back(std::move(block));
  }
  return blocks;
}

// Reads count logical bytes into destination and returns how many were copied, at most count. A
// nonzero incBytes prepends a copy of the first block shifted by that many bytes and |incBytes|
// long when the shifted start stays above zero: StartingByte 4096 with incBytes -512 reads 512
// bytes from 3584 first. Because the result is cut to count, those bytes displace as many at the
// end.
int64_t TBtrfs::ReadLogical(PDriveInfo drive, int64_t address, int64_t count, uint8_t* destination,
                            int64_t incBytes) {
  if (drive == nullptr || destination == nullptr || count <= 0) return 0;
  try {
    TReadBlocks blocks = MapLogical(drive, address, count);
    if (blocks.empty()) return 0;
    if (incBytes != 0 && blocks.front().StartingByte + incBytes > 0) {
      TReadBlock before = blocks.front();
      before.StartingByte += incBytes;
      before.BytesCount = std::abs(incBytes);
      blocks.insert(blocks.begin(), std::move(before));
    }
    TByteDynArray gathered;
    TByteDynArray sectors;
    for (const TReadBlock& block : blocks) {
      // Chunk blocks use the filesystem's sector size and plain blocks the drive's.
      const int32_t bps = block.IsRaid ? block.RaidInfo.BytesPerSector : Drives.GetBytesPerSector(drive);
      if (bps <= 0) return 0;
      int64_t first = 0, sectorCount = 0;
      int32_t offset = 0;
      // Widens the byte range to whole sectors; offset is where the wanted bytes begin inside the
      // sectors read.
      TDrives::GetSectorsToRead(block.StartingByte, block.BytesCount, bps, first, sectorCount, offset);
      if (!SafeSetLength(sectors, sectorCount * bps)) return 0;
      std::fill(sectors.begin(), sectors.end(), 0);
      if (block.IsRaid) {
        // With no array hook installed, chunk blocks stay zero.
        if (DriveLayers().RaidReadSectors)
          DriveLayers().RaidReadSectors(drive, block.RaidInfo, first, sectorCount, sectors.data(),
                                        static_cast<uint32_t>(bps));
      } else
        ReadSectors(drive, drive->FirstSector + first, sectorCount, sectors);
      // Takes no more than the sectors hold past the offset, so a block ends short rather than
      // reading beyond the buffer.
      const int64_t take =
          std::min<int64_t>(block.BytesCount, static_cast<int64_t>(sectors.size()) - static_cast<int64_t>(offset));
      if (take <= 0) continue;
      const size_t at = gathered.size();
      if (!SafeSetLength(gathered, static_cast<int64_t>(at) + take)) return 0;
      std::memcpy(gathered.data() + at, sectors.data() + offset, static_cast<size_t>(take));
    }
    const int64_t result = std::min<int64_t>(count, static_cast<int64_t>(gathered.size()));
    std::memcpy(destination, gathered.data(), static_cast<size_t>(result));
    return result;
  } catch (...) {
    return 0;
  }
}

// Walks the chunk tree depth first from the node at address and adds every chunk item in its
// leaves to the drive's chunk list. An expectedLevel below zero marks the top call, which starts a
// fresh set of visited nodes. Deeper calls pass the parent's level, and a child must sit exactly
// one level below it, so every step down lowers the level and the walk ends. Exceptions end the
// walk with no report.
void TBtrfs::ReadChunkTree(PDriveInfo drive, int64_t address, int expectedLevel) {
  if (drive == nullptr || address <= 0) return;
  try {
    if (expectedLevel < 0) FChunkNodes.clear();
    // A node met twice (a pointer back up the tree, or two pointers to one child) is read once.
    if (!FChunkNodes.insert(address).second) return;
    const uint32_t nodeSize = drive->BtrfsInfo.NodeSize;
    if (nodeSize < btrfs::kMinNodeSize || nodeSize > btrfs::kMaxNodeSize) return;
    TByteDynArray node;
    if (!SafeSetLength(node, nodeSize)) return;
    ReadLogical(drive, address, nodeSize, node.data());
    ++ChunkNodeReads;
    PumpEvents();
    // Set once any node is read, even one that then fails to parse, so FillChunks does not start
    // the walk again.
    drive->BtrfsInfo.ChunksFilled = true;
    btrfs::NodeHeader header;
    if (!btrfs::ParseHeader(node.data(), node.size(), 0, header)) return;
    if (header.Level > btrfs::kMaxLevel) return;
    if (expectedLevel >= 0 && expectedLevel != header.Level + 1) return;
    if (header.Level > 0) {
      btrfs::Pointers pointers;
      btrfs::ParseKeyPointers(node.data(), node.size(), header, pointers);
      for (const btrfs::Pointer& p : pointers) ReadChunkTree(drive, p.LogicalAddress, header.Level);
      return;
    }
    btrfs::Items items;
    btrfs::ParseItems(node.data(), node.size(), 0, header, items);
    for (const btrfs::Item& item : items) {
      if (item.K.ItemType != btrfs::kChunkItem) continue;
      // Chunks join the list as they are found, so nodes read later map through chunks from
      // earlier leaves.
      TBtrfsChunk chunk;
      if (btrfs::ParseChunkItem(item.Data.data(), item.Data.size(), 0, static_cast<int64_t>(item.Data.size()),
                                item.K.Offset, drive->BtrfsInfo.TotalBytes, chunk))
        btrfs::AddChunk(drive->BtrfsInfo.Chunks, chunk);
    }
  } catch (...) {
  }
}

void TBtrfs::FillChunks(PDriveInfo drive) {
  // Walks the tree at most once per superblock read; see ChunksFilled.
  if (drive == nullptr || drive->BtrfsInfo.ChunksFilled) return;
  ReadChunkTree(drive, drive->BtrfsInfo.Chunck, -1);
}

// Flags the first chunk whose range holds the address; an address in no chunk changes nothing.
void TBtrfs::FlagMetadataChunk(PDriveInfo drive, int64_t address) {
  if (drive == nullptr) return;
  for (TBtrfsChunk& chunk : drive->BtrfsInfo.Chunks)
    if (chunk.AddressVirtual <= address && address - chunk.AddressVirtual < chunk.Size) {
      chunk.HasMetadata = true;
      return;
    }
}

// Builds the volume's member list with the layout of the chunk with the most stripes, the first
// one on a tie, and reports true when more than one member results.
bool TBtrfs::HasRaidInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    FillChunks(drive);
    const std::vector<TBtrfsChunk>& chunks = drive->BtrfsInfo.Chunks;
    const TBtrfsChunk* widest = nullptr;
    for (const TBtrfsChunk& chunk : chunks)
      if (!chunk.Items.empty() && (widest == nullptr || chunk.Items.size() > widest->Items.size())) widest = &chunk;
    if (widest == nullptr) return false;
    TRaidInfo info;
    ChunkToRaidInfo(drive, *widest, info);
    for (const TBtrfsChunk& chunk : chunks) {
      if (chunk.RaidType != info.RaidType) continue;
      for (size_t i = 0; i < chunk.Items.size(); ++i) {
        const TRaidDisk disk = GetStripeDisk(drive, chunk, i);
        // Stripes are compared by drive number alone, so a stripe whose device was not found,
        // number -1, is added only while no -1 entry is listed.
        const bool known = std::any_of(info.Disks.begin(), info.Disks.end(),
                                       [&](const TRaidDisk& d) { return d.DriveNumber == disk.DriveNumber; });
        if (!known) info.Disks.push_back(disk);
      }
    }
    // The widest chunk's stripes stay as they are (DUP: the drive itself twice); other chunks add members not
    // yet listed. Then each entry stands for a whole device.
    for (TRaidDisk& disk : info.Disks) {
      disk.Offset = 0;
      // An entry without a valid drive number keeps size 0.
      if (Drives.IsWrongNumber(disk.DriveNumber)) {
        disk.Size = 0;
        continue;
      }
      const TDriveInfo& member = Drives.List[static_cast<size_t>(disk.DriveNumber)];
      const int32_t bps = Drives.GetBytesPerSector(&member);
      disk.Size = member.SectorsCount * bps;
      const std::vector<int32_t> parents = Drives.GetParentPhysicalDrives(disk.DriveNumber);
      // A member lying on exactly one physical drive is pointed at that drive, with its offset set
      // to the member's first byte there: first sector 2048 at 512 bytes is offset 1048576.
      if (parents.size() == 1 && !Drives.IsWrongNumber(parents[0])) {
        disk.Offset += member.FirstSector * bps;
        disk.DriveNumber = parents[0];
      }
    }
    // Both the working and the default layout receive the result.
    drive->RaidInfo = info;
    drive->DefaultRaidInfo = info;
    return info.Disks.size() > 1;
  } catch (...) {
    return false;
  }
}

// ---- Registration ---------------------------------------------------------------------------------------------

void RegisterBtrfsReader() {
  // Each file operation checks the drive number before indexing the drive list; GetFileData always
  // passes 0 as its last argument, whatever the caller gave.
  TReaderOps ops;
  ops.Name = "Btrfs";
  ops.AnalyseSystem = [](int driveNumber) { BtrfsReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    BtrfsReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    BtrfsReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size,
                            0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { BtrfsReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return BtrfsReader.GetSizeOnDisk(file); };
  ops.GetDataMap = [](const TFile& file, TDataMap& result) { return BtrfsReader.GetDataMap(file, result); };
  RegisterReader(static_cast<int>(TFileSystem::fsBtrfs), ops);
  TFileSystemReader reader;
  reader.IsPartition = [](const TByteDynArray& buf, int64_t start) { return BtrfsReader.IsPartition(buf, start); };
  reader.GetDriveInfo = [](PDriveInfo drive, bool) { return BtrfsReader.GetDriveInfo(drive); };
  reader.IsPartitionOnDrive = [](PDriveInfo drive, bool checkMain) { return BtrfsReader.IsPartition(drive, checkMain); };
  RegisterFileSystemReader(TProbe::Btrfs, reader);
  // The drive list hands over its own record, which the answer fills with the volume's members.
  DriveLayers().BtrfsHasRaidInfo = [](const TDriveInfo& drive) {
    return BtrfsReader.HasRaidInfo(const_cast<PDriveInfo>(&drive));
  };
}

namespace {
// Registers the reader during static initialisation; BtrfsReader is defined earlier in this file,
// so it exists first.
const bool kRegistered = (RegisterBtrfsReader(), true);
}  // namespace
