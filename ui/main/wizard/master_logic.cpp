/*
 * Holds the widget-free rules that the wizard pages call: button states, help topic and back
 * target per page, when the drive counter shows and what the found counters hold, the file-system
 * box table with its defaults, and the ordering of the drive list. Each function depends only on
 * its arguments and the fixed box table, so the pages pass in what they read from Drives and from
 * their controls.
 */
#include "ui/main/wizard/master_logic.h"

#include <QString>
#include <algorithm>

// Starts from the TMasterButtons defaults and changes only what differs on each page; with hasNode
// set, Back is hidden on the analyse-type page and disabled on the finish page.
TMasterButtons MasterButtonsForPage(int page, bool hasNode, bool driveSelected) {
  TMasterButtons b;
  switch (page) {
    case mpWelcome:
      b.BackVisible = false;
      break;
    case mpChooseDrive:
      b.NextEnabled = driveSelected;
      break;
    case mpAnalyseType:
      b.BackVisible = !hasNode;
      break;
    case mpProgress:
      b.BackEnabled = false;
      b.CloseEnabled = false;
      // During progress the Next button becomes Cancel, and Back and Close are disabled.
      b.NextCaption = TMasterNextCaption::ncCancel;
      b.NextIsCancel = true;
      break;
    case mpFinish:
      b.BackEnabled = !hasNode;
      b.CloseEnabled = false;
      b.NextCaption = TMasterNextCaption::ncFinish;
      break;
    default:
      break;
  }
  return b;
}

std::string MasterHelpTopic(int page) {
  switch (page) {
    case mpWelcome: return "master_introduction.php";
    case mpChooseDrive: return "master_choose_drive.php";
    case mpAnalyseType: return "master_analyse_type.php";
    default: return {};
  }
}

// Finish goes back to drive choice, skipping the analyse-type page; pages without a back target
// return -1.
int MasterBackPage(int page) {
  switch (page) {
    case mpChooseDrive: return mpWelcome;
    case mpAnalyseType: return mpChooseDrive;
    case mpFinish: return mpChooseDrive;
    default: return -1;
  }
}

// A full analysis that only carves (the deep type alone) hides the drive counter; a fast analysis
// shows it only for physical disks.
bool IsDrivesCounterShown(const TPartRecAnalyseInfo& info, bool chosenDriveIsPhysical) {
  if (info.FullAnalyse) return !(info.AnalyseTypes == TPartRecAnalyseTypes{TPartRecAnalyseType::atDeep});
  return chosenDriveIsPhysical;
}

TFoundCounters MasterFoundCounters(int64_t filesFound, int64_t foldersFound, bool fullAnalyse,
                                   int64_t foundSubDrives) {
  TFoundCounters c;
  c.Folders = foldersFound;
  // filesFound includes folders: 120 found with 20 folders gives 100 files.
  c.Files = filesFound - foldersFound;
  // Drives shows 0 only for a full analysis that found nothing; otherwise it is at least 1, so 0
  // sub-drives with files found still gives 1.
  if (fullAnalyse && foldersFound == 0 && c.Files <= 0)
    c.Drives = 0;
  else
    c.Drives = std::max<int64_t>(foundSubDrives, 1);
  return c;
}

namespace {
struct BoxRow {
  TPartRecAnalyseType Type;
  const char* Caption;
};
// Left column top to bottom, then the right column.
constexpr BoxRow kBoxes[kAnalyseTypeBoxCount] = {
    {TPartRecAnalyseType::atFAT, "FAT (Windows, macOS, Linux, Android)"},
    {TPartRecAnalyseType::atExFAT, "exFAT (Windows, macOS, Linux, Android)"},
    {TPartRecAnalyseType::atNTFS, "NTFS (Windows)"},
    {TPartRecAnalyseType::atReFS, "ReFS (Windows Server)"},
    {TPartRecAnalyseType::atAPFS, "APFS (macOS)"},
    {TPartRecAnalyseType::atHFS, "HFS+ (macOS)"},
    {TPartRecAnalyseType::atVMFS, "VMFS (VMware ESX / ESXi)"},
    {TPartRecAnalyseType::atExtX, "Ext2/3/4 (Linux)"},
    {TPartRecAnalyseType::atXFS, "XFS (Linux)"},
    {TPartRecAnalyseType::atBtrfs, "Btrfs (Linux)"},
    {TPartRecAnalyseType::atReiserFS, "ReiserFS (Linux)"},
    {TPartRecAnalyseType::atZFS, "ZFS (Linux, FreeBSD, Solaris, OpenSolaris)"},
    {TPartRecAnalyseType::atUFS, "UFS (FreeBSD, OpenBSD, NetBSD, Solaris)"},
    {TPartRecAnalyseType::atHikvision, "HikvisionFS (Hikvision DVR)"},
};
}  // namespace

// Out-of-range box numbers are clamped: -1 reads box 0, and any number past the end reads the last
// box.
TPartRecAnalyseType AnalyseTypeOfBox(int box) {
  return kBoxes[std::clamp(box, 0, kAnalyseTypeBoxCount - 1)].Type;
}

const char* AnalyseTypeBoxCaption(int box) {
  return kBoxes[std::clamp(box, 0, kAnalyseTypeBoxCount - 1)].Caption;
}

// Several file-system variants share one box, such as FAT12, FAT16 and FAT32 under FAT. File
// systems without a box give nullopt.
std::optional<TPartRecAnalyseType> AnalyseTypeForFileSystem(TFileSystem fs) {
  using A = TPartRecAnalyseType;
  switch (fs) {
    case TFileSystem::fsFAT12:
    case TFileSystem::fsFAT16:
    case TFileSystem::fsFAT32: return A::atFAT;
    case TFileSystem::fsExFAT: return A::atExFAT;
    case TFileSystem::fsNTFS: return A::atNTFS;
    case TFileSystem::fsReFS: return A::atReFS;
    case TFileSystem::fsAPFS: return A::atAPFS;
    case TFileSystem::fsHFS: return A::atHFS;
    case TFileSystem::fsExt2:
    case TFileSystem::fsExt3:
    case TFileSystem::fsExt4: return A::atExtX;
    case TFileSystem::fsXFS: return A::atXFS;
    case TFileSystem::fsBtrfs: return A::atBtrfs;
    case TFileSystem::fsReiserFS: return A::atReiserFS;
    case TFileSystem::fsZFS: return A::atZFS;
    case TFileSystem::fsUFS1:
    case TFileSystem::fsUFS2: return A::atUFS;
    case TFileSystem::fsVMFS: return A::atVMFS;
    case TFileSystem::fsHikvisionFS: return A::atHikvision;
    default: return std::nullopt;
  }
}

TAnalyseTypePreset AnalyseTypePreset(bool isPhysical, const std::vector<TFileSystem>& volumeSystems,
                                     TFileSystem ownSystem) {
  TAnalyseTypePreset p;
  std::vector<TFileSystem> found;
  // A physical disk uses its volumes' recognised file systems, any other drive uses its own; when
  // neither is known, fast analysis is disabled and full analysis is selected.
  if (isPhysical) {
    for (TFileSystem fs : volumeSystems)
      if (fs != TFileSystem::fsUnknown) found.push_back(fs);
  } else if (ownSystem != TFileSystem::fsUnknown) {
    found.push_back(ownSystem);
  } else {
    p.FastEnabled = false;
    p.FastSelected = false;
  }
  // When nothing is recognised, the FAT, exFAT, NTFS and ReFS boxes are ticked. A physical disk
  // with no recognised volumes keeps fast analysis enabled.
  if (found.empty())
    found = {TFileSystem::fsFAT32, TFileSystem::fsExFAT, TFileSystem::fsNTFS, TFileSystem::fsReFS};
  for (TFileSystem fs : found)
    if (auto t = AnalyseTypeForFileSystem(fs)) p.Ticked.Include(*t);
  // Deep analysis is ticked in every preset.
  p.Ticked.Include(TPartRecAnalyseType::atDeep);
  return p;
}

TPartRecAnalyseInfo AnalyseTypeChoice(bool full, TPartRecAnalyseTypes ticked) {
  TPartRecAnalyseInfo info;
  // A fast analysis returns the default info and ignores the ticked set.
  if (!full) return info;
  info.FullAnalyse = true;
  info.AnalyseTypes = ticked;
  return info;
}

// Next is blocked only for a full analysis with nothing ticked.
bool AnalyseTypeNextAllowed(bool full, TPartRecAnalyseTypes ticked) { return !full || !ticked.Empty(); }

// Lower ranks sort first: non-volumes that are mounted (1), found (2), other (3), then removable
// or floppy volumes (4) and other volumes (5).
int DriveKindRank(const TDriveSortKey& key) {
  if (!key.IsVolume) {
    if (key.IsMounted) return 1;
    if (key.IsFound) return 2;
    return 3;
  }
  return key.IsRemovableOrFloppy ? 4 : 5;
}

namespace {
// Folds both texts to lower case before a locale-aware compare, so the order ignores case.
int CompareText(const std::string& a, const std::string& b) {
  return QString::localeAwareCompare(QString::fromStdString(a).toLower(), QString::fromStdString(b).toLower());
}
}  // namespace

int CompareDriveEntries(const TDriveSortKey& a, const TDriveSortKey& b) {
  // Custom folders come before drives and sort among themselves by caption. An invalid drive
  // compares equal to anything, leaving its place to the stable sort.
  if (a.IsCustomFolder != b.IsCustomFolder) return a.IsCustomFolder ? -1 : 1;
  if (a.IsCustomFolder) return CompareText(a.Caption, b.Caption);
  if (!a.ValidDrive || !b.ValidDrive) return 0;
  const int ra = DriveKindRank(a), rb = DriveKindRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.IsVolume && b.IsVolume) {
    // Between two volumes of the same rank, one with a letter comes first: "D:" precedes a volume
    // without a letter. Two lettered volumes compare by letter, and all other ties fall back to
    // the caption.
    const bool la = !a.Letter.empty(), lb = !b.Letter.empty();
    if (la != lb) return la ? -1 : 1;
    if (la) return CompareText(a.Letter, b.Letter);
  }
  return CompareText(a.Caption, b.Caption);
}
