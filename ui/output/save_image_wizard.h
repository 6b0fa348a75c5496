#pragma once
// The save-image wizard: saves whole drives, or regions of them, as raw sector images into a folder (pages
// 0 -> 1 -> 2 -> 3) or onto an FTP server (0 -> 1 -> 4 -> 5 -> 6). One wizard at a time; the writing and the
// upload run inside the press of Next and let events run, so Next (as Stop) reaches them. After a run,
// Next closes the wizard and Back returns to page 0 with the images and their regions as they were.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QWidget;
class TfrmFTPClient;
class TfrmFTPUpload;
class TfrmSaveImageDiskOptions;
class TfrmSaveImageDiskProcess;
class TfrmSaveImageFTPOptions;
class TfrmSaveImageSelect;
class TfrmSaveImageType;

namespace saveimagepage {
inline constexpr int kSelect = 0, kType = 1, kDiskOptions = 2, kDiskProcess = 3, kFTPOptions = 4, kFTPSelectDir = 5,
                     kFTPProcess = 6, kCount = 7;
}

class TfSaveImage : public QDialog {
  Q_OBJECT
 public:
  explicit TfSaveImage(const std::vector<int>& driveNumbers, QWidget* parent = nullptr);
  ~TfSaveImage() override;

  int ActivePage() const { return FActivePage; }

  TfrmSaveImageSelect* frmSaveImageSelect = nullptr;
  TfrmSaveImageType* frmSaveImageType = nullptr;
  TfrmSaveImageDiskOptions* frmSaveImageDiskOptions = nullptr;
  TfrmSaveImageDiskProcess* frmSaveImageDiskProcess = nullptr;
  TfrmSaveImageFTPOptions* frmSaveImageFTPOptions = nullptr;
  TfrmFTPClient* frmSaveImageFTPSelectDir = nullptr;
  TfrmFTPUpload* frmSaveImageFTPProcess = nullptr;

  QLabel* lblHeading = nullptr;
  QLabel* lblComments = nullptr;
  QLabel* imgLogo = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnBack = nullptr;
  QPushButton* btnNext = nullptr;
  QPushButton* btnClose = nullptr;
  QStackedWidget* pcMain = nullptr;

  void btnNextClick();
  void btnBackClick();
  void btnCloseClick();
  void actHelpExecute();
  void SetPage(int page);
  void ChangeLanguage();

  // The stop question (message box by default; tests answer it): OK gives true.
  std::function<bool(const std::string& text)> OnConfirmStop;
  // Called when a page is created, before it is prepared (tests replace the pages' questions here).
  std::function<void(int page, QWidget* object)> OnPageCreated;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;

 private:
  void FormShow();
  void EmbedPage(QWidget* page, int index);
  void CreateSelectPage();
  void CreateTypePage();
  void CreateDiskOptionsPage();
  void CreateDiskProcessPage();
  void CreateFTPOptionsPage();
  void CreateFTPClientPage();
  void CreateFTPUploadPage();
  void DiskOptionsSetNextEnabled(bool enabled);
  void FTPClientActionsUpdated();
  void SetButtonCancel(QPushButton* button, bool value);
  void AfterRun();
  bool ConfirmStop();
  bool Working() const;

  std::vector<int> FDriveNumbers;
  int FActivePage = -1;
  int FNextCaptionEntry = -1;  // entry of e_Controls; -1: Next with its arrow
  bool FShown = false;
  bool FNextIsCancel = false;
  bool FFinished = false;
  QWidget* tabSheets_[saveimagepage::kCount] = {};
};

// Opens the wizard modally for the drives (numbers that are not drives are left out; nothing opens without
// one); returns at once while one is open. Errors are swallowed.
void ShowSaveImage(const std::vector<int>& driveNumbers);
// The open wizard, nullptr when none (tests drive it through this).
TfSaveImage* SaveImageWizard();
