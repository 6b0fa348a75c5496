/*
 * Turns a snapshot of the main window's state into status rows (caption, value, size and free
 * size) and writes them into the status bar's grid. DescribeSelection picks one describer by a
 * fixed priority: recovery, then search results, then analysis, then the tree node when nothing is
 * selected, and finally the selected drives or files. The describers only build rows.
 * ApplyStatusRows clears the grid and adds the rows in order, so a row's position decides its grid
 * cell and whether caption and value share one label.
 */
#include "ui/main/frames/status_description.h"

#include <QWidget>
#include <algorithm>

#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/text.h"
#include "ui/main/frames/status_bar.h"

namespace {
using Rows = std::vector<TStatusRow>;

// FormatLanguageText fills the text's value mark with arg.
std::string Fmt(const std::string& format, const std::string& arg) { return FormatLanguageText(format, {arg}); }

// The texts mark the value's place ("Size: %s"), but the grid shows the value in a column of its own: the
// caption is the text without that mark.
std::string CaptionOf(std::string text) {
  // Only the first "%s" is removed, and trailing spaces are then trimmed, so "Size: %s" becomes
  // "Size:". A text without the mark is returned unchanged.
  const auto at = text.find("%s");
  if (at == std::string::npos) return text;
  text.erase(at, 2);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

void Add(Rows& rows, const std::string& caption, const std::string& value = {}) {
  // Both helpers pass the caption through CaptionOf. AddBar leaves the value empty, because a
  // positive size makes the grid show a usage bar instead.
  rows.push_back({CaptionOf(caption), value, 0, 0});
}
void AddBar(Rows& rows, const std::string& caption, int64_t size, int64_t freeSize) {
  rows.push_back({CaptionOf(caption), {}, size, freeSize});
}

// Free space is shown only for volumes whose free size lies within 0..Size, so a negative free
// size gives no bar.
bool ShowsFree(const TStatusDrive& d) { return d.Volume && d.FreeSize >= 0 && d.FreeSize <= d.Size; }

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  // Strips spaces, tabs and line breaks from both ends; a text made only of these becomes empty.
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

const char* kDateFormat = "ddddd t";

Rows SearchInfo(const std::string& text, int64_t count) {
  Rows rows;
  const std::string trimmed = Trim(text);
  // A blank search text uses the plain caption instead of formatting an empty value into it.
  Add(rows, trimmed.empty() ? lang::StatusBar[6] : Fmt(lang::StatusBar[7], trimmed));
  Add(rows, Fmt(lang::StatusBar[8], FormatNumber(count)));
  return rows;
}

Rows AnalysingInfo(const TStatusSnapshot& s) {
  Rows rows;
  // Returns no rows while ProgressShowing is set.
  if (s.ProgressShowing) return rows;
  const TStatusDrive& d = s.CurrentDrive;
  Add(rows, Fmt(lang::StatusBar[1], d.Caption));
  // Pushed even when nothing was found, as an all-empty row, so the type always lands in row 2,
  // the first row with separate caption and value labels.
  rows.push_back(FoundFilesRow(s.FoundCount));
  Add(rows, lang::StatusBar[11], d.TypeCaption);
  if (d.Size > 0) {
    Add(rows, lang::StatusBar[12], FormatSize(d.Size));
    if (ShowsFree(d)) {
      // The bar row comes before the free-space value, and both require a positive size.
      AddBar(rows, lang::StatusBar[13], d.Size, d.FreeSize);
      Add(rows, lang::StatusBar[14], FormatSize(d.FreeSize));
    }
  }
  if (!d.Physical) Add(rows, lang::StatusBar[16], d.SystemName);
  return rows;
}

Rows ComputerInfo(const std::string& caption, const TStatusComputer& c) {
  Rows rows;
  // Caption and computer name take rows 0 and 1, which show as single combined labels.
  Add(rows, caption);
  Add(rows, c.ComputerName);
  if (!c.UserName.empty()) Add(rows, lang::StatusBar[9], c.UserName);
  if (!c.OsName.empty()) Add(rows, lang::StatusBar[10], c.OsName);
  if (!c.CpuName.empty()) Add(rows, lang::StatusBar[41], c.CpuName);
  if (c.RamSize > 0) Add(rows, lang::StatusBar[42], FormatSize(c.RamSize, kSizeRounded));
  return rows;
}

Rows GroupInfo(const std::string& caption, int64_t count) {
  Rows rows;
  Add(rows, caption);
  Add(rows, lang::StatusBar[29], FormatNumber(count));
  return rows;
}

Rows SelectedCount(int64_t count) {
  Rows rows;
  Add(rows, Fmt(lang::StatusBar[30], FormatNumber(count)));
  return rows;
}

Rows OneDrive(const TStatusDrive& d) {
  Rows rows;
  Add(rows, d.Caption);
  Add(rows, d.TypeCaption);
  // Physical drives list hardware data and return early. Other drives get free space, size, file
  // system, position, sector count and mount path.
  if (d.Physical) {
    if (d.Size > 0) Add(rows, lang::StatusBar[12], FormatSize(d.Size));
    // RAID drives get no serial row; they get their own RAID rows below.
    if (!d.Raid && !d.Serial.empty()) Add(rows, lang::StatusBar[15], d.Serial);
    if (d.SectorsCount > 0) Add(rows, lang::StatusBar[18], FormatNumber(d.SectorsCount));
    if (d.BytesPerSector > 0) Add(rows, lang::StatusBar[19], FormatNumber(d.BytesPerSector));
    if (d.Raid) {
      Add(rows, lang::e_Raid[17], d.RaidType);
      if (!d.RaidBlockOrder.empty()) Add(rows, lang::e_Raid[18], d.RaidBlockOrder);
      if (!d.RaidBlockSize.empty()) Add(rows, lang::e_Raid[19], d.RaidBlockSize);
      // A disk count of 0 is still shown and only negative counts are dropped, whereas rotate
      // parity needs a value above 0.
      if (d.RaidDisksInGroup >= 0) Add(rows, lang::e_Raid[20], std::to_string(d.RaidDisksInGroup));
      if (d.RaidRotateParity > 0) Add(rows, lang::e_Raid[22], std::to_string(d.RaidRotateParity));
      if (!d.RaidStatus.empty()) Add(rows, lang::e_Raid[23], d.RaidStatus);
    }
    return rows;
  }
  if (d.Size > 0) {
    if (ShowsFree(d)) {
      AddBar(rows, lang::StatusBar[13], d.Size, d.FreeSize);
      Add(rows, lang::StatusBar[14], FormatSize(d.FreeSize));
    }
    Add(rows, lang::StatusBar[12], FormatSize(d.Size));
  }
  if (!d.SystemName.empty()) Add(rows, lang::StatusBar[16], d.SystemName);
  Add(rows, lang::StatusBar[17], FormatNumber(d.FirstSector));
  Add(rows, lang::StatusBar[18], FormatNumber(d.SectorsCount));
  if (!d.MountPath.empty()) Add(rows, lang::StatusBar[43], d.MountPath);
  return rows;
}

Rows SeveralDrives(const std::vector<TStatusDrive>& drives) {
  Rows rows;
  Add(rows, Fmt(lang::StatusBar[30], FormatNumber(static_cast<int64_t>(drives.size()))));
  // Needs a non-empty list because it reads front(); DescribeDrives only calls it with two or more
  // drives.
  const TStatusDrive& first = drives.front();
  std::string type = first.TypeCaption;
  bool typeCommon = true;
  int64_t sizeTotal = 0, freeTotal = 0;
  bool sizeValid = true, freeValid = first.Volume;
  std::string system = first.SystemName;
  bool systemValid = !first.Physical;
  for (const TStatusDrive& d : drives) {
    if (d.TypeCaption != type) typeCommon = false;
    // Sizes add up only while every drive's Physical flag matches the first drive's. One mismatch
    // or one zero size hides the total.
    if (d.Physical == first.Physical) {
      sizeTotal += d.Size;
      if (d.Size == 0) sizeValid = false;
    } else {
      sizeValid = false;
    }
    // The free total holds only if the first drive is a volume and every drive is non-physical
    // with a free size of 0 or more.
    if (d.Physical || d.Physical != first.Physical || d.FreeSize < 0) {
      freeValid = false;
    } else {
      freeTotal += d.FreeSize;
    }
    // The file system is shown only when every drive names the same one and the first drive is not
    // physical.
    if (d.SystemName != system) systemValid = false;
  }
  // When the types differ, an empty caption keeps row 1 in place.
  Add(rows, typeCommon ? type : std::string());
  // The bar needs both totals to be valid and above 0.
  if (sizeValid && freeValid && sizeTotal > 0 && freeTotal > 0) AddBar(rows, lang::StatusBar[33], sizeTotal, freeTotal);
  if (freeValid && freeTotal > 0) Add(rows, lang::StatusBar[34], FormatSize(freeTotal));
  if (sizeValid && sizeTotal > 0) Add(rows, lang::StatusBar[32], FormatSize(sizeTotal));
  if (systemValid && !system.empty()) Add(rows, lang::StatusBar[16], system);
  return rows;
}

std::string Range(TDateTime earliest, TDateTime latest) {
  const std::string a = FormatFileDateTime(earliest, kDateFormat);
  const std::string b = FormatFileDateTime(latest, kDateFormat);
  if (a.empty() && b.empty()) return {};
  // Equal formatted ends are shown once; different ones are shown as "first - last".
  if (a != b) return FormatLanguageText("%s - %s", {a, b});
  return a;
}

std::vector<TStatusFile> Selected(const TStatusSnapshot& s) {
  // An unset callback yields an empty selection, and SelectedDrives below does the same.
  return s.SelectedFiles ? s.SelectedFiles() : std::vector<TStatusFile>{};
}
std::vector<TStatusDrive> SelectedDrives(const TStatusSnapshot& s) {
  return s.SelectedDrives ? s.SelectedDrives() : std::vector<TStatusDrive>{};
}

Rows SubDrives(const std::vector<TStatusFile>& files, const std::vector<TStatusDrive>& drives) {
  // A single non-root file is described as a file, with no item count and no location. An empty
  // list counts as all roots, so it falls through to DescribeDrives.
  if (files.size() == 1 && !files.front().RootDir) return DescribeFiles(files, false, -1, false);
  const bool allRoots = std::all_of(files.begin(), files.end(), [](const TStatusFile& f) { return f.RootDir; });
  if (allRoots) return DescribeDrives(drives);
  return SelectedCount(static_cast<int64_t>(files.size()));
}
}  // namespace

TStatusRow FoundFilesRow(int64_t foundCount) {
  // Counts of zero or less give an all-empty row. Callers still add it, so the rows after it keep
  // their places.
  if (foundCount <= 0) return {};
  return {Fmt(lang::StatusBar[2], FormatNumber(foundCount)), {}, 0, 0};
}

std::string AnalyseProgressFoundText(int64_t foundCount) {
  return Fmt(lang::AnalyseProgress[1], FormatNumber(foundCount));
}

Rows DescribeDrives(const std::vector<TStatusDrive>& drives) {
  if (drives.empty()) return {};
  if (drives.size() == 1) return OneDrive(drives.front());
  return SeveralDrives(drives);
}

Rows DescribeFiles(const std::vector<TStatusFile>& files, bool deletedFolder, int64_t itemCount, bool searchResults) {
  Rows rows;
  if (files.empty()) return rows;
  if (files.size() == 1) {
    const TStatusFile& f = files.front();
    Add(rows, f.Name);
    // A disk icon takes precedence over the folder flag; the file's own type name is used only
    // when neither is set.
    Add(rows, f.DiskIcon ? lang::e_Drives[6] : f.Folder ? lang::e_General[6] : f.TypeName);
    const std::string modified = FormatFileDateTime(f.Modified, kDateFormat);
    if (!modified.empty()) Add(rows, lang::StatusBar[20], modified);
    const std::string created = FormatFileDateTime(f.Created, kDateFormat);
    if (!created.empty()) Add(rows, lang::StatusBar[21], created);
    // Folders get no size row unless they carry a disk icon and a positive size.
    if (!f.Folder || (f.DiskIcon && f.Size > 0)) Add(rows, lang::StatusBar[31], FormatSize(f.Size));
    Add(rows, lang::StatusBar[22], (deletedFolder || f.Deleted) ? lang::StatusBar[24] : lang::StatusBar[23]);
    // -1 means the caller has no item count to show.
    if (itemCount != -1) Add(rows, lang::StatusBar[29], FormatNumber(itemCount));
    if (!f.MountPath.empty()) Add(rows, lang::StatusBar[43], f.MountPath);
    if (searchResults && !f.Location.empty()) Add(rows, lang::StatusBar[37], f.Location);
    return rows;
  }
  Add(rows, Fmt(lang::StatusBar[30], FormatNumber(static_cast<int64_t>(files.size()))));
  bool anyFolder = false;
  int64_t total = 0;
  // The minima and maxima start from the first file, so the loop needs no sentinel values.
  TDateTime minM = files.front().Modified, maxM = minM, minC = files.front().Created, maxC = minC;
  for (const TStatusFile& f : files) {
    anyFolder = anyFolder || f.Folder;
    total += f.Size;
    minM = std::min(minM, f.Modified);
    maxM = std::max(maxM, f.Modified);
    minC = std::min(minC, f.Created);
    maxC = std::max(maxC, f.Created);
  }
  // If any folder is among the files, this row stays empty instead of showing a total, which keeps
  // the date rows in place. Label and total share the caption, since row 1 is a single label.
  Add(rows, anyFolder ? std::string() : lang::StatusBar[32] + " " + FormatSize(total));
  const std::string modified = Range(minM, maxM);
  if (!modified.empty()) Add(rows, lang::StatusBar[20], modified);
  const std::string created = Range(minC, maxC);
  if (!created.empty()) Add(rows, lang::StatusBar[21], created);
  return rows;
}

Rows DescribeSelection(const TStatusSnapshot& s) {
  const bool searchResults = s.View == TStatusView::SearchResults;
  // Recovery overrides every other case. Its row is built directly, without CaptionOf.
  if (s.Recovering) return Rows{{lang::StatusBar[3], {}, 0, 0}};
  // In search results with nothing selected, the search text and hit count are shown even during
  // an analysis.
  if (searchResults && s.SelectedCount == 0) return SearchInfo(s.SearchText, s.ListCount);
  // Analysis rows apply only to views other than search results.
  if (!searchResults && s.Analysing) return AnalysingInfo(s);
  if (s.SelectedCount == 0) {
    switch (s.Node) {
      case TStatusNode::None: return {};
      case TStatusNode::Computer: return ComputerInfo(s.NodeCaption, s.Computer);
      case TStatusNode::CustomFolders:
      // Custom folders are described like a group.
      case TStatusNode::Group: return GroupInfo(s.NodeCaption, s.NodeChildCount);
      case TStatusNode::Drive: return DescribeDrives({s.NodeDrive});
      // The node's own file gets the list count as its item count.
      case TStatusNode::File: return DescribeFiles({s.NodeFile}, s.NodeDeletedFolder, s.ListCount, searchResults);
    }
    return {};
  }
  // A selection under the computer or a group node is described as drives.
  if (s.Node == TStatusNode::Computer || s.Node == TStatusNode::Group) return DescribeDrives(SelectedDrives(s));
  // With several items selected in a list longer than kStatusWalkLimit, only the count is shown
  // and the selection callbacks are not called.
  if (s.SelectedCount > 1 && s.ListCount > kStatusWalkLimit) return SelectedCount(s.SelectedCount);
  if (s.View == TStatusView::SubDrives) return SubDrives(Selected(s), SelectedDrives(s));
  return DescribeFiles(Selected(s), s.NodeDeletedFolder, -1, searchResults);
}

int StatusIconIndex(bool searchResults, int searchIcon, int64_t selectedItems, int itemImage, int nodeImage) {
  if (searchResults) return searchIcon;
  if (selectedItems == 1) return itemImage;
  return nodeImage;
}

void ApplyStatusRows(TfrStatusBar& bar, const std::vector<TStatusRow>& rows) {
  // One repaint for the whole grid, not one per label.
  const bool wasEnabled = bar.pnMain->updatesEnabled();
  bar.pnMain->setUpdatesEnabled(false);
  try {
    // Clearing first resets the row count, so the rows get numbers 0, 1, 2 and so on in order.
    // Rows beyond the 14th get numbers but no controls.
    bar.ClearInfoRows();
    for (const TStatusRow& r : rows) {
      bar.AddInfo(QString::fromStdString(r.Caption), QString::fromStdString(r.Value), r.Size, r.FreeSize);
    }
    // Texts and widths have changed, so the columns are laid out again.
    bar.CheckPanelsVisible();
  } catch (...) {
  }
  // Restores the earlier state instead of forcing updates on, so a caller that had disabled
  // updates keeps them disabled.
  bar.pnMain->setUpdatesEnabled(wasEnabled);
  bar.pnMain->update();
}
