/*
 * Decides the Properties dialog's behaviour as plain functions over drive and file records, with
 * no window involved. The page set follows from the object kind and three drive facts. The number
 * boxes filter keys one code point at a time, and their text is parsed with spaces and the
 * locale's separators stripped. A drive's cluster size passes through a single sectors-per-cluster
 * value that is read from, or written to, whichever field each file system keeps. The same set of
 * geometry fields is snapshotted, restored or reset to the engine's defaults, and a few helpers
 * shape how found files and their streams are shown.
 */
#include "ui/main/properties/properties_rules.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "engine/windows/ntfs.h"

using P = TPropertiesPage;

// A drive's own page comes first, then RAID when it has a description. The physical-drive page
// follows only for a logical drive with parent physical drives, and System comes last. A logical
// RAID drive with parents therefore gets hard drive, RAID, physical drive, system.
std::vector<TPropertiesPage> PropertiesPagesFor(TPropertiesObject object, const TDrivePageFacts& facts) {
  switch (object) {
    case TPropertiesObject::poSystem:
      return {P::tsSystem};
    case TPropertiesObject::poDrive: {
      std::vector<P> pages;
      pages.push_back(facts.IsPhysical ? P::tsPhysicalDrive : P::tsHardDrive);
      if (facts.HasRaidInfo) pages.push_back(P::tsRaid);
      if (!facts.IsPhysical && facts.HasParentPhysicalDrives) pages.push_back(P::tsPhysicalDrive);
      pages.push_back(P::tsSystem);
      return pages;
    }
    case TPropertiesObject::poFile:
    case TPropertiesObject::poFileByBuffer:
      return {P::tsFile};
  }
  // This is reached only for an object kind outside the switch.
  return {};
}

int PropertiesWidthForPage(TPropertiesPage page, int defaultWidth) {
  return page == P::tsADS ? kStreamsPageWidth : defaultWidth;
}

bool PropertiesResetEnabled(TPropertiesPage page, TPropertiesObject object) {
  switch (page) {
    case P::tsHardDrive:
    case P::tsPhysicalDrive:
    case P::tsRaid:
      return true;
    case P::tsFile:
      // A file opened from a buffer has no Reset.
      return object == TPropertiesObject::poFile;
    default:
      return false;
  }
}

TKeyVerdict PropertiesKeyVerdict(char32_t ch) {
  // Code points below 32, such as backspace, pass without counting as a change. A minus sign, a
  // comma and any other character are dropped by this filter, even though the parser accepts signs
  // and separators.
  if (ch < 32) return TKeyVerdict::kvPass;
  if (ch == U' ' || (ch >= U'0' && ch <= U'9')) return TKeyVerdict::kvPassChanged;
  return TKeyVerdict::kvDrop;
}

bool ParsePropertiesNumber(const std::string& text, const std::string& thousandSeparator, int64_t& value) {
  std::string digits;
  // Every occurrence of the separator and every space is removed wherever it appears, so
  // "1,234,567" with "," becomes "1234567". A multi-byte separator is matched whole, and an empty
  // one removes nothing.
  for (size_t i = 0; i < text.size();) {
    if (!thousandSeparator.empty() && text.compare(i, thousandSeparator.size(), thousandSeparator) == 0) {
      i += thousandSeparator.size();
      continue;
    }
    const char c = text[i++];
    if (c == ' ') continue;
    digits += c;
  }
  if (digits.empty()) return false;
  size_t start = 0;
  bool negative = false;
  // Only one leading sign is allowed. A lone "-" or "+" fails on the next check.
  if (digits[0] == '-' || digits[0] == '+') {
    negative = digits[0] == '-';
    start = 1;
  }
  if (start == digits.size()) return false;
  // Accumulated negatively so that the most negative value parses too.
  int64_t result = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (size_t i = start; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return false;
    const int d = c - '0';
    // This keeps result*10 - d at or above the int64 minimum. With result -922337203685477580, d =
    // 8 passes and yields the minimum exactly. d = 9 fails, because (min+9)/10 truncates toward
    // zero to -922337203685477579.
    if (result < (kMin + d) / 10) return false;
    result = result * 10 - d;
  }
  if (!negative) {
    // The minimum has no positive counterpart. "9223372036854775808" therefore fails, while
    // "-9223372036854775808" parses.
    if (result == kMin) return false;
    result = -result;
  }
  // On every failure path `value` is left untouched.
  value = result;
  return true;
}

std::vector<int64_t> BytesPerSectorChoices() { return {512, 4096}; }

std::vector<int64_t> SectorsPerClusterChoices() {
  std::vector<int64_t> values;
  // Seventeen powers of two, from 1 to 65536.
  for (int64_t v = 1; v <= 65536; v *= 2) values.push_back(v);
  return values;
}

namespace {

int64_t BlocksToSectors(int64_t blockSize, int64_t bytesPerSector) {
  // This uses integer division. A block of 4096 bytes at 512 bytes per sector gives 8, and a block
  // smaller than one sector gives 0.
  return bytesPerSector > 0 ? blockSize / bytesPerSector : 0;
}

}  // namespace

// Ext3 and Ext4 share the Ext2 record, and UFS2 shares UFS1's. NTFS is the only case read through
// a helper; the write side stores straight into NTFSInfo. Any file system not listed gives 0.
int64_t ReadSectorsPerCluster(const TDriveInfo& drive, TFileSystem fs, int64_t bytesPerSector) {
  switch (fs) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
      return drive.FATInfo.SectorsPerCluster;
    case TFileSystem::fsExFAT:
      return drive.exFATInfo.SectorsPerCluster;
    case TFileSystem::fsNTFS:
      return TNTFS::GetSectorsPerCluster(&drive);
    case TFileSystem::fsReFS:
      return drive.ReFSInfo.SectorsPerCluster;
    case TFileSystem::fsAPFS:
      return BlocksToSectors(drive.APFSInfo.BlockSize, bytesPerSector);
    case TFileSystem::fsHFS:
      return BlocksToSectors(drive.HFSInfo.BlockSize, bytesPerSector);
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
      return BlocksToSectors(drive.ExtXInfo.BlockSize, bytesPerSector);
    case TFileSystem::fsXFS:
      return BlocksToSectors(drive.XFSInfo.BlockSize, bytesPerSector);
    case TFileSystem::fsReiserFS:
      return BlocksToSectors(drive.ReiserFSInfo.BlockSize, bytesPerSector);
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
      return BlocksToSectors(drive.UFSInfo.BlockSize, bytesPerSector);
    default:
      return 0;
  }
}

void WriteSectorsPerCluster(TDriveInfo& drive, TFileSystem fs, int64_t s, int64_t bytesPerSector) {
  // Both forms are computed before the switch, whatever the file system. The block size is sectors
  // times bytes per sector narrowed to 32 bits, so 8 sectors of 512 bytes give 4096. The ReiserFS
  // field keeps only the low 16 bits of that.
  const auto count = static_cast<int32_t>(s);
  const auto block = static_cast<uint32_t>(s * bytesPerSector);
  switch (fs) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
      drive.FATInfo.SectorsPerCluster = count;
      break;
    case TFileSystem::fsExFAT:
      drive.exFATInfo.SectorsPerCluster = count;
      break;
    case TFileSystem::fsNTFS:
      drive.NTFSInfo.SectorsPerCluster = count;
      break;
    case TFileSystem::fsReFS:
      drive.ReFSInfo.SectorsPerCluster = count;
      break;
    case TFileSystem::fsAPFS:
      drive.APFSInfo.BlockSize = block;
      break;
    case TFileSystem::fsHFS:
      drive.HFSInfo.BlockSize = block;
      break;
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
      drive.ExtXInfo.BlockSize = block;
      break;
    case TFileSystem::fsXFS:
      drive.XFSInfo.BlockSize = block;
      break;
    case TFileSystem::fsReiserFS:
      drive.ReiserFSInfo.BlockSize = static_cast<uint16_t>(block);
      break;
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
      drive.UFSInfo.BlockSize = block;
      break;
    default:
      break;
  }
}

TDriveGeometry KeepGeometry(const TDriveInfo& d) {
  // Every file system's field is captured, not only the current one's. Switching the file system
  // on the page and then restoring therefore brings back all of them.
  TDriveGeometry g;
  g.FileSystem = d.FileSystem;
  g.FATSectorsPerCluster = d.FATInfo.SectorsPerCluster;
  g.exFATSectorsPerCluster = d.exFATInfo.SectorsPerCluster;
  g.NTFSSectorsPerCluster = d.NTFSInfo.SectorsPerCluster;
  g.ReFSSectorsPerCluster = d.ReFSInfo.SectorsPerCluster;
  g.APFSBlockSize = d.APFSInfo.BlockSize;
  g.HFSBlockSize = d.HFSInfo.BlockSize;
  g.ExtXBlockSize = d.ExtXInfo.BlockSize;
  g.XFSBlockSize = d.XFSInfo.BlockSize;
  g.ReiserFSBlockSize = d.ReiserFSInfo.BlockSize;
  g.UFSBlockSize = d.UFSInfo.BlockSize;
  g.FirstSector = d.FirstSector;
  g.BytesPerSector = d.BytesPerSector;
  g.SectorsCount = d.SectorsCount;
  return g;
}

void PutGeometryBack(TDriveInfo& d, const TDriveGeometry& g) {
  // This mirrors KeepGeometry field for field.
  d.FileSystem = g.FileSystem;
  d.FATInfo.SectorsPerCluster = g.FATSectorsPerCluster;
  d.exFATInfo.SectorsPerCluster = g.exFATSectorsPerCluster;
  d.NTFSInfo.SectorsPerCluster = g.NTFSSectorsPerCluster;
  d.ReFSInfo.SectorsPerCluster = g.ReFSSectorsPerCluster;
  d.APFSInfo.BlockSize = g.APFSBlockSize;
  d.HFSInfo.BlockSize = g.HFSBlockSize;
  d.ExtXInfo.BlockSize = g.ExtXBlockSize;
  d.XFSInfo.BlockSize = g.XFSBlockSize;
  d.ReiserFSInfo.BlockSize = g.ReiserFSBlockSize;
  d.UFSInfo.BlockSize = g.UFSBlockSize;
  d.FirstSector = g.FirstSector;
  d.BytesPerSector = g.BytesPerSector;
  d.SectorsCount = g.SectorsCount;
}

void WriteDefaultGeometry(TDriveInfo& d) {
  d.FileSystem = d.DefaultSystem;
  // One file system per shared record is enough for the loop below, because the grouped cases in
  // WriteSectorsPerCluster write the same field. Block sizes become the default sectors times the
  // default bytes per sector, so 8 and 512 give 4096.
  const int64_t s = d.DefaultSectorsPerCluster;
  // Every cluster and block field takes the default, whichever file system the record names.
  for (TFileSystem fs : {TFileSystem::fsFAT12, TFileSystem::fsExFAT, TFileSystem::fsNTFS, TFileSystem::fsReFS,
                         TFileSystem::fsAPFS, TFileSystem::fsHFS, TFileSystem::fsExt2, TFileSystem::fsXFS,
                         TFileSystem::fsReiserFS, TFileSystem::fsUFS1})
    WriteSectorsPerCluster(d, fs, s, d.DefaultBytesPerSector);
  d.FirstSector = d.DefaultFirstSector;
  // The default bytes per sector is narrowed to the record's 32-bit field.
  d.BytesPerSector = static_cast<int32_t>(d.DefaultBytesPerSector);
  d.SectorsCount = d.DefaultSectorsCount;
}

// ---- Found files ----

std::string AccessedTimeFormat(TFileSystem fileSystem) {
  switch (fileSystem) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
    case TFileSystem::fsExFAT:
      return "ddddd";
    case TFileSystem::fsNTFS:
    case TFileSystem::fsReFS:
    case TFileSystem::fsAPFS:
    case TFileSystem::fsHFS:
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4:
    case TFileSystem::fsXFS:
    case TFileSystem::fsReiserFS:
    case TFileSystem::fsZFS:
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2:
    case TFileSystem::fsVMFS:
      return "c";
    default:
      return "";
  }
}

bool FileStreamsReadable(const TFile& file) {
  const TFileInfo& f = file.FileInfo;
  // Apart from the one negative first cluster accepted here, a found file counts as readable only
  // when it is not a deep-analysis find, its first cluster is not negative and it does not sit
  // under lost and found. Any other file is readable only with a journal position above 0.
  if (!f.aDeepAnalyse && (f.FirstCluster >= 0 || f.FirstCluster == -12) && file.ParentCluster != fcLostAndFound)
    return true;
  return f.JournalPosition > 0;
}

int NextDetailsGroupId(const std::vector<int>& ids) {
  // The search starts from 0, so an empty list, or one with only negative ids, gives 1. The list
  // {3, 7, 2} gives 8.
  int highest = 0;
  for (int id : ids) highest = std::max(highest, id);
  return highest + 1;
}

std::string StreamTypeCaption(int64_t type) {
  char text[32];
  // The code is printed as unsigned, so -1 shows as 0xFFFFFFFFFFFFFFFF. Thirty-two characters hold
  // "0x", sixteen digits and the terminator.
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(type));
  return text;
}
