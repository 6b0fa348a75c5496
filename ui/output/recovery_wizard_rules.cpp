/*
 * Answers the recovery wizard's questions without any window. A table with one row per page holds
 * its language section and help topic; a lookup by page index feeds the heading, the comment and
 * the button state of each page. The other functions turn a choice into the next page, Back into a
 * target page, and the drive list into the same-drive rule. They also build share addresses
 * through percent-encoding and compute one step of the logo fade. The path helpers walk up to the
 * nearest existing folder before asking for its device or its file system.
 */
#include "ui/output/recovery_wizard_rules.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cmath>
#include <filesystem>

#include "foundation/language.h"
#include "foundation/links.h"
#include "platform/device.h"

namespace {

// One row per page that has a tab sheet; HelpTopic is read only for the options pages and the FTP
// steps before the upload.
struct TPageRow {
  int Page;
  const char* Section;
  const char* HelpTopic;
  TNextCaption Next;
};

constexpr TPageRow kPages[] = {
    {wizardpage::kRecoverType, "MasterRecoverType", "rec.php", TNextCaption::ncNext},
    {wizardpage::kFinish, "MasterFinish", "rec.php", TNextCaption::ncFinish},
    {wizardpage::kSaveOptions, "MasterSaveOptions", "rec_hard_disk.php", TNextCaption::ncStart},
    {wizardpage::kSaveProgress, "MasterSaveProgress", "rec.php", TNextCaption::ncStop},
    {wizardpage::kZIPOptions, "MasterZIPOptions", "rec_zip.php", TNextCaption::ncStart},
    {wizardpage::kZIPProgress, "MasterZIPProgress", "rec.php", TNextCaption::ncStop},
    {wizardpage::kFTPRecoveryOptions, "MasterFTPRecoveryOptions", "rec_ftp_rec_options.php", TNextCaption::ncNext},
    {wizardpage::kFTPFiles, "MasterFTPFiles", "rec_ftp_file_selection.php", TNextCaption::ncNext},
    {wizardpage::kFTPOptions, "MasterFTPOptions", "rec_ftp_options.php", TNextCaption::ncNext},
    {wizardpage::kFTPSelectDir, "MasterFTPClient", "rec_ftp_client.php", TNextCaption::ncUpload},
    {wizardpage::kFTPFinish, "MasterFTPFinalAction", "rec.php", TNextCaption::ncStop},
};

// A linear scan over the table; index 2, or any index outside the table, gives nullptr, which the
// heading and comment functions turn into empty text.
const TPageRow* FindPage(int page) {
  for (const TPageRow& row : kPages)
    if (row.Page == page) return &row;
  return nullptr;
}

std::string Controls(int index) { return LanguageText("e_Controls", index); }

}  // namespace

// Starts from the struct's defaults and overrides only what differs. The cases that read
// row->HelpTopic dereference it unchecked, so each of those pages must keep a row in kPages.
TWizardPageState WizardPageState(int page, bool autoClose) {
  TWizardPageState s;
  const TPageRow* row = FindPage(page);
  if (row != nullptr) s.Section = row->Section;
  s.PageAreaVisible = page != wizardpage::kFinish;
  s.LogoVisible = page != wizardpage::kFinish;
  switch (page) {
    case wizardpage::kRecoverType:
      s.BackVisible = false;
      break;
    case wizardpage::kFinish:
      // With AutoClose on, only CloseWizard is set and the other fields keep their defaults,
      // because the page is never shown.
      if (autoClose) {
        s.CloseWizard = true;
      } else {
        s.CloseEnabled = false;
        s.NextCaption = TNextCaption::ncFinish;
      }
      break;
    case wizardpage::kSaveOptions:
    case wizardpage::kZIPOptions:
      s.NextCaption = TNextCaption::ncStart;
      s.HelpPage = row->HelpTopic;
      break;
    case wizardpage::kSaveProgress:
    case wizardpage::kZIPProgress:
    // Next is not the default here, so Escape presses Stop instead of Enter starting something.
    case wizardpage::kFTPFinish:
      s.BackEnabled = false;
      s.CloseEnabled = false;
      s.NextCaption = TNextCaption::ncStop;
      s.NextIsDefault = false;
      break;
    case wizardpage::kFTPRecoveryOptions:
    case wizardpage::kFTPFiles:
    case wizardpage::kFTPOptions:
      s.HelpPage = row->HelpTopic;
      break;
    case wizardpage::kFTPSelectDir:
      s.NextCaption = TNextCaption::ncUpload;
      s.HelpPage = row->HelpTopic;
      break;
    default:
      break;
  }
  return s;
}

// The same three pages on which WizardPageState disables Back and Close.
bool IsWorkingPage(int page) {
  return page == wizardpage::kSaveProgress || page == wizardpage::kZIPProgress || page == wizardpage::kFTPFinish;
}

// Back from the finish page, an options page or the upload returns to the target choice, while the
// FTP steps go back one at a time. The progress pages and the target choice itself give -1.
int WizardBackTarget(int page) {
  switch (page) {
    case wizardpage::kFinish:
    case wizardpage::kSaveOptions:
    case wizardpage::kZIPOptions:
    case wizardpage::kFTPRecoveryOptions:
    case wizardpage::kFTPFinish:
      return wizardpage::kRecoverType;
    case wizardpage::kFTPFiles:
      return wizardpage::kFTPRecoveryOptions;
    case wizardpage::kFTPOptions:
      return wizardpage::kFTPFiles;
    case wizardpage::kFTPSelectDir:
      return wizardpage::kFTPOptions;
    default:
      return -1;
  }
}

// The default case also catches any caption value outside the enum and shows it as Next with an
// arrow.
std::string NextCaptionText(TNextCaption caption) {
  switch (caption) {
    case TNextCaption::ncFinish:
      return Controls(19);
    case TNextCaption::ncStart:
      return Controls(21);
    case TNextCaption::ncStop:
      return Controls(1);
    case TNextCaption::ncUpload:
      return Controls(23);
    case TNextCaption::ncNext:
    default:
      return Controls(18) + " >";
  }
}

std::string BackCaptionText() { return "< " + Controls(17); }
std::string CloseCaptionText() { return Controls(11); }
std::string HelpCaptionText() { return Controls(2); }

std::string WizardHeading(int page) {
  const TPageRow* row = FindPage(page);
  return row == nullptr ? std::string() : LanguageText(row->Section, 0);
}

std::string WizardComments(int page) {
  const TPageRow* row = FindPage(page);
  if (row == nullptr) return std::string();
  // The comment text has placeholders filled with the same captions the Finish and Back buttons
  // show, so the text matches the buttons.
  if (page == wizardpage::kFinish)
    return FormatLanguageText(LanguageText(row->Section, 1), {Controls(19), Controls(17)});
  return LanguageText(row->Section, 1);
}

// Example: 1 gives ZIP, 2 gives FTP, and 0, 3 or -1 all give a save into a folder.
TRecoverType RecoverTypeFromSetting(int value) {
  if (value == 1) return TRecoverType::rtCreateZIP;
  if (value == 2) return TRecoverType::rtUploadFTP;
  return TRecoverType::rtSave;
}

int RecoverTypeToSetting(TRecoverType type) { return static_cast<int>(type); }

bool IsRecoverTypeAvailable(TRecoverType type) {
  return type == TRecoverType::rtSave || type == TRecoverType::rtCreateZIP || type == TRecoverType::rtUploadFTP;
}

// IsRecoverTypeAvailable is true for all three enumerators, so -1 comes only from a value cast
// from outside the enum.
int PageAfterRecoverType(TRecoverType type) {
  if (!IsRecoverTypeAvailable(type)) return -1;
  switch (type) {
    case TRecoverType::rtCreateZIP:
      return wizardpage::kZIPOptions;
    case TRecoverType::rtUploadFTP:
      return wizardpage::kFTPRecoveryOptions;
    case TRecoverType::rtSave:
    default:
      return wizardpage::kSaveOptions;
  }
}

bool SameDriveWarningApplies(TRecoverySender sender, bool showsSearchResults) {
  return (sender == TRecoverySender::rsFiles && !showsSearchResults) || sender == TRecoverySender::rsFolders;
}

// The floppy is not counted. Example: driveCount 2 with a floppy as drive 0 gives n = 1, so false;
// driveCount 3 with a floppy gives 2, so true.
bool SourceDriveCountAllowsWarning(int current, int driveCount, bool drive0IsFloppy) {
  if (current < 0 || current >= driveCount) return false;
  const int n = driveCount - (drive0IsFloppy ? 1 : 0);
  return n >= 2;
}

std::string SameDriveQuestionText() {
  return LanguageText("e_Message", 2) + "\r\n" + LanguageText("e_Message", 3);
}

std::string LargeFilesOnFATQuestionText() {
  return LanguageText("e_Message", 18) + "\r\n" + LanguageText("e_Message", 3);
}

std::string StopQuestionText() { return LanguageText("e_Message", 4); }

std::string PercentEncode(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned char so that c >> 4 stays within 0..15 for bytes of 128 and above.
  // A multibyte UTF-8 character is encoded byte by byte, so "é" becomes %C3%A9 and a space becomes
  // %20.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string ShareAddress(int tag, const std::string& text) {
  // The invitation and the site address are joined by a space and encoded as one query value.
  if (tag == 1)
    return "https://twitter.com/intent/tweet?text=" + PercentEncode(text + " " + GetSiteURL());
  if (tag == 2) {
    std::string image = WebLinks().siteRoot + "images/share.png";
    if (image.rfind("https://", 0) != 0) {
      const size_t scheme = image.find("://");
      image = "https://" + (scheme == std::string::npos ? image : image.substr(scheme + 3));
    }
    // The title names this program: the share card shows it above the invitation.
    return "https://vk.com/share.php?url=" + PercentEncode(GetSiteLink()) + "&title=" + PercentEncode("Kestrova") +
           "&description=" + PercentEncode(text) + "&image=" + PercentEncode(image);
  }
  return "https://www.facebook.com/sharer/sharer.php?u=" + PercentEncode(GetSiteLink());
}

QImage FadeStep(const QImage& logo, const QImage& target, int index) {
  // A null picture or a size mismatch returns the logo unchanged rather than failing.
  if (logo.isNull() || target.isNull() || logo.size() != target.size()) return logo;
  QImage current = logo.convertToFormat(QImage::Format_RGB32);
  const QImage goal = target.convertToFormat(QImage::Format_RGB32);
  // Example: index 64 gives factor 0.5, so red 0 toward 200 becomes 100. Moving down, index 1 from
  // 200 toward 0 is trunc(-1.5625) = -1, giving 199. At index 128 every pixel reaches the target.
  const double factor = static_cast<double>(index) / kFadeSteps;
  for (int y = 0; y < current.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(current.scanLine(y));
    const auto* want = reinterpret_cast<const QRgb*>(goal.constScanLine(y));
    for (int x = 0; x < current.width(); ++x) {
      const QRgb c = line[x];
      const QRgb t = want[x];
      // Only the three colour bytes are compared; alpha is ignored because both pictures are
      // RGB32.
      if (qRed(c) == qRed(t) && qGreen(c) == qGreen(t) && qBlue(c) == qBlue(t)) continue;
      auto move = [factor](int from, int to) {
        return from + static_cast<int>(std::trunc((to - from) * factor));
      };
      line[x] = qRgb(move(qRed(c), qRed(t)), move(qGreen(c), qGreen(t)), move(qBlue(c), qBlue(t)));
    }
  }
  return current;
}

std::string DefaultRecoveryFolder(const std::string& home, const std::string& folderName) {
  // Empty home falls back to the root. The result always ends in a slash: home "/home/u" with
  // "Rec" gives "/home/u/Rec/".
  std::string base = home.empty() ? std::string("/") : home;
  if (base.back() != '/') base.push_back('/');
  return base + folderName + "/";
}

std::string ExistingAncestor(const std::string& path) {
  namespace fs = std::filesystem;
  // Only absolute paths are walked, so a relative path never resolves against the working
  // directory.
  if (path.empty() || path[0] != '/') return std::string();
  std::error_code ec;
  fs::path p = fs::path(path).lexically_normal();
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/a/b/" is the folder "/a/b"
  // is_directory takes an error code, so a missing or unreadable level does not throw and the walk
  // moves up. The root is its own parent and stops the loop, and the guard caps it at 4096 steps.
  for (int guard = 0; guard < 4096; ++guard) {
    if (fs::is_directory(p, ec)) return p.string();
    const fs::path parent = p.parent_path();
    if (parent == p) break;
    p = parent;
  }
  return std::string();
}

std::string TargetStorageKey(const std::string& path) {
  const std::string folder = ExistingAncestor(path);
  if (folder.empty()) return std::string();
  struct stat st{};
  // Paths whose nearest existing folders share a device give the same "major:minor" key; a stat
  // failure gives empty, like no existing folder.
  if (::stat(folder.c_str(), &st) != 0) return std::string();
  return std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
}

bool IsTargetFAT(const std::string& path) {
  // With no existing ancestor the target is not treated as FAT, so the large-file question is not
  // asked.
  const std::string folder = ExistingAncestor(path);
  if (folder.empty()) return false;
  // The system names FAT12, FAT16 and FAT32 alike; exFAT has a name of its own and does not count.
  return platform::VolumeFileSystemName(folder) == "FAT";
}
