#include "engine/apple/hfs.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/core/analysis.h"
#include "engine/volumes/detect.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

THFS HFSReader;

namespace {

constexpr int64_t kJournalReadSectors = 256;
// A file's extents beyond this many come from a damaged extents-overflow file, not from a real volume.
constexpr size_t kMaxFileExtents = 1 << 20;

int32_t SectorSize(const TDriveInfo* drive) {
  return drive->BytesPerSector > 0 ? drive->BytesPerSector : Drives.GetBytesPerSector(drive);
}

bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

// ---- Volume header ----------------------------------------------------------------------------------

bool THFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  try {
    return GetDriveInfo(&FTmpDriveInfo, buf, start, false);
  } catch (...) {
    return false;
  }
}

bool THFS::IsSystemFilled(const TDriveInfo* drive) {
  return drive != nullptr && drive->HFSInfo.BlockSize != 0 && drive->HFSInfo.TotalBlocks != 0;
}

void THFS::CopyHFSInfo(const TDriveInfo& source, TDriveInfo& target) { target.HFSInfo = source.HFSInfo; }

int64_t THFS::BlockToSector(const TDriveInfo* drive, uint32_t block) const {
  const int32_t b = SectorSize(drive);
  if (b <= 0) return 0;
  return static_cast<int64_t>(uint64_t{block} * drive->HFSInfo.BlockSize / static_cast<uint64_t>(b));
}

THFSFileExtents THFS::ReadForkExtents(const TDriveInfo* drive, const hfs::ForkRecord& fork) const {
  THFSFileExtents result;
  const int32_t b = SectorSize(drive);
  for (const THFSFileExtent& e : fork.Extents) {
    if (e.Start == 0 || e.Count == 0 || b <= 0) break;
    const uint64_t end = (uint64_t{e.Start} + e.Count) * drive->HFSInfo.BlockSize / static_cast<uint64_t>(b);
    if (drive->SectorsCount > 0 && end > static_cast<uint64_t>(drive->SectorsCount)) break;
    result.push_back(e);
  }
  return result;
}

bool THFS::GetDriveInfo(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool /*additionalCheck*/) {
  if (drive == nullptr) return false;
  try {
    if (drive->BytesPerSector <= 0) {
      drive->BytesPerSector = Drives.GetBytesPerSector(drive);
      drive->DefaultBytesPerSector = drive->BytesPerSector;
    }
    hfs::VolumeHeader h;
    if (!hfs::ReadVolumeHeader(buf.data(), buf.size(), start, h)) return false;
    THFSInfo& info = drive->HFSInfo;
    info.BlockSize = h.BlockSize;
    info.TotalBlocks = h.TotalBlocks;
    info.FilesCount = h.FileCount;
    info.FoldersCount = h.FolderCount;
    info.Journal.Info = h.JournalInfoBlock;
    info.CreateDate = hfs::HFSDateToDateTime(h.CreateDate);
    const int32_t b = drive->BytesPerSector;
    if (h.BlockSize == 0 || h.TotalBlocks == 0 || b <= 0 || h.BlockSize % static_cast<uint32_t>(b) != 0) return false;
    if (IsPartRecAnalyse()) {
      if ((h.BlockSize & (h.BlockSize - 1)) != 0) return false;
      if (h.TotalBlocks / 1048576.0 * h.BlockSize > 268435456.0) return false;
    }
    if (drive == &FTmpDriveInfo) return true;

    const int64_t volumeSectors = static_cast<int64_t>(uint64_t{h.TotalBlocks} * h.BlockSize / static_cast<uint64_t>(b));
    if (drive->SectorsCount <= 0) {
      drive->SectorsCount = volumeSectors;
      drive->DefaultSectorsCount = volumeSectors;
    } else if (info.IsVolumeHeaderCopy && drive->FirstSector == 0 && drive->SectorsCount > volumeSectors) {
      drive->FirstSector = drive->SectorsCount - volumeSectors;
      drive->SectorsCount = volumeSectors;
      drive->DefaultSectorsCount = volumeSectors;
    }
    if (h.FreeBlocks <= h.TotalBlocks) drive->aFreeSize = static_cast<int64_t>(uint64_t{h.FreeBlocks} * h.BlockSize);
    GetJournalLocation(drive, info.Journal.Info, info.Journal.Start, info.Journal.Size);
    info.SystemFiles.Extents = ReadForkExtents(drive, h.Extents);
    info.SystemFiles.Catalog = ReadForkExtents(drive, h.Catalog);
    info.SystemFiles.Allocation = ReadForkExtents(drive, h.Allocation);
    info.SystemFiles.Startup = ReadForkExtents(drive, h.Startup);
    info.SystemFiles.Attributes = ReadForkExtents(drive, h.Attributes);
    if (drive->VolumeName.empty()) drive->VolumeName = GetVolumeName(drive);
    return true;
  } catch (...) {
    return false;
  }
}

bool THFS::GetDriveInfo(PDriveInfo drive) {
  if (drive == nullptr) return false;
  try {
    const int32_t b = Drives.GetBytesPerSector(drive);
    TByteDynArray buf;
    if (b <= 0 || !SafeSetLength(buf, 3 * int64_t{b})) return false;
    if (!drive->HFSInfo.IsVolumeHeaderCopy) {
      if (ReadSectors(drive, drive->FirstSector, 3, buf) > 0 && GetDriveInfo(drive, buf, 0, false)) return true;
    }
    // The alternate header lies 1024 bytes before the volume's end, whatever the sector size: read the
    // sectors around it, without reading past the drive.
    if (drive->SectorsCount <= 0) return false;
    const int64_t alternate = drive->SectorsCount * b - 1024;
    const int64_t sector = std::max<int64_t>(0, (alternate - 1024) / b);
    const int64_t count = std::min<int64_t>(3, drive->SectorsCount - sector);
    std::fill(buf.begin(), buf.end(), 0);
    if (count <= 0 || ReadSectors(drive, drive->FirstSector + sector, count, buf) == 0) return false;
    drive->HFSInfo.IsVolumeHeaderCopy = true;
    if (GetDriveInfo(drive, buf, alternate - sector * b - hfs::kVolumeHeaderOffset, false)) return true;
    drive->HFSInfo.IsVolumeHeaderCopy = false;
    return false;
  } catch (...) {
    return false;
  }
}

bool THFS::GetDriveFirstSector(PDriveInfo drive, int64_t sector) {
  if (drive == nullptr) return false;
  try {
    auto catalogHeader = [&]() {
      TByteDynArray node = ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, 0, 512);
      hfs::NodeDescriptor d;
      return node.size() >= 512 && hfs::ReadNodeDescriptor(node.data(), node.size(), 0, d) &&
             d.Kind == hfs::kNodeKindHeader;
    };
    drive->FirstSector = sector;
    if (catalogHeader()) return true;
    const int32_t b = SectorSize(drive);
    if (b > 0 && sector - drive->SectorsCount + 2 > 0) {
      drive->FirstSector = sector + 1024 / b + 2 - drive->SectorsCount;
      drive->HFSInfo.IsVolumeHeaderCopy = true;
      return catalogHeader();
    }
    drive->FirstSector = sector;
    return false;
  } catch (...) {
    return false;
  }
}

bool THFS::GetJournalLocation(PDriveInfo drive, uint32_t infoBlock, int64_t& start, int64_t& size) {
  start = 0;
  size = 0;
  if (drive == nullptr || infoBlock == 0) return false;
  try {
    const int32_t b = SectorSize(drive);
    TByteDynArray buf;
    if (b <= 0 || !SafeSetLength(buf, b)) return false;
    if (ReadSectors(drive, drive->FirstSector + BlockToSector(drive, infoBlock), 1, buf) == 0) return false;
    const uint64_t offset = ReadIntFromBuffer(buf, 36, 8, 0);
    const uint64_t sector = offset / static_cast<uint64_t>(b);
    if (drive->SectorsCount <= 0 || sector >= static_cast<uint64_t>(drive->SectorsCount)) return false;
    std::fill(buf.begin(), buf.end(), 0);
    if (ReadSectors(drive, drive->FirstSector + static_cast<int64_t>(sector), 1, buf) == 0) return false;
    const uint64_t journalSize = ReadIntFromBuffer(buf, 24, 8, 1);
    if (ReadIntFromBuffer(buf, 0, 4, 1) != 0x4A4E4C78 || ReadIntFromBuffer(buf, 4, 4, 1) != 0x12345678 ||
        journalSize == 0 || journalSize > static_cast<uint64_t>(INT64_MAX))
      return false;
    start = static_cast<int64_t>(offset);
    size = static_cast<int64_t>(journalSize);
    return true;
  } catch (...) {
    start = size = 0;
    return false;
  }
}

TByteDynArray THFS::ReadForkData(PDriveInfo drive, const THFSFileExtents& extents, int64_t start, int64_t size,
                                 int incDataSector) {
  TByteDynArray result;
  if (drive == nullptr || start < 0 || size <= 0) return result;
  try {
    const uint32_t blockSize = drive->HFSInfo.BlockSize;
    const int32_t b = SectorSize(drive);
    TByteDynArray block;
    if (blockSize == 0 || b <= 0 || !SafeSetLength(block, blockSize)) return result;
    const int64_t sectorsPerBlock = blockSize / static_cast<uint32_t>(b);
    uint64_t logical = static_cast<uint64_t>(start) / blockSize;
    int64_t offset = static_cast<int64_t>(static_cast<uint64_t>(start) % blockSize);
    while (static_cast<int64_t>(result.size()) < size) {
      // Map the logical block through the extents; past the last extent the fork ends.
      uint64_t rest = logical;
      bool mapped = false;
      uint64_t physical = 0;
      for (const THFSFileExtent& e : extents) {
        if (rest < e.Count) {
          mapped = true;
          physical = e.Start == 0 ? 0 : e.Start + rest;
          break;
        }
        rest -= e.Count;
      }
      if (!mapped) break;
      const int64_t part = std::min<int64_t>(size - static_cast<int64_t>(result.size()), blockSize - offset);
      std::fill(block.begin(), block.end(), 0);
      if (physical > 0 && physical <= UINT32_MAX)
        ReadSectors(drive, BlockToSector(drive, static_cast<uint32_t>(physical)) + drive->FirstSector + incDataSector,
                    sectorsPerBlock, block);
      result.insert(result.end(), block.begin() + offset, block.begin() + offset + part);
      PumpEvents();
      offset = 0;
      ++logical;
    }
  } catch (...) {
  }
  return result;
}

// ---- Catalog B-tree -----------------------------------------------------------------------------------

bool THFS::ReadHeaderNode(PDriveInfo drive, hfs::HeaderRecord& header) {
  TByteDynArray node = ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, 0, 512);
  hfs::NodeDescriptor d;
  return node.size() >= 512 && hfs::ReadNodeDescriptor(node.data(), node.size(), 0, d) &&
         d.Kind == hfs::kNodeKindHeader &&
         hfs::ReadHeaderRecord(node.data(), node.size(), hfs::kNodeDescriptorSize, header);
}

bool THFS::ReadCatalogHeader(PDriveInfo drive, uint16_t& nodeSize, bool& bigKeys) {
  nodeSize = 8192;
  bigKeys = true;
  if (drive == nullptr) return false;
  try {
    hfs::HeaderRecord h;
    if (!ReadHeaderNode(drive, h)) return false;
    nodeSize = h.NodeSize;
    bigKeys = h.BigKeys;
    return true;
  } catch (...) {
    return false;
  }
}

void THFS::WalkCatalogNode(PDriveInfo drive, const hfs::HeaderRecord& header, uint32_t node, int expectedHeight,
                           bool progress, TFileArray& entries, TThreadRecords& threads, std::vector<bool>& visited) {
  if (node == 0) return;
  PumpEvents();
  if (!CanAnalyse) return;
  // A node reached again through another index record has been read already: a crafted tree whose index
  // nodes share children would otherwise be walked an exponential number of times.
  if (node < visited.size() && visited[node]) return;
  const TByteDynArray bytes =
      ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, int64_t{node} * header.NodeSize, header.NodeSize);
  ++LastWalkNodeReads;
  hfs::NodeDescriptor d;
  if (bytes.empty() || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d)) return;
  if (d.Height + 1 != expectedHeight) return;
  if (node >= visited.size()) visited.resize(node + 1, false);
  visited[node] = true;
  if (d.Height < 2) {
    hfs::ParseLeafRecords(node, bytes.data(), bytes.size(), hfs::kNodeDescriptorSize,
                          int64_t{header.NodeSize} - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize,
                          d.RecordCount, header.BigKeys, entries, threads, false);
    const double total = static_cast<double>(drive->HFSInfo.FilesCount) + drive->HFSInfo.FoldersCount;
    if (progress && OnAnalyseProgressChanged && total != 0) {
      AnalyseProgressChanged(0.6 * std::min(1.0, static_cast<double>(entries.size()) / total));
      PumpEvents();
    }
    return;
  }
  for (uint32_t child : hfs::ReadIndexPointers(bytes.data(), bytes.size(), hfs::kNodeDescriptorSize, d.RecordCount,
                                               header.BigKeys)) {
    WalkCatalogNode(drive, header, child, d.Height, progress, entries, threads, visited);
    PumpEvents();
    if (!CanAnalyse) break;
  }
}

void THFS::WalkCatalog(PDriveInfo drive, bool progress, TFileArray& entries, TThreadRecords& threads) {
  entries.clear();
  threads.clear();
  LastWalkNodeReads = 0;
  if (drive == nullptr) return;
  try {
    hfs::HeaderRecord h;
    if (!ReadHeaderNode(drive, h)) return;
    std::vector<bool> visited;
    WalkCatalogNode(drive, h, h.RootNode, (h.TreeDepth & 0xFF) + 1, progress, entries, threads, visited);
  } catch (...) {
  }
}

std::string THFS::GetVolumeName(PDriveInfo drive) {
  if (drive == nullptr) return {};
  try {
    hfs::HeaderRecord h;
    if (!ReadHeaderNode(drive, h)) return {};
    uint32_t node = h.RootNode;
    int expected = (h.TreeDepth & 0xFF) + 1;
    while (node != 0) {
      const TByteDynArray bytes =
          ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, int64_t{node} * h.NodeSize, h.NodeSize);
      hfs::NodeDescriptor d;
      if (bytes.empty() || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d)) return {};
      if (d.Height + 1 != expected) return {};
      if (d.Height < 2) {
        TFileArray entries;
        TThreadRecords threads;
        hfs::ParseLeafRecords(node, bytes.data(), bytes.size(), hfs::kNodeDescriptorSize,
                              int64_t{h.NodeSize} - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize,
                              d.RecordCount, h.BigKeys, entries, threads, false);
        for (const TFile& f : entries)
          if (f.FileInfo.FirstCluster == hfs::kRootFolderID) return f.FileInfo.strName;
        return {};
      }
      const std::vector<uint32_t> children =
          hfs::ReadIndexPointers(bytes.data(), bytes.size(), hfs::kNodeDescriptorSize, d.RecordCount, h.BigKeys);
      if (children.empty()) return {};
      node = children.front();
      expected = d.Height;  // heights fall by one per level, which bounds the descent
    }
  } catch (...) {
  }
  return {};
}

// ---- Analysis -------------------------------------------------------------------------------------------

void THFS::ScanJournal(PDriveInfo drive, bool progress, TFileArray& entries, TThreadRecords& threads) {
  entries.clear();
  threads.clear();
  if (drive == nullptr) return;
  try {
    const THFSJournal& j = drive->HFSInfo.Journal;
    const int32_t b = SectorSize(drive);
    TByteDynArray buf;
    if (j.Start <= 0 || j.Size <= 0 || b <= 0 || !SafeSetLength(buf, kJournalReadSectors * b)) return;
    uint16_t nodeSize = 8192;
    bool bigKeys = true;
    ReadCatalogHeader(drive, nodeSize, bigKeys);
    const int64_t first = j.Start / b;
    const int64_t n = j.Size / b;
    size_t valid = 0;
    for (int64_t i = 0; i < n; ++i) {
      if (i % kJournalReadSectors == 0) {
        // Only the journal's own sectors are read, so that a journal near the volume's end is read whole.
        const int64_t count = std::min(kJournalReadSectors, n - i);
        std::fill(buf.begin(), buf.end(), 0);
        if (ReadSectors(drive, drive->FirstSector + first + i, count, buf) == 0) break;
        valid = static_cast<size_t>(count * b);
      }
      if (i != 0) {
        const int64_t at = (i % kJournalReadSectors) * b;
        hfs::NodeDescriptor d;
        if (hfs::ReadNodeDescriptor(buf.data(), valid, at, d) && d.Kind == hfs::kNodeKindLeaf && d.Height == 1 &&
            d.RecordCount != 0) {
          hfs::ParseLeafRecords(first + i, buf.data(), valid, at + hfs::kNodeDescriptorSize,
                                int64_t{nodeSize} - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize,
                                d.RecordCount, bigKeys, entries, threads, true);
        }
      }
      if (i % kJournalReadSectors == 0) {
        if (progress && OnAnalyseProgressChanged)
          AnalyseProgressChanged(0.6 + 0.4 * std::min(1.0, static_cast<double>(i) / static_cast<double>(n)));
        PumpEvents();
        if (!CanAnalyse) return;
      }
    }
    for (size_t k = threads.size(); k-- > 0;)
      if (hfs::ApplyThreadName(threads[k], entries)) threads.erase(threads.begin() + static_cast<std::ptrdiff_t>(k));
    for (TFile& f : entries) {
      if (f.FileInfo.FirstClusters.empty()) continue;
      f.FileInfo.JournalPosition = f.FileInfo.FirstClusters[0];
      f.FileInfo.FirstClusters.clear();
    }
  } catch (...) {
  }
}

void THFS::AddCatalogFile(TFile& f) {
  if (!f.FileInfo.blnDeleted) {
    Files.Add(f.FileInfo, f.ParentCluster, true);
    return;
  }
  const std::vector<int64_t> siblings = drivelink::GetParentClusters(f.FileInfo.aDriveNumber, f.ParentCluster);
  for (int64_t n : siblings) {
    if (Files.IsWrongNumber(static_cast<int>(n))) continue;
    TFileInfo& e = Files.List[static_cast<size_t>(n)].FileInfo;
    if (e.FirstCluster != f.FileInfo.FirstCluster || e.strName != f.FileInfo.strName) continue;
    if (!e.blnDeleted) return;  // the entry still exists
    if (e.aSize <= 0) e.aSize = f.FileInfo.aSize;
    if (!e.FirstClusters.empty() || f.FileInfo.aSize <= 0) return;
    if (f.FileInfo.JournalPosition > 0) {
      e.aSize = f.FileInfo.aSize;
      e.JournalPosition = f.FileInfo.JournalPosition;
    } else if (e.JournalPosition <= 0) {
      e.aSize = f.FileInfo.aSize;
      e.FirstClusters = f.FileInfo.FirstClusters;
    }
    return;
  }
  Files.Add(f.FileInfo, f.ParentCluster, true);
}

void THFS::AddFoundEntries(int driveNumber, bool deleted, TFileArray& entries, const TThreadRecords& threads) {
  // Records left in a node's free space are deleted records, even in the live tree. They go after the
  // live entries, so that a stale copy of a record that still exists (a node split leaves such copies) is
  // merged into it instead of being listed beside it.
  for (const bool slackPass : {false, true}) {
    for (TFile& f : entries) {
      if (f.FileInfo.blnDeleted != slackPass) continue;
      if (f.FileInfo.strName.empty() || f.FileInfo.FirstCluster == hfs::kRootFolderID) continue;
      f.ParentCluster = RootParent(f.ParentCluster);
      f.FileInfo.blnDeleted = deleted || slackPass;
      f.FileInfo.aDriveNumber = driveNumber;
      AddCatalogFile(f);
      PumpEvents();
      if (!CanAnalyse) return;
    }
  }
  if (threads.empty()) return;
  TFile t;
  TFiles::ClearInfo(t.FileInfo, driveNumber);
  t.FileInfo.blnDeleted = true;
  for (const TThreadRecord& r : threads) {
    if (r.ID == hfs::kRootFolderID || IsBlank(r.Name)) continue;
    t.ParentCluster = RootParent(r.ParentID);
    t.FileInfo.FirstCluster = r.ID;
    t.FileInfo.blnFolder = r.Folder;
    t.FileInfo.strName = r.Name;
    AddCatalogFile(t);
    PumpEvents();
    if (!CanAnalyse) return;
  }
}

void THFS::AnalyseSystem(int driveNumber) {
  try {
    AnalyseProgressChanged(0);
    if (Drives.IsWrongNumber(driveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
    drive->Analysed = TAnalyseInformation::aiPartial;
    if (!GetDriveInfo(drive)) return;
    {
      TFileArray entries;
      TThreadRecords threads;
      WalkCatalog(drive, true, entries, threads);
      AddFoundEntries(driveNumber, false, entries, threads);
    }
    if (CanAnalyse) {
      TFileArray entries;
      TThreadRecords threads;
      ScanJournal(drive, true, entries, threads);
      AddFoundEntries(driveNumber, true, entries, threads);
    }
    if (CanAnalyse) {
      drive->Analysed = TAnalyseInformation::aiFull;
      AnalyseProgressChanged(1);
    }
  } catch (...) {
  }
}

void THFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onGotten) {
  if (drive == nullptr) return;
  try {
    if (!GetDriveInfo(drive)) return;
    bool canBreak = false;
    auto addResult = [&](const TFile& f) {
      if (f.FileInfo.strName.empty() || (rootDirOnly && f.ParentCluster != fcRootDir)) return;
      if (f.FileInfo.blnDeleted) {
        for (const TFile& r : result)
          if (r.ParentCluster == f.ParentCluster && r.FileInfo.FirstCluster == f.FileInfo.FirstCluster &&
              r.FileInfo.blnFolder == f.FileInfo.blnFolder && r.FileInfo.strName == f.FileInfo.strName)
            return;
      }
      result.push_back(f);
      if (onGotten) onGotten(TFileArray{f}, canBreak);
    };
    auto list = [&](TFileArray& entries, const TThreadRecords& threads, bool deleted) {
      for (const bool slackPass : {false, true}) {
        for (TFile& f : entries) {
          if (f.FileInfo.blnDeleted != slackPass) continue;
          if (f.FileInfo.strName.empty() || f.FileInfo.FirstCluster == hfs::kRootFolderID) continue;
          f.ParentCluster = RootParent(f.ParentCluster);
          f.FileInfo.blnDeleted = deleted || slackPass;
          addResult(f);
          PumpEvents();
        }
      }
      if (!CanAnalyse || canBreak) return;
      for (const TThreadRecord& r : threads) {
        if (r.ID == hfs::kRootFolderID || IsBlank(r.Name)) continue;
        TFile t;
        TFiles::ClearInfo(t.FileInfo, -1);
        t.FileInfo.blnDeleted = true;
        t.ParentCluster = RootParent(r.ParentID);
        t.FileInfo.FirstCluster = r.ID;
        t.FileInfo.blnFolder = r.Folder;
        t.FileInfo.strName = r.Name;
        addResult(t);
      }
    };
    TFileArray entries;
    TThreadRecords threads;
    WalkCatalog(drive, false, entries, threads);
    list(entries, threads, false);
    if (CanAnalyse && !canBreak) {
      ScanJournal(drive, false, entries, threads);
      list(entries, threads, true);
    }
  } catch (...) {
  }
}

// ---- File data --------------------------------------------------------------------------------------------

void THFS::AppendOverflowExtents(PDriveInfo drive, uint32_t cnid, THFSFileExtents& extents) {
  const THFSFileExtents& file = drive->HFSInfo.SystemFiles.Extents;
  if (file.empty()) return;
  TByteDynArray head = ReadForkData(drive, file, 0, 512);
  hfs::NodeDescriptor d;
  hfs::HeaderRecord h;
  if (head.size() < 512 || !hfs::ReadNodeDescriptor(head.data(), head.size(), 0, d) ||
      d.Kind != hfs::kNodeKindHeader || !hfs::ReadHeaderRecord(head.data(), head.size(), hfs::kNodeDescriptorSize, h))
    return;
  // Every data-fork record of the file, by the logical block where it begins. Each node is read once.
  std::map<uint32_t, hfs::ExtentsRecord> records;
  std::unordered_set<uint32_t> visited;
  std::vector<std::pair<uint32_t, int>> pending{{h.RootNode, (h.TreeDepth & 0xFF) + 1}};
  while (!pending.empty()) {
    const auto [node, expected] = pending.back();
    pending.pop_back();
    if (node == 0 || visited.count(node)) continue;
    const TByteDynArray bytes = ReadForkData(drive, file, int64_t{node} * h.NodeSize, h.NodeSize);
    if (bytes.empty() || !hfs::ReadNodeDescriptor(bytes.data(), bytes.size(), 0, d) || d.Height + 1 != expected)
      continue;
    visited.insert(node);
    if (d.Height < 2) {
      for (const hfs::ExtentsRecord& r : hfs::ParseExtentsLeaf(bytes.data(), bytes.size(), d.RecordCount, h.BigKeys))
        if (r.FileID == cnid && r.ForkType == 0) records.emplace(r.StartBlock, r);
    } else {
      const std::vector<uint32_t> children =
          hfs::ReadIndexPointers(bytes.data(), bytes.size(), hfs::kNodeDescriptorSize, d.RecordCount, h.BigKeys);
      for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, d.Height);
    }
  }
  // Follow the records in the fork's order: each one must begin where the extents so far end.
  uint64_t next = 0;
  for (const THFSFileExtent& e : extents) next += e.Count;
  while (extents.size() < kMaxFileExtents) {
    auto it = records.find(static_cast<uint32_t>(next));
    if (next > UINT32_MAX || it == records.end()) break;
    hfs::ForkRecord fork;
    std::copy(std::begin(it->second.Extents), std::end(it->second.Extents), fork.Extents);
    records.erase(it);
    const THFSFileExtents more = ReadForkExtents(drive, fork);
    if (more.empty()) break;
    for (const THFSFileExtent& e : more) next += e.Count;
    extents.insert(extents.end(), more.begin(), more.end());
    if (more.size() < static_cast<size_t>(hfs::kExtentsPerRecord)) break;
  }
}

const THFSFileExtents& THFS::LoadFileExtents(PDriveInfo drive, const TFile& file) {
  TLastFileExtents& c = FLastFileExtents;
  try {
    // A file list loaded from an analysis file comes without the volume's special-file extents.
    if (drive != nullptr && !IsSystemFilled(drive)) GetDriveInfo(drive);
    const int64_t position =
        file.FileInfo.FirstClusters.empty() ? file.FileInfo.JournalPosition : file.FileInfo.FirstClusters[0];
    const bool sameDrive = drive == c.DriveInfo && drive != nullptr && drive->Drive == c.Drive &&
                           drive->FirstSector == c.FirstSector && drive->HFSInfo.SystemFiles.Catalog.size() ==
                           c.Catalog.size() &&
                           std::equal(c.Catalog.begin(), c.Catalog.end(), drive->HFSInfo.SystemFiles.Catalog.begin(),
                                      [](const THFSFileExtent& a, const THFSFileExtent& b) {
                                        return a.Start == b.Start && a.Count == b.Count;
                                      });
    if (sameDrive && file.FileInfo.FirstCluster == c.FileID && position == c.Position) return c.Extents;
    c.FileID = file.FileInfo.FirstCluster;
    c.Position = position;
    c.Extents.clear();
    if (drive == nullptr) {
      c.DriveInfo = nullptr;
      return c.Extents;
    }
    if (!sameDrive) {
      c.DriveInfo = drive;
      c.Drive = drive->Drive;
      c.FirstSector = drive->FirstSector;
      c.Catalog = drive->HFSInfo.SystemFiles.Catalog;
      ReadCatalogHeader(drive, c.CatalogFileNodeSize, c.CatalogFileBigKeysMask);
    }
    if (position <= 0) return c.Extents;
    TByteDynArray node;
    if (file.FileInfo.FirstClusters.empty()) {
      const int32_t b = SectorSize(drive);
      if (b <= 0 || !SafeSetLength(node, c.CatalogFileNodeSize)) return c.Extents;
      if (ReadSectors(drive, drive->FirstSector + position, c.CatalogFileNodeSize / b, node) == 0) return c.Extents;
    } else {
      const int64_t number = static_cast<uint32_t>(position);
      node = ReadForkData(drive, drive->HFSInfo.SystemFiles.Catalog, number * c.CatalogFileNodeSize,
                          c.CatalogFileNodeSize);
    }
    hfs::ForkRecord fork;
    if (!hfs::FindFileFork(node.data(), node.size(), hfs::kNodeDescriptorSize, c.CatalogFileBigKeysMask,
                           static_cast<uint32_t>(file.FileInfo.FirstCluster), fork))
      return c.Extents;
    c.Extents = ReadForkExtents(drive, fork);
    // A fork with all eight extents in use may go on in the extents-overflow file; without those records
    // the file's later blocks would silently read as missing.
    if (c.Extents.size() == static_cast<size_t>(hfs::kExtentsPerRecord))
      AppendOverflowExtents(drive, static_cast<uint32_t>(file.FileInfo.FirstCluster), c.Extents);
  } catch (...) {
  }
  return c.Extents;
}

void THFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                       int incDataSector) {
  result.clear();
  if (drive == nullptr || file.FileInfo.aSize <= 0) return;
  try {
    const THFSFileExtents extents = LoadFileExtents(drive, file);
    result = ReadForkData(drive, extents, start, size, incDataSector);
  } catch (...) {
    result.clear();
  }
}

void THFS::GetFileFragments(const TFile& file, TFileFragments& result) {
  result.clear();
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    const THFSFileExtents extents = LoadFileExtents(drive, file);
    const int32_t b = SectorSize(drive);
    if (extents.empty() || b <= 0) return;
    const int64_t total = file.FileInfo.aSize / b + (file.FileInfo.aSize % b > 0 ? 1 : 0);
    int64_t counted = 0;
    for (const THFSFileExtent& e : extents) {
      TFileFragment f;
      f.FirstSectorInDrive = BlockToSector(drive, e.Start);
      f.FirstSectorInFile = counted;
      f.SectorCount = std::max<int64_t>(
          0, std::min<int64_t>(static_cast<int64_t>(uint64_t{e.Count} * drive->HFSInfo.BlockSize / b), total - counted));
      counted += f.SectorCount;
      result.push_back(f);
    }
  } catch (...) {
    result.clear();
  }
}

int64_t THFS::GetSizeOnDisk(const TFile& file) {
  try {
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return file.FileInfo.aSize;
    PDriveInfo drive = &Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)];
    int64_t total = 0;
    for (const THFSFileExtent& e : LoadFileExtents(drive, file))
      if (e.Start != 0) total += static_cast<int64_t>(uint64_t{e.Count} * drive->HFSInfo.BlockSize);
    return total;
  } catch (...) {
    return 0;
  }
}

// ---- Structure map ----------------------------------------------------------------------------------------

void THFS::FillStructure(const TDriveInfo* drive, THFSStructure& value) {
  try {
    value.SystemFiles.clear();
    value.VolumeHeaders.clear();
    if (drive == nullptr) return;
    const int32_t b = SectorSize(drive);
    if (b <= 0) return;
    // The alternate header's sector: 1024 bytes before the volume's end (sector count - 2 for 512-byte sectors).
    value.VolumeHeaders = {hfs::kVolumeHeaderOffset / b, (drive->SectorsCount * b - hfs::kVolumeHeaderOffset) / b};
    auto add = [&](int64_t id, uint32_t block) {
      auto it = std::upper_bound(value.SystemFiles.begin(), value.SystemFiles.end(), block,
                                 [](uint32_t v, const THFSSystemFileOffset& o) { return v < o.Block; });
      value.SystemFiles.insert(it, THFSSystemFileOffset{id, block});
    };
    const THFSSystemFileExtents& s = drive->HFSInfo.SystemFiles;
    const std::pair<int64_t, const THFSFileExtents*> files[] = {{hfs::kExtentsFileID, &s.Extents},
                                                               {hfs::kCatalogFileID, &s.Catalog},
                                                               {hfs::kAllocationFileID, &s.Allocation},
                                                               {hfs::kStartupFileID, &s.Startup},
                                                               {hfs::kAttributesFileID, &s.Attributes}};
    for (const auto& [id, extents] : files)
      if (!extents->empty()) add(id, extents->front().Start);
    const THFSJournal& j = drive->HFSInfo.Journal;
    if (j.Start > 0 && drive->HFSInfo.BlockSize > 0)
      add(hfs::kJournalID, static_cast<uint32_t>(j.Start / drive->HFSInfo.BlockSize));
  } catch (...) {
  }
}

// ---- Registration -------------------------------------------------------------------------------------------

void RegisterHFSReader() {
  TReaderOps ops;
  ops.Name = "HFS+";
  ops.AnalyseSystem = [](int driveNumber) { HFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    HFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int) {
    result.clear();
    if (Drives.IsWrongNumber(file.FileInfo.aDriveNumber)) return;
    HFSReader.GetFileData(&Drives.List[static_cast<size_t>(file.FileInfo.aDriveNumber)], result, file, start, size, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) { HFSReader.GetFileFragments(file, result); };
  ops.GetSizeOnDisk = [](const TFile& file) { return HFSReader.GetSizeOnDisk(file); };
  RegisterReader(static_cast<int>(TFileSystem::fsHFS), ops);
  TFileSystemReader probe;
  probe.IsPartition = [](const TByteDynArray& buf, int64_t start) { return HFSReader.IsPartition(buf, start); };
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return HFSReader.GetDriveInfo(drive); };
  RegisterFileSystemReader(TProbe::HFS, probe);
}

namespace {
const bool kRegistered = (RegisterHFSReader(), true);
}  // namespace
