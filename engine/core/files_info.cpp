// The file filter and the per-entry queries of the file list.
#include <algorithm>
#include <cmath>

#include "engine/core/drive_link.h"
#include "engine/core/file_groups.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"
#include "foundation/format.h"

namespace {

// File-system code that GetMountPath compares with drivelink::FileSystemOf and passes to
// ReaderFor.
constexpr int kFsVMFS = 18;

// Cuts out only the first "%s", or failing that the first "%d", and puts arg in its place. For
// example "%s File" with "PDF" gives "PDF File". A format with neither spec comes back unchanged.
std::string FormatOne(const std::string& format, const std::string& arg) {
  for (const char* spec : {"%s", "%d"}) {
    auto pos = format.find(spec);
    if (pos != std::string::npos) return format.substr(0, pos) + arg + format.substr(pos + 2);
  }
  return format;
}

// The match is exact and case-sensitive, so IsFiltered lowercases the extension before calling.
bool InGroup(const std::vector<std::string_view>& group, const std::string& ext) {
  return std::find(group.begin(), group.end(), ext) != group.end();
}

}  // namespace

bool TFiles::IsFiltered(bool fileDeleted, bool parentDeleted, bool showExisting, bool showDeleted) {
  return (fileDeleted || parentDeleted) ? showDeleted : showExisting;
}

// Out-of-range numbers are hidden and custom folders are always shown. A deleted entry, or any
// entry under a deleted parent, follows filter.Deleted. A live folder passes if either Existing or
// Deleted is set, so folders stay reachable when only deleted files are shown.
bool TFiles::IsFiltered(int fileNumber, bool parentDeleted, const TFileFilter& filter) const {
  if (IsWrongNumber(fileNumber)) return false;
  if (IsCustomFolder(fileNumber)) return true;
  const TFileInfo& f = List[fileNumber].FileInfo;
  bool state;
  if (parentDeleted || f.blnDeleted) state = filter.Deleted;
  else if (f.blnFolder) state = filter.Existing || filter.Deleted;
  else state = filter.Existing;
  // Folders, hidden entries and the AllFiles case stop here; only visible files go on to the
  // category check.
  if (!state || filter.AllFiles || f.blnFolder) return state;
  // The extension is the text after the last dot, lowercased: "Report.TAR.GZ" gives "gz". A name
  // with no dot gives an empty extension.
  auto dot = f.strName.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : f.strName.substr(dot + 1);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  // The file passes if any enabled category lists its extension. No enabled category, or no match,
  // hides it.
  if (filter.Archive && InGroup(ArchiveExts(), ext)) return true;
  if (filter.Audio && InGroup(AudioExts(), ext)) return true;
  if (filter.Database && InGroup(DatabaseExts(), ext)) return true;
  if (filter.Document && InGroup(DocumentExts(), ext)) return true;
  if (filter.Image && InGroup(ImageExts(), ext)) return true;
  if (filter.Video && InGroup(VideoExts(), ext)) return true;
  return false;
}

// The extension keeps its dot (".txt") and has its spaces trimmed. Captions already in FileTypes
// are found first. Otherwise the hook is asked, and a throw or a blank answer falls back to text 7
// with the extension uppercased (".txt" gives "TXT"). A bare "." or no extension gets text 5. Each
// non-empty result is cached, so the next lookup is served from FileTypes.
std::string TFiles::GetType(const std::string& fileName) {
  try {
    auto dot = fileName.rfind('.');
    std::string ext = dot == std::string::npos ? std::string() : fileName.substr(dot);
    auto first = ext.find_first_not_of(' ');
    auto last = ext.find_last_not_of(' ');
    ext = first == std::string::npos ? std::string() : ext.substr(first, last - first + 1);
    for (const auto& row : FileTypes)
      if (row.sExt == ext) return row.sType;
    std::string result;
    if (!ext.empty() && OnGetFileTypeCaption) {
      try {
        result = OnGetFileTypeCaption(ext);
      } catch (...) {
        result.clear();
      }
    }
    if (result.find_first_not_of(" \t") == std::string::npos) {
      if (ext.size() > 1 && ext[0] == '.') {
        std::string up = ext.substr(1);
        for (auto& c : up)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        result = FormatOne(EngineText("e_General", 7), up);
      } else {
        result = EngineText("e_General", 5);
      }
    }
    if (!result.empty()) FileTypes.push_back({ext, result});
    return result;
  } catch (...) {
    return {};
  }
}

// Rounds to the nearest whole KB: an aSize of 1536 is 1.5, which llround makes 2. Folders and bad
// numbers give an empty string.
std::string TFiles::GetSizeInKB(int fileNumber) const {
  if (IsWrongNumber(fileNumber) || List[fileNumber].FileInfo.blnFolder) return {};
  const double kb = static_cast<double>(List[fileNumber].FileInfo.aSize) / 1024.0;
  return FormatNumber(std::llround(kb)) + " " + EngineText("e_General", 1);
}

// Deep-analysed entries use the carving reader; others use the reader for their drive's file
// system. With no reader, no callback, a bad drive or a throw, the logical size aSize is returned.
int64_t TFiles::GetSizeOnDisk(const TFile& file) const {
  const int64_t fallback = file.FileInfo.aSize;
  try {
    const TReaderOps* ops = nullptr;
    if (file.FileInfo.aDeepAnalyse) ops = CarvingReader();
    else if (!drivelink::IsWrongDrive(file.FileInfo.aDriveNumber))
      ops = ReaderFor(drivelink::FileSystemOf(file.FileInfo.aDriveNumber));
    if (ops && ops->GetSizeOnDisk) return ops->GetSizeOnDisk(file);
  } catch (...) {
  }
  return fallback;
}

void TFiles::GetProperties(const TFile& file, std::vector<std::string>& result) {
  result.clear();
  const TAtributes& a = file.FileInfo.Atributes;
  // The six flags, in this order, map to the texts e_Files 5 to 10: read-only gives 5 and
  // encrypted gives 10.
  const bool set[] = {a.blnReadOnly, a.blnHidden, a.blnSystem, a.blnArchive, a.blnCompressed, a.blnEncrypted};
  for (int i = 0; i < 6; ++i)
    if (set[i]) result.push_back(EngineText("e_Files", 5 + i));
}

std::string TFiles::GetProperties(const TFile& file) {
  std::vector<std::string> parts;
  GetProperties(file, parts);
  std::string out;
  // The parts are joined with ", ", so a file with no attributes gives an empty string.
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  return out;
}

std::string TFiles::GetMountPath(const TFile& file) const {
  try {
    const TFileInfo& f = file.FileInfo;
    // Only folders shown with a disk icon, on a drive whose file system is kFsVMFS, get the
    // reader's datastore UUID. Every other case, a throw included, gives an empty string.
    if (!f.blnFolder || (f.IconIndex != EngineIcons.DiskNormal && f.IconIndex != EngineIcons.DiskDeleted)) return {};
    if (drivelink::IsWrongDrive(f.aDriveNumber) || drivelink::FileSystemOf(f.aDriveNumber) != kFsVMFS) return {};
    const TReaderOps* ops = ReaderFor(kFsVMFS);
    return ops && ops->GetDatastoreUUID ? ops->GetDatastoreUUID(file) : std::string();
  } catch (...) {
    return {};
  }
}
