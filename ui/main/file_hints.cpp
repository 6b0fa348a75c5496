/*
 * Builds the hover text for a found file, folder or drive root from the global Files, Drives and
 * Folders data, as lines of language texts filled with values and joined by line breaks.
 * HintNamesLine shortens the folder and file name lists. GetFileLocation and GetFileDisplayPath
 * wrap the path helpers so that a failure gives an empty string.
 */
#include "ui/main/file_hints.h"

#include <vector>

#include "engine/core/drives.h"
#include "engine/core/file_paths.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/text.h"

namespace {

// Fills the single placeholder of a language entry with `value`.
std::string Line(const char* section, int index, const std::string& value) {
  return FormatLanguageText(LanguageText(section, index), {value});
}

}  // namespace

// Example with limit 10 and head "F:": adding " alpha," gives "F: alpha," (9 characters, within
// the limit). Adding " beta," gives 15 characters, so the trailing comma is dropped and the result
// is "F: alpha, beta...".
std::string HintNamesLine(const std::string& head, const std::vector<std::string>& names, size_t limit) {
  if (names.empty()) return {};
  std::string line = head;
  for (const std::string& name : names) {
    line += " " + name + ",";
    if (Utf8Length(line) > limit) {
      line.pop_back();
      line += "...";
      return line;
    }
  }
  // When every name fits, only the comma after the last name is removed.
  if (!line.empty() && line.back() == ',') line.pop_back();
  return line;
}

std::string GetFileHintText(int fileNumber, bool withLocation, bool withStatus, bool isDeleted,
                            const TFileFilter& filter) {
  try {
    // The deep-analysis and lost-and-found folders get no hover text.
    if (Files.IsWrongNumber(fileNumber) || Files.IsDeepAnalyse(fileNumber) || Files.IsLostAndFound(fileNumber))
      return {};
    const TFile& file = Files.List[static_cast<size_t>(fileNumber)];
    const TFileInfo& info = file.FileInfo;
    std::vector<std::string> lines;
    auto location = [&] {
      // Location is skipped when it is not asked for or no file-location hook is set; an empty
      // answer adds no line.
      if (!withLocation || !OnGetFileLocation) return;
      std::string where;
      OnGetFileLocation(where, file);
      if (!where.empty()) lines.push_back(Line("Main", 8, where));
    };
    if (TFiles::IsRootDir(info)) {
      const int drive = info.aDriveNumber;
      if (!Drives.IsWrongNumber(drive)) {
        const TDriveInfo& d = Drives.List[static_cast<size_t>(drive)];
        // Free space is shown when it is zero or more, total size only when above zero, and the
        // file system name only when non-empty.
        if (d.aFreeSize >= 0) lines.push_back(Line("e_Drives", 26, FormatDiskSize(d.aFreeSize)));
        if (const int64_t size = Drives.GetSize(drive, false); size > 0)
          lines.push_back(Line("e_Drives", 25, FormatDiskSize(size)));
        if (const std::string fs = Drives.GetSystemNameBySystem(drive, false); !fs.empty())
          lines.push_back(Line("e_Drives", 27, fs));
      }
    } else if (info.blnFolder) {
      if (const std::string created = FormatFileDateTime(info.TimeStamp.dtCreated, "c"); !created.empty())
        lines.push_back(Line("Main", 7, created));
      location();
      std::vector<std::string> files, folders;
      Folders.GetFilesInside(fileNumber, filter, files, folders);
      if (std::string l = HintNamesLine(LanguageText("Main", 9), folders, 80); !l.empty()) lines.push_back(l);
      if (std::string l = HintNamesLine(LanguageText("Main", 10), files, 60); !l.empty()) lines.push_back(l);
    } else {
      lines.push_back(Line("Main", 11, Files.GetType(info.strName)));
      lines.push_back(Line("Main", 12, FormatSize(info.aSize)));
      location();
      // The state reads deleted when either the caller says so or the file's own flag is set,
      // otherwise not deleted.
      if (withStatus)
        lines.push_back(LanguageText("e_Files", 14) + ": " +
                        LanguageText("e_Files", isDeleted || info.blnDeleted ? 1 : 0));
    }
    std::string text;
    for (const std::string& l : lines) {
      if (!text.empty()) text += "\n";
      text += l;
    }
    return text;
  } catch (...) {
    return {};
  }
}

std::string GetFileLocation(const TFile& file) {
  try {
    return GetFileFolderPath(Folders, file);
  } catch (...) {
    return {};
  }
}

std::string GetFileDisplayPath(int fileNumber) {
  try {
    return GetFilePathByNumber(Folders, fileNumber);
  } catch (...) {
    return {};
  }
}
