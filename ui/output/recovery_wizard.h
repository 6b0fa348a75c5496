#pragma once
// The recovery wizard: the modal window through which the user saves found files. It owns the page
// machine (which page follows which, what each button does on each page, the checks before a page is
// left, and the start and stop of the pages that work); the pages fill themselves from the settings and
// store their choices back, and the outputs read the selection through the recovery master link.
//
// Flow of a save into a folder: target choice (0) -> options (3) -> saving (4) -> finish (1); into a ZIP
// archive: target choice (0) -> ZIP options (5) -> writing (6) -> finish (1); onto an FTP server: target
// choice (0) -> upload options (7) -> files (8) -> server (9) -> remote folder (10, connects when shown) ->
// upload (11, starts at once; stays with Finish and Back afterwards). While a page works, Next is Stop and
// Back and Close are disabled; the window cannot be closed then.
#include <QDialog>
#include <functional>

#include "engine/core/files.h"
#include "ui/output/recovery_wizard_rules.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;
class TfrmCheckRecoverType;
class TfrmFinish;
class TfrmSaveOptions;
class TfrmSaveProgress;
class TfrmZIPOptions;
class TfrmZIPProgress;
class TfrmFTPRecoveryOptions;
class TfrmFTPFiles;
class TfrmFTPOptions;
class TfrmFTPSelectDir;
class TfrmFTPFinish;

class TfRecoveryMaster : public QDialog {
  Q_OBJECT
 public:
  explicit TfRecoveryMaster(TRecoverySender sender, QWidget* parent = nullptr);
  ~TfRecoveryMaster() override;

  TRecoverySender RecoverySender() const { return FRecoverySender; }
  int ActivePage() const { return FActivePage; }
  const std::string& HelpPage() const { return FHelpPage; }

  // Pages, each made when first needed.
  TfrmCheckRecoverType* frmCheckRecoverType = nullptr;
  TfrmFinish* frmFinish = nullptr;
  TfrmSaveOptions* frmSaveOptions = nullptr;
  TfrmSaveProgress* frmSaveProgress = nullptr;
  TfrmZIPOptions* frmZIPOptions = nullptr;
  TfrmZIPProgress* frmZIPProgress = nullptr;
  TfrmFTPRecoveryOptions* frmFTPRecoveryOptions = nullptr;
  TfrmFTPFiles* frmFTPFiles = nullptr;
  TfrmFTPOptions* frmFTPOptions = nullptr;
  TfrmFTPSelectDir* frmFTPSelectDir = nullptr;
  TfrmFTPFinish* frmFTPFinish = nullptr;

  QLabel* lblHeading = nullptr;
  QLabel* lblComments = nullptr;
  QLabel* imgLogo = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnBack = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnClose = nullptr;
  QStackedWidget* pcMain = nullptr;
  QWidget* pnMain = nullptr;

  void btnNextClick();
  void btnBackClick();
  void btnCloseClick();
  void actHelpExecute();
  void SetPage(int page);
  void ChangeLanguage();

  // The questions of the wizard (same drive, large files on FAT, stop): OK true. Message boxes by
  // default; tests answer them.
  std::function<bool(const std::string& text, int icon)> OnConfirm;
  // A warning with OK only (the ZIP target cannot be created). A message box by default; tests answer it.
  std::function<void(const std::string& text)> OnWarning;
  // Tests watch a page being made (page index, the page).
  std::function<void(int page, QWidget* object)> OnPageCreated;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void FormShow();
  bool CheckPage();
  bool Confirm(const std::string& text, int icon);
  void Warn(const std::string& text);
  void CreateRecoverTypePage();
  void CreateFinishPage();
  void CreateSaveOptionsPage(int64_t spaceRequired);
  void CreateSaveProgressPage();
  void CreateZIPOptionsPage();
  void CreateZIPProgressPage();
  void CreateFTPRecoveryOptionsPage();
  void CreateFTPFilesPage();
  void CreateFTPOptionsPage();
  void CreateFTPSelectDirPage();
  void CreateFTPFinishPage();
  void SelectDirActionsUpdated();
  void DisconnectSelectDir();
  // The upload of page 11; true when every ticked item was sent.
  bool RunUpload();
  // The ZIP target check: false keeps the options page; `existed` tells whether the archive was there.
  bool CheckZIPFile(bool& existed);
  void DockPage(QWidget* page, int index);
  void SetNextDefault(bool isDefault);

  TRecoverySender FRecoverySender;
  int FActivePage = -1;
  std::string FHelpPage = "rec.php";
  bool FShown = false;
  bool FNextIsCancel = false;
  TNextCaption FNextCaption = TNextCaption::ncNext;
  bool FClosing = false;
  // The upload of page 11 has ended: Next is Finish, Back leads to the target choice.
  bool FUploadEnded = false;
  // What the finish page says instead of its usual comment (a ZIP run that failed or was stopped).
  std::string FFinishComments;
  QWidget* tabSheets_[wizardpage::kCount] = {};
};

// Opens the wizard modally for `sender`; returns at once while one is open. Errors are swallowed.
void ShowRecoveryMaster(TRecoverySender sender);
// A wizard exists and shows.
bool IsRecoveryMasterShowing();
// The open wizard, nullptr when none (tests drive it through this).
TfRecoveryMaster* RecoveryMaster();
