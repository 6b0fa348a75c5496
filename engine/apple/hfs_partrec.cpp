// The HFS+ reader's part in the partition-recovery scan. Besides attaching the volumes the engine's own
// header search found, it looks at every sector for volume headers, journal info blocks, journal headers
// and catalog leaf nodes. A header with a journal is placed by its info block and journal header (so a volume
// whose catalog header node is gone, which the engine's search refuses, comes back); leaf nodes give their
// records, as deleted entries, to the volume that holds them; nodes that no known volume holds get a volume
// of their own when the scan ends.
//
// Sector numbers kept here are device sectors (the scanned drive's FirstSector + the sector's index), as are
// the sub-drives' FirstSector.
#include <algorithm>
#include <cstring>

#include "engine/apple/hfs.h"
#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/core/partrec_hooks.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

namespace {

// A damaged or hostile disk can look like a header in every sector; what waits for a partner is bounded.
constexpr size_t kMaxWaiting = 4096;
// A thread record taken by an entry; no real thread has catalog number 0.
constexpr uint32_t kRemovedThread = 0;

TDriveInfo* DriveOf(int number) {
  return Drives.IsWrongNumber(number) ? nullptr : &Drives.List[static_cast<size_t>(number)];
}

int32_t SectorSizeOf(const TDriveInfo* d) {
  if (d == nullptr) return 0;
  return d->BytesPerSector > 0 ? d->BytesPerSector : Drives.GetBytesPerSector(d);
}

uint64_t BE(std::span<const uint8_t> buf, int64_t at, int length) {
  uint64_t v = 0;
  for (int i = 0; i < length; ++i) v = (v << 8) | buf[static_cast<size_t>(at + i)];
  return v;
}

uint64_t LE(std::span<const uint8_t> buf, int64_t at, int length) {
  uint64_t v = 0;
  for (int i = length; i-- > 0;) v = (v << 8) | buf[static_cast<size_t>(at + i)];
  return v;
}

bool Fits(std::span<const uint8_t> buf, int64_t at, int64_t length) {
  return at >= 0 && length >= 0 && static_cast<uint64_t>(at) + static_cast<uint64_t>(length) <= buf.size();
}

bool Contains(const TDriveInfo& d, int64_t sector) {
  return d.SectorsCount > 0 && sector >= d.FirstSector && sector - d.FirstSector < d.SectorsCount;
}

// The sectors of a volume's journal, when it has one.
bool InJournal(const TDriveInfo& d, int64_t sector) {
  const THFSJournal& j = d.HFSInfo.Journal;
  const int32_t b = SectorSizeOf(&d);
  if (j.Start <= 0 || j.Size <= 0 || b <= 0 || j.Start > INT64_MAX - j.Size) return false;
  return d.FirstSector + j.Start / b <= sector && sector <= d.FirstSector + (j.Start + j.Size) / b;
}

bool IsBlankName(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace

// ---- Hooks ------------------------------------------------------------------------------------------------

void THFS::PartRecClearLists() {
  FPartRec.AnalysedExtents.clear();
  FPartRec.FoundVolumes.clear();
  FPartRec.AddedVolumes.clear();
  FPartRec.JournalInfos.clear();
  FPartRec.JournalHeaders.clear();
  FPartRec.Nodes.clear();
  FThreadIndex.clear();
}

void THFS::PartRecDoBeforeAnalyse(int) {
  try {
    FPartRec.DriveInfo = TDriveInfo{};
    PartRecClearLists();
    FPartRec.LastNodeSize = 8192;
    FPartRec.LastBigKeysMask = true;
  } catch (...) {
  }
}

void THFS::PartRecAnalyseForNewDrive(std::span<const uint8_t> buf, int64_t start, int driveNumber, int64_t sector) {
  try {
    const TDriveInfo* d = DriveOf(driveNumber);
    if (d == nullptr || start < 0) return;
    const int64_t here = d->FirstSector + sector;
    // A volume the engine's own search found, once the scan has reached it.
    auto& found = Drives.PartRecInfo.FoundDrives;
    for (size_t k = found.size(); k-- > 0;) {
      const TDriveInfo& f = found[k];
      if (f.FileSystem != TFileSystem::fsHFS || f.FirstSector + f.SectorsCount < here) continue;
      const int32_t sub = Drives.PartRecAddSubdrive(Drives.PartRecInfo.MainDrive, TFileSystem::fsHFS);
      if (Drives.IsWrongNumber(sub)) break;
      Drives.PartRecApplyFoundDriveInfoToDrive(sub, static_cast<int32_t>(k));
      PartRecAddVolume(sub);
      break;
    }
    // The four tests of the sector. They run here, on the sector and the look-ahead behind its block, so
    // that a header or a node that begins in a block's last sectors is seen whole.
    PartRecCheckVolumeHeader(driveNumber, here, buf, start);
    PartRecCheckJournalInfo(driveNumber, here, buf, start);
    PartRecCheckJournalHeader(driveNumber, here, buf, start);
    PartRecCheckCatalogNode(here, buf, start);
  } catch (...) {
  }
}

void THFS::PartRecDoAfterAnalyse(int) {
  try {
    PartRecFinish();
  } catch (...) {
  }
  try {
    PartRecClearLists();
  } catch (...) {
  }
}

// ---- The four tests ---------------------------------------------------------------------------------------

void THFS::PartRecCheckVolumeHeader(int driveNumber, int64_t b, std::span<const uint8_t> buf, int64_t offset) {
  // The header lies 1024 bytes after the volume's start: settle the common case on its signature.
  if (!hfs::IsHFSSignature(buf.data(), buf.size(), offset)) return;
  const TDriveInfo* scanned = DriveOf(driveNumber);
  if (scanned == nullptr) return;
  const int64_t length = std::min<int64_t>(static_cast<int64_t>(buf.size()) - offset, hfs::kVolumeHeaderOffset + 512);
  TByteDynArray header(buf.begin() + offset, buf.begin() + offset + length);
  // Every header is parsed into a record cleared and placed at its own start, so that the journal and name
  // that the parse looks up, and the size, are this header's and not those of the one before.
  TDriveInfo& x = FPartRec.DriveInfo;
  x = TDriveInfo{};
  x.Drive = scanned->Drive;
  x.DriveTypes = scanned->DriveTypes - TDriveType::dtPhysical + TDriveType::dtVolume;
  x.FileSystem = TFileSystem::fsHFS;
  x.DefaultSystem = TFileSystem::fsHFS;
  x.BytesPerSector = SectorSizeOf(scanned);
  x.DefaultBytesPerSector = x.BytesPerSector;
  x.WSSInfo = scanned->WSSInfo;
  x.LVMInfo = scanned->LVMInfo;
  x.VMInfo = scanned->VMInfo;
  x.RaidInfo = scanned->RaidInfo;
  x.DefaultRaidInfo = x.RaidInfo;
  x.FirstSector = b;
  x.DefaultFirstSector = b;
  if (!GetDriveInfo(&x, header, 0, true)) return;
  x.FirstSector = b;

  const TDateTime created = x.HFSInfo.CreateDate;
  if (created != 0) {
    // A volume already listed: its alternate header, or a copy of it.
    for (int parent : {driveNumber, Drives.PartRecInfo.MainDrive}) {
      const TDriveInfo* p = DriveOf(parent);
      if (p == nullptr) continue;
      for (size_t i = p->SubDrives.size(); i-- > 0;)
        if (const TDriveInfo* s = DriveOf(p->SubDrives[i]);
            s && s->FileSystem == TFileSystem::fsHFS && s->HFSInfo.CreateDate == created)
          return;
    }
    for (int32_t v : FPartRec.AddedVolumes)
      if (const TDriveInfo* s = DriveOf(v); s && s->CanBeAnalysed && s->HFSInfo.CreateDate == created) return;
  }
  // A volume made without a header (the one for lost nodes) takes the first header of its block size.
  for (int32_t v : FPartRec.AddedVolumes)
    if (TDriveInfo* s = DriveOf(v);
        s && s->CanBeAnalysed && s->HFSInfo.CreateDate == 0 && s->HFSInfo.BlockSize == x.HFSInfo.BlockSize) {
      CopyHFSInfo(x, *s);
      return;
    }
  if (FPartRec.FoundVolumes.size() >= kMaxWaiting) return;
  FPartRec.FoundVolumes.push_back(x);
  PartRecPairJournal(driveNumber);
}

void THFS::PartRecCheckJournalInfo(int driveNumber, int64_t b, std::span<const uint8_t> buf, int64_t offset) {
  if (!Fits(buf, offset, 52)) return;
  // Journal inside the volume, no device signature.
  if (BE(buf, offset, 4) != 1) return;
  for (int64_t i = 4; i < 36; ++i)
    if (buf[static_cast<size_t>(offset + i)] != 0) return;
  const int32_t p = SectorSizeOf(DriveOf(driveNumber));
  const uint64_t journalOffset = BE(buf, offset + 36, 8), journalSize = BE(buf, offset + 44, 8);
  if (p <= 0 || journalOffset == 0 || journalSize == 0 || journalOffset > static_cast<uint64_t>(INT64_MAX) ||
      journalSize > static_cast<uint64_t>(INT64_MAX) || journalOffset % static_cast<uint64_t>(p) != 0 ||
      journalSize % static_cast<uint64_t>(p) != 0)
    return;
  const TPartRecJournalInfo info{b, static_cast<int64_t>(journalOffset)};
  for (size_t i = 0; i < FPartRec.JournalHeaders.size(); ++i)
    if (PartRecMatchJournal(driveNumber, info, FPartRec.JournalHeaders[i])) {
      if (i < FPartRec.JournalHeaders.size())
        FPartRec.JournalHeaders.erase(FPartRec.JournalHeaders.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  if (FPartRec.JournalInfos.size() < kMaxWaiting) FPartRec.JournalInfos.push_back(info);
}

void THFS::PartRecCheckJournalHeader(int driveNumber, int64_t b, std::span<const uint8_t> buf, int64_t offset) {
  if (!Fits(buf, offset, 44)) return;
  // Journal headers are written little-endian; one in the other order is not this reader's.
  if (LE(buf, offset, 4) != 0x4A4E4C78 || LE(buf, offset + 4, 4) != 0x12345678) return;
  const int32_t p = SectorSizeOf(DriveOf(driveNumber));
  const uint64_t headerSize = LE(buf, offset + 40, 4);
  if (p <= 0 || headerSize == 0 || headerSize % static_cast<uint64_t>(p) != 0) return;
  for (size_t i = 0; i < FPartRec.JournalInfos.size(); ++i)
    if (PartRecMatchJournal(driveNumber, FPartRec.JournalInfos[i], b)) {
      if (i < FPartRec.JournalInfos.size())
        FPartRec.JournalInfos.erase(FPartRec.JournalInfos.begin() + static_cast<std::ptrdiff_t>(i));
      return;
    }
  if (FPartRec.JournalHeaders.size() < kMaxWaiting) FPartRec.JournalHeaders.push_back(b);
}

void THFS::PartRecCheckCatalogNode(int64_t b, std::span<const uint8_t> buf, int64_t offset) {
  hfs::NodeDescriptor d;
  if (!hfs::ReadNodeDescriptor(buf.data(), buf.size(), offset, d)) return;
  if (d.Kind != hfs::kNodeKindLeaf || d.Height != 1 || d.RecordCount == 0) return;
  // A node of a live catalog already listed adds nothing, and is not kept: on a large volume these are
  // most of the nodes met.
  if (IsInAnalysedExtents(b)) return;
  const int64_t nodeSize = FPartRec.LastNodeSize;
  const int64_t length = nodeSize - 2 * int64_t{d.RecordCount} - hfs::kNodeDescriptorSize;
  if (length <= 0) return;
  // Parsed within the node's own bytes, as far as the buffer holds them.
  const size_t size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), offset + nodeSize));
  TPartRecNode node;
  node.Sector = b;
  hfs::ParseLeafRecords(b, buf.data(), size, offset + hfs::kNodeDescriptorSize, length, d.RecordCount,
                        FPartRec.LastBigKeysMask, node.Files, node.ThreadRecords, true);
  if (node.Files.empty() && node.ThreadRecords.empty()) return;
  const size_t index = FPartRec.Nodes.size();
  for (size_t t = 0; t < node.ThreadRecords.size(); ++t) FThreadIndex.emplace(node.ThreadRecords[t].ID, std::make_pair(index, t));
  const bool hasFiles = !node.Files.empty();
  FPartRec.Nodes.push_back(std::move(node));
  if (hasFiles) PartRecPlaceNode(index);
}

// ---- Journals ---------------------------------------------------------------------------------------------

void THFS::PartRecPairJournal(int driveNumber) {
  auto& infos = FPartRec.JournalInfos;
  auto& headers = FPartRec.JournalHeaders;
  if (infos.empty() || headers.empty()) return;
  for (size_t i = infos.size(); i-- > 0;)
    for (size_t h = headers.size(); h-- > 0;) {
      if (i >= infos.size() || h >= headers.size()) return;
      if (!PartRecMatchJournal(driveNumber, infos[i], headers[h])) continue;
      if (i < infos.size()) infos.erase(infos.begin() + static_cast<std::ptrdiff_t>(i));
      if (h < headers.size()) headers.erase(headers.begin() + static_cast<std::ptrdiff_t>(h));
      return;
    }
}

bool THFS::PartRecMatchJournal(int, const TPartRecJournalInfo& info, int64_t headerSector) {
  const TDriveInfo* main = DriveOf(Drives.PartRecInfo.MainDrive);
  if (main == nullptr) return false;
  for (size_t i = 0; i < FPartRec.FoundVolumes.size(); ++i) {
    const TDriveInfo& v = FPartRec.FoundVolumes[i];
    const int64_t p = v.BytesPerSector;
    if (p <= 0 || v.HFSInfo.Journal.Info == 0) continue;
    // Below 2^52: a 32-bit block number times a block size of at most 1 MiB.
    const int64_t infoOffset = static_cast<int64_t>(uint64_t{v.HFSInfo.Journal.Info} * v.HFSInfo.BlockSize) / p;
    const int64_t start = info.Sector - infoOffset;
    if (start < main->FirstSector || start + info.Offset / p != headerSector) continue;
    if (v.FirstSector < start || v.FirstSector - start > v.SectorsCount) continue;

    const int32_t sub = Drives.PartRecAddSubdrive(Drives.PartRecInfo.MainDrive, TFileSystem::fsHFS);
    if (Drives.IsWrongNumber(sub)) return false;
    const TDriveInfo found = v;  // the sub-drive may have moved the list
    FPartRec.FoundVolumes.erase(FPartRec.FoundVolumes.begin() + static_cast<std::ptrdiff_t>(i));
    TDriveInfo& d = Drives.List[static_cast<size_t>(sub)];
    d.FirstSector = start;
    d.DefaultFirstSector = start;
    d.BytesPerSector = static_cast<int32_t>(p);
    d.DefaultBytesPerSector = d.BytesPerSector;
    d.SectorsCount = found.SectorsCount;
    d.DefaultSectorsCount = found.SectorsCount;
    CopyHFSInfo(found, d);
    d.HFSInfo.IsVolumeHeaderCopy = false;
    d.DefaultSectorsPerCluster = found.HFSInfo.BlockSize / p;
    // The name looked up by the parse is this volume's only when the header found was its first one.
    if (found.FirstSector == start) d.VolumeName = found.VolumeName;
    d.CanBeAnalysed = true;
    GetJournalLocation(&d, d.HFSInfo.Journal.Info, d.HFSInfo.Journal.Start, d.HFSInfo.Journal.Size);
    PartRecAddVolume(sub);
    return true;
  }
  return false;
}

// ---- Volumes and nodes ------------------------------------------------------------------------------------

void THFS::PartRecAddVolume(int driveNumber) {
  TDriveInfo* d = DriveOf(driveNumber);
  if (d == nullptr) return;
  FPartRec.AddedVolumes.push_back(driveNumber);
  // Copies of its header found before.
  auto& found = FPartRec.FoundVolumes;
  for (size_t i = found.size(); i-- > 0;)
    if (found[i].HFSInfo.TotalBlocks == d->HFSInfo.TotalBlocks && found[i].HFSInfo.CreateDate == d->HFSInfo.CreateDate)
      found.erase(found.begin() + static_cast<std::ptrdiff_t>(i));
  {
    TFileArray entries;
    TThreadRecords threads;
    WalkCatalog(d, false, entries, threads);
    AddFoundEntries(driveNumber, false, entries, threads);
  }
  PartRecAddAnalysedExtents(driveNumber);
  d = DriveOf(driveNumber);
  if (d == nullptr) return;
  uint16_t nodeSize = 8192;
  bool bigKeys = true;
  if (ReadCatalogHeader(d, nodeSize, bigKeys) && hfs::IsValidNodeSize(nodeSize)) {
    FPartRec.LastNodeSize = nodeSize;
    FPartRec.LastBigKeysMask = bigKeys;
  }
  for (size_t n = 0; n < FPartRec.Nodes.size(); ++n)
    if (!FPartRec.Nodes[n].Added && !IsInAnalysedExtents(FPartRec.Nodes[n].Sector)) PartRecAddNodeFiles(driveNumber, n);
}

void THFS::PartRecAddAnalysedExtents(int driveNumber) {
  const TDriveInfo* d = DriveOf(driveNumber);
  const int32_t b = SectorSizeOf(d);
  if (d == nullptr || b <= 0 || d->HFSInfo.BlockSize < static_cast<uint32_t>(b)) return;
  const int64_t perBlock = d->HFSInfo.BlockSize / b;
  for (const THFSFileExtent& e : d->HFSInfo.SystemFiles.Catalog) {
    const TPartRecExtent range{d->FirstSector + perBlock * e.Start, perBlock * e.Count};
    FPartRec.AnalysedExtents.push_back(range);
    // Those nodes are the live catalog just read.
    for (TPartRecNode& n : FPartRec.Nodes)
      if (!n.Added && n.Sector >= range.Start && n.Sector - range.Start < range.Count) n.Added = true;
  }
}

bool THFS::IsInAnalysedExtents(int64_t sector) const {
  return std::any_of(FPartRec.AnalysedExtents.begin(), FPartRec.AnalysedExtents.end(), [sector](const TPartRecExtent& r) {
    return sector >= r.Start && sector - r.Start < r.Count;
  });
}

void THFS::PartRecPlaceNode(size_t index) {
  if (FPartRec.AddedVolumes.empty() || index >= FPartRec.Nodes.size()) return;
  const int64_t sector = FPartRec.Nodes[index].Sector;
  for (size_t i = FPartRec.AddedVolumes.size(); i-- > 0;) {
    const int32_t v = FPartRec.AddedVolumes[i];
    if (const TDriveInfo* d = DriveOf(v); d && InJournal(*d, sector)) {
      PartRecAddNodeFiles(v, index);
      return;
    }
  }
  const TIntegerDynArray volumes = FPartRec.AddedVolumes;
  for (int32_t v : volumes)
    if (const TDriveInfo* d = DriveOf(v); d && d->CanBeAnalysed) PartRecAddNodeFiles(v, index);
}

// Threads (node, thread) still unused whose catalog number is `id`, the last node's last thread first.
std::vector<std::pair<size_t, size_t>> THFS::ThreadsOf(uint32_t id) const {
  std::vector<std::pair<size_t, size_t>> result;
  const auto range = FThreadIndex.equal_range(id);
  for (auto it = range.first; it != range.second; ++it) {
    const auto [n, t] = it->second;
    if (n < FPartRec.Nodes.size() && t < FPartRec.Nodes[n].ThreadRecords.size() &&
        FPartRec.Nodes[n].ThreadRecords[t].ID == id)
      result.push_back(it->second);
  }
  std::sort(result.begin(), result.end(), std::greater<>());
  return result;
}

void THFS::RemoveThread(size_t node, size_t thread) {
  TThreadRecord& r = FPartRec.Nodes[node].ThreadRecords[thread];
  r.ID = kRemovedThread;
  r.Name.clear();
}

void THFS::PartRecAddNodeFiles(int driveNumber, size_t index) {
  const TDriveInfo* d = DriveOf(driveNumber);
  if (d == nullptr || index >= FPartRec.Nodes.size()) return;
  if (FPartRec.Nodes[index].Files.empty() || !Contains(*d, FPartRec.Nodes[index].Sector)) return;
  const int64_t first = d->FirstSector;
  const TDriveInfo volume = *d;
  // The threads of nodes inside the volume that name one of this node's entries.
  std::vector<std::pair<size_t, size_t>> threads;
  for (const TFile& f : FPartRec.Nodes[index].Files) {
    if (f.FileInfo.FirstCluster < 0 || f.FileInfo.FirstCluster > UINT32_MAX) continue;
    for (const auto& at : ThreadsOf(static_cast<uint32_t>(f.FileInfo.FirstCluster)))
      if (Contains(volume, FPartRec.Nodes[at.first].Sector) &&
          FPartRec.Nodes[at.first].ThreadRecords[at.second].ParentID == f.ParentCluster)
        threads.push_back(at);
  }
  std::sort(threads.begin(), threads.end(), std::greater<>());
  threads.erase(std::unique(threads.begin(), threads.end()), threads.end());
  for (const auto& [n, t] : threads)
    if (hfs::ApplyThreadName(FPartRec.Nodes[n].ThreadRecords[t], FPartRec.Nodes[index].Files)) RemoveThread(n, t);

  FPartRec.Nodes[index].Added = true;
  const TFileArray files = FPartRec.Nodes[index].Files;
  for (const TFile& e : files) {
    if (e.FileInfo.strName.empty()) continue;
    if (e.FileInfo.FirstCluster == hfs::kRootFolderID) {
      if (TDriveInfo* v = DriveOf(driveNumber); v && v->VolumeName.empty()) v->VolumeName = e.FileInfo.strName;
      continue;
    }
    TFile f = e;
    f.FileInfo.blnDeleted = true;
    f.FileInfo.aDriveNumber = driveNumber;
    if (!f.FileInfo.FirstClusters.empty()) {
      // Its record is read again from the node's sector in the volume.
      f.FileInfo.JournalPosition = f.FileInfo.FirstClusters[0] - first;
      f.FileInfo.FirstClusters.clear();
    }
    f.ParentCluster = RootParent(f.ParentCluster);
    AddCatalogFile(f);
  }
}

void THFS::PartRecAddNodeThreads(int driveNumber, size_t index) {
  const TDriveInfo* d = DriveOf(driveNumber);
  if (d == nullptr || index >= FPartRec.Nodes.size()) return;
  if (FPartRec.Nodes[index].ThreadRecords.empty() || !Contains(*d, FPartRec.Nodes[index].Sector)) return;
  const TThreadRecords threads = FPartRec.Nodes[index].ThreadRecords;
  TFile t;
  TFiles::ClearInfo(t.FileInfo, driveNumber);
  t.FileInfo.blnDeleted = true;
  for (const TThreadRecord& r : threads) {
    if (r.ID == kRemovedThread || IsBlankName(r.Name)) continue;
    if (r.ID == hfs::kRootFolderID) {
      if (TDriveInfo* v = DriveOf(driveNumber); v && v->VolumeName.empty()) v->VolumeName = r.Name;
      continue;
    }
    t.ParentCluster = RootParent(r.ParentID);
    t.FileInfo.FirstCluster = r.ID;
    t.FileInfo.blnFolder = r.Folder;
    t.FileInfo.strName = r.Name;
    AddCatalogFile(t);
  }
}

void THFS::NameFromThreads(TFile& entry) {
  if (entry.FileInfo.FirstCluster <= 0 || entry.FileInfo.FirstCluster > UINT32_MAX) return;
  for (const auto& [n, t] : ThreadsOf(static_cast<uint32_t>(entry.FileInfo.FirstCluster))) {
    const TThreadRecord& r = FPartRec.Nodes[n].ThreadRecords[t];
    if (r.ParentID != entry.ParentCluster || r.Folder != entry.FileInfo.blnFolder) continue;
    TEntryName& name = entry.FileInfo.strName;
    if (name.empty() || r.Name.compare(0, name.size(), name) == 0) {
      name = r.Name;
      RemoveThread(n, t);
    }
  }
}

void THFS::PartRecPurge() {
  for (size_t n = FPartRec.Nodes.size(); n-- > 0;) {
    TFileArray& files = FPartRec.Nodes[n].Files;
    const bool added = FPartRec.Nodes[n].Added;
    for (size_t i = files.size(); i-- > 0;) {
      if (!(added && !files[i].FileInfo.strName.empty())) {
        NameFromThreads(files[i]);
        if (!files[i].FileInfo.strName.empty()) continue;
      }
      files.erase(files.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
}

void THFS::PartRecFinish() {
  // A cancelled scan still gives what it found to its volumes.
  const bool could = CanAnalyse;
  CanAnalyse = true;
  try {
    PartRecPurge();

    // One volume for the nodes that no volume holds.
    const int32_t m = Drives.PartRecInfo.MainDrive;
    const TDriveInfo* main = DriveOf(m);
    int64_t low = INT64_MAX, high = -1;
    if (main != nullptr)
      for (const TPartRecNode& n : FPartRec.Nodes) {
        const bool hasThreads = std::any_of(n.ThreadRecords.begin(), n.ThreadRecords.end(),
                                            [](const TThreadRecord& r) { return r.ID != kRemovedThread; });
        if ((n.Files.empty() && !hasThreads) || !Contains(*main, n.Sector)) continue;
        low = std::min(low, n.Sector);
        high = std::max(high, n.Sector);
      }
    bool held = high < 0;
    for (int32_t v : FPartRec.AddedVolumes)
      if (const TDriveInfo* d = DriveOf(v); !held && d && Contains(*d, low) && Contains(*d, high)) held = true;
    if (!held) {
      const int32_t sub = Drives.PartRecAddSubdrive(m, TFileSystem::fsHFS);
      if (TDriveInfo* d = DriveOf(sub)) {
        d->HFSInfo.BlockSize = 4096;
        for (const TDriveInfo& f : FPartRec.FoundVolumes) {
          if (!Contains(f, low) || !Contains(f, high)) continue;
          d->SectorsCount = f.SectorsCount;
          d->HFSInfo = f.HFSInfo;
          // The header's volume is read from its own start: with the main drive's first sector its catalog
          // and every file's data would be read from the wrong place.
          d->FirstSector = f.FirstSector;
          if (d->VolumeName.empty()) d->VolumeName = f.VolumeName;
          break;
        }
        d->DefaultFirstSector = d->FirstSector;
        d->DefaultSectorsCount = d->SectorsCount;
        const int32_t b = SectorSizeOf(d);
        if (b > 0) {
          d->DefaultSectorsPerCluster = d->HFSInfo.BlockSize / b;
          // Without a header the volume is the whole drive, in blocks of 4096 bytes; its record counts as
          // read, so that file data is not looked for in a header that is not there.
          if (d->HFSInfo.TotalBlocks == 0)
            d->HFSInfo.TotalBlocks = static_cast<uint32_t>(
                std::min<int64_t>(UINT32_MAX, d->SectorsCount / std::max<int64_t>(1, d->HFSInfo.BlockSize / b)));
        }
        d->CanBeAnalysed = true;
        PartRecAddVolume(sub);
        PartRecPurge();
      }
    }

    // Whatever no live catalog holds goes to the volume whose journal holds it, or to the volume around it.
    for (size_t n = 0; n < FPartRec.Nodes.size(); ++n) {
      if (IsInAnalysedExtents(FPartRec.Nodes[n].Sector)) continue;
      bool journal = false;
      for (size_t i = FPartRec.AddedVolumes.size(); i-- > 0 && !journal;) {
        const int32_t v = FPartRec.AddedVolumes[i];
        if (const TDriveInfo* d = DriveOf(v); d && InJournal(*d, FPartRec.Nodes[n].Sector)) {
          PartRecAddNodeFiles(v, n);
          PartRecAddNodeThreads(v, n);
          journal = true;
        }
      }
      if (journal) continue;
      const TIntegerDynArray volumes = FPartRec.AddedVolumes;
      for (int32_t v : volumes) {
        PartRecAddNodeFiles(v, n);
        PartRecAddNodeThreads(v, n);
      }
    }
  } catch (...) {
  }
  if (!could) CanAnalyse = false;
}

// ---- Registration -----------------------------------------------------------------------------------------

void RegisterHFSPartRecHooks() {
  TPartRecHooks hooks;
  hooks.DoBeforeAnalyse = [](int mainDrive) { HFSReader.PartRecDoBeforeAnalyse(mainDrive); };
  hooks.AnalyseForNewDrive = [](std::span<const uint8_t> buf, int64_t start, int drive, int64_t sector) {
    HFSReader.PartRecAnalyseForNewDrive(buf, start, drive, sector);
  };
  hooks.DoAfterAnalyse = [](int mainDrive) { HFSReader.PartRecDoAfterAnalyse(mainDrive); };
  RegisterPartRecHooks(TPartRecAnalyseType::atHFS, hooks);
}
