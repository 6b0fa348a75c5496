/*
 * Reads NTFS volumes for the engine: it checks a boot sector, maps MFT record numbers to volume
 * sectors, turns file records into file entries and reads the data streams of files. GetDriveInfo
 * stores the drive's geometry and, through FillMFTStructure, fills MFTStructure (number to sector
 * and offset) and MFTUsage (the record bitmap); GetSectorByMFTNumber, IsMFTDeleted and both MFT
 * walks rely on these, so it runs first. WalkMFTWindows feeds records to DecodeRecord, which fills
 * a depth-indexed TRecordScratch; AnalyseSystem adds the resulting names to Files, and GetFiles
 * returns them in a list. Stream reads go CollectStream then ReadStream, and GetFileData keeps the
 * last collected stream until ClearMemory. The reader registers itself during static
 * initialisation.
 */
#include "engine/windows/ntfs.h"

#include <algorithm>
#include <climits>

#include "engine/core/analysis.h"
#include "engine/core/datetime.h"
#include "engine/volumes/detect.h"
#include "engine/core/drive_link.h"
#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/core/lznt1.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"
#include "foundation/text.h"

// The one reader object behind every registered callback below. Its scratch stack, its local-time
// cache pointer and the stream cache in GetFileDataStructure are therefore shared by all drives
// and all calls.
TNTFS NTFSReader;

namespace {

using ntfs::Attribute;
using ntfs::Run;

// Record number of the root folder. A name whose parent is this record is moved to fcRootDir, or
// to the system-data folder for root metadata names, and the record of the root itself is never
// added as an entry.
constexpr int64_t kRootRecord = 5;
// The smallest window that WalkMFTWindows reads, in sectors. It also bounds the record size: a
// record larger than 256 sectors is not walked at all.
constexpr int64_t kWindowSectors = 256;
// The most bytes of the $MFT read at once by the record walks.
constexpr int64_t kMFTReadBytes = 4 * 1024 * 1024;
// A non-resident attribute list or MFT bitmap larger than this is not read whole.
constexpr int64_t kMaxMetadataBytes = 64 * 1024 * 1024;

// Sector size as Drives reports it. It can be 0 before the drive is known, which is why the
// callers here refuse a size of 0 or less before they divide or multiply with it.
int32_t Bps(const TDriveInfo* d) { return Drives.GetBytesPerSector(d); }

// Record size as GetDriveInfoAtSector stored it; 0 until a boot sector has been accepted.
int64_t RecordSize(const TDriveInfo* d) { return d->NTFSInfo.MFTRecordSize; }

// Clusters of the volume; 0 when unknown (no bound is then applied to runs).
int64_t VolumeClusters(const TDriveInfo* d) {
  // GetSectorsPerCluster falls back to 8 while the size is unknown, so the bound assumes 8-sector
  // clusters until then. For example 1,000,000 sectors give 125,000 clusters.
  const int64_t spc = TNTFS::GetSectorsPerCluster(d);
  return d->SectorsCount > 0 && spc > 0 ? d->SectorsCount / spc : 0;
}

// Reads `count` volume-relative sectors into `buf` (resized and zeroed first); the bytes read.
uint32_t ReadVolumeSectors(PDriveInfo d, int64_t sector, int64_t count, TByteDynArray& buf) {
  const int64_t bps = Bps(d);
  // The buffer is sized to count × bps before the read. A count of 0 or less, a negative sector or
  // a failed allocation reads nothing and returns 0.
  if (count <= 0 || sector < 0 || !SafeSetLength(buf, count * bps)) return 0;
  // Zeroed first, so that a short read leaves zeros in the tail and not bytes from an earlier use
  // of the buffer.
  std::fill(buf.begin(), buf.end(), 0);
  // The absolute sector is FirstSector + sector. A sum that would leave int64 is refused as 0
  // bytes read instead of wrapping.
  if (d->FirstSector > INT64_MAX - sector) return 0;
  return ReadSectors(d, d->FirstSector + sector, count, buf, true);
}

// A linear search. The lists only hold the records of the single file that is being walked.
bool Contains(const std::vector<int64_t>& v, int64_t n) { return std::find(v.begin(), v.end(), n) != v.end(); }

// Takes the record just walked off the front of the pending queue and records it as visited, once
// only. The queue is first-in first-out, so records are walked in the order the attribute lists
// name them.
void MoveToVisited(std::vector<int64_t>& pending, std::vector<int64_t>& visited) {
  if (pending.empty()) return;
  const int64_t n = pending.front();
  pending.erase(pending.begin());
  if (!Contains(visited, n)) visited.push_back(n);
}

// A UTC result of 0 stands for "no time" and stays 0 instead of being shifted by the zone offset.
// When a cache is given it does the conversion; AnalyseMFTRecords installs one for a whole walk.
TDateTime LocalTime(uint64_t fileTime, TLocalTimeCache* cache) {
  const double utc = ntfs::FileTimeToDateTimeUTC(fileTime);
  return utc == 0 ? 0 : cache != nullptr ? cache->Local(utc) : UTCToLocalTime(utc);
}

// Together with a leading '$' this picks out root metadata names: "$MFT" has no dot and matches,
// "$Recycle.Bin" has one and does not.
bool HasNoExtension(std::string_view name) { return name.find('.') == std::string_view::npos; }

// a * b, or false when the product leaves int64 (cluster and byte positions come from disk data).
bool Multiply(int64_t a, int64_t b, int64_t& out) { return !__builtin_mul_overflow(a, b, &out); }

// Where record `number` lies on a drive whose MFT could not be mapped (a volume rebuilt by a partition-recovery
// scan without its boot sector): counted on from the nearest record of known number at or before it that the
// scan met, as the scan numbers records. False when no such record was met.
bool PartRecSectorByMFTNumber(const TDriveInfo* drive, int64_t number, int64_t& sector, int32_t& offset) {
  const int64_t bps = Bps(drive);
  const int64_t rs = RecordSize(drive);
  if (bps <= 0 || rs <= 0) return false;
  const TPartRecMFT* anchor = nullptr;
  // The scan's list is taken as sorted by MFTNumber. The loop stops at the first entry past
  // `number` and keeps the last entry that has a sector, which gives the nearest located record at
  // or before the wanted one.
  for (const TPartRecMFT& p : drive->NTFSInfo.PartRecMFTStructure) {
    if (p.MFTNumber > number) break;
    if (p.SectorNumber > 0) anchor = &p;
  }
  int64_t bytes = 0, at = 0;
  // Every product and sum is checked for overflow. For example, with an anchor record 100 at
  // sector 2000 and offset 512, rs 1024 and bps 512, record 103 gives 3 × 1024 = 3072 bytes, and
  // 2000 × 512 + 3072 + 512 = 1,027,584, which is sector 2007 at offset 0.
  if (anchor == nullptr || !Multiply(number - anchor->MFTNumber, rs, bytes) || !Multiply(anchor->SectorNumber, bps, at) ||
      __builtin_add_overflow(at, bytes + anchor->OffsetInSector, &at))
    return false;
  sector = at / bps;
  offset = static_cast<int32_t>(at % bps);
  return true;
}

}  // namespace

// The drive a file entry belongs to, found by its drive number; null when that number lies outside
// Drives.
PDriveInfo NTFSDriveOf(const TFile& file) {
  const int n = file.FileInfo.aDriveNumber;
  return Drives.IsWrongNumber(n) ? nullptr : &Drives.List[static_cast<size_t>(n)];
}

// ======================================================================================================
// Volume and MFT map
// ======================================================================================================

bool TNTFS::IsPartition(const TByteDynArray& buf, int64_t start) {
  // A negative start is refused before the cast to size_t, where it would turn into a huge offset.
  if (start < 0) return false;
  return ntfs::IsBootSector(buf.data(), buf.size(), static_cast<size_t>(start));
}

bool TNTFS::IsMFT(const TByteDynArray& buf, int64_t start) {
  if (start < 0) return false;
  return ntfs::IsFileRecordSignature(buf.data(), buf.size(), static_cast<size_t>(start));
}

int32_t TNTFS::GetSectorsPerCluster(const TDriveInfo* drive) {
  // Uses 8 sectors per cluster when there is no drive or its cluster size is not known yet.
  return drive != nullptr && drive->NTFSInfo.SectorsPerCluster > 0 ? drive->NTFSInfo.SectorsPerCluster : 8;
}

bool TNTFS::IsMFTDeleted(const TDriveInfo* drive, int64_t mftNumber, bool defaultValue) {
  if (drive == nullptr || mftNumber < 0) return defaultValue;
  const auto& usage = drive->NTFSInfo.MFTUsage;
  // Record n is bit n % 8 of byte n / 8 of the record bitmap. Record 10 is bit 2 of byte 1.
  const uint64_t byte = static_cast<uint64_t>(mftNumber) / 8;
  // Past the loaded bitmap, including before FillMFTStructure has run, the caller's default is
  // returned.
  if (byte >= usage.size()) return defaultValue;
  // A clear bit marks the record as not in use, and that is reported as deleted.
  return ((usage[byte] >> (mftNumber % 8)) & 1) == 0;
}

bool TNTFS::GetDriveInfo(PDriveInfo drive, bool getFreeSize, bool forSubDrive) {
  if (drive == nullptr) return false;
  try {
    // Candidate boot sectors in order: the volume's first sector, its last sector, and five
    // sectors around its middle. With FirstSector 2048 and 1000 sectors that is 2048, 3047 and
    // 2546 to 2550. The first one that decodes is used.
    std::vector<int64_t> sectors{drive->FirstSector};
    if (drive->SectorsCount > 0) {
      sectors.push_back(drive->FirstSector + drive->SectorsCount - 1);
      for (int i = -2; i <= 2; ++i) sectors.push_back(drive->FirstSector + drive->SectorsCount / 2 + i);
    }
    for (int64_t s : sectors)
      if (s >= 0 && GetDriveInfoAtSector(drive, s, getFreeSize, forSubDrive)) return true;
  } catch (...) {
  }
  return false;
}

bool TNTFS::GetDriveInfoAtSector(PDriveInfo drive, int64_t sector, bool getFreeSize, bool forSubDrive) {
  TByteDynArray buf;
  const int32_t readBps = Bps(drive);
  if (readBps <= 0 || !SafeSetLength(buf, readBps)) return false;
  // `sector` is absolute here (ReadSectors, not ReadVolumeSectors): GetDriveInfo already adds
  // FirstSector.
  if (ReadSectors(drive, sector, 1, buf, true) == 0) return false;
  ntfs::BootSector boot;
  if (!ntfs::DecodeBootSector(buf.data(), buf.size(), 0, boot)) return false;

  // Everything is checked before anything is stored, so a refused sector leaves the drive as it was.
  const int64_t bps = drive->BytesPerSector > 0 ? drive->BytesPerSector : boot.BytesPerSector;
  if (bps <= 0) return false;
  // Geometry already stored on the drive takes precedence over the boot sector's values, which are
  // used only where the drive has none.
  const int64_t spc = drive->NTFSInfo.SectorsPerCluster > 0 ? drive->NTFSInfo.SectorsPerCluster
                                                            : ntfs::SectorsPerClusterFromByte(boot.SectorsPerClusterByte);
  if (spc <= 0) return false;
  // A record size of 0, below one sector or absurdly large cannot be walked: the boot sector is refused.
  const int64_t recordSize = ntfs::RecordSizeFromByte(boot.ClustersPerRecordByte, spc, bps);
  if (recordSize <= 0) return false;

  if (drive->BytesPerSector <= 0) {
    drive->BytesPerSector = static_cast<int32_t>(bps);
    drive->DefaultBytesPerSector = bps;
  }
  if (drive->NTFSInfo.SectorsPerCluster <= 0) {
    drive->NTFSInfo.SectorsPerCluster = static_cast<int32_t>(spc);
    drive->DefaultSectorsPerCluster = spc;
  }
  // The MFT start in volume-relative sectors. It stays 0 when cluster × sectors per cluster would
  // overflow, and FillMFTStructure treats 0 as "no MFT".
  drive->NTFSInfo.MFTFirstSector =
      boot.MFTCluster <= static_cast<uint64_t>(INT64_MAX / spc) ? static_cast<int64_t>(boot.MFTCluster) * spc : 0;
  drive->NTFSInfo.MFTRecordSize = static_cast<int32_t>(recordSize);
  // The boot sector's total is used only when the drive has no sector count yet; a total beyond
  // int64 is ignored.
  if (drive->SectorsCount <= 0 && boot.TotalSectors <= static_cast<uint64_t>(INT64_MAX)) {
    drive->SectorsCount = static_cast<int64_t>(boot.TotalSectors);
    drive->DefaultSectorsCount = drive->SectorsCount;
  }
  // A sub-drive gets its geometry only: no record map and no volume name. The free size is still
  // computed when it is asked for.
  if (!forSubDrive) FillMFTStructure(drive);
  if (getFreeSize && drive->aFreeSize < 0) drive->aFreeSize = GetFreeSizeFromBitmap(drive);
  if (!forSubDrive && drive->VolumeName.empty()) ReadVolumeName(drive);
  return true;
}

bool TNTFS::ReadRecord(PDriveInfo drive, int64_t sector, int32_t offset, TByteDynArray& buf) {
  const int64_t bps = Bps(drive);
  const int64_t rs = RecordSize(drive);
  if (bps <= 0 || rs <= 0 || offset < 0 || sector < 0) return false;
  // Whole sectors that cover offset + one record. For example, offset 512, rs 1024 and bps 512
  // give (512 + 1024 + 511) / 512 = 3 sectors.
  const int64_t count = (offset + rs + bps - 1) / bps;
  if (ReadVolumeSectors(drive, sector, count, buf) == 0) return false;
  // The bytes before the record are dropped and the buffer is cut to one record, so the record
  // starts at 0 as ApplyRecordFixups and the attribute walks expect.
  if (offset > 0) buf.erase(buf.begin(), buf.begin() + offset);
  buf.resize(static_cast<size_t>(rs));
  ntfs::ApplyRecordFixups(buf.data(), buf.size(), 0, buf.size());
  return true;
}

bool TNTFS::ReadRecordByNumber(PDriveInfo drive, int64_t number, TByteDynArray& buf, int64_t& sector,
                               int32_t& offset) {
  // Locating can fail for a number that is neither mapped nor reachable by extrapolation; no read
  // is made then.
  if (!GetSectorByMFTNumber(drive, number, sector, offset, false)) return false;
  return ReadRecord(drive, sector, offset, buf);
}

bool TNTFS::GetSectorByMFTNumber(PDriveInfo drive, int64_t mftNumber, int64_t& sector, int32_t& offset,
                                 bool canBeNull) {
  offset = 0;
  if (drive == nullptr || mftNumber < 0) return false;
  const auto& map = drive->NTFSInfo.MFTStructure;
  // With no map (a volume rebuilt by a recovery scan) the scan's located records serve as anchors
  // instead.
  if (map.empty()) return PartRecSectorByMFTNumber(drive, mftNumber, sector, offset);
  // An entry with Sector 0 is a hole in the map. canBeNull accepts it anyway;
  // GetFileRecordLocation passes it only for the entry named "$MFT".
  if (static_cast<uint64_t>(mftNumber) < map.size() && (canBeNull || map[mftNumber].Sector != 0)) {
    sector = map[mftNumber].Sector;
    offset = map[mftNumber].Offset;
    return true;
  }
  // Extrapolated from the nearest mapped record after the wanted one, else the last mapped record.
  int64_t anchor = -1;
  // The loop ends at the first mapped entry after the wanted number, or at the last mapped entry
  // when there is none.
  for (size_t i = 0; i < map.size(); ++i) {
    if (map[i].Sector <= 0) continue;
    anchor = static_cast<int64_t>(i);
    if (anchor > mftNumber) break;
  }
  if (anchor < 0) return false;
  const int64_t bps = Bps(drive);
  const int64_t rs = RecordSize(drive);
  if (bps <= 0 || rs <= 0) return false;
  // Byte position relative to the anchor's sector, split with floor division so that a record before
  // the anchor still gets an offset inside its sector.
  const int64_t delta = mftNumber - anchor;
  if (delta > INT64_MAX / rs || delta < INT64_MIN / rs) return false;
  const int64_t bytes = map[anchor].Offset + delta * rs;
  // Example with anchor offset 0, bps 4096 and rs 1024, one record before the anchor: bytes =
  // −1024, which gives q = 0 and r = −1024, corrected to r = 3072 and q = −1. That is the sector
  // before the anchor's, at offset 3072.
  int64_t q = bytes / bps;
  int64_t r = bytes % bps;
  if (r < 0) {
    r += bps;
    --q;
  }
  const int64_t s = map[anchor].Sector + q;
  // A sector before the volume, or past its end when the size is known, is refused.
  if (s < 0 || (drive->SectorsCount > 0 && s > drive->SectorsCount)) return false;
  sector = s;
  offset = static_cast<int32_t>(r);
  return true;
}

void TNTFS::GetSectorsPerClusterByIndex(PDriveInfo drive, int32_t& sectorsPerCluster, int64_t clusterNumber) {
  // Runs only while the cluster size is unknown (0 or less). A size that is already known is never
  // changed.
  if (drive == nullptr || sectorsPerCluster > 0 || clusterNumber < 0) return;
  // Tried in this order: 8, then the larger powers of two, then 1, 2 and 4. The first candidate c
  // for which sector clusterNumber × c holds an index record signature is taken.
  static const int32_t kCandidates[] = {8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536, 1, 2, 4};
  TByteDynArray buf;
  for (int32_t c : kCandidates) {
    // A candidate whose sector number would overflow is skipped rather than read.
    if (clusterNumber > INT64_MAX / c) continue;
    const uint32_t got = ReadVolumeSectors(drive, clusterNumber * c, 1, buf);
    PumpEvents();
    if (got > 0 && ntfs::IsIndexRecordSignature(buf.data(), buf.size(), 0)) {
      sectorsPerCluster = c;
      return;
    }
  }
}

bool TNTFS::ReadNonResident(PDriveInfo drive, const std::vector<Run>& runs, int64_t maxBytes, TByteDynArray& out) {
  out.clear();
  const int64_t spc = GetSectorsPerCluster(drive);
  const int64_t cb = spc * Bps(drive);
  // A cluster size of 0 (unknown sector size) or a limit of 0 reads nothing.
  if (cb <= 0 || maxBytes <= 0) return false;
  TByteDynArray cluster;
  for (const Run& r : runs) {
    for (int64_t i = 0; i < r.Length; ++i) {
      // Reaching maxBytes ends the read as a success, even with runs left.
      if (static_cast<int64_t>(out.size()) >= maxBytes) return true;
      // A sparse run gives a cluster of zeros without a read.
      if (r.Lcn < 0) {
        cluster.assign(static_cast<size_t>(cb), 0);
      } else {
        int64_t sector = 0;
        // A failed read ends the walk. It still counts as success when something was read before.
        if (!Multiply(r.Lcn + i, spc, sector) || ReadVolumeSectors(drive, sector, spc, cluster) == 0)
          return !out.empty();
      }
      // The last cluster is cut so that `out` never exceeds maxBytes. For example, cb 4096 and
      // maxBytes 10000 take 4096, 4096 and then 1808 bytes.
      const size_t take = static_cast<size_t>(std::min<int64_t>(cb, maxBytes - static_cast<int64_t>(out.size())));
      out.insert(out.end(), cluster.begin(), cluster.begin() + take);
      PumpEvents();
    }
  }
  return true;
}

void TNTFS::CollectAttributeListRecords(PDriveInfo drive, const TByteDynArray& buf, const Attribute& a,
                                        std::vector<int64_t>& pending, const std::vector<int64_t>& visited) {
  std::vector<ntfs::AttributeListEntry> entries;
  bool checkLocation = false;
  // A resident list is decoded in place in the record buffer.
  if (!a.NonResident) {
    size_t off = 0, len = 0;
    if (!a.ValueBounds(off, len)) return;
    entries = ntfs::DecodeAttributeList(buf.data(), buf.size(), off, len);
  } else {
    std::vector<Run> runs;
    ntfs::DecodeRuns(buf.data(), buf.size(), a, VolumeClusters(drive), runs);
    TByteDynArray data;
    // A non-resident list is read whole up to kMaxMetadataBytes; a negative DataSize reads
    // nothing.
    const int64_t size = std::min<int64_t>(std::max<int64_t>(a.DataSize, 0), kMaxMetadataBytes);
    ReadNonResident(drive, runs, size, data);
    entries = ntfs::DecodeAttributeList(data.data(), data.size(), 0, data.size(), 65536);
    // Only records named by a non-resident list have to be locatable before they are queued.
    checkLocation = true;
  }
  for (const auto& e : entries) {
    const int64_t n = static_cast<int64_t>(e.Record);
    // Records already walked or already queued are skipped. A list also names the file's own
    // record, which would otherwise be walked twice, and lists that name each other would never
    // end.
    if (Contains(visited, n) || Contains(pending, n)) continue;
    if (checkLocation) {
      int64_t s = 0;
      int32_t o = 0;
      if (!GetSectorByMFTNumber(drive, n, s, o, false)) continue;
    }
    pending.push_back(n);
  }
}

// Visits the attributes of a file's records: `first` holds the file's own record (fixed up, at offset 0),
// the records its attribute lists name follow in order. `visit(buf, attribute, recordIndex)` returns false
// to stop. Returns false when a named record could not be located or read.
template <class F>
void TNTFS::WalkFileRecords(PDriveInfo drive, TByteDynArray first, int64_t number, bool checkBase, bool followLists,
                            F&& visit) {
  // This overload owns its queues. The overload below takes the caller's, so that DecodeRecord can
  // reuse the vectors of its scratch.
  std::vector<int64_t> pending, visited;
  WalkFileRecords(drive, first, number, checkBase, followLists, pending, visited, std::forward<F>(visit));
}

template <class F>
void TNTFS::WalkFileRecords(PDriveInfo drive, TByteDynArray& buf, int64_t number, bool checkBase, bool followLists,
                            std::vector<int64_t>& pending, std::vector<int64_t>& visited, F&& visit) {
  // Index 0 is `buf` as given, which is not read again. Every later index reads pending.front()
  // into that same buffer, so an Attribute and the buffer are valid only during the visit call
  // that receives them.
  pending.assign(1, number);
  visited.clear();
  const size_t rs = static_cast<size_t>(RecordSize(drive));
  // At most ntfs::kMaxRecords records are walked per file, which bounds a damaged list.
  for (int index = 0; index < ntfs::kMaxRecords && !pending.empty(); ++index) {
    bool skip = false;
    if (index > 0) {
      int64_t s = 0;
      int32_t o = 0;
      if (!ReadRecordByNumber(drive, pending.front(), buf, s, o)) {
        visit(buf, nullptr, -1);  // tells the caller the walk broke off
        return;
      }
      ntfs::RecordHeader h;
      // An extension record that does not belong to this file (its base record is a different
      // number) has its attributes skipped but is still marked visited. Number 0 is never checked
      // this way.
      skip = !ntfs::DecodeRecordHeader(buf.data(), buf.size(), 0, h) ||
             (checkBase && number > 0 && static_cast<int64_t>(h.BaseRecord) != number);
    }
    if (!skip) {
      bool stop = false;
      ntfs::WalkAttributes(buf.data(), buf.size(), 0, std::min(rs, buf.size()), [&](const Attribute& a) {
        // The list is collected before `visit` sees it, so the records it names join the queue
        // even if `visit` stops at this attribute.
        if (followLists && a.Type == ntfs::kAttributeList) CollectAttributeListRecords(drive, buf, a, pending, visited);
        if (!visit(buf, &a, index)) {
          stop = true;
          return false;
        }
        PumpEvents();
        return true;
      });
      if (stop) return;
    }
    // The record just walked leaves the queue; the next iteration reads whatever is at the front
    // then.
    MoveToVisited(pending, visited);
  }
}

void TNTFS::FillMFTStructure(PDriveInfo drive) {
  if (drive == nullptr) return;
  TNTFSInfo& info = drive->NTFSInfo;
  // Needs a known cluster size and an MFT start. Only the flag and the clearing below happen when
  // the record size is unusable.
  if (info.SectorsPerCluster == 0 || info.MFTFirstSector <= 0) return;
  info.IsMFTStructureFilled = true;
  info.MFTStructure.clear();
  info.MFTUsage.clear();
  const int64_t bps = Bps(drive);
  const int64_t rs = info.MFTRecordSize;
  const int64_t spc = GetSectorsPerCluster(drive);
  if (bps <= 0 || rs < bps) return;
  // No volume holds more records than fit in it.
  const int64_t maxRecords = drive->SectorsCount > 0 ? drive->SectorsCount / (rs / bps) + 1 : (int64_t{1} << 32);
  TByteDynArray first;
  // Record 0 is read from the boot sector's MFT start, because the map that would locate it is
  // what is being built.
  if (!ReadRecord(drive, info.MFTFirstSector, 0, first)) return;
  // −2 means no $BITMAP has been met yet. Once one is met, later attributes of that same record
  // are ignored (see below).
  int bitmapRecord = -2;
  bool stopped = false;
  // Map entries are appended in the order the $DATA pieces are met during the walk; they are not
  // sorted by VCN.
  WalkFileRecords(drive, std::move(first), 0, false, true, [&](const TByteDynArray& buf, const Attribute* a, int index) {
    if (a == nullptr || stopped) return false;
    if (index == bitmapRecord) return true;  // the rest of a record after its $BITMAP is not used
    if (a->Type == ntfs::kData && a->NonResident) {
      std::vector<Run> runs;
      ntfs::DecodeRuns(buf.data(), buf.size(), *a, VolumeClusters(drive), runs);
      // Room for all runs of the attribute at once (as far as the volume can hold records).
      const double perCluster = static_cast<double>(spc * bps) / static_cast<double>(rs);
      double all = 0;
      for (const Run& r : runs) all += std::max(0.0, static_cast<double>(r.Length) * perCluster + 0.5);
      const double room = static_cast<double>(maxRecords - static_cast<int64_t>(info.MFTStructure.size()));
      try {
        // A failed reservation is ignored here; the per-run reserve below still limits growth.
        info.MFTStructure.reserve(info.MFTStructure.size() + static_cast<size_t>(std::max(0.0, std::min(all, room))));
      } catch (...) {
      }
      for (const Run& r : runs) {
        // Records per run, rounded to the nearest whole record.
        const int64_t records = static_cast<int64_t>(static_cast<double>(r.Length) * perCluster + 0.5);
        if (records <= 0) continue;
        // Past maxRecords the map stops growing, and `stopped` makes every later call of the
        // visitor end the walk.
        if (records > maxRecords - static_cast<int64_t>(info.MFTStructure.size())) {
          stopped = true;
          return false;
        }
        try {
          // Grown geometrically: an MFT extended piece by piece has thousands of runs, and growing by
          // exactly one run each time would copy the map once per run.
          const size_t needed = info.MFTStructure.size() + static_cast<size_t>(records);
          if (needed > info.MFTStructure.capacity())
            info.MFTStructure.reserve(std::max(needed, 2 * info.MFTStructure.capacity()));
        } catch (...) {
          stopped = true;
          return false;
        }
        for (int64_t k = 0; k < records; ++k) {
          TMFTRecord m;
          // A sparse run, or one whose sector would overflow, keeps a default-constructed entry.
          if (r.Lcn >= 0 && Multiply(r.Lcn, spc, m.Sector)) {
            // Record k of the run: with rs 1024, k = 3 lies 6 sectors in at offset 0 when bps is
            // 512, and 0 sectors in at offset 3072 when bps is 4096.
            m.Sector += (k * rs) / bps;
            m.Offset = static_cast<int32_t>((k * rs) % bps);
          }
          info.MFTStructure.push_back(m);
        }
        PumpEvents();
      }
    } else if (a->Type == ntfs::kBitmap) {
      if (!a->NonResident) {
        size_t off = 0, len = 0;
        if (a->ValueBounds(off, len)) info.MFTUsage.insert(info.MFTUsage.end(), buf.begin() + off, buf.begin() + off + len);
      } else {
        std::vector<Run> runs;
        ntfs::DecodeRuns(buf.data(), buf.size(), *a, VolumeClusters(drive), runs);
        TByteDynArray data;
        // Capped at the attribute's data size, at one byte per 8 possible records plus one, and at
        // kMaxMetadataBytes.
        const int64_t size = std::min<int64_t>({std::max<int64_t>(a->DataSize, 0), maxRecords / 8 + 1, kMaxMetadataBytes});
        ReadNonResident(drive, runs, size, data);
        info.MFTUsage.insert(info.MFTUsage.end(), data.begin(), data.end());
      }
      bitmapRecord = index;
    }
    return true;
  });
}

int64_t TNTFS::GetFreeSizeFromBitmap(PDriveInfo drive) {
  if (drive == nullptr) return -1;
  try {
    // Volumes carry no Windows drive letter here (DriveLetter stays empty), so the system is never asked;
    // the free clusters are counted in $Bitmap.
    const int64_t spc = drive->NTFSInfo.SectorsPerCluster;
    // The fraction can only be scaled to a known sector count and cluster size.
    if (drive->SectorsCount <= 0 || spc <= 0) return -1;
    TFile bitmap;
    // A file entry built for the $Bitmap record (number 6), so that GetFileData can read it like
    // any file.
    TFiles::ClearInfo(bitmap.FileInfo, -1);
    bitmap.FileInfo.blnFolder = false;
    bitmap.FileInfo.FirstCluster = 6;
    // One bit per cluster. For example, 8,000,000 sectors at 8 per cluster are 1,000,000 clusters,
    // which is 125,000 bytes.
    bitmap.FileInfo.aSize = drive->SectorsCount / spc / 8;
    // Read in pieces of 128 sectors, which is 65,536 bytes with 512-byte sectors.
    const int64_t chunk = int64_t{128} * Bps(drive);
    int64_t bits = 0, freeBits = 0;
    TByteDynArray data;
    for (int64_t pos = 0; pos < bitmap.FileInfo.aSize; pos += chunk) {
      GetFileData(drive, data, bitmap, pos, chunk, -1, 0);
      if (data.empty()) break;
      for (uint8_t b : data) {
        bits += 8;
        freeBits += 8 - __builtin_popcount(b);
      }
    }
    // Drops the stream that GetFileData cached for this entry.
    ClearMemory();
    if (bits <= 0) return -1;
    const double fraction = static_cast<double>(freeBits) / static_cast<double>(bits);
    // Example: 2,000,000 sectors with a quarter of the bits clear give 500,000 sectors × 512 =
    // 256,000,000 bytes.
    return static_cast<int64_t>(static_cast<double>(drive->SectorsCount) * fraction) * Bps(drive);
  } catch (...) {
    return -1;
  }
}

bool TNTFS::ReadVolumeName(PDriveInfo drive) {
  if (drive == nullptr) return false;
  const TNTFSInfo& info = drive->NTFSInfo;
  // Record 3 is read only when the map places it; a hole in the map, or too short a map, leaves
  // the name alone.
  if (info.SectorsPerCluster == 0 || info.MFTRecordSize <= 0 || info.MFTStructure.size() < 4 ||
      info.MFTStructure[3].Sector == 0)
    return false;
  TByteDynArray buf;
  int64_t s = 0;
  int32_t o = 0;
  if (!ReadRecordByNumber(drive, 3, buf, s, o)) return false;
  std::string name;
  // Only the first $VOLUME_NAME attribute is decoded, as UTF-16LE. An empty result keeps the
  // VolumeName the drive already has.
  ntfs::WalkAttributes(buf.data(), buf.size(), 0, buf.size(), [&](const Attribute& a) {
    if (a.Type != ntfs::kVolumeName) return true;
    size_t off = 0, len = 0;
    if (a.ValueBounds(off, len)) name = BytesToStr(TTextEncoding::teUTF16LE, buf, static_cast<int32_t>(off), static_cast<int32_t>(len));
    return false;
  });
  if (name.empty()) return false;
  drive->VolumeName = name;
  return true;
}

// ======================================================================================================
// Records and attributes
// ======================================================================================================

bool TNTFS::IsSystemFile(const std::string& name) {
  // An exact, case-sensitive match against this fixed set, which includes ".".
  static const char* const kNames[] = {"$MFT",    "$MFTMirr", "$LogFile", "$Volume", "$AttrDef", ".",
                                       "$Bitmap", "$Boot",    "$BadClus", "$Secure", "$UpCase",  "$Extend"};
  for (const char* n : kNames)
    if (name == n) return true;
  return false;
}

void TNTFS::ParseDataAttribute(PDriveInfo drive, TFileInfo& file, const TByteDynArray& buf, const Attribute& a) {
  // The flags are set whether or not this attribute sets the size.
  file.Atributes.blnCompressed = a.Compressed();
  file.Atributes.blnEncrypted = a.Encrypted();
  if (!a.NonResident) {
    // A size of 0 never overwrites one that a $FILE_NAME already gave.
    if (a.ValueLength != 0) file.aSize = a.ValueLength;
    file.DefaultSize = file.aSize;
    return;
  }
  if (a.DataSize != 0) file.aSize = a.DataSize;
  // With no data size, the allocated size is used instead.
  if (file.aSize == 0) file.aSize = a.AllocatedSize;
  file.DefaultSize = file.aSize;
  // For a deleted file, or one without a record number, the sector of its first real cluster is
  // kept as DataStartingSector; sparse runs are passed over.
  if (!file.blnFolder && file.aSize > 0 && (file.blnDeleted || file.FirstCluster < 0)) {
    std::vector<Run> runs;
    ntfs::DecodeRuns(buf.data(), buf.size(), a, VolumeClusters(drive), runs);
    for (const Run& r : runs)
      if (r.Lcn >= 0) {
        file.DataStartingSector = r.Lcn * GetSectorsPerCluster(drive);
        break;
      }
  }
}

// Hands out the scratch of the current decoding depth (see TRecordScratch).
class TNTFS::TScratchLease {
 public:
  // One scratch per nesting depth. A decode that starts while another one holds a lease gets the
  // next slot, and slots are kept after use, so later decodes at the same depth reuse their
  // buffers.
  explicit TScratchLease(TNTFS& reader) : reader_(reader) {
    if (reader.FScratchDepth == reader.FScratch.size()) reader.FScratch.emplace_back();
    scratch_ = &reader.FScratch[reader.FScratchDepth++];
  }
  // Leases must end in reverse order of creation: the depth simply goes back down by one.
  ~TScratchLease() { --reader_.FScratchDepth; }
  TScratchLease(const TScratchLease&) = delete;
  TScratchLease& operator=(const TScratchLease&) = delete;
  TRecordScratch& operator*() const { return *scratch_; }

 private:
  TNTFS& reader_;
  TRecordScratch* scratch_ = nullptr;
};

bool TNTFS::DecodeRecord(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool canCheckForAnalysing,
                         bool& haveMainRecord, std::string& volumeName, int64_t mftNumber, int64_t sectorNumber,
                         int32_t offsetInSector, bool rootDirFastScan, TRecordScratch& s) {
  // Outputs are reset first, so that a refused record leaves no names and no flag from the
  // previous one.
  haveMainRecord = false;
  volumeName.clear();
  s.Names.clear();
  s.NameBytes.clear();
  if (drive == nullptr || !IsMFT(buf, start)) return false;
  const int64_t bps = Bps(drive);
  const int64_t rs = RecordSize(drive);
  if (bps <= 0 || rs <= 0) return false;
  TByteDynArray& record = s.Record;
  // The copy is one record rounded up to whole sectors; rs 1024 with bps 4096 gives 4096.
  const int64_t rounded = (rs + bps - 1) / bps * bps;
  if (static_cast<int64_t>(record.size()) != rounded && !SafeSetLength(record, rounded)) return false;
  // A record found near the end of the caller's buffer: what lies beyond the buffer reads as zeros.
  const size_t avail = std::min(record.size(), buf.size() - static_cast<size_t>(start));
  std::copy_n(buf.begin() + start, avail, record.begin());
  std::fill(record.begin() + static_cast<std::ptrdiff_t>(avail), record.end(), uint8_t{0});
  // Fixups cover one record only, not the rounding bytes after it.
  ntfs::ApplyRecordFixups(record.data(), record.size(), 0, static_cast<size_t>(rs));
  ntfs::RecordHeader header;
  if (!ntfs::DecodeRecordHeader(record.data(), record.size(), 0, header)) return false;

  s.Entry.ParentCluster = 0;
  TFileInfo& f = s.Entry.FileInfo;
  TFiles::ClearInfo(f, -1);
  f.blnFolder = header.IsFolder();
  f.blnDeleted = !header.InUse();
  // The record number becomes FirstCluster. A record without a number (−1, found by scanning
  // sectors) is located by its sector and offset instead.
  f.FirstCluster = mftNumber;
  if (mftNumber < 0) {
    f.FirstSector = sectorNumber;
    f.OffsetInSector = offsetInSector;
  }
  // The 8 bytes at offset 32 hold the record's base-record reference; a non-zero value marks an
  // extension record. Callers drop such records: AnalyseRecord returns false and GetFiles lists
  // nothing for them.
  haveMainRecord = ntfs::ReadLE(record.data(), record.size(), 32, 8) != 0;

  int64_t indexBlockSize = 0;
  bool abandon = false;
  // The sector count may come from a damaged boot sector: an absurd one bounds nothing.
  int64_t volumeBytes = 0;
  // Example: 2,000,000 sectors × 512 bytes with rs 1024 bound the record numbers at 1,000,000.
  // When the product overflows there is no bound.
  const int64_t maxRecord = drive->SectorsCount > 0 && Multiply(drive->SectorsCount, bps, volumeBytes)
                                ? volumeBytes / rs
                                : INT64_MAX;
  ntfs::FileNameValue& fn = s.FileName;
  // The quick root-folder scan does not follow attribute lists.
  WalkFileRecords(drive, record, mftNumber, true, !rootDirFastScan, s.Pending, s.Visited,
                  [&](const TByteDynArray& rb, const Attribute* a, int) {
    if (a == nullptr) {
      abandon = true;
      return false;
    }
    size_t off = 0, len = 0;
    const bool resident = a->ValueBounds(off, len);
    switch (a->Type) {
      case ntfs::kStandardInformation: {
        ntfs::StandardInformation si;
        if (!rootDirFastScan && resident && ntfs::DecodeStandardInformation(rb.data(), rb.size(), off, len, si)) {
          f.TimeStamp.dtCreated = LocalTime(si.Created, FLocalTimes);
          f.TimeStamp.dtModified = LocalTime(si.Modified, FLocalTimes);
          f.TimeStamp.dtAccessed = LocalTime(si.Accessed, FLocalTimes);
          f.Atributes.blnReadOnly = si.Flags & 0x1;
          f.Atributes.blnHidden = si.Flags & 0x2;
          f.Atributes.blnSystem = si.Flags & 0x4;
          f.Atributes.blnArchive = si.Flags & 0x20;
          f.Atributes.blnCompressed = si.Flags & 0x800;
          f.Atributes.blnEncrypted = si.Flags & 0x4000;
        }
        break;
      }
      case ntfs::kFileName: {
        if (!resident || !ntfs::DecodeFileName(rb.data(), rb.size(), off, len, fn, false)) break;
        const int64_t parent = static_cast<int64_t>(fn.Parent);
        // The quick root-folder scan drops a record at its first name whose parent is not the
        // root.
        if (rootDirFastScan && parent != kRootRecord) {
          abandon = true;
          return false;
        }
        // A $FILE_NAME size is used only while no size is set; ParseDataAttribute later overrides
        // it with any non-zero $DATA size.
        if (f.aSize == 0) f.aSize = fn.DataSize;
        if (f.aSize == 0) f.aSize = fn.AllocatedSize;
        f.DefaultSize = f.aSize;
        // The name goes straight into the record's name bytes; it is taken back when it is empty or loses
        // to a better name of the same parent.
        const size_t at = s.NameBytes.size();
        ntfs::AppendUtf16AsUtf8(rb.data(), rb.size(), fn.NameOffset, fn.NameChars, s.NameBytes);
        const size_t length = s.NameBytes.size() - at;
        if (length == 0) break;
        const int priority = ntfs::NamespacePriority(fn.Namespace);
        // Two names in a row with the same parent and different namespace priorities collapse into
        // one entry. The higher priority keeps its bytes; a losing second name is cut off again,
        // and a losing first name stays in NameBytes, unused. Names of other parents (hard links),
        // or of equal priority, each give an entry.
        if (!s.Names.empty() && s.Names.back().Parent == parent && s.Names.back().Priority != priority) {
          if (priority > s.Names.back().Priority) {
            s.Names.back().Offset = at;
            s.Names.back().Length = length;
            s.Names.back().Priority = priority;
          } else {
            s.NameBytes.resize(at);
          }
        } else {
          s.Names.push_back({parent, priority, at, length});
        }
        break;
      }
      case ntfs::kVolumeName:
        if (IsPartRecAnalyse() && resident && len > 0)
          volumeName = ntfs::Utf16ToUtf8(rb.data(), rb.size(), off, (len - 1) / 2 + 1);
        break;
      case ntfs::kData:
        if (ntfs::IsMainDataAttribute(rb.data(), rb.size(), *a)) ParseDataAttribute(drive, f, rb, *a);
        break;
      case ntfs::kIndexRoot:
        // Only an index root over $FILE_NAME, the folder's name index, is read. Its bytes 8 to 11
        // give the index block size that the $INDEX_ALLOCATION case needs.
        if (f.blnFolder && resident && len >= 16 && ntfs::ReadLE(rb.data(), rb.size(), off, 4) == ntfs::kFileName) {
          indexBlockSize = static_cast<int64_t>(ntfs::ReadLE(rb.data(), rb.size(), off + 8, 4));
          // A folder without a record number takes one from its index root, bounded by maxRecord;
          // 0 or a negative result is not used.
          if (f.FirstCluster < 0) {
            const int64_t n = ntfs::FolderNumberFromIndexRoot(rb.data(), rb.size(), off, len, maxRecord);
            if (n > 0) f.FirstCluster = n;
          }
        }
        break;
      case ntfs::kIndexAllocation:
        // Only while the cluster size is unknown: the first real cluster of the index allocation
        // is probed to learn it.
        if (f.blnFolder && indexBlockSize > 0 && a->NonResident && drive->NTFSInfo.SectorsPerCluster <= 0) {
          std::vector<Run> runs;
          // The cluster size is what is being learned: the volume's clusters cannot bound the runs yet.
          ntfs::DecodeRuns(rb.data(), rb.size(), *a, 0, runs);
          for (const Run& r : runs)
            if (r.Lcn >= 0) {
              GetSectorsPerClusterByIndex(drive, drive->NTFSInfo.SectorsPerCluster, r.Lcn);
              break;
            }
        }
        break;
      default:
        break;
    }
    // Checked after every attribute when the caller asks for it: a stopped analysis abandons the
    // record.
    if (canCheckForAnalysing && !CanAnalyse) {
      abandon = true;
      return false;
    }
    return true;
  });
  return !abandon;
}

void TNTFS::AnalyseMFTRecord(PDriveInfo drive, const TByteDynArray& buf, int64_t start, bool canCheckForAnalysing,
                             TFileArray& files, bool& haveMainRecord, std::string& volumeName, int64_t mftNumber,
                             int64_t sectorNumber, int32_t offsetInSector, bool rootDirFastScan) {
  haveMainRecord = false;
  volumeName.clear();
  try {
    // A lease, because this can run while another decode holds the current scratch.
    TScratchLease lease(*this);
    TRecordScratch& s = *lease;
    if (!DecodeRecord(drive, buf, start, canCheckForAnalysing, haveMainRecord, volumeName, mftNumber, sectorNumber,
                      offsetInSector, rootDirFastScan, s))
      return;
    for (const TRecordScratch::Name& n : s.Names) {
      // Each name becomes its own copy of the shared entry, with that name's parent and text.
      TFile e = s.Entry;
      e.ParentCluster = n.Parent;
      e.FileInfo.strName = std::string_view(s.NameBytes).substr(n.Offset, n.Length);
      files.push_back(std::move(e));
    }
  } catch (...) {
  }
}

void TNTFS::GetFileDeleted(TFileInfo& file) {
  // Only ever sets the flag: a file already marked deleted, or one with a drive number out of
  // range, is left as it is.
  if (file.blnDeleted || Drives.IsWrongNumber(file.aDriveNumber)) return;
  // A record outside the loaded bitmap counts as not deleted (default false).
  file.blnDeleted = IsMFTDeleted(&Drives.List[static_cast<size_t>(file.aDriveNumber)], file.FirstCluster, false);
}

TFileInfo TNTFS::FillSystemDataFolderInfo() {
  TFileInfo f;
  // A folder that exists on no disk; it holds the root metadata files under the number
  // fcNTFSSystemData and carries the current time as all three dates.
  TFiles::ClearInfo(f, -1);
  f.blnFolder = true;
  f.Atributes.blnSystem = true;
  f.FirstCluster = fcNTFSSystemData;
  f.strName = "$ " + EngineText("e_General", 19);
  const TDateTime now = NowAsDateTime();
  f.TimeStamp.dtCreated = now;
  f.TimeStamp.dtModified = now;
  f.TimeStamp.dtAccessed = now;
  return f;
}

void TNTFS::AddSystemDataFolder(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  TDriveInfo& d = Drives.List[static_cast<size_t>(driveNumber)];
  // Added at most once per drive until DoBeforeAnalyse or DoAfterAnalyse clears the flag.
  if (d.NTFSInfo.SystemDataFolderAdded) return;
  TFileInfo f = FillSystemDataFolderInfo();
  f.aDriveNumber = driveNumber;
  Files.Add(f, fcRootDir, false);
  d.NTFSInfo.SystemDataFolderAdded = true;
}

void TNTFS::PlaceSystemFile(TFile& file) {
  const std::string_view name = file.FileInfo.strName;
  // Root entries named with '$' and no dot, such as "$MFT", move into the system-data folder,
  // which is created on first use.
  if (!name.empty() && name[0] == '$' && HasNoExtension(name) && file.ParentCluster == kRootRecord) {
    file.ParentCluster = fcNTFSSystemData;
    AddSystemDataFolder(file.FileInfo.aDriveNumber);
  }
  // Any other root entry gets the engine's root folder number.
  if (file.ParentCluster == kRootRecord) file.ParentCluster = fcRootDir;
}

void TNTFS::AddUnknownFirstClusterFile(const TFile& file) {
  // The hook, when set, can veto the entry.
  if (OnCanFileBeAddedToUFCF && !OnCanFileBeAddedToUFCF(file.FileInfo)) return;
  const TFileInfo& f = file.FileInfo;
  if (Drives.IsWrongNumber(f.aDriveNumber)) return;
  TUnknownFirstClusterFile u;
  u.blnFolder = f.blnFolder;
  u.blnDeleted = f.blnDeleted;
  u.aDriveNumber = f.aDriveNumber;
  u.ParentCluster = file.ParentCluster;
  u.FirstCluster = f.FirstCluster;
  u.FirstSector = f.FirstSector;
  u.OffsetInSector = f.OffsetInSector;
  u.aSize = f.aSize;
  u.DataStartingSector = f.DataStartingSector;
  u.strName = f.strName;
  u.Atributes = f.Atributes;
  u.FirstClusterInfo = f.FirstClusterInfo;
  u.TimeStamp = f.TimeStamp;
  // Entries without a record number are kept per drive instead of in Files, but FoundCount counts
  // them as well.
  Drives.List[static_cast<size_t>(f.aDriveNumber)].NTFSInfo.UnknownFirstClusterFiles.push_back(std::move(u));
  ++Files.FoundCount;
}

bool TNTFS::AnalyseRecord(const TByteDynArray& buf, int64_t start, int driveNumber, int64_t mftNumber,
                          int64_t sectorNumber, int32_t offsetInSector, bool canCheckNewDrive) {
  if (Drives.IsWrongNumber(driveNumber)) return false;
  TScratchLease lease(*this);
  TRecordScratch& s = *lease;
  bool haveMainRecord = false;
  std::string volumeName;
  bool decoded = false;
  try {
    decoded = DecodeRecord(&Drives.List[static_cast<size_t>(driveNumber)], buf, start, true, haveMainRecord, volumeName,
                           mftNumber, sectorNumber, offsetInSector, false, s);
  } catch (...) {
  }
  // False for a record that did not decode, an extension record, or one with no names. True
  // otherwise, even when a name was then taken by a found volume.
  if (!decoded || haveMainRecord || s.Names.empty()) return false;
  const bool partRec = IsPartRecAnalyse();
  for (const TRecordScratch::Name& n : s.Names) {
    // Each name starts from the record's shared entry (the steps below change it); assigning into the
    // same working entry keeps its name's buffer.
    TFile& file = s.Work;
    // Assigning into the same working entry keeps the capacity of its name string from name to
    // name.
    file = s.Entry;
    file.ParentCluster = n.Parent;
    file.FileInfo.strName = std::string_view(s.NameBytes).substr(n.Offset, n.Length);
    file.FileInfo.aDriveNumber = driveNumber;
    // A metadata record where a found volume keeps it attaches that volume, which then owns the record.
    if (partRec && canCheckNewDrive &&
        PartRecCheckNewDrive(buf, start, driveNumber, sectorNumber, offsetInSector, file.FileInfo.strName))
      break;
    // A record found without a number gets one fixed from its sector and offset.
    if (mftNumber < 0) PartRecFixMFTNumber(file, sectorNumber, offsetInSector);
    GetFileDeleted(file.FileInfo);
    // No record number: the entry goes to the drive's unknown list. The root folder's own record
    // is never added; every other entry is placed and then added under its parent.
    if (file.FileInfo.FirstCluster < 0) {
      AddUnknownFirstClusterFile(file);
    } else if (file.FileInfo.FirstCluster != kRootRecord) {
      PlaceSystemFile(file);
      Files.Add(file.FileInfo, file.ParentCluster, true);
    }
  }
  return true;
}

// ======================================================================================================
// Analysis and listing
// ======================================================================================================

void TNTFS::DoBeforeAnalyse(PDriveInfo drive) {
  // Clears everything a previous analysis built, so that GetDriveInfo rebuilds the map from
  // scratch.
  if (drive == nullptr) return;
  TNTFSInfo& info = drive->NTFSInfo;
  info.MFTStructure.clear();
  info.PartRecMFTStructure.clear();
  info.MFTUsage.clear();
  info.UnknownFirstClusterFiles.clear();
  info.LogMFTs.clear();
  info.SystemDataFolderAdded = false;
  info.LastMFTNumber = -1;
}

void TNTFS::DoAfterAnalyse(PDriveInfo drive) {
  if (drive == nullptr) return;
  // For a recovery scan, the volume name is set, and duplicate folders are removed only while the
  // analysis has not been stopped.
  if (IsPartRecAnalyse()) PartRecChangeVolumeName(drive);
  if (IsPartRecAnalyse() && CanAnalyse) {
    // The drive's index is found by its address in Drives.
    for (size_t i = 0; i < Drives.List.size(); ++i)
      if (&Drives.List[i] == drive) RemoveDuplicateFolders(drive, static_cast<int>(i));
  }
  // Entries without a record number do not outlive the analysis.
  drive->NTFSInfo.UnknownFirstClusterFiles.clear();
  drive->NTFSInfo.SystemDataFolderAdded = false;
  drive->NTFSInfo.LastMFTNumber = -1;
}

void TNTFS::RemoveDuplicateFolders(PDriveInfo drive, int driveNumber) {
  try {
    // A copy, because DeleteParentCluster changes the drive's own parent lists during the loop.
    const std::vector<TParentClusterInfo> parents = drive->ParentClusters;
    for (size_t p = parents.size(); p-- > 0;) {
      const auto& list = parents[p].Files;
      // Children are checked from the last one backwards; index 0 has no earlier sibling and is
      // skipped.
      for (size_t k = list.size(); k-- > 1;) {
        if (Files.IsWrongNumber(static_cast<int>(list[k]))) continue;
        const TFileInfo& c = Files.List[static_cast<size_t>(list[k])].FileInfo;
        // Only a folder whose first cluster is unknown can be removed. It goes when an earlier
        // child of the same parent is a normal folder with the same name and the same deleted
        // flag: in [Docs (normal), Docs (unknown)] the second one is removed.
        if (!c.blnFolder || c.FirstClusterInfo != TFirstClusterInfo::fciUnknown) continue;
        for (size_t j = 0; j < k; ++j) {
          if (Files.IsWrongNumber(static_cast<int>(list[j]))) continue;
          const TFileInfo& o = Files.List[static_cast<size_t>(list[j])].FileInfo;
          if (o.blnFolder && o.FirstClusterInfo == TFirstClusterInfo::fciNormal && o.strName == c.strName &&
              o.blnDeleted == c.blnDeleted) {
            drivelink::DeleteParentCluster(driveNumber, parents[p].Number, list[k]);
            break;
          }
        }
      }
      PumpEvents();
      // Checked once per parent; a stopped analysis leaves the remaining parents as they are.
      if (!CanAnalyse) return;
    }
  } catch (...) {
  }
}

// Drops the cached stream, so that the next GetFileData collects it again.
void TNTFS::ClearMemory() { GetFileDataStructure = TGetFileDataStructure(); }

void TNTFS::DriveDeleted(int driveNumber) {
  for (size_t i = 0; i < Drives.List.size(); ++i) {
    // Drives before the removed one keep their numbers.
    if (static_cast<int>(i) < driveNumber) continue;
    // The unknown-first-cluster entries of the drives from driveNumber on are renumbered to their
    // index minus one.
    for (auto& u : Drives.List[i].NTFSInfo.UnknownFirstClusterFiles) u.aDriveNumber = static_cast<int32_t>(i) - 1;
  }
  // The stream cache is dropped too.
  ClearMemory();
}

namespace {
// Walks the MFT in record-number order through a window over the volume, reading a new window only when a
// record does not lie whole in the current one. A window covers the records that follow one another on disk
// from the record that needs it (a run of the $MFT), up to kMFTReadBytes, and at least 256 sectors' worth
// when the run is that long: a contiguous MFT is read in a few large reads. What a read does not return
// reads as zeros, never as the bytes of an earlier window. `visit(window, position, number)` returns false
// to stop.
template <class F>
void WalkMFTWindows(PDriveInfo drive, F&& visit) {
  const auto& map = drive->NTFSInfo.MFTStructure;
  const int64_t bps = Bps(drive);
  const int64_t rs = RecordSize(drive);
  // A record larger than the smallest window could never lie whole in one.
  if (map.empty() || bps <= 0 || rs <= 0 || rs > kWindowSectors * bps) return;
  // At 512-byte sectors: max(256, 8192) = 8192 sectors, 4 MiB. At 4096: 1024 sectors.
  const int64_t maxSectors = std::max(kWindowSectors, kMFTReadBytes / bps);
  TByteDynArray window;
  if (!SafeSetLength(window, maxSectors * bps)) return;
  // A record's byte position on the volume; false when it lies beyond any volume (nothing there to read).
  auto position = [&](size_t i, int64_t& p) {
    // A hole in the map, or a position that overflows, is skipped.
    return map[i].Sector >= 0 && Multiply(map[i].Sector, bps, p) &&
           !__builtin_add_overflow(p, int64_t{map[i].Offset}, &p) && p <= INT64_MAX - rs;
  };
  int64_t w = -1, start = 0, sectors = 0;  // the window's first sector, its byte position and its sectors
  for (size_t i = 0; i < map.size(); ++i) {
    int64_t p = 0;
    if (!position(i, p)) continue;
    // A new window when there is none yet, when the record lies before the window, or when it does
    // not end inside it. For example, 256 sectors of 512 bytes are 131,072 bytes, so a 1024-byte
    // record at window byte 130,048 still fits and one at 130,560 does not.
    if (w == -1 || p < start || p - start > sectors * bps - rs) {
      w = map[i].Sector;
      start = w * bps;
      // The records that follow this one directly on disk, as far as one read reaches.
      int64_t end = p - start + rs;
      // The window grows over the next records only while each starts exactly where the one before
      // it ends.
      for (size_t j = i + 1; j < map.size() && end <= maxSectors * bps - rs; ++j) {
        int64_t q = 0;
        if (!position(j, q) || q - start != end) break;
        end += rs;
      }
      // Example: 100 adjacent 1024-byte records from the window's first byte end at 102,400, which
      // is 200 sectors, raised to the 256-sector minimum.
      sectors = std::min(maxSectors, std::max((end + bps - 1) / bps, kWindowSectors));
      const size_t want = static_cast<size_t>(sectors * bps);
      uint32_t got = 0;
      // An absolute sector that would overflow is not read; the whole window then reads as zeros.
      if (drive->FirstSector <= INT64_MAX - w) got = ReadSectors(drive, drive->FirstSector + w, sectors, window, true);
      if (got < want) std::fill(window.begin() + got, window.begin() + static_cast<std::ptrdiff_t>(want), uint8_t{0});
    }
    // `p − start` is the record's place in the window: its offset in the first sector for the
    // record that opened the window, further in for the ones after it.
    if (!visit(window, p - start, static_cast<int64_t>(i))) return;
  }
}
}  // namespace

void TNTFS::AnalyseMFTRecords(int driveNumber, bool withProgress) {
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  // Progress is the fraction of the map walked so far: record i reports (i + 1) / count.
  const double count = static_cast<double>(drive->NTFSInfo.MFTStructure.size());
  TLocalTimeCache localTimes;
  TLocalTimeCache* const outer = FLocalTimes;
  // One local-time cache for the whole walk. The outer pointer is restored on both the normal and
  // the throwing path, because the local cache dies with this call.
  FLocalTimes = &localTimes;
  try {
    WalkMFTWindows(drive, [&](const TByteDynArray& window, int64_t pos, int64_t i) {
      // −1 as the sector: records here are located by their number.
      AnalyseRecord(window, pos, driveNumber, i, -1, 0, true);
      if (withProgress) AnalyseProgressChanged(static_cast<double>(i + 1) / count);
      PumpEvents();
      return CanAnalyse;
    });
  } catch (...) {
    FLocalTimes = outer;
    throw;
  }
  FLocalTimes = outer;
}

void TNTFS::AnalyseSystem(int driveNumber) {
  if (Drives.IsWrongNumber(driveNumber)) return;
  PDriveInfo drive = &Drives.List[static_cast<size_t>(driveNumber)];
  AnalyseProgressChanged(0);
  // Marked partial first, so that a failure or a stop keeps the drive partial.
  drive->Analysed = TAnalyseInformation::aiPartial;
  DoBeforeAnalyse(drive);
  try {
    // DoBeforeAnalyse must run before this, because GetDriveInfo refills the structures it
    // cleared.
    if (!GetDriveInfo(drive, false, false)) {
      DoAfterAnalyse(drive);
      return;  // no usable boot sector: the drive stays partly analysed
    }
    if (CanAnalyse) AnalyseMFTRecords(driveNumber, true);
    if (CanAnalyse) ScanLogFile(driveNumber);
  } catch (...) {
  }
  DoAfterAnalyse(drive);
  // Full only when the analysis was not stopped.
  if (CanAnalyse) {
    drive->Analysed = TAnalyseInformation::aiFull;
    AnalyseProgressChanged(1);
  }
}

void TNTFS::GetFiles(PDriveInfo drive, TFileArray& result, bool rootDirOnly, const TOnFilesGotten& onFilesGotten) {
  if (drive == nullptr) return;
  try {
    DoBeforeAnalyse(drive);
    // The listing needs a record map; without one nothing is listed.
    if (!GetDriveInfo(drive, false, false) || drive->NTFSInfo.MFTStructure.empty()) return;
    // Kept from record to record, so that most records allocate nothing.
    TFileArray files, batch;
    std::string volumeName;
    WalkMFTWindows(drive, [&](const TByteDynArray& window, int64_t pos, int64_t i) {
      files.clear();
      batch.clear();
      bool haveMainRecord = false;
      AnalyseMFTRecord(drive, window, pos, true, files, haveMainRecord, volumeName, i, -1, 0, rootDirOnly);
      // Walked from the last name to the first and each inserted at the front, so `batch` keeps
      // decode order.
      for (size_t k = files.size(); k-- > 0;) {
        TFile& f = files[k];
        if (f.FileInfo.strName.empty() || f.FileInfo.strName == ".") continue;
        const std::string_view name = f.FileInfo.strName;
        // Root metadata files are not listed: the first one emits the system-data folder once, on
        // its own and through the callback.
        if (name[0] == '$' && HasNoExtension(name) && f.ParentCluster == kRootRecord) {
          f.ParentCluster = fcNTFSSystemData;
          if (!drive->NTFSInfo.SystemDataFolderAdded) {
            drive->NTFSInfo.SystemDataFolderAdded = true;
            TFile folder;
            folder.FileInfo = FillSystemDataFolderInfo();
            folder.ParentCluster = fcRootDir;
            result.push_back(folder);
            bool canBreak = false;
            if (onFilesGotten) onFilesGotten(TFileArray{folder}, canBreak);
            if (canBreak) return false;
          }
          continue;  // the listing shows the system-data folder in place of the root metadata files
        }
        if (f.ParentCluster == kRootRecord) f.ParentCluster = fcRootDir;
        batch.insert(batch.begin(), f);
      }
      // An extension record adds nothing to the listing.
      if (!haveMainRecord) {
        result.insert(result.end(), batch.begin(), batch.end());
        bool canBreak = false;
        if (onFilesGotten) onFilesGotten(batch, canBreak);
        // The callback can end the walk through canBreak.
        if (canBreak) return false;
      }
      PumpEvents();
      return CanAnalyse;
    });
  } catch (...) {
  }
}

// ======================================================================================================
// File data and streams
// ======================================================================================================

std::string TNTFS::GetAttributeTypeName(int64_t type) {
  // An empty name for any type code not in this list.
  switch (type) {
    case 0x10: return "$STANDARD_INFORMATION";
    case 0x20: return "$ATTRIBUTE_LIST";
    case 0x30: return "$FILE_NAME";
    case 0x40: return "$OBJECT_ID";
    case 0x50: return "$SECURITY_DESCRIPTOR";
    case 0x60: return "$VOLUME_NAME";
    case 0x70: return "$VOLUME_INFORMATION";
    case 0x80: return "$DATA";
    case 0x90: return "$INDEX_ROOT";
    case 0xA0: return "$INDEX_ALLOCATION";
    case 0xB0: return "$BITMAP";
    case 0xC0: return "$REPARSE_POINT";
    case 0xD0: return "$EA_INFORMATION";
    case 0xE0: return "$EA";
    case 0x100: return "$LOGGED_UTILITY_STREAM";
    default: return {};
  }
}

bool TNTFS::GetFileRecordLocation(PDriveInfo drive, const TFile& file, int64_t& sector, int32_t& offset) {
  const TFileInfo& f = file.FileInfo;
  // A stored sector belongs to an entry found by scanning. It is moved by the difference between
  // the drive's default and current first sector: found at 500 with default 2048 and current 2056,
  // it gives 500 + 2048 − 2056 = 492.
  if (f.FirstSector >= 0) {
    sector = f.FirstSector + drive->DefaultFirstSector - drive->FirstSector;
    offset = f.OffsetInSector;
    return true;
  }
  // No journal image: the record is located by number. A hole in the map is accepted only for the
  // entry named "$MFT".
  if (f.JournalPosition <= 0) return GetSectorByMFTNumber(drive, f.FirstCluster, sector, offset, f.strName == "$MFT");
  // A journal position indexes LogMFTs and is handed back in `sector` for LoadFileRecord.
  if (static_cast<uint64_t>(f.JournalPosition) >= drive->NTFSInfo.LogMFTs.size()) return false;
  sector = f.JournalPosition;
  offset = 0;
  return true;
}

bool TNTFS::LoadFileRecord(PDriveInfo drive, const TFile& file, int64_t sector, int32_t offset, TByteDynArray& buf) {
  // Without a journal image the record is read from the volume, with its fixups applied.
  if (file.FileInfo.JournalPosition <= 0) return ReadRecord(drive, sector, offset, buf);
  const int64_t rs = RecordSize(drive);
  if (rs <= 0 || !SafeSetLength(buf, rs)) return false;
  std::fill(buf.begin(), buf.end(), 0);
  const auto& image = drive->NTFSInfo.LogMFTs[static_cast<size_t>(file.FileInfo.JournalPosition)];
  // A journal image is copied as stored, cut or padded with zeros to one record.
  std::copy_n(image.begin(), std::min(image.size(), buf.size()), buf.begin());
  return true;
}

// Locates a stream of a file: the main data stream for -1, else attribute n in the order FillADS lists
// them (attributes that are resident or start at VCN 0). The pieces of a non-resident stream spread over
// extension records are joined in VCN order; a gap between pieces reads as a hole.
bool TNTFS::CollectStream(PDriveInfo drive, const TFile& file, int adsNumber, TNTFSStream& stream,
                          int64_t& recordSector) {
  // The stream is reset first, so that a failed lookup never returns the previous one.
  stream = TNTFSStream();
  int64_t sector = 0;
  int32_t offset = 0;
  if (!GetFileRecordLocation(drive, file, sector, offset)) return false;
  recordSector = sector;
  TByteDynArray first;
  if (!LoadFileRecord(drive, file, sector, offset, first)) return false;
  struct Piece {
    int64_t FirstVCN;
    std::vector<Run> Runs;
  };
  std::vector<Piece> pieces;
  int counter = -1;
  bool matched = false;
  const int64_t clusters = VolumeClusters(drive);
  WalkFileRecords(drive, std::move(first), file.FileInfo.FirstCluster, true, true,
                  [&](const TByteDynArray& rb, const Attribute* a, int) {
    if (a == nullptr) return false;
    // Counted attributes are the ones FillADS lists, so adsNumber n means the same attribute in
    // both.
    const bool counted = a->Type != 0 && (!a->NonResident || a->FirstVCN == 0);
    if (counted) ++counter;
    const std::string name = ntfs::AttributeName(rb.data(), rb.size(), *a);
    bool match;
    if (adsNumber < 0) {
      match = a->Type == ntfs::kData && ntfs::IsMainDataName(name);
    } else if (counted) {
      match = counter == adsNumber;
    } else {
      // A piece that is not counted (one that starts past VCN 0) joins the stream when its type
      // and name match the matched attribute.
      match = matched && a->Type == stream.Type && name == stream.Name;
    }
    if (!match) return true;
    // Example: $DATA "x" has its VCN 0 piece in the base record and a piece at VCN 500 in an
    // extension record. The first sets the stream's fields; the second only adds its runs below.
    if (!matched || counted) {
      if (matched && counted) return true;  // a second attribute of the same kind starts: not ours
      matched = true;
      stream.Found = true;
      stream.Type = a->Type;
      stream.Name = name;
      stream.Resident = !a->NonResident;
      if (stream.Resident) {
        size_t off = 0, len = 0;
        if (a->ValueBounds(off, len)) stream.Value.assign(rb.begin() + off, rb.begin() + off + len);
        stream.Size = static_cast<int64_t>(stream.Value.size());
        // A resident value is the whole stream; the walk ends here.
        return false;
      }
      stream.Size = std::max<int64_t>(a->DataSize, 0);
      // A valid data length outside 0 .. the data size is damage: the whole stream is taken as written.
      stream.ValidSize = a->InitializedSize >= 0 && a->InitializedSize < stream.Size ? a->InitializedSize : INT64_MAX;
      stream.Compressed = a->Type == ntfs::kData && a->Compressed() && a->CompressionUnit > 0 && a->CompressionUnit <= 8;
      // The compression unit is capped at 2^8 clusters: a unit of 4 gives 16 clusters.
      stream.UnitClusters = int64_t{1} << std::min<uint16_t>(a->CompressionUnit, 8);
    }
    if (!a->NonResident) return true;
    Piece p{a->FirstVCN, {}};
    ntfs::DecodeRuns(rb.data(), rb.size(), *a, clusters, p.Runs);
    pieces.push_back(std::move(p));
    return true;
  });
  if (!stream.Found) return false;
  // The pieces are joined in VCN order, whatever order the records gave them in.
  std::sort(pieces.begin(), pieces.end(), [](const Piece& x, const Piece& y) { return x.FirstVCN < y.FirstVCN; });
  int64_t vcn = 0;
  for (const Piece& p : pieces) {
    if (p.FirstVCN < vcn) continue;  // overlapping piece: the first one wins
    // A piece whose end would overflow ends the joining.
    if (ntfs::RunClusters(p.Runs) > INT64_MAX - p.FirstVCN) break;
    // Example: a piece at VCN 0 of 100 clusters and one at VCN 150 of 50 give the first runs, a
    // 50-cluster hole, then the second runs.
    if (p.FirstVCN > vcn) stream.Runs.push_back({-1, p.FirstVCN - vcn});
    stream.Runs.insert(stream.Runs.end(), p.Runs.begin(), p.Runs.end());
    vcn = p.FirstVCN + ntfs::RunClusters(p.Runs);
  }
  // The main stream takes the file entry's size when known. A resident one is only shortened by
  // it, never lengthened.
  if (adsNumber < 0 && file.FileInfo.aSize > 0 && !stream.Resident) stream.Size = file.FileInfo.aSize;
  if (adsNumber < 0 && stream.Resident && file.FileInfo.aSize > 0)
    stream.Size = std::min<int64_t>(stream.Size, file.FileInfo.aSize);
  if (stream.Resident) {
    stream.ValidSize = stream.Size;
  } else {
    stream.ValidSize = std::min(stream.ValidSize, stream.Size);
    const int64_t cb = int64_t{GetSectorsPerCluster(drive)} * Bps(drive);
    // The runs are cut to the clusters the size needs, counted in compression units for a
    // compressed stream.
    ntfs::CapRuns(stream.Runs, ntfs::ClustersNeeded(stream.Size, cb, stream.Compressed ? stream.UnitClusters : 1));
  }
  return true;
}

namespace {
// Bytes past a stream's valid data length were never written: they read as zeros (as the system gives
// them), whatever the clusters hold.
void ZeroPastValidData(const TNTFSStream& s, int64_t start, TByteDynArray& result) {
  // Nothing to zero when the whole range lies within the valid data.
  if (s.ValidSize >= start + static_cast<int64_t>(result.size())) return;
  // Example: 4,096 valid bytes zero a 10,000-byte result from byte 4,096 when it starts at 0, and
  // all of it when it starts at 8,192.
  const int64_t from = std::max<int64_t>(0, s.ValidSize - start);
  std::fill(result.begin() + from, result.end(), 0);
}
}  // namespace

void TNTFS::ReadStream(PDriveInfo drive, const TNTFSStream& s, int64_t start, int64_t size, int incDataSector,
                       TByteDynArray& result) {
  result.clear();
  // A range that is empty, negative or starts at or past the stream's end gives an empty result.
  if (start < 0 || size <= 0 || start >= s.Size) return;
  const int64_t want = std::min(size, s.Size - start);
  if (s.Resident) {
    // A resident value shorter than its size gives only the bytes it has.
    const int64_t n = std::min<int64_t>(want, static_cast<int64_t>(s.Value.size()) - start);
    if (n > 0) result.assign(s.Value.begin() + start, s.Value.begin() + start + n);
    return;
  }
  const int64_t spc = GetSectorsPerCluster(drive);
  const int64_t bps = Bps(drive);
  const int64_t cb = spc * bps;
  // The result is sized up front; `got` counts how much of it is filled.
  if (cb <= 0 || !SafeSetLength(result, want)) {
    result.clear();
    return;
  }
  int64_t got = 0;  // bytes of `result` filled
  TByteDynArray buf;
  if (!s.Compressed) {
    // Contiguous clusters are read together, up to 128 KiB at a time.
    const int64_t maxClusters = std::max<int64_t>(1, 131072 / cb);
    int64_t vcn = 0;
    for (const Run& r : s.Runs) {
      int64_t runStart = 0, runEnd = 0;
      // The run's range in stream bytes; a range that would overflow ends the read.
      if (!Multiply(vcn, cb, runStart) || !Multiply(vcn + r.Length, cb, runEnd)) break;
      vcn += r.Length;
      if (runEnd <= start + got) continue;
      // The first cluster of the run still needed. For example, start 10,000 with cb 4096 in a run
      // from stream byte 0 gives c = 2, pos 8192 and skip 1808.
      for (int64_t c = (start + got - runStart) / cb; c < r.Length && got < want;) {
        const int64_t n = std::min(maxClusters, r.Length - c);
        const int64_t pos = runStart + c * cb;  // stream position of this block
        const int64_t skip = start + got - pos;
        const int64_t take = std::min(n * cb - skip, want - got);
        if (r.Lcn < 0) {
          std::fill_n(result.begin() + got, take, 0);
        } else {
          int64_t sector = 0;
          // incDataSector shifts the sectors read. A failed read ends the result at what was
          // filled before it.
          if (!Multiply(r.Lcn + c, spc, sector) || ReadVolumeSectors(drive, sector + incDataSector, n * spc, buf) == 0) {
            result.resize(static_cast<size_t>(got));
            return;
          }
          std::copy_n(buf.begin() + skip, take, result.begin() + got);
        }
        got += take;
        c += n;
        PumpEvents();
      }
      if (got >= want) break;
    }
    result.resize(static_cast<size_t>(got));
    ZeroPastValidData(s, start, result);
    return;
  }
  // Compressed: the stream is cut into units of UnitClusters clusters, each standing for exactly that many
  // clusters of data. A unit whose clusters are all real is stored as is, one that is all sparse is zeros,
  // and one whose real clusters are followed by sparse ones holds LZNT1 data for the whole unit.
  std::vector<int64_t> lcns;  // per cluster of the unit in hand
  const int64_t u = s.UnitClusters;
  const int64_t unitBytes = u * cb;
  // The stream's clusters over all runs; units are cut from these.
  const int64_t total = ntfs::RunClusters(s.Runs);
  size_t runIndex = 0;
  int64_t runPos = 0;  // cluster within Runs[runIndex]
  for (int64_t unit = 0; unit * u < total && got < want; ++unit) {
    // The clusters of this unit.
    lcns.clear();
    // Up to UnitClusters clusters, carried on across run boundaries; a sparse cluster is −1.
    for (int64_t k = 0; k < u && runIndex < s.Runs.size(); ++k) {
      const Run& r = s.Runs[runIndex];
      lcns.push_back(r.Lcn < 0 ? -1 : r.Lcn + runPos);
      if (++runPos >= r.Length) {
        ++runIndex;
        runPos = 0;
      }
    }
    int64_t unitStart = 0;
    if (!Multiply(unit, unitBytes, unitStart)) break;
    // Units before the wanted range are passed over without any read.
    if (unitStart + unitBytes <= start + got) continue;  // before the wanted range: not read at all
    const int64_t skip = start + got - unitStart;
    const int64_t take = std::min(unitBytes - skip, want - got);
    TByteDynArray plain;
    // Example with 16-cluster units: 7 real clusters then 9 sparse is LZNT1 data; 16 real is
    // stored as is; 16 sparse is zeros. A unit that begins sparse is read cluster by cluster.
    const bool compressed = !lcns.empty() && lcns.front() >= 0 && lcns.back() < 0;
    if (compressed) {
      TByteDynArray packed;
      for (int64_t lcn : lcns) {
        if (lcn < 0) break;
        int64_t sector = 0;
        // Packed clusters are read until the first sparse cluster or the first failed read.
        if (!Multiply(lcn, spc, sector) || ReadVolumeSectors(drive, sector, spc, buf) == 0) break;
        packed.insert(packed.end(), buf.begin(), buf.end());
        PumpEvents();
      }
      // A unit that does not decompress reads as zeros.
      if (!DecompressLZNT1(packed, static_cast<size_t>(unitBytes), plain)) plain.clear();
    } else {
      for (int64_t lcn : lcns) {
        if (lcn < 0) {
          plain.insert(plain.end(), static_cast<size_t>(cb), 0);
        } else {
          int64_t sector = 0;
          if (!Multiply(lcn, spc, sector) || ReadVolumeSectors(drive, sector, spc, buf) == 0)
            buf.assign(static_cast<size_t>(cb), 0);
          plain.insert(plain.end(), buf.begin(), buf.end());
        }
        PumpEvents();
      }
    }
    // Each unit is padded to its full size, so skip and take always index inside it.
    plain.resize(static_cast<size_t>(unitBytes), 0);
    std::copy_n(plain.begin() + skip, take, result.begin() + got);
    got += take;
  }
  result.resize(static_cast<size_t>(got));
  ZeroPastValidData(s, start, result);
}

void TNTFS::GetFileData(PDriveInfo drive, TByteDynArray& result, const TFile& file, int64_t start, int64_t size,
                        int adsNumber, int incDataSector) {
  result.clear();
  if (drive == nullptr) return;
  try {
    // A main-stream read at or past the file's size returns nothing and leaves the cache alone.
    if (adsNumber < 0 && start >= file.FileInfo.aSize) return;
    int64_t sector = 0;
    int32_t offset = 0;
    if (!GetFileRecordLocation(drive, file, sector, offset)) return;
    TGetFileDataStructure& c = GetFileDataStructure;
    // The cached stream is reused only for the same drive, first sector, record location, journal
    // image, record number and stream. Successive reads of one file then read its records and
    // attribute lists once.
    if (!(c.Stream.Found && c.LastDrive == drive->Drive && c.LastFirstSector == drive->FirstSector &&
          c.LastSectorNumber == sector && c.LastOffset == offset &&
          c.LastJournalPosition == file.FileInfo.JournalPosition && c.LastFileNumber == file.FileInfo.FirstCluster &&
          c.LastADSNumber == adsNumber)) {
      c = TGetFileDataStructure();
      int64_t recordSector = 0;
      if (!CollectStream(drive, file, adsNumber, c.Stream, recordSector)) {
        // A failed lookup empties the cache.
        c = TGetFileDataStructure();
        return;
      }
      c.LastDrive = drive->Drive;
      c.LastFirstSector = drive->FirstSector;
      c.LastSectorNumber = sector;
      c.LastOffset = offset;
      c.LastJournalPosition = file.FileInfo.JournalPosition;
      c.LastFileNumber = file.FileInfo.FirstCluster;
      c.LastADSNumber = adsNumber;
    }
    ReadStream(drive, c.Stream, start, size, incDataSector, result);
  } catch (...) {
  }
}

void TNTFS::GetFileFragments(const TFile& file, TFileFragments& result, bool& resident, int adsNumber) {
  result.clear();
  // Resident until a non-resident stream is found.
  resident = true;
  PDriveInfo drive = NTFSDriveOf(file);
  if (drive == nullptr) return;
  try {
    TNTFSStream s;
    int64_t recordSector = 0;
    if (!CollectStream(drive, file, adsNumber, s, recordSector)) return;
    resident = s.Resident;
    if (s.Resident) {
      // A resident stream is one fragment: the record's sector.
      result.push_back({recordSector, 0, 1});
      return;
    }
    const int64_t spc = GetSectorsPerCluster(drive);
    const int64_t bps = Bps(drive);
    // The sectors the size needs, rounded up: 5000 bytes at 512 per sector are 10.
    const int64_t total = s.Size / bps + (s.Size % bps != 0 ? 1 : 0);
    int64_t f = 0;
    for (const Run& r : s.Runs) {
      if (f >= total) break;
      int64_t x = -1, sectors = 0;
      // A sparse run has sector −1; an overflowing run ends the list.
      if ((r.Lcn >= 0 && !Multiply(r.Lcn, spc, x)) || !Multiply(r.Length, spc, sectors)) break;
      const int64_t count = std::min(sectors, total - f);
      // Runs merge into the previous fragment when both are sparse, or when the new run starts
      // right where the previous one ends on disk.
      const bool continues = !result.empty() &&
                             ((x < 0 && result.back().FirstSectorInDrive < 0) ||
                              (x >= 0 && result.back().FirstSectorInDrive >= 0 &&
                               result.back().FirstSectorInDrive + result.back().SectorCount == x));
      if (continues) {
        result.back().SectorCount += count;
      } else {
        // Each fragment holds its first volume sector, its first sector within the file, and its
        // sector count.
        result.push_back({x, f, count});
      }
      f += count;
    }
  } catch (...) {
  }
}

int64_t TNTFS::SizeOfStreamOnDisk(const TFile& file, int adsNumber) {
  TFileFragments fragments;
  bool resident = true;
  GetFileFragments(file, fragments, resident, adsNumber);
  // A resident stream takes no clusters of its own.
  if (resident) return 0;
  PDriveInfo drive = NTFSDriveOf(file);
  const int64_t spc = GetSectorsPerCluster(drive);
  const int64_t bps = Bps(drive);
  int64_t total = 0;
  for (const TFileFragment& f : fragments)
    if (f.FirstSectorInDrive >= 0) total += (f.SectorCount + spc - 1) / spc * spc * bps;
  return total;
}

int64_t TNTFS::GetSizeOnDisk(const TFile& file) {
  PDriveInfo drive = NTFSDriveOf(file);
  // Without a drive or a sector size, the logical size is reported.
  if (drive == nullptr || drive->BytesPerSector == 0) return file.FileInfo.aSize;
  try {
    int64_t total = SizeOfStreamOnDisk(file, -1);
    TADSDynArray streams;
    FillADS(file, streams);
    for (size_t n = 0; n < streams.size(); ++n)
      if (!streams[n].IsSystem && streams[n].aType == ntfs::kData) total += SizeOfStreamOnDisk(file, static_cast<int>(n));
    return total;
  } catch (...) {
    // On any exception the logical size is reported.
    return file.FileInfo.aSize;
  }
}

void TNTFS::FillADS(const TFile& file, TADSDynArray& result) {
  result.clear();
  PDriveInfo drive = NTFSDriveOf(file);
  if (drive == nullptr) return;
  try {
    int64_t sector = 0;
    int32_t offset = 0;
    if (!GetFileRecordLocation(drive, file, sector, offset)) return;
    TByteDynArray first;
    if (!LoadFileRecord(drive, file, sector, offset, first)) return;
    WalkFileRecords(drive, std::move(first), file.FileInfo.FirstCluster, true, true,
                    [&](const TByteDynArray& rb, const Attribute* a, int) {
      if (a == nullptr) return false;
      // Only attributes that are resident or start at VCN 0, the same set CollectStream counts,
      // are listed, in walk order.
      if (a->Type == 0 || (a->NonResident && a->FirstVCN != 0)) return true;
      TADS ads;
      ads.aType = a->Type;
      ads.sType = GetAttributeTypeName(a->Type);
      ads.Name = ntfs::AttributeName(rb.data(), rb.size(), *a);
      const bool main = a->Type == ntfs::kData && ntfs::IsMainDataName(ads.Name);
      // The main stream reports the file entry's size; other streams report their data size or
      // value length.
      ads.aSize = main ? file.FileInfo.aSize : a->NonResident ? a->DataSize : a->ValueLength;
      // Every attribute other than $DATA counts as system, and so does the main data stream.
      ads.IsSystem = a->Type != ntfs::kData || main;
      result.push_back(std::move(ads));
      return true;
    });
  } catch (...) {
  }
}

// ======================================================================================================
// Registration
// ======================================================================================================

void RegisterNTFSReader() {
  TFileSystemReader probe;
  probe.IsPartition = &TNTFS::IsPartition;
  // The probe always asks for the free size and never for a sub-drive.
  probe.GetDriveInfo = [](PDriveInfo drive, bool) { return NTFSReader.GetDriveInfo(drive, true, false); };
  // A boot sector found by the partition search: the volume's sector count.
  probe.FoundPartition = [](PDriveInfo, PDriveInfo record, const TByteDynArray& buffer, int64_t start, int64_t,
                            bool, bool&) {
    // Bytes 40 to 47 of an NTFS boot sector hold the total sector count; a count beyond int64 is
    // refused.
    const uint64_t sectors = ReadIntFromBuffer(buffer, start + 40, 8, 1);
    if (sectors > static_cast<uint64_t>(INT64_MAX)) return false;
    record->SectorsCount = static_cast<int64_t>(sectors);
    return true;
  };
  // A boot sector is taken for a volume only when a file record lies where it puts the file table: backup
  // boot sectors and stale copies inside other volumes point at nothing.
  probe.ConfirmFoundPartition = [](PDriveInfo searched, const TByteDynArray& buffer, int64_t start,
                                   int64_t firstSector) {
    const uint64_t code = ReadIntFromBuffer(buffer, start + 13, 1, 1);
    // Sectors per cluster: values above 128 give 2 to the power of 256 − value, so 244 gives 4096.
    // A shift of 32 or more gives 0, which is refused.
    const uint64_t sectorsPerCluster = code > 128 ? (256 - code < 32 ? uint64_t{1} << (256 - code) : 0) : code;
    // Bytes 48 to 55 hold the MFT's first cluster.
    const uint64_t mftCluster = ReadIntFromBuffer(buffer, start + 48, 8, 1);
    if (sectorsPerCluster == 0 || firstSector < 0) return false;
    // The MFT's sector is firstSector + cluster × sectors per cluster, refused when it would leave
    // int64.
    if (mftCluster > (static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(firstSector)) / sectorsPerCluster)
      return false;
    const int64_t sector = firstSector + static_cast<int64_t>(mftCluster * sectorsPerCluster);
    const int32_t b = Drives.GetBytesPerSector(searched);
    TByteDynArray record;
    if (b <= 0 || !SafeSetLength(record, b)) return false;
    // The sector is read from the searched drive; only a file record signature there confirms the
    // volume.
    if (ReadSectors(searched, sector, 1, record) == 0) return false;
    return TNTFS::IsMFT(record, 0);
  };
  RegisterFileSystemReader(TProbe::NTFS, probe);
  TReaderOps ops;
  ops.Name = "NTFS";
  ops.AnalyseSystem = [](int driveNumber) { NTFSReader.AnalyseSystem(driveNumber); };
  ops.GetFiles = [](int driveNumber, TFileArray& result, bool rootOnly, const TOnFilesGotten& onGotten) {
    if (Drives.IsWrongNumber(driveNumber)) return;
    NTFSReader.GetFiles(&Drives.List[static_cast<size_t>(driveNumber)], result, rootOnly, onGotten);
  };
  ops.GetFileData = [](std::vector<uint8_t>& result, const TFile& file, int64_t start, int64_t size, int stream) {
    NTFSReader.GetFileData(NTFSDriveOf(file), result, file, start, size, stream, 0);
  };
  ops.GetFileFragments = [](const TFile& file, TFileFragments& result) {
    bool resident = true;
    NTFSReader.GetFileFragments(file, result, resident, -1);
  };
  ops.GetSizeOnDisk = [](const TFile& file) { return NTFSReader.GetSizeOnDisk(file); };
  ops.FillADS = [](const TFile& file, TADSDynArray& result) { NTFSReader.FillADS(file, result); };
  ops.ClearMemory = [] { NTFSReader.ClearMemory(); };
  RegisterReader(static_cast<int>(TFileSystem::fsNTFS), ops);
  // A drive removed by the container layers is passed on to DriveDeleted.
  ContainerLayers().NTFSDriveDeleted = [](int32_t deleted, std::vector<int32_t>&) { NTFSReader.DriveDeleted(deleted); };
  RegisterNTFSPartRecHooks();
}

namespace {
// Runs the registration during this file's static initialisation; the bool exists only to make the
// call.
const bool kRegistered = (RegisterNTFSReader(), true);
}  // namespace
