// File data of Btrfs files: the EXTENT_DATA items of the leaves a file record names, ordered by file position
// (of overlapping items the later generation wins), read as inline data, regular extents through the chunk
// map (zlib, LZO and zstd decoded) or zeros for preallocated extents and holes.
//
// Volumes made with NO_HOLES (the mkfs default since btrfs-progs 5.15) store no item for a hole: a range no
// item covers reads as zeros up to the file's size, and so does a hole item (disk address 0) of older volumes.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/mapped_data.h"
#include "engine/core/sectors.h"
#include "engine/unix/btrfs.h"
#include "engine/unix/btrfs_compression.h"
#include "foundation/buffers.h"

namespace {

constexpr int64_t kPage = 4096;

bool IsHole(const btrfs::Extent& e) { return e.AType == 1 && e.VirtualAddress == 0; }

// Grows `result` by `count` zero bytes; the offset of the new region, -1 when it cannot grow.
int64_t Grow(TByteDynArray& result, int64_t count) {
  const int64_t at = static_cast<int64_t>(result.size());
  if (count < 0 || !SafeSetLength(result, at + count)) return -1;
  return at;
}

}  // namespace

int64_t TBtrfs::GetObjectID(const TDriveInfo* drive, int64_t index) const {
  if (drive == nullptr || index < 0) return -1;
  const std::vector<TBtrfsID>& ids = drive->BtrfsInfo.IDs;
  if (static_cast<uint64_t>(index) >= ids.size()) return -1;
  return ids[static_cast<size_t>(index)].ObjectID;
}

const TBtrfs::TLastFileExtents& TBtrfs::LoadFileExtents(PDriveInfo drive, const TFile& file) {
  TLastFileExtents& c = FLastFileExtents;
  const TFileInfo& f = file.FileInfo;
  const int64_t inode = GetObjectID(drive, f.FirstCluster);
  const std::vector<int64_t> leaves = f.FirstClusters.ToVector();
  if (c.Valid && drive != nullptr && c.FirstCluster == f.FirstCluster && c.DriveInfo == drive &&
      c.Drive == drive->Drive && c.FirstSector == drive->FirstSector && c.Analysis == FAnalysisCount &&
      c.ObjectID == inode && c.Info == f.FirstClusterInfo && c.Leaves == leaves)
    return c;
  c = TLastFileExtents();
  c.FirstCluster = f.FirstCluster;
  if (drive == nullptr) return c;
  c.DriveInfo = drive;
  c.Drive = drive->Drive;
  c.FirstSector = drive->FirstSector;
  c.Analysis = FAnalysisCount;
  c.ObjectID = inode;
  c.Info = f.FirstClusterInfo;
  c.Leaves = leaves;
  c.Valid = true;
  try {
    if (leaves.empty() || inode < 0) return c;
    // A file list loaded from an analysis file may come before the volume was described and its chunk tree read.
    uint32_t nodeSize = drive->BtrfsInfo.NodeSize;
    if ((nodeSize < btrfs::kMinNodeSize || nodeSize > btrfs::kMaxNodeSize) && GetDriveInfo(drive))
      nodeSize = drive->BtrfsInfo.NodeSize;
    if (nodeSize < btrfs::kMinNodeSize || nodeSize > btrfs::kMaxNodeSize) return c;
    FillChunks(drive);
    TByteDynArray node;
    if (!SafeSetLength(node, nodeSize)) return c;
    const int32_t bps = Drives.GetBytesPerSector(drive);
    for (int64_t leaf : leaves) {
      std::fill(node.begin(), node.end(), 0);
      if (f.FirstClusterInfo == TFirstClusterInfo::fciSector) {
        if (bps <= 0) continue;
        ReadSectors(drive, drive->FirstSector + leaf, nodeSize / bps, node);
      } else {
        ReadLogical(drive, leaf, nodeSize, node.data());
      }
      ++ExtentLeafReads;
      TNodeHeader header;
      if (!btrfs::ParseHeader(node.data(), node.size(), 0, header) || header.Level != 0) continue;
      TItems items;
      btrfs::ParseItems(node.data(), node.size(), 0, header, items);
      for (const TItem& item : items) {
        if (item.K.ObjectID != inode || item.K.ItemType != btrfs::kExtentData) continue;
        TExtent extent;
        if (!btrfs::ParseExtentData(item, extent)) continue;
        extent.FileOffset = item.K.Offset;
        AddExtent(extent);
      }
    }
  } catch (...) {
  }
  return c;
}

void TBtrfs::AddExtent(const TExtent& extent) {
  // An item starting before the file or ending past the largest file position is damage.
  if (extent.FileOffset < 0 || extent.FileSize < 0 ||
      extent.FileSize > std::numeric_limits<int64_t>::max() - extent.FileOffset)
    return;
  TExtents& list = FLastFileExtents.Extents;
  const auto endOf = [](const TExtent& e) { return e.FileOffset + e.FileSize; };
  auto it = std::lower_bound(list.begin(), list.end(), extent.FileOffset,
                             [](const TExtent& e, int64_t offset) { return e.FileOffset < offset; });
  size_t p = static_cast<size_t>(it - list.begin());
  // Two items for one file position: the later generation is the file's data (an older leaf may well be read
  // first).
  if (it != list.end() && it->FileOffset == extent.FileOffset) {
    if (it->Generation >= extent.Generation) return;
    list.erase(it);
  }
  while (p > 0 && extent.FileOffset < endOf(list[p - 1])) {
    if (list[p - 1].Generation >= extent.Generation) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(p - 1));
    --p;
  }
  while (p < list.size() && list[p].FileOffset < endOf(extent)) {
    if (list[p].Generation >= extent.Generation) return;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(p));
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(p), extent);
}

TBtrfs::TExtentBlocks TBtrfs::GetExtentBlocks(int64_t start, int64_t size, int64_t fileSize) const {
  TExtentBlocks blocks;
  const TExtents& list = FLastFileExtents.Extents;
  if (start < 0 || size <= 0 || start >= fileSize) return blocks;
  int64_t a = start;
  int64_t b = std::min(size, fileSize - start);
  // The first extent that ends after `a`.
  auto it = std::upper_bound(list.begin(), list.end(), a,
                             [](int64_t pos, const TExtent& e) { return pos < e.FileOffset + e.FileSize; });
  while (b > 0) {
    while (it != list.end() && it->FileSize <= 0) ++it;
    if (it != list.end() && it->FileOffset <= a) {
      const int64_t n = std::min(b, it->FileOffset + it->FileSize - a);
      blocks.push_back({a - it->FileOffset, n, IsHole(*it) ? nullptr : &*it});
      a += n;
      b -= n;
      ++it;
      continue;
    }
    // No item covers `a`: a hole up to the next item or the end of the range.
    const int64_t n = it == list.end() ? b : std::min(b, it->FileOffset - a);
    blocks.push_back({0, n, nullptr});
    a += n;
    b -= n;
  }
  return blocks;
}

const TByteDynArray& TBtrfs::DecodedExtent(PDriveInfo drive, const TExtent& e) {
  TLastDecoded& d = FLastDecoded;
  if (d.DriveInfo == drive && d.Drive == drive->Drive && d.FirstSector == drive->FirstSector &&
      d.VirtualAddress == e.VirtualAddress && d.ExtentSize == e.ExtentSize && d.DecodedSize == e.DecodedSize &&
      d.Compression == e.Compression)
    return d.Data;
  d = TLastDecoded();
  d.DriveInfo = drive;
  d.Drive = drive->Drive;
  d.FirstSector = drive->FirstSector;
  d.VirtualAddress = e.VirtualAddress;
  d.ExtentSize = e.ExtentSize;
  d.DecodedSize = e.DecodedSize;
  d.Compression = e.Compression;
  // The kernel never stores or decodes more than 128 KiB in one compressed extent: larger sizes are damage
  // and must not size a buffer.
  if (e.ExtentSize <= 0 || e.ExtentSize > btrfs::kMaxCompressedExtent || e.DecodedSize <= 0 ||
      e.DecodedSize > btrfs::kMaxCompressedExtent)
    return d.Data;
  TByteDynArray stored;
  if (!SafeSetLength(stored, e.ExtentSize)) return d.Data;
  ReadLogical(drive, e.VirtualAddress, e.ExtentSize, stored.data());
  ++ExtentDecodes;
  if (btrfs::DecodeExtentData(e.Compression, stored.data(), stored.size(), e.DecodedSize, btrfs::kMaxCompressedExtent,
                              d.Data) < 0)
    d.Data.clear();
  return d.Data;
}

void TBtrfs::ReadPreallocExtent(TByteDynArray& result, const TExtentBlock& block, int64_t inc) {
  Grow(result, std::abs(inc) + block.Size);
}

void TBtrfs::ReadInlineExtent(PDriveInfo drive, TByteDynArray& result, const TExtentBlock& block, int64_t inc) {
  const int64_t at = Grow(result, std::abs(inc) + block.Size);
  if (at < 0) return;
  const TExtent& e = *block.Extent;
  TByteDynArray decoded;
  const TByteDynArray* data = &e.InlineData;
  if (e.Compression != btrfs::kCompressionNone) {
    // Inline data never decodes to more than a node.
    if (e.InlineData.empty() ||
        btrfs::DecodeExtentData(e.Compression, e.InlineData.data(), e.InlineData.size(), e.DecodedSize,
                                drive->BtrfsInfo.NodeSize, decoded) < 0)
      return;
    data = &decoded;
  }
  const int64_t length = static_cast<int64_t>(data->size());
  if (block.Offset < 0 || block.Offset >= length) return;
  const int64_t n = std::min(block.Size, length - block.Offset);
  std::memcpy(result.data() + at + std::abs(inc), data->data() + block.Offset, static_cast<size_t>(n));
}

void TBtrfs::ReadRegularExtent(PDriveInfo drive, TByteDynArray& result, const TExtentBlock& block, int64_t inc) {
  const int64_t at = Grow(result, std::abs(inc) + block.Size);
  if (at < 0) return;
  const TExtent& e = *block.Extent;
  const int64_t p = e.ExtentOffset + block.Offset;
  if (p < 0) return;
  if (e.Compression == btrfs::kCompressionNone) {
    // Widened to 4096-byte boundaries of the extent.
    const int64_t s = p / kPage * kPage;
    const int64_t n = (std::abs(inc) + block.Size + p % kPage + kPage - 1) / kPage * kPage;
    TByteDynArray buffer;
    if (!SafeSetLength(buffer, n)) return;
    ReadLogical(drive, e.VirtualAddress + s, n, buffer.data(), inc);
    if (p - s >= n) return;
    const int64_t count = std::min(std::abs(inc) + block.Size, n + s - p);
    std::memcpy(result.data() + at, buffer.data() + (p - s), static_cast<size_t>(count));
    return;
  }
  const TByteDynArray& decoded = DecodedExtent(drive, e);
  const int64_t length = static_cast<int64_t>(decoded.size());
  if (p >= length) return;
  const int64_t count = std::min(block.Size, length - p);
  std::memcpy(result.data() + at + std::abs(inc), decoded.data() + p, static_cast<size_t>(count));
}

void TBtrfs::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                         int incDataSector) {
  result.clear();
  if (drive == nullptr || start < 0 || size <= 0) return;
  try {
    int64_t inc = int64_t{incDataSector} * Drives.GetBytesPerSector(drive);
    if (inc > 0) inc = 0;
    LoadFileExtents(drive, file);
    const TExtentBlocks blocks = GetExtentBlocks(start, size - std::abs(inc), file.FileInfo.aSize);
    for (const TExtentBlock& block : blocks) {
      if (block.Size <= 0) continue;
      if (block.Extent == nullptr) ReadPreallocExtent(result, block, inc);
      else if (block.Extent->AType == 0) ReadInlineExtent(drive, result, block, inc);
      else if (block.Extent->AType == 1) ReadRegularExtent(drive, result, block, inc);
      // Preallocated, and a type this reader does not know: zeros, so that what follows keeps its place.
      else ReadPreallocExtent(result, block, inc);
      inc = 0;
      PumpEvents();
    }
  } catch (...) {
    result.clear();
  }
}

void TBtrfs::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    LoadFileExtents(drive, file);
    const int64_t bps = Drives.GetBytesPerSector(drive);
    if (bps <= 0) return;
    for (const TExtentBlock& block : GetExtentBlocks(0, file.FileInfo.aSize, file.FileInfo.aSize)) {
      if (block.Extent == nullptr) continue;
      const TExtent& e = *block.Extent;
      TFileFragment fragment;
      // Uncompressed data lies where the item's part of the extent starts; a compressed extent is stored
      // whole, so its pieces point at its start.
      if (e.AType == 0) fragment.FirstSectorInDrive = 0;
      else if (e.Compression != btrfs::kCompressionNone) fragment.FirstSectorInDrive = e.VirtualAddress / bps;
      else fragment.FirstSectorInDrive = (e.VirtualAddress + e.ExtentOffset + block.Offset) / bps;
      fragment.FirstSectorInFile = (e.FileOffset + block.Offset) / bps;
      fragment.SectorCount = block.Size / bps + (block.Size % bps != 0 ? 1 : 0);
      result.push_back(fragment);
    }
  } catch (...) {
    result.clear();
  }
}

bool TBtrfs::GetDataMap(const TFile& file, TDataMap& result) {
  result = TDataMap();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return false;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const TLastFileExtents& c = LoadFileExtents(drive, file);
    if (!c.Valid) return false;
    // The list is sorted and free of overlaps, and every item ends within 64 bits (AddExtent).
    int64_t mappedEnd = 0;
    for (const TExtent& e : c.Extents) {
      if (e.FileSize <= 0 || IsHole(e)) continue;
      if (e.AType == 0 || e.AType == 1) AddMappedRange(result, e.FileOffset, e.FileSize);
      mappedEnd = std::max(mappedEnd, e.FileOffset + e.FileSize);
    }
    FinishDataMap(result, file.FileInfo.aSize, INT64_MAX, mappedEnd);
    return true;
  } catch (...) {
    result = TDataMap();
    return false;
  }
}

int64_t TBtrfs::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    LoadFileExtents(drive, file);
    int64_t total = 0;
    for (const TExtentBlock& block : GetExtentBlocks(0, file.FileInfo.aSize, file.FileInfo.aSize))
      if (block.Extent != nullptr && block.Extent->AType != 0 && block.Extent->ExtentSize > 0)
        total += block.Extent->ExtentSize;
    return total;
  } catch (...) {
    return 0;
  }
}
