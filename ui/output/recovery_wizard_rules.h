#pragma once
// Decisions of the recovery wizard that need no window: the pages and what the buttons show on each, where
// Back leads, which output a target choice starts, when the warning about saving onto the source drive
// applies, the addresses of the finish page's share pictures, and the step of the logo cross-fade. The
// widgets only show what these functions decide.
#include <QImage>
#include <cstdint>
#include <string>

#include "engine/core/files.h"

// Where the found files go (the stored value of Master_Recovery/Type).
enum class TRecoverType : int { rtSave = 0, rtCreateZIP = 1, rtUploadFTP = 2 };
static_assert(static_cast<int>(TRecoverType::rtUploadFTP) == 2);

// The wizard's pages by the index of their tab sheet. Index 2 is unused.
namespace wizardpage {
inline constexpr int kRecoverType = 0;
inline constexpr int kFinish = 1;
inline constexpr int kSaveOptions = 3;
inline constexpr int kSaveProgress = 4;
inline constexpr int kZIPOptions = 5;
inline constexpr int kZIPProgress = 6;
inline constexpr int kFTPRecoveryOptions = 7;
inline constexpr int kFTPFiles = 8;
inline constexpr int kFTPOptions = 9;
inline constexpr int kFTPSelectDir = 10;
inline constexpr int kFTPFinish = 11;
inline constexpr int kCount = 12;
}  // namespace wizardpage

// The captions Next takes.
enum class TNextCaption { ncNext, ncFinish, ncStart, ncStop, ncUpload };

// What the wizard's fixed parts show on one page.
struct TWizardPageState {
  bool BackVisible = true;
  bool BackEnabled = true;
  bool NextEnabled = true;
  bool CloseEnabled = true;
  TNextCaption NextCaption = TNextCaption::ncNext;
  // Next is the default button (Enter); otherwise it is the cancel button (Escape presses it, as Stop).
  bool NextIsDefault = true;
  // The finish page with AutoClose on: the wizard closes instead of showing it.
  bool CloseWizard = false;
  // The page area is hidden on the finish page, whose frame fills the window instead.
  bool PageAreaVisible = true;
  bool LogoVisible = true;
  std::string HelpPage = "rec.php";
  std::string Section;  // language section of the page: entry 0 heading, entry 1 comment
};
TWizardPageState WizardPageState(int page, bool autoClose);

// Whether a page works while it shows (save, ZIP, upload): Back and Close are disabled, Next is Stop.
bool IsWorkingPage(int page);

// The page Back leads to; -1 where there is no Back.
int WizardBackTarget(int page);

// Captions from the language tables.
std::string NextCaptionText(TNextCaption caption);
std::string BackCaptionText();
std::string CloseCaptionText();
std::string HelpCaptionText();
// Heading and comment of a page; the finish page's comment names the Finish and Back captions.
std::string WizardHeading(int page);
std::string WizardComments(int page);

// The stored type as a choice: 1 ZIP, 2 FTP, anything else a folder.
TRecoverType RecoverTypeFromSetting(int value);
int RecoverTypeToSetting(TRecoverType type);
// Whether this program has the output of a type; a choice without one is shown disabled.
bool IsRecoverTypeAvailable(TRecoverType type);
// The page that Next opens after the target choice; -1 when that output is not available.
int PageAfterRecoverType(TRecoverType type);

// Whether a save target on the source drive is warned about: for files chosen in the file list (not from
// search results) and for the folder of the tree; never for the recovery list.
bool SameDriveWarningApplies(TRecoverySender sender, bool showsSearchResults);

// The same-drive question's "go on" rule on the drive list: false when the current drive is not a drive of
// the list, or when the list has fewer than two drives (a floppy as drive 0 not counted).
bool SourceDriveCountAllowsWarning(int current, int driveCount, bool drive0IsFloppy);

// Texts of the questions the wizard asks.
std::string SameDriveQuestionText();
std::string LargeFilesOnFATQuestionText();
std::string StopQuestionText();

// The address a share picture opens: tag 1 Twitter, 2 VK, any other Facebook. `text` is the invitation
// already formatted with the product name.
std::string ShareAddress(int tag, const std::string& text);
// RFC 3986 percent-encoding of a query value (unreserved characters stay).
std::string PercentEncode(const std::string& text);

// One step of the logo cross-fade: every pixel of `logo` whose three colour bytes differ from `target`'s
// moves each byte by Trunc((target - current) / 128 * index) toward the target. Pictures of different sizes
// are left alone. Returns the new picture.
QImage FadeStep(const QImage& logo, const QImage& target, int index);
inline constexpr int kFadeSteps = 128;

// The folder suggested when no target folder is stored: `folderName` in the user's home folder.
std::string DefaultRecoveryFolder(const std::string& home, const std::string& folderName);

// The nearest folder of `path` (itself or a parent) that exists; empty for a relative or empty path.
std::string ExistingAncestor(const std::string& path);
// What tells two target paths apart for the free-space display: the device of the nearest existing folder
// ("major:minor"); empty when there is none.
std::string TargetStorageKey(const std::string& path);
// Whether the file system holding `path` (its nearest existing folder) is FAT12, FAT16 or FAT32.
bool IsTargetFAT(const std::string& path);
