/*
 * Runs the recovery wizard as a modal dialog whose stacked sheets hold pages that are created on
 * first use and refreshed on each visit. Next first validates the active page with CheckPage and
 * then performs that page's step: it creates the following page and moves there with SetPage,
 * whose layout state comes from WizardPageState. The long runs (save, ZIP and upload) execute
 * inside the Next handler while pumping events, so a second Next or Escape during a run reaches
 * the same handler as Stop. ShowRecoveryMaster owns the one open wizard through gRecoveryMaster,
 * and the destructor withdraws every callback the wizard installed.
 */
#include "ui/output/recovery_wizard.h"

#include <QApplication>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/settings.h"
#include "foundation/ui/message_box.h"
#include "ui/output/finish_page.h"
#include "ui/output/ftp_files_page.h"
#include "ui/output/ftp_finish_page.h"
#include "ui/output/ftp_options_pages.h"
#include "ui/output/ftp_select_dir_page.h"
#include "ui/output/recover_type_page.h"
#include "output/recovery_master_link.h"
#include "ui/output/save_options_page.h"
#include "ui/output/save_progress_page.h"
#include "ui/output/zip_options_page.h"
#include "ui/output/zip_progress_page.h"

namespace {

// Set and cleared by ShowRecoveryMaster, also cleared by the destructor; a non-null value blocks a
// second wizard from opening.
TfRecoveryMaster* gRecoveryMaster = nullptr;

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The hourglass while a Next press works; restored early where the work itself pumps messages.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { Restore(); }
  // active_ makes Restore pop the override cursor only once, even when the destructor runs after
  // an early Restore.
  void Restore() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

// Lets pending paints and clicks run, so a page just switched to is drawn before a blocking step
// begins.
void Pump() { QCoreApplication::processEvents(); }

}  // namespace

TfRecoveryMaster::TfRecoveryMaster(TRecoverySender sender, QWidget* parent)
    : QDialog(parent), FRecoverySender(sender) {
  setObjectName("fRecoveryMaster");
  setModal(true);
  resize(714, 491);
  setMinimumSize(600, 400);

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* top = new QWidget(this);
  top->setObjectName("pnTop");
  top->setFixedHeight(61);
  top->setAutoFillBackground(true);
  QPalette topPalette = top->palette();
  topPalette.setColor(QPalette::Window, topPalette.color(QPalette::Base));
  top->setPalette(topPalette);
  auto* topRow = new QHBoxLayout(top);
  topRow->setContentsMargins(16, 6, 8, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(4);
  lblHeading = new QLabel(top);
  lblHeading->setObjectName("lblHeading");
  QFont bold = lblHeading->font();
  bold.setBold(true);
  lblHeading->setFont(bold);
  lblComments = new QLabel(top);
  lblComments->setObjectName("lblComments");
  lblComments->setContentsMargins(8, 0, 0, 0);
  lblComments->setWordWrap(true);
  texts->addWidget(lblHeading);
  texts->addWidget(lblComments, 1);
  imgLogo = new QLabel(top);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setFixedSize(72, 48);
  topRow->addLayout(texts, 1);
  topRow->addWidget(imgLogo);
  root->addWidget(top);

  auto* topLine = new QFrame(this);
  topLine->setFrameShape(QFrame::HLine);
  topLine->setFrameShadow(QFrame::Sunken);
  root->addWidget(topLine);

  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  auto* mainLayout = new QVBoxLayout(pnMain);
  mainLayout->setContentsMargins(8, 8, 8, 8);
  pcMain = new QStackedWidget(pnMain);
  pcMain->setObjectName("pcMain");
  // There is one sheet per wizard page constant, and a page's sheet index equals its constant;
  // pages are docked into their sheets later, by DockPage.
  for (int i = 0; i < wizardpage::kCount; ++i) {
    tabSheets_[i] = new QWidget(pcMain);
    tabSheets_[i]->setObjectName(QString("ts%1").arg(i));
    auto* sheet = new QVBoxLayout(tabSheets_[i]);
    sheet->setContentsMargins(0, 0, 0, 0);
    pcMain->addWidget(tabSheets_[i]);
  }
  mainLayout->addWidget(pcMain);
  root->addWidget(pnMain, 1);

  auto* bottomLine = new QFrame(this);
  bottomLine->setFrameShape(QFrame::HLine);
  bottomLine->setFrameShadow(QFrame::Sunken);
  root->addWidget(bottomLine);

  auto* bottom = new QWidget(this);
  bottom->setFixedHeight(45);
  auto* buttons = new QHBoxLayout(bottom);
  buttons->setContentsMargins(10, 10, 10, 10);
  buttons->setSpacing(6);
  btnHelp = new QPushButton(bottom);
  btnBack = new QPushButton(bottom);
  btnNext = new QPushButton(bottom);
  btnClose = new QPushButton(bottom);
  btnHelp->setObjectName("btnHelp");
  btnBack->setObjectName("btnBack");
  btnNext->setObjectName("btnNext");
  btnClose->setObjectName("btnClose");
  for (QPushButton* b : {btnHelp, btnBack, btnNext, btnClose}) {
    b->setFixedSize(80, 25);
    // With auto-default off, only SetNextDefault decides which button Enter presses.
    b->setAutoDefault(false);
  }
  btnHelp->setShortcut(QKeySequence::HelpContents);
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addWidget(btnClose);
  root->addWidget(bottom);

  connect(btnHelp, &QPushButton::clicked, this, [this] { actHelpExecute(); });
  connect(btnBack, &QPushButton::clicked, this, [this] { btnBackClick(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { btnNextClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { btnCloseClick(); });

  OnConfirm = [this](const std::string& text, int icon) {
    // OK answers true; Cancel or a closed box answers false.
    return ShowMessageBox(Q(text), icon, mbOKCancel) == idOK;
  };
  OnWarning = [](const std::string& text) { ShowMessageBox(Q(text), mbIconWarning, mbOK); };

  // The outputs ask the link for the selection; this wizard answers from the main window's lists.
  RecoveryMasterLink.OnGetSelectedFiles = [this](TSelectedFiles& files, TFileFilter& filter) {
    FillSelectedFiles(FRecoverySender, files, filter);
  };
  SetNextDefault(true);
}

TfRecoveryMaster::~TfRecoveryMaster() {
  // Closes the remote-folder browser's connection and stops a running upload before the pages they
  // report to are destroyed.
  DisconnectSelectDir();
  try {
    if (frmFTPFinish != nullptr && frmFTPFinish->IsWorking()) frmFTPFinish->AbortActions();
  } catch (...) {
  }
  // Nothing may call into this window or its pages once it is gone.
  RecoveryMasterLink.OnGetSelectedFiles = nullptr;
  // The save-progress hooks point into this wizard's page only if that page was created, so only
  // then are they cleared.
  if (frmSaveProgress != nullptr) {
    OnSaveFileProgress = nullptr;
    OnSaveFileSizeAdded = nullptr;
  }
  if (gRecoveryMaster == this) gRecoveryMaster = nullptr;
}

void TfRecoveryMaster::SetNextDefault(bool isDefault) {
  btnNext->setDefault(isDefault);
  // When Next is not the default it stands for Stop or Cancel, and Escape then presses it (see
  // keyPressEvent).
  FNextIsCancel = !isDefault;
}

void TfRecoveryMaster::DockPage(QWidget* page, int index) {
  if (page == nullptr || index < 0 || index >= wizardpage::kCount) return;
  // A page already in its sheet is left alone, so the Create functions can be called on every
  // visit.
  if (page->parentWidget() == tabSheets_[index]) return;
  page->setParent(tabSheets_[index]);
  tabSheets_[index]->layout()->addWidget(page);
  page->show();
}

void TfRecoveryMaster::CreateRecoverTypePage() {
  if (frmCheckRecoverType == nullptr) {
    frmCheckRecoverType = new TfrmCheckRecoverType;
    // The page is created without a logo; handing it over here lets later clicks animate the
    // wizard's picture.
    frmCheckRecoverType->imgLogo = imgLogo;
    DockPage(frmCheckRecoverType, wizardpage::kRecoverType);
  }
  frmCheckRecoverType->PrepareInfo(true);
}

void TfRecoveryMaster::CreateFinishPage() {
  if (frmFinish == nullptr) {
    // The finish page sits in pnMain beside the stacked sheets, and SetPage shows it only while
    // kFinish is active.
    frmFinish = new TfrmFinish(pnMain);
    pnMain->layout()->addWidget(frmFinish);
    frmFinish->setVisible(FActivePage == wizardpage::kFinish);
  }
  frmFinish->PrepareInfo(false, true, false);
}

void TfRecoveryMaster::CreateSaveOptionsPage(int64_t spaceRequired) {
  if (frmSaveOptions == nullptr) {
    frmSaveOptions = new TfrmSaveOptions;
    DockPage(frmSaveOptions, wizardpage::kSaveOptions);
  }
  frmSaveOptions->PrepareInfo(spaceRequired);
}

void TfRecoveryMaster::CreateSaveProgressPage() {
  if (frmSaveProgress == nullptr) {
    frmSaveProgress = new TfrmSaveProgress;
    DockPage(frmSaveProgress, wizardpage::kSaveProgress);
  }
  TfrmSaveProgress* page = frmSaveProgress;
  // The hooks capture the page pointer; they are re-set on every visit and cleared in the
  // destructor.
  OnSaveFileProgress = [page](int64_t size) { page->SetRecoveryProgress(size); };
  OnSaveFileSizeAdded = [page](int64_t size) { page->AddRecoveryProgress(size); };
  frmSaveProgress->PrepareInfo();
}

void TfRecoveryMaster::CreateZIPOptionsPage() {
  if (frmZIPOptions == nullptr) {
    frmZIPOptions = new TfrmZIPOptions;
    DockPage(frmZIPOptions, wizardpage::kZIPOptions);
  }
  frmZIPOptions->PrepareInfo();
}

void TfRecoveryMaster::CreateZIPProgressPage() {
  if (frmZIPProgress == nullptr) {
    frmZIPProgress = new TfrmZIPProgress;
    DockPage(frmZIPProgress, wizardpage::kZIPProgress);
    frmZIPProgress->OnSetComments = [this](QWidget* sender, const QString& text) {
      // Comments are accepted only from this page and only while it is the active one.
      if (FActivePage == wizardpage::kZIPProgress && sender == frmZIPProgress) lblComments->setText(text);
    };
  }
  // The options are copied on every visit, so options changed after a Back are used by the next
  // run.
  frmZIPProgress->FileName = frmZIPOptions->FileName();
  frmZIPProgress->CompressionMethod = frmZIPOptions->CompressionMethod();
  frmZIPProgress->VolumeSize = frmZIPOptions->VolumeSize();
  frmZIPProgress->Password = frmZIPOptions->Password();
  frmZIPProgress->PrepareInfo();
}

void TfRecoveryMaster::CreateFTPRecoveryOptionsPage() {
  if (frmFTPRecoveryOptions == nullptr) {
    frmFTPRecoveryOptions = new TfrmFTPRecoveryOptions;
    DockPage(frmFTPRecoveryOptions, wizardpage::kFTPRecoveryOptions);
    if (OnPageCreated) OnPageCreated(wizardpage::kFTPRecoveryOptions, frmFTPRecoveryOptions);
  }
  frmFTPRecoveryOptions->PrepareInfo();
}

void TfRecoveryMaster::CreateFTPFilesPage() {
  if (frmFTPFiles == nullptr) {
    frmFTPFiles = new TfrmFTPFiles;
    DockPage(frmFTPFiles, wizardpage::kFTPFiles);
    if (OnPageCreated) OnPageCreated(wizardpage::kFTPFiles, frmFTPFiles);
  }
  frmFTPFiles->PrepareInfo();
  frmFTPFiles->AddFiles(false);
}

void TfRecoveryMaster::CreateFTPOptionsPage() {
  if (frmFTPOptions == nullptr) {
    frmFTPOptions = new TfrmFTPOptions;
    DockPage(frmFTPOptions, wizardpage::kFTPOptions);
    if (OnPageCreated) OnPageCreated(wizardpage::kFTPOptions, frmFTPOptions);
  }
  frmFTPOptions->PrepareInfo();
}

void TfRecoveryMaster::CreateFTPSelectDirPage() {
  if (frmFTPSelectDir == nullptr) {
    frmFTPSelectDir = new TfrmFTPSelectDir;
    DockPage(frmFTPSelectDir, wizardpage::kFTPSelectDir);
    frmFTPSelectDir->OnActionsUpdated = [this] { SelectDirActionsUpdated(); };
    if (OnPageCreated) OnPageCreated(wizardpage::kFTPSelectDir, frmFTPSelectDir);
  }
  // The values as typed: a password that is not remembered still serves this run.
  TfrmFTPSelectDir* d = frmFTPSelectDir;
  d->SetServerName(frmFTPOptions->ServerName());
  d->SetUserName(frmFTPOptions->UserName());
  d->SetPassword(frmFTPOptions->Password());
  d->SetRemoteDir(frmFTPOptions->RemoteDir());
  d->SetPassiveMode(frmFTPOptions->PassiveMode());
  d->SetUseProxy(frmFTPOptions->UseProxy());
  d->SetProxyServerName(frmFTPOptions->ProxyServerName());
  d->SetProxyUserName(frmFTPOptions->ProxyUserName());
  d->SetProxyPassword(frmFTPOptions->ProxyPassword());
  d->PrepareInfo();
}

void TfRecoveryMaster::CreateFTPFinishPage() {
  // The browser's connection is closed before the upload opens its own.
  DisconnectSelectDir();
  if (frmFTPFinish == nullptr) {
    frmFTPFinish = new TfrmFTPFinish;
    DockPage(frmFTPFinish, wizardpage::kFTPFinish);
    if (OnPageCreated) OnPageCreated(wizardpage::kFTPFinish, frmFTPFinish);
  }
  TfrmFTPFinish* f = frmFTPFinish;
  f->SetServerName(frmFTPOptions->ServerName());
  f->SetUserName(frmFTPOptions->UserName());
  f->SetPassword(frmFTPOptions->Password());
  f->SetPassiveMode(frmFTPOptions->PassiveMode());
  f->SetUseProxy(frmFTPOptions->UseProxy());
  f->SetProxyServerName(frmFTPOptions->ProxyServerName());
  f->SetProxyUserName(frmFTPOptions->ProxyUserName());
  f->SetProxyPassword(frmFTPOptions->ProxyPassword());
  // The upload goes to the folder chosen in the browser; without that page the remote folder is
  // empty.
  f->SetRemoteDir(frmFTPSelectDir != nullptr ? frmFTPSelectDir->DestPath() : std::string());
  f->PrepareInfo(true);
}

void TfRecoveryMaster::DisconnectSelectDir() {
  try {
    if (frmFTPSelectDir != nullptr) frmFTPSelectDir->Disconnect();
  } catch (...) {
  }
}

void TfRecoveryMaster::SelectDirActionsUpdated() {
  if (FActivePage != wizardpage::kFTPSelectDir || frmFTPSelectDir == nullptr) return;
  btnNext->setEnabled(frmFTPSelectDir->ControlsEnabled());
  // While a remote name is being edited, Enter and Escape belong to the editor.
  SetNextDefault(!frmFTPSelectDir->Editing());
  // While an edit is running SetNextDefault(false) would make Escape press Next, so the flag is
  // cleared and Escape reaches the editor branch of keyPressEvent.
  FNextIsCancel = false;
}

bool TfRecoveryMaster::RunUpload() {
  CanSaveFiles = true;
  try {
    // An exception counts as a failed upload, so the wizard does not auto-close.
    return frmFTPFinish->DoActions(frmFTPFiles->FileList()->UploadTree(), frmFTPFiles->TreeSize());
  } catch (...) {
    return false;
  }
}

void TfRecoveryMaster::ChangeLanguage() {
  setWindowTitle(Q(lang::Master[0]));
  btnHelp->setText(Q(HelpCaptionText()));
  btnBack->setText(Q(BackCaptionText()));
  btnClose->setText(Q(CloseCaptionText()));
  btnNext->setText(Q(NextCaptionText(FNextCaption)));
  lblHeading->setText(Q(WizardHeading(FActivePage)));
  // On the finish page an outcome text left by the ZIP run replaces the page's usual comment.
  lblComments->setText(Q(FActivePage == wizardpage::kFinish && !FFinishComments.empty() ? FFinishComments
                                                                                       : WizardComments(FActivePage)));
}

void TfRecoveryMaster::SetPage(int page) {
  SetNextDefault(true);
  // The outcome text and the ended-upload state belong only to their own pages, so leaving those
  // pages drops them.
  if (page != wizardpage::kFinish) FFinishComments.clear();
  if (page != wizardpage::kFTPFinish) FUploadEnded = false;
  const TWizardPageState state = WizardPageState(page, Settings.Master.AutoClose);
  // An out-of-range page leaves the sheet and FActivePage unchanged, but the state is still
  // applied.
  if (page >= 0 && page < wizardpage::kCount) {
    pcMain->setCurrentWidget(tabSheets_[page]);
    FActivePage = page;
  }
  // A closing state ends the dialog before any control is updated.
  if (state.CloseWizard) {
    FClosing = true;
    done(QDialog::Accepted);
    return;
  }
  pcMain->setVisible(state.PageAreaVisible);
  pnMain->layout()->setContentsMargins(state.PageAreaVisible ? QMargins(8, 8, 8, 8) : QMargins());
  if (frmFinish != nullptr) frmFinish->setVisible(FActivePage == wizardpage::kFinish);
  imgLogo->setVisible(state.LogoVisible);
  btnBack->setVisible(state.BackVisible);
  btnBack->setEnabled(state.BackEnabled);
  btnNext->setEnabled(state.NextEnabled);
  btnClose->setEnabled(state.CloseEnabled);
  FNextCaption = state.NextCaption;
  FHelpPage = state.HelpPage;
  // A working page leaves Next as a non-default Stop button, so Escape presses it.
  if (!state.NextIsDefault) SetNextDefault(false);
  ChangeLanguage();
}

bool TfRecoveryMaster::Confirm(const std::string& text, int icon) {
  try {
    return OnConfirm ? OnConfirm(text, icon) : false;
  } catch (...) {
    return false;
  }
}

// There are three outcomes: an existing archive asks to be replaced; a path that can be created
// passes; anything else warns, puts focus on the path and fails.
bool TfRecoveryMaster::CheckZIPFile(bool& existed) {
  existed = false;
  const std::string name = QString::fromStdString(frmZIPOptions->FileName()).trimmed().toStdString();
  const TZipTargetCheck check = CheckZipTarget(name, frmZIPOptions->VolumeSize());
  if (check.Exists) {
    // The old archive stays until the new one is complete: the writer replaces it only then.
    existed = true;
    return Confirm(LanguageText("MasterZIPOptions", 13), mbIconWarning);
  }
  if (check.Creatable) return true;
  try {
    if (OnWarning) OnWarning(LanguageText("MasterZIPOptions", 14));
  } catch (...) {
  }
  frmZIPOptions->SetFocusToPath();
  return false;
}

void TfRecoveryMaster::Warn(const std::string& text) {
  try {
    if (OnWarning) OnWarning(text);
  } catch (...) {
  }
}

// Validates the active page and stores its settings; false keeps the wizard on the page. Each path
// that passes resets Next to the default.
bool TfRecoveryMaster::CheckPage() {
  switch (FActivePage) {
    case wizardpage::kRecoverType:
      if (frmCheckRecoverType != nullptr) frmCheckRecoverType->ApplySettings(false);
      break;
    case wizardpage::kSaveOptions: {
      if (frmSaveOptions == nullptr) return false;
      bool searchResults = false;
      try {
        searchResults = RecoverySelectionSource.FileListShowsSearchResults &&
                        RecoverySelectionSource.FileListShowsSearchResults();
      } catch (...) {
      }
      // The same-drive question is asked only where it applies and the target is on the current
      // drive; Cancel keeps the page.
      if (SameDriveWarningApplies(FRecoverySender, searchResults) && frmSaveOptions->CurrentDriveForRecovery() &&
          !Confirm(SameDriveQuestionText(), mbIconWarning))
        return false;
      frmSaveOptions->ApplySettings(false);
      break;
    }
    case wizardpage::kZIPOptions: {
      if (frmZIPOptions == nullptr) return false;
      bool existed = false;
      if (!CheckZIPFile(existed)) return false;
      // Once replacing an existing archive has been confirmed, the drive question is skipped, so
      // only one question is asked.
      if (!existed && frmZIPOptions->CurrentDriveForRecovery() && !Confirm(SameDriveQuestionText(), mbIconWarning))
        return false;
      frmZIPOptions->ApplySettings(false);
      break;
    }
    case wizardpage::kFTPRecoveryOptions:
      if (frmFTPRecoveryOptions != nullptr) frmFTPRecoveryOptions->ApplySettings(false);
      break;
    case wizardpage::kFTPFiles:
      if (frmFTPFiles == nullptr || !frmFTPFiles->ExistSelection()) {
        Warn(LanguageText("MasterFTPFiles", 5));
        return false;
      }
      break;
    case wizardpage::kFTPOptions:
      if (frmFTPOptions == nullptr) return false;
      // Not trimmed: a server of blanks goes on and fails to connect on the next page.
      if (frmFTPOptions->ServerName().empty()) {
        Warn(LanguageText("MasterFTPOptions", 11));
        frmFTPOptions->ShowInfo();
        return false;
      }
      frmFTPOptions->ApplySettings(false);
      break;
    case wizardpage::kFTPSelectDir:
      if (frmFTPSelectDir == nullptr || frmFTPSelectDir->DestPath().empty()) {
        Warn(LanguageText("MasterFTPClient", 12));
        return false;
      }
      break;
    default:
      break;
  }
  SetNextDefault(true);
  return true;
}

void TfRecoveryMaster::btnNextClick() {
  try {
    // On the remote-folder page Next first opens the browser's focused folder, when it has one.
    if (FActivePage == wizardpage::kFTPSelectDir && frmFTPSelectDir != nullptr && frmFTPSelectDir->NextClick())
      return;
    // The ended upload: Next is Finish.
    if (FActivePage == wizardpage::kFTPFinish && FUploadEnded) {
      FClosing = true;
      done(QDialog::Accepted);
      return;
    }
    // The hourglass covers validation and page creation and is restored before each long run,
    // because those runs pump events themselves.
    TWaitCursor cursor;
    if (!CheckPage()) return;
    switch (FActivePage) {
      case wizardpage::kRecoverType: {
        const TRecoverType type = frmCheckRecoverType->RecoverType();
        const int next = PageAfterRecoverType(type);
        if (next == wizardpage::kZIPOptions) {
          CreateZIPOptionsPage();
          SetPage(wizardpage::kZIPOptions);
          break;
        }
        if (next == wizardpage::kFTPRecoveryOptions) {
          CreateFTPRecoveryOptionsPage();
          SetPage(wizardpage::kFTPRecoveryOptions);
          break;
        }
        if (next != wizardpage::kSaveOptions) return;  // no such output here
        // The progress page is prepared first so that its recovery size becomes the required space
        // shown by the options page.
        CreateSaveProgressPage();
        CanSaveFiles = true;
        frmSaveProgress->PrepareRecovery(false);
        CreateSaveOptionsPage(frmSaveProgress->RecoverySize());
        SetPage(wizardpage::kSaveOptions);
        break;
      }
      case wizardpage::kFinish:
        FClosing = true;
        done(QDialog::Accepted);
        break;
      case wizardpage::kSaveOptions: {
        if (frmSaveProgress->LargerThanFAT() && frmSaveOptions->DriveFAT() &&
            !Confirm(LargeFilesOnFATQuestionText(), mbIconWarning))
          return;
        SetPage(wizardpage::kSaveProgress);
        // The progress page is drawn before Recovery blocks.
        Pump();
        cursor.Restore();
        CanSaveFiles = true;
        try {
          // Recovery pumps events, so a Next pressed during it runs the kSaveProgress case below,
          // whose cleared CanSaveFiles stops the run.
          frmSaveProgress->Recovery(false);
        } catch (...) {
        }
        frmSaveProgress->CloseInfo();
        Pump();
        CreateFinishPage();
        SetPage(wizardpage::kFinish);
        break;
      }
      case wizardpage::kSaveProgress:
        cursor.Restore();
        if (Confirm(StopQuestionText(), mbIconQuestion)) {
          CanSaveFiles = false;
          Pump();
        }
        break;
      case wizardpage::kZIPOptions: {
        CreateZIPProgressPage();
        SetPage(wizardpage::kZIPProgress);
        Pump();
        cursor.Restore();
        CanSaveFiles = true;
        // As with the save, a Next during this run reaches the kZIPProgress case, which calls
        // Stop.
        try {
          frmZIPProgress->Recovery(false);
        } catch (...) {
        }
        Pump();
        CreateFinishPage();
        // A run that failed or was stopped says so where the finish page's comment stands.
        FFinishComments = frmZIPProgress->OutcomeText();
        SetPage(wizardpage::kFinish);
        break;
      }
      case wizardpage::kZIPProgress:
        cursor.Restore();
        if (Confirm(StopQuestionText(), mbIconQuestion)) {
          frmZIPProgress->Stop();
          Pump();
        }
        break;
      case wizardpage::kFTPRecoveryOptions:
        CreateFTPFilesPage();
        SetPage(wizardpage::kFTPFiles);
        break;
      case wizardpage::kFTPFiles:
        CreateFTPOptionsPage();
        SetPage(wizardpage::kFTPOptions);
        break;
      case wizardpage::kFTPOptions:
        CreateFTPSelectDirPage();
        SetPage(wizardpage::kFTPSelectDir);
        Pump();
        cursor.Restore();
        // The connection opens only after the page is drawn and the cursor is restored.
        frmFTPSelectDir->Connect();
        break;
      case wizardpage::kFTPSelectDir: {
        CreateFTPFinishPage();
        SetPage(wizardpage::kFTPFinish);
        Pump();
        cursor.Restore();
        const bool success = RunUpload();
        // The wizard closes itself only after a complete success with AutoClose set; otherwise the
        // log stays on screen.
        if (Settings.Master.AutoClose && success) {
          FClosing = true;
          done(QDialog::Accepted);
          return;
        }
        // The log stays in view; Next closes, Back starts again at the target choice.
        FUploadEnded = true;
        btnBack->setEnabled(true);
        btnClose->setEnabled(true);
        FNextCaption = TNextCaption::ncFinish;
        SetNextDefault(true);
        ChangeLanguage();
        lblComments->setText(Q(FormatLanguageText(LanguageText("MasterFTPFinalAction", 2),
                                                  {NextCaptionText(TNextCaption::ncFinish), LanguageText("e_Controls", 17)})));
        break;
      }
      case wizardpage::kFTPFinish:
        cursor.Restore();
        // Next reaches this case mainly while RunUpload is still pumping inside an earlier Next
        // press.
        if (frmFTPFinish != nullptr && frmFTPFinish->IsWorking()) {
          frmFTPFinish->TimeReset();
          if (Confirm(StopQuestionText(), mbIconQuestion)) {
            frmFTPFinish->AbortActions();
            Pump();
          }
        } else if (FUploadEnded) {
          FClosing = true;
          done(QDialog::Accepted);
        }
        // Before the run has started (the page shows, the connection is not open yet) Next does nothing:
        // closing then would leave the upload to run on a closed window.
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

void TfRecoveryMaster::btnBackClick() {
  const int target = WizardBackTarget(FActivePage);
  // Back does nothing where the state hides or disables it, or where there is no earlier page.
  if (target < 0 || !btnBack->isEnabled() || !btnBack->isVisible()) return;
  if (FActivePage == wizardpage::kFTPSelectDir) {
    // The browser's connection is closed and its events are allowed to run before the page is
    // left.
    DisconnectSelectDir();
    Pump();
  }
  SetPage(target);
}

void TfRecoveryMaster::btnCloseClick() {
  if (!btnClose->isEnabled()) return;
  if (FActivePage == wizardpage::kFTPSelectDir) DisconnectSelectDir();
  try {
    // A running upload is aborted before the dialog ends with Rejected.
    if (FActivePage == wizardpage::kFTPFinish && frmFTPFinish != nullptr && frmFTPFinish->IsWorking())
      frmFTPFinish->AbortActions();
  } catch (...) {
  }
  FClosing = true;
  done(QDialog::Rejected);
}

void TfRecoveryMaster::actHelpExecute() { ShowHelpTopic(FHelpPage); }

void TfRecoveryMaster::FormShow() {
  ChangeLanguage();
  CreateRecoverTypePage();
  SetPage(wizardpage::kRecoverType);
  frmCheckRecoverType->ShowInfo();
  // With a remembered choice, the target page is skipped by pressing Next automatically, provided
  // Next is enabled.
  if (Settings.Master_Recovery.Remember && btnNext->isEnabled()) btnNextClick();
  if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
}

void TfRecoveryMaster::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs FormShow once per dialog, and only on a show requested by the program.
  if (!FShown && !event->spontaneous()) {
    FShown = true;
    FormShow();
  }
}

void TfRecoveryMaster::keyPressEvent(QKeyEvent* event) {
  // Only a bare Escape is intercepted; other keys go to QDialog.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    // While a page works Escape presses Stop; otherwise it is Close.
    if (FNextIsCancel) {
      if (btnNext->isEnabled()) btnNext->click();
    } else if (FActivePage == wizardpage::kFTPSelectDir && frmFTPSelectDir != nullptr && frmFTPSelectDir->Editing()) {
      return QDialog::keyPressEvent(event);
    } else if (btnClose->isEnabled()) {
      btnClose->click();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfRecoveryMaster::reject() {
  // A page that works cannot be left: its loop still runs inside the Next press. Elsewhere the window's
  // close box closes the wizard.
  if (IsWorkingPage(FActivePage) && !FClosing && !FUploadEnded) return;
  FClosing = true;
  DisconnectSelectDir();
  QDialog::reject();
}

void ShowRecoveryMaster(TRecoverySender sender) {
  // While a wizard exists, further calls return at once.
  if (gRecoveryMaster != nullptr) return;
  TfRecoveryMaster* wizard = nullptr;
  try {
    wizard = new TfRecoveryMaster(sender, MainWindow());
    gRecoveryMaster = wizard;
    // The stored position is applied before exec, and the final one is stored after it.
    RestoreOrSaveFormPosition(wizard, true);
    wizard->exec();
    RestoreOrSaveFormPosition(wizard, false);
  } catch (...) {
  }
  // The wizard is deleted even after an exception, and its destructor withdraws the callbacks it
  // installed.
  delete wizard;
  gRecoveryMaster = nullptr;
}

// The wizard only counts as showing while its window is visible; holding the pointer alone is not
// enough.
bool IsRecoveryMasterShowing() { return gRecoveryMaster != nullptr && gRecoveryMaster->isVisible(); }

TfRecoveryMaster* RecoveryMaster() { return gRecoveryMaster; }
