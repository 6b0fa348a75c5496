/*
 * Rules of the hex viewer that need no window: whether a source has bytes to show, how many
 * sectors it spans, how a byte range is read, the status bar texts, the rows of the information
 * panel, and where a calculator program lies. BuildHexViewerInfo picks one of three builders by
 * the kind of source. Each builder fills the model through a TInfoBuilder, which appends blocks
 * and rows to the model's Blocks, so the order of calls is the order the panel shows. The reader
 * and the builders catch exceptions, so a failing drive yields zeros or a partial model instead of
 * an error.
 */
#include "ui/hexviewer/hex_viewer_rules.h"

#include <algorithm>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/core/drives.h"
#include "engine/core/file_data.h"
#include "engine/core/hooks.h"
#include "engine/raid/raid.h"
#include "foundation/format.h"
#include "foundation/language.h"

// A source has content only when a drive is set, and even then a found file that is a folder has
// none.
bool HexViewerHasContent(const THexViewerSource& source) {
  return source.Drive != nullptr && !(source.IsFile && source.File.FileInfo.blnFolder);
}

// Rounds up, so a partial last sector counts as one: a size of 1000 with 512 bytes per sector
// gives 1 + 1 = 2. A zero or negative argument gives 0 and never reaches the division.
int64_t HexViewerSectorCount(int64_t size, int32_t bytesPerSector) {
  if (bytesPerSector <= 0 || size <= 0) return 0;
  return size / bytesPerSector + (size % bytesPerSector > 0 ? 1 : 0);
}

// A found file goes through the file reader and anything else through the drive reader. For any
// accepted request the whole count is reported as read, and what the reader did not deliver is
// padded with zeros, so the hex control always gets a full buffer. It returns false only for a
// rejected request, and then the buffer is left untouched.
bool HexViewerReadBuffer(const THexViewerSource& source, int64_t offset, uint8_t* buffer, uint32_t count,
                         uint32_t& read) {
  read = 0;
  if (count == 0 || buffer == nullptr || !HexViewerHasContent(source) || offset < 0) return false;
  std::vector<uint8_t> data;
  try {
    if (source.IsFile)
      ReadFileData(data, source.File, offset, count, -1);
    else
      data = Drives.GetDriveData(source.Drive, offset, count);
  } catch (...) {
    // A throwing reader counts as zero bytes, so the whole buffer becomes zeros below.
    data.clear();
  }
  // A reader may hand back more than asked: only the request's bytes are copied.
  const size_t got = std::min<size_t>(data.size(), count);
  if (got > 0) std::memcpy(buffer, data.data(), got);
  // With count 512 and a reader returning 100 bytes, bytes 100 to 511 become 0 and read is still
  // 512.
  if (got < count) std::memset(buffer + got, 0, count - got);
  read = count;
  return true;
}

// ---- Status bar ----

namespace {

std::string Number(int64_t n) { return FloatToStrTrimmed(static_cast<double>(n), 100, 0, true); }

// Upper-case digits with no prefix and no leading zeros; the do loop makes 0 give "0". A negative
// value is taken as its 64-bit two's complement, so -1 gives sixteen F digits.
std::string Hex(int64_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  uint64_t v = static_cast<uint64_t>(n);
  std::string s;
  do {
    s.insert(s.begin(), kDigits[v & 15]);
    v >>= 4;
  } while (v != 0);
  return s;
}

}  // namespace

// A sector past the count shows only its number; otherwise both numbers fill the language text.
std::string HexViewerSectorText(int64_t sectorNumber, int64_t sectorsCount) {
  if (sectorNumber > sectorsCount) return Number(sectorNumber);
  return FormatLanguageText(lang::s_HexViewer[8], {Number(sectorNumber), Number(sectorsCount)});
}

// Both ends are inclusive byte offsets: start 16 with size 16 gives "10 - 1F". An empty selection
// gives empty text.
std::string HexViewerSelectionRange(int64_t selStart, int64_t selSize) {
  if (selSize <= 0) return {};
  return Hex(selStart) + " - " + Hex(selStart + selSize - 1);
}

// ---- Information panel ----

namespace {

// Appends the panel's rows to a model it holds by reference, so that model must outlive it. Every
// row goes to the last block, and Last creates a block if there is none yet, so a row added before
// any Block call is not lost.
class TInfoBuilder {
 public:
  explicit TInfoBuilder(THexInfoModel& model) : model_(model) {}

  void Block() { model_.Blocks.emplace_back(); }
  // A captioned block: its first row is the caption alone.
  void Block(const char* section, int key) {
    Block();
    THexInfoRow row = Row(section, key);
    row.HasValue = false;
    Last().Rows.push_back(row);
  }
  void Item(const char* section, int key, const std::string& value, const std::string& hint = {}) {
    THexInfoRow row = Row(section, key);
    row.Value = value;
    row.Hint = hint;
    Last().Rows.push_back(row);
  }
  // The value is the size rounded to two decimals; the hint holds the exact byte count followed by
  // the unit word.
  void Size(const char* section, int key, int64_t bytes) {
    Item(section, key, FormatSize(bytes, kSizeTwoDecimals), FormatNumber(bytes) + " " + lang::e_General[0]);
  }
  void ValueOnly(const std::string& value) {
    THexInfoRow row;
    row.Value = value;
    Last().Rows.push_back(row);
  }
  void Usage(const char* section, int key, int64_t total, int64_t freeSize) {
    THexInfoRow row = Row(section, key);
    row.Kind = THexInfoRow::ikUsage;
    row.Total = total;
    row.Free = freeSize;
    Last().Rows.push_back(row);
  }
  // A number the drive list rejects gives icon -1 and the missing-disk text. Otherwise a mounted
  // disk shows only its caption, and an unmounted one shows its drive text, caption and size.
  void RaidDisk(int32_t driveNumber) {
    THexInfoRow row;
    row.Kind = THexInfoRow::ikRaidDisk;
    row.DriveNumber = driveNumber;
    if (Drives.IsWrongNumber(driveNumber)) {
      row.IconIndex = -1;  // the missing-disk icon, chosen by the window
      row.Value = lang::e_Raid[16];
    } else {
      TDriveInfo& d = Drives.List[static_cast<size_t>(driveNumber)];
      row.IconIndex = d.DriveIcon;
      if (TDrives::IsMounted(&d))
        row.Value = d.Caption;
      else
        row.Value = FormatLanguageText(lang::e_Drives[21], {d.Drive}) + " (" + d.Caption + "), " +
                    FormatDiskSize(Drives.GetSize(&d, false));
    }
    Last().Rows.push_back(row);
  }

 private:
  THexInfoBlock& Last() {
    if (model_.Blocks.empty()) model_.Blocks.emplace_back();
    return model_.Blocks.back();
  }
  static THexInfoRow Row(const char* section, int key) {
    THexInfoRow row;
    row.Section = section;
    row.Key = key;
    row.Caption = LanguageText(section, key);
    return row;
  }
  // Only these three section names are known. Any other name, or a key outside the table, gives an
  // empty caption instead of an out-of-range read.
  static std::string LanguageText(const char* section, int key) {
    const std::string s = section;
    auto at = [&](const auto& table) { return key >= 0 && static_cast<size_t>(key) < table.size() ? table[key] : std::string(); };
    if (s == "s_HexViewer") return at(lang::s_HexViewer);
    if (s == "s_Properties") return at(lang::s_Properties);
    if (s == "e_Raid") return at(lang::e_Raid);
    return {};
  }

  THexInfoModel& model_;
};

constexpr const char* kHex = "s_HexViewer";

// Adds nothing unless the drive list reports RAID information for the drive. Each optional row
// appears only for RAID types that have that setting; rotate parity appears only above zero, and
// byte order only when it is neither automatic nor standard. Member disks get their own captioned
// block, one row each in the list's order.
void AddRaidRows(TInfoBuilder& b, const TDriveInfo& drive) {
  bool canEdit = false;
  if (!Drives.HasRaidInfo(&drive, canEdit)) return;
  const TRaidInfo& r = drive.RaidInfo;
  b.Block();
  b.Item("e_Raid", 17, Raid.GetType(r.RaidType, true, true));
  if (Raid.HasBlockOrders(r.RaidType)) b.Item("e_Raid", 18, Raid.GetBlockOrderForProperties(r.RaidType, r.BlockOrder));
  if (Raid.HasBlockSizes(r.RaidType)) b.Item("e_Raid", 19, Raid.GetBlockSize(r, true));
  if (Raid.HasDisksInGroup(r.RaidType)) b.Item("e_Raid", 20, FormatNumber(r.DisksInGroup));
  if (Raid.HasParityGroupOffset(r.RaidType))
    b.Item("e_Raid", 21, r.ParityGroupOffset ? lang::e_General[21] : lang::e_General[22]);
  if (Raid.HasRotateParity(r.RaidType) && r.RotateParity > 0) b.Item("e_Raid", 22, FormatNumber(r.RotateParity));
  if (r.ByteOrder != TRaidByteOrder::rboAuto && r.ByteOrder != TRaidByteOrder::rboStandard)
    b.Item("e_Raid", 31, Raid.GetByteOrder(r.ByteOrder));
  if (!r.Disks.empty()) {
    b.Block("e_Raid", 24);
    for (const TRaidDisk& disk : r.Disks) b.RaidDisk(disk.DriveNumber);
  }
}

// The file view shows its deleted or existing state and then its location. The location row
// appears only when the hook is set, and a throwing hook leaves that row present but empty. Sizes
// and dates come in their own blocks after it.
void BuildFile(TInfoBuilder& b, THexInfoModel& m, const THexViewerSource& s) {
  const TFileInfo& f = s.File.FileInfo;
  m.IconIndex = f.IconIndex;
  m.Name = f.strName;
  m.Kind = Files.GetType(f.strName);
  b.Block();
  b.Item(kHex, 23, f.blnDeleted ? lang::e_Files[1] : lang::e_Files[0]);
  if (OnGetFileLocation) {
    std::string location;
    try {
      OnGetFileLocation(location, s.File);
    } catch (...) {
      location.clear();
    }
    b.Item(kHex, 24, location);
  }
  b.Block();
  b.Size(kHex, 25, f.aSize);
  b.Size(kHex, 26, Files.GetSizeOnDisk(s.File));
  b.Block();
  b.Item(kHex, 27, FormatFileDateTime(f.TimeStamp.dtCreated, "c"));
  b.Item(kHex, 28, FormatFileDateTime(f.TimeStamp.dtModified, "c"));
  switch (s.Drive->FileSystem) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32:
    case TFileSystem::fsExFAT:
      // These keep only the date of the last access.
      b.Item(kHex, 29, FormatFileDateTime(f.TimeStamp.dtAccessed, "ddddd"));
      break;
    // These file systems get no access-date row at all.
    case TFileSystem::fsBtrfs:
    case TFileSystem::fsHikvisionFS:
      break;
    default:
      b.Item(kHex, 29, FormatFileDateTime(f.TimeStamp.dtAccessed, "c"));
  }
  if (TDrives::FilesHaveAttributes(s.Drive->FileSystem)) {
    std::vector<std::string> lines;
    TFiles::GetProperties(s.File, lines);
    b.Block();
    // With no property lines the attributes row is a caption alone. Otherwise the first line sits
    // beside the caption and the remaining lines follow as value-only rows.
    if (lines.empty()) {
      b.Item(kHex, 30, {});
      m.Blocks.back().Rows.back().HasValue = false;
    } else {
      b.Item(kHex, 30, lines.front());
      for (size_t i = 1; i < lines.size(); ++i) b.ValueOnly(lines[i]);
    }
  }
}

// A RAID drive is named by its caption and gets no volume name, serial or partition style rows. A
// missing serial shows the text s_HexViewer[31] instead.
void BuildPhysical(TInfoBuilder& b, THexInfoModel& m, TDriveInfo& d) {
  const bool raid = TDrives::IsRaid(&d);
  m.IconIndex = d.DriveIcon;
  m.Name = raid ? d.Caption : FormatLanguageText(lang::s_HexViewer[42], {d.Drive});
  m.Kind = Drives.GetDriveTypeCaption(&d);
  if (!raid) {
    b.Block();
    b.Item(kHex, 11, TDrives::GetVolumeName(&d));
    b.Item(kHex, 12, d.Serial.empty() ? lang::s_HexViewer[31] : d.Serial);
  }
  b.Block();
  b.Size(kHex, 13, Drives.GetSize(&d, false));
  b.Item(kHex, 14, FormatNumber(d.SectorsCount));
  b.Item(kHex, 15, FormatNumber(d.BytesPerSector));
  if (!raid) {
    b.Block();
    b.Item(kHex, 48, Drives.GetPhysicalPartitionStyle(&d));
  }
  AddRaidRows(b, d);
}

void BuildVolume(TInfoBuilder& b, THexInfoModel& m, TDriveInfo& d) {
  m.IconIndex = d.DriveIcon;
  m.Name = d.Caption;
  m.Kind = Drives.GetDriveTypeCaption(&d);
  b.Block();
  b.Item(kHex, 11, TDrives::GetVolumeName(&d));
  b.Item(kHex, 16, Drives.GetSystemNameBySystem(&d, true));
  const int64_t size = Drives.GetSize(&d, false);
  b.Block();
  // The usage bar needs a positive size and a free size within 0..size. For example, a size of 100
  // with a free size of 120 falls back to the plain text row.
  if (size > 0 && d.aFreeSize >= 0 && d.aFreeSize <= size)
    b.Usage(kHex, 17, size, d.aFreeSize);
  else
    b.Item(kHex, 17, lang::s_HexViewer[31]);
  if (d.aFreeSize < 0)
    b.Item(kHex, 18, lang::s_HexViewer[31]);
  else
    b.Size(kHex, 18, d.aFreeSize);
  b.Size(kHex, 13, size);
  b.Block();
  b.Item(kHex, 19, FormatNumber(d.FirstSector));
  b.Item(kHex, 14, FormatNumber(d.SectorsCount));
  int64_t perCluster = 0;
  // When the sectors per cluster are known, the sector and cluster rows form their own block, and
  // file systems with blocks take the s_Properties captions. For example, 8 sectors of 512 bytes
  // shows 8 and 4096.
  if (Drives.GetSectorsPerCluster(&d, perCluster)) {
    b.Block();
    b.Item(kHex, 15, FormatNumber(d.BytesPerSector));
    const std::string sectors = FormatNumber(perCluster);
    const std::string bytes = FormatNumber(perCluster * d.BytesPerSector);
    if (TDrives::HaveBlocks(d.FileSystem)) {
      b.Item("s_Properties", 60, sectors);
      b.Item("s_Properties", 61, bytes);
    } else {
      b.Item(kHex, 20, sectors);
      b.Item(kHex, 21, bytes);
    }
  } else {
    b.Item(kHex, 15, FormatNumber(d.BytesPerSector));
  }
  const std::string mountPath = TDrives::GetMountPath(&d);
  if (!mountPath.empty()) {
    b.Block();
    b.Item(kHex, 63, mountPath);
  }
  // The parent disk block is added only for a volume that is not LVM and has exactly one non-null
  // parent. A RAID parent uses the s_Properties caption for its partition style.
  if (!TDrives::IsLVM(&d)) {
    const PDrivesInfo parents = Drives.GetParentPhysicalDrives(&d);
    if (parents.size() == 1 && parents.front() != nullptr) {
      TDriveInfo& disk = *parents.front();
      b.Block();
      b.Item(kHex, 22, disk.VolumeName);
      b.Size(kHex, 13, Drives.GetSize(&disk, false));
      b.Item(kHex, 14, FormatNumber(disk.SectorsCount));
      if (TDrives::IsRaid(&disk))
        b.Item("s_Properties", 2, Drives.GetPhysicalPartitionStyle(&disk));
      else
        b.Item(kHex, 48, Drives.GetPhysicalPartitionStyle(&disk));
    }
  }
  AddRaidRows(b, d);
}

}  // namespace

// A source without content gives an empty model. Otherwise IsPhysical chooses between the
// physical-drive and volume builders, and any builder that throws keeps the rows it has added so
// far.
THexInfoModel BuildHexViewerInfo(const THexViewerSource& source) {
  THexInfoModel model;
  if (!HexViewerHasContent(source)) return model;
  try {
    TInfoBuilder b(model);
    if (source.IsFile)
      BuildFile(b, model, source);
    else if (TDrives::IsPhysical(source.Drive))
      BuildPhysical(b, model, *source.Drive);
    else
      BuildVolume(b, model, *source.Drive);
  } catch (...) {
    // What was built so far stays.
  }
  return model;
}

// ---- Calculator ----

const std::vector<std::string>& HexViewerCalculators() {
  // The list order is the preference order: a name earlier in the list wins over later names,
  // whichever folder each is found in.
  static const std::vector<std::string> names = {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk"};
  return names;
}

// Splits a colon-separated list. The loop runs while start is at most the size, so a trailing
// empty entry is visited and then dropped; "/usr/bin::bin/" keeps only "/usr/bin". Returns the
// first regular file the user may execute, or an empty string when none is found.
std::string FindHexViewerCalculator(const std::string& pathList) {
  std::vector<std::string> folders;
  size_t start = 0;
  while (start <= pathList.size()) {
    const size_t end = std::min(pathList.find(':', start), pathList.size());
    std::string folder = pathList.substr(start, end - start);
    // An empty or relative entry would name the current folder: never looked at.
    if (!folder.empty() && folder.front() == '/') folders.push_back(std::move(folder));
    start = end + 1;
  }
  for (const std::string& name : HexViewerCalculators()) {
    for (const std::string& folder : folders) {
      // A trailing slash is not doubled, so "/usr/bin/" with kcalc gives "/usr/bin/kcalc".
      const std::string path = folder + (folder.back() == '/' ? "" : "/") + name;
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0) return path;
    }
  }
  return {};
}
