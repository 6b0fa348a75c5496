/*
 * Runs the save-image wizard as a modal dialog with one stacked sheet per page index. Each page is
 * created on first entry by a Create*Page method and prepared again every time it is entered.
 * SetPage then fixes the button states, captions and header texts. btnNextClick moves forward and
 * runs the writing or the upload inside the click; because events are pumped during the run, a
 * second Next press (Stop) or Esc re-enters btnNextClick on the working page and asks to abort.
 * Working blocks closing the dialog until the run ends, and ShowSaveImage keeps at most one wizard
 * open through gSaveImage.
 */
#include "ui/output/save_image_wizard.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"
#include "ui/main/main_dialogs.h"
#include "ui/output/ftp_client_frame.h"
#include "ui/output/ftp_upload_frame.h"
#include "ui/output/save_image_pages.h"

namespace {

// Points to the open wizard; ShowSaveImage refuses to open a second one while it is set.
TfSaveImage* gSaveImage = nullptr;

QString Q(const std::string& text) { return QString::fromStdString(text); }
void Pump() { QCoreApplication::processEvents(); }

template <typename T>
void Swallow(T&& f) {
  try {
    f();
  } catch (...) {
  }
}

// Shows the wait cursor from construction until Restore or destruction; Restore pops the cursor
// only once, so calling it early before a dialog or a long run is harmless.
class TWaitCursor {
 public:
  TWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TWaitCursor() { Restore(); }
  void Restore() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

// Heading and comment of each page: the language section and its two entries.
struct TPageTexts {
  const char* Section;
  int Heading, Comments;
};

// The select page uses entries 1 and 2 because entry 0 of s_SaveImage is the window title; an
// unknown page gives no section and leaves the header texts as they were.
TPageTexts PageTexts(int page) {
  using namespace saveimagepage;
  switch (page) {
    case kSelect: return {"s_SaveImage", 1, 2};
    case kType: return {"MasterRecoverType", 0, 1};
    case kDiskOptions: return {"MasterSaveOptions", 0, 1};
    case kDiskProcess: return {"MasterSaveProgress", 0, 1};
    case kFTPOptions: return {"MasterFTPOptions", 0, 1};
    case kFTPSelectDir: return {"MasterFTPClient", 0, 1};
    case kFTPProcess: return {"MasterFTPFinalAction", 0, 1};
    default: return {nullptr, 0, 0};
  }
}

}  // namespace

TfSaveImage::TfSaveImage(const std::vector<int>& driveNumbers, QWidget* parent)
    : QDialog(parent), FDriveNumbers(driveNumbers) {
  setObjectName("fSaveImage");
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

  auto* body = new QWidget(this);
  auto* bodyLayout = new QVBoxLayout(body);
  bodyLayout->setContentsMargins(8, 8, 8, 8);
  pcMain = new QStackedWidget(body);
  pcMain->setObjectName("pcMain");
  // Empty sheets are made up front for every index; EmbedPage later places each real page into its
  // sheet.
  for (int i = 0; i < saveimagepage::kCount; ++i) {
    tabSheets_[i] = new QWidget(pcMain);
    tabSheets_[i]->setObjectName(QString("ts%1").arg(i));
    auto* sheet = new QVBoxLayout(tabSheets_[i]);
    sheet->setContentsMargins(0, 0, 0, 0);
    pcMain->addWidget(tabSheets_[i]);
  }
  bodyLayout->addWidget(pcMain);
  root->addWidget(body, 1);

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
    b->setMinimumSize(80, 25);
    // With auto-default off, Enter presses only the button made default by SetButtonCancel or
    // FTPClientActionsUpdated.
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
  OnConfirmStop = [](const std::string& text) {
    return ShowMessageBox(Q(text), mbIconQuestion, mbOKCancel) == idOK;
  };
  // Next starts as the default button and not as Stop.
  SetButtonCancel(btnNext, false);
}

TfSaveImage::~TfSaveImage() {
  // The pages go in the order they were made; a live FTP connection is closed first.
  Swallow([&] {
    if (frmSaveImageFTPSelectDir != nullptr) frmSaveImageFTPSelectDir->Disconnect();
    if (frmSaveImageFTPProcess != nullptr && frmSaveImageFTPProcess->IsWorking()) frmSaveImageFTPProcess->AbortActions();
  });
  // Cleared only when it still points to this wizard.
  if (gSaveImage == this) gSaveImage = nullptr;
}

void TfSaveImage::SetButtonCancel(QPushButton* button, bool value) {
  // While Next acts as Stop it is not the default, so Enter cannot stop a run; only Next's flag is
  // tracked, and keyPressEvent reads it for Esc.
  button->setDefault(!value);
  if (button == btnNext) FNextIsCancel = value;
}

void TfSaveImage::EmbedPage(QWidget* page, int index) {
  if (page == nullptr || index < 0 || index >= saveimagepage::kCount) return;
  // A page already in its sheet is left alone, so OnPageCreated fires once for each page.
  if (page->parentWidget() == tabSheets_[index]) return;
  page->setParent(tabSheets_[index]);
  tabSheets_[index]->layout()->addWidget(page);
  page->show();
  if (OnPageCreated) OnPageCreated(index, page);
}

void TfSaveImage::CreateSelectPage() {
  if (frmSaveImageSelect == nullptr) {
    frmSaveImageSelect = new TfrmSaveImageSelect;
    EmbedPage(frmSaveImageSelect, saveimagepage::kSelect);
  }
  // Runs on every entry, so the list is rebuilt from FDriveNumbers each time.
  frmSaveImageSelect->PrepareInfo(FDriveNumbers);
}

void TfSaveImage::CreateTypePage() {
  if (frmSaveImageType == nullptr) {
    frmSaveImageType = new TfrmSaveImageType;
    EmbedPage(frmSaveImageType, saveimagepage::kType);
  }
  // The type and folder pages read the select page's images, which FormShow always creates first.
  frmSaveImageType->PrepareInfo(frmSaveImageSelect->DiskImages());
}

void TfSaveImage::CreateDiskOptionsPage() {
  if (frmSaveImageDiskOptions == nullptr) {
    frmSaveImageDiskOptions = new TfrmSaveImageDiskOptions;
    frmSaveImageDiskOptions->OnSetNextEnabled = [this](bool enabled) { DiskOptionsSetNextEnabled(enabled); };
    EmbedPage(frmSaveImageDiskOptions, saveimagepage::kDiskOptions);
  }
  frmSaveImageDiskOptions->PrepareInfo(frmSaveImageSelect->DiskImages());
}

void TfSaveImage::CreateDiskProcessPage() {
  if (frmSaveImageDiskProcess == nullptr) {
    frmSaveImageDiskProcess = new TfrmSaveImageDiskProcess;
    EmbedPage(frmSaveImageDiskProcess, saveimagepage::kDiskProcess);
  }
  frmSaveImageDiskProcess->PrepareInfo();
}

void TfSaveImage::CreateFTPOptionsPage() {
  if (frmSaveImageFTPOptions == nullptr) {
    frmSaveImageFTPOptions = new TfrmSaveImageFTPOptions;
    EmbedPage(frmSaveImageFTPOptions, saveimagepage::kFTPOptions);
  }
  frmSaveImageFTPOptions->PrepareInfo();
}

void TfSaveImage::CreateFTPClientPage() {
  if (frmSaveImageFTPSelectDir == nullptr) {
    frmSaveImageFTPSelectDir = new TfrmFTPClient;
    frmSaveImageFTPSelectDir->OnActionsUpdated = [this] { FTPClientActionsUpdated(); };
    EmbedPage(frmSaveImageFTPSelectDir, saveimagepage::kFTPSelectDir);
  }
  // The server settings come from the options page, which btnNextClick creates before it reaches
  // this page.
  TfrmSaveImageFTPOptions* o = frmSaveImageFTPOptions;
  TfrmFTPClient* c = frmSaveImageFTPSelectDir;
  c->SetServerName(o->ServerName());
  c->SetUserName(o->UserName());
  c->SetPassword(o->Password());
  c->SetRemoteDir(o->RemoteDir());
  c->SetPassiveMode(o->PassiveMode());
  c->SetUseProxy(o->UseProxy());
  c->SetProxyServerName(o->ProxyServerName());
  c->SetProxyUserName(o->ProxyUserName());
  c->SetProxyPassword(o->ProxyPassword());
  c->PrepareInfo();
}

void TfSaveImage::CreateFTPUploadPage() {
  if (frmSaveImageFTPProcess == nullptr) {
    frmSaveImageFTPProcess = new TfrmFTPUpload;
    EmbedPage(frmSaveImageFTPProcess, saveimagepage::kFTPProcess);
  }
  TfrmSaveImageFTPOptions* o = frmSaveImageFTPOptions;
  TfrmFTPUpload* u = frmSaveImageFTPProcess;
  u->SetServerName(o->ServerName());
  u->SetUserName(o->UserName());
  u->SetPassword(o->Password());
  u->SetPassiveMode(o->PassiveMode());
  u->SetUseProxy(o->UseProxy());
  u->SetProxyServerName(o->ProxyServerName());
  u->SetProxyUserName(o->ProxyUserName());
  u->SetProxyPassword(o->ProxyPassword());
  // The upload goes to the folder chosen on the client page, not to the options page's remote
  // folder.
  u->SetRemoteDir(frmSaveImageFTPSelectDir->DestPath());
  u->PrepareInfo(false);
}

void TfSaveImage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FShown makes FormShow run only on the first show, even if the dialog is shown again.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TfSaveImage::FormShow() {
  Swallow([&] {
    CreateSelectPage();
    SetPage(saveimagepage::kSelect);
    if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
  });
}

void TfSaveImage::SetPage(int page) {
  using namespace saveimagepage;
  SetButtonCancel(btnNext, false);
  bool backVisible = true, backEnabled = true, nextEnabled = true, closeEnabled = true;
  FNextCaptionEntry = -1;
  FFinished = false;
  // An out-of-range page keeps the current sheet, and only the buttons and texts are refreshed.
  if (page >= 0 && page < kCount) {
    pcMain->setCurrentWidget(tabSheets_[page]);
    FActivePage = page;
  }
  if (FActivePage == kSelect) backVisible = false;
  // Page 5 uploads; page 2 starts writing into a folder, which "Upload" would misname.
  if (FActivePage == kFTPSelectDir) FNextCaptionEntry = 23;
  if (FActivePage == kDiskOptions) FNextCaptionEntry = 21;
  // On a working page Back and Close are disabled and Next, captioned from entry 1, becomes Stop.
  if (FActivePage == kDiskProcess || FActivePage == kFTPProcess) {
    backEnabled = false;
    closeEnabled = false;
    FNextCaptionEntry = 1;
    SetButtonCancel(btnNext, true);
  }
  btnBack->setVisible(backVisible);
  btnBack->setEnabled(backEnabled);
  btnNext->setEnabled(nextEnabled);
  btnClose->setEnabled(closeEnabled);
  ChangeLanguage();
}

void TfSaveImage::ChangeLanguage() {
  setWindowTitle(Q(lang::s_SaveImage[0]));
  btnHelp->setText(Q(lang::e_Controls[2]));
  btnBack->setText(Q("< " + lang::e_Controls[17]));
  btnClose->setText(Q(lang::e_Controls[11]));
  // A negative entry gives the plain "Next >" caption.
  btnNext->setText(FNextCaptionEntry < 0 ? Q(lang::e_Controls[18] + " >") : Q(lang::e_Controls[FNextCaptionEntry]));
  const TPageTexts t = PageTexts(FActivePage);
  if (t.Section != nullptr) {
    lblHeading->setText(Q(LanguageText(t.Section, t.Heading)));
    // After a run the comment line keeps the text AfterRun set.
    if (!FFinished) lblComments->setText(Q(LanguageText(t.Section, t.Comments)));
  }
}

bool TfSaveImage::ConfirmStop() {
  try {
    return OnConfirmStop && OnConfirmStop(lang::e_Message[4]);
  } catch (...) {
    return false;
  }
}

bool TfSaveImage::Working() const {
  // A disk run counts on any page; an upload counts only on its own page and only until AfterRun
  // marks it finished.
  return (frmSaveImageDiskProcess != nullptr && frmSaveImageDiskProcess->IsWorking()) ||
         (frmSaveImageFTPProcess != nullptr && frmSaveImageFTPProcess->IsWorking() &&
          FActivePage == saveimagepage::kFTPProcess && !FFinished);
}

void TfSaveImage::AfterRun() {
  FFinished = true;
  // Once a run is over Back is enabled again, and Next, captioned from entry 19, closes the wizard
  // with Accepted through the working page's branch.
  lblComments->setText(Q(FormatLanguageText(lang::MasterFTPFinalAction[2], {lang::e_Controls[19], lang::e_Controls[17]})));
  btnBack->setEnabled(true);
  FNextCaptionEntry = 19;
  btnNext->setText(Q(lang::e_Controls[19]));
  SetButtonCancel(btnNext, false);
}

void TfSaveImage::btnNextClick() {
  using namespace saveimagepage;
  try {
    // The client page handles Next first; if it reports that it handled it, the wizard stays on
    // the page.
    if (FActivePage == kFTPSelectDir && frmSaveImageFTPSelectDir != nullptr && frmSaveImageFTPSelectDir->NextClick())
      return;
    SetButtonCancel(btnNext, false);
    // The wait cursor covers the building of pages and is restored before message boxes,
    // connecting and long runs.
    TWaitCursor cursor;
    switch (FActivePage) {
      case kSelect:
        CreateTypePage();
        SetPage(kType);
        break;
      case kType:
        frmSaveImageType->ApplySettings(false);
        if (frmSaveImageType->GetSaveImageType() == TSaveImageType::sitFTP) {
          CreateFTPOptionsPage();
          SetPage(kFTPOptions);
        } else {
          CreateDiskOptionsPage();
          SetPage(kDiskOptions);
        }
        break;
      case kDiskOptions: {
        if (frmSaveImageSelect == nullptr) return;
        cursor.Restore();
        // A refused check leaves the wizard on the folder page.
        if (!frmSaveImageDiskOptions->CanProcess(frmSaveImageSelect->DiskImages())) return;
        CreateDiskProcessPage();
        SetPage(kDiskProcess);
        Pump();
        // DoActions runs inside this click; a Next press during the run comes back here on the
        // working page while IsWorking is true.
        Swallow([&] {
          frmSaveImageDiskProcess->DoActions(frmSaveImageSelect->DiskImages(), frmSaveImageDiskOptions->GetPath());
        });
        // Runs whether the writing succeeded, failed or was stopped.
        AfterRun();
        break;
      }
      case kDiskProcess:
        cursor.Restore();
        // After the run, or if nothing is running, Next closes the wizard with Accepted; during a
        // run it asks whether to stop.
        if (FFinished || !frmSaveImageDiskProcess->IsWorking()) {
          done(QDialog::Accepted);
        } else if (ConfirmStop()) {
          frmSaveImageDiskProcess->AbortActions();
          Pump();
        } else {
          // The run goes on: Esc keeps asking to stop it.
          SetButtonCancel(btnNext, true);
        }
        break;
      case kFTPOptions:
        if (!frmSaveImageFTPOptions->CanProcess()) return;
        CreateFTPClientPage();
        SetPage(kFTPSelectDir);
        Pump();
        cursor.Restore();
        // The connection is started after the switch and the event pump, so the client page is
        // already on screen.
        frmSaveImageFTPSelectDir->Connect();
        break;
      case kFTPSelectDir: {
        CreateFTPUploadPage();
        SetPage(kFTPProcess);
        Pump();
        cursor.Restore();
        // The upload runs inside this click just like the disk run, and AfterRun follows in every
        // case.
        Swallow([&] { frmSaveImageFTPProcess->UploadDiskImages(frmSaveImageSelect->DiskImages()); });
        AfterRun();
        break;
      }
      case kFTPProcess:
        cursor.Restore();
        if (!FFinished && frmSaveImageFTPProcess->IsWorking()) {
          frmSaveImageFTPProcess->TimeReset();
          if (ConfirmStop()) {
            frmSaveImageFTPProcess->AbortActions();
            Pump();
          } else {
            SetButtonCancel(btnNext, true);
          }
        } else {
          done(QDialog::Accepted);
        }
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

void TfSaveImage::btnBackClick() {
  using namespace saveimagepage;
  Swallow([&] {
    switch (FActivePage) {
      case kType:
      case kDiskProcess:
      case kFTPProcess:
        // No going back while a run still works.
        if (Working()) return;
        SetPage(kSelect);
        break;
      case kDiskOptions:
      case kFTPOptions:
        SetPage(kType);
        break;
      case kFTPSelectDir:
        // The connection is closed before returning to the server options, so they can be changed
        // and used again.
        frmSaveImageFTPSelectDir->Disconnect();
        Pump();
        SetPage(kFTPOptions);
        break;
      default:
        break;
    }
  });
}

void TfSaveImage::btnCloseClick() {
  Swallow([&] {
    // Closes a live connection or stops an upload before the dialog ends with Rejected.
    if (FActivePage == saveimagepage::kFTPSelectDir && frmSaveImageFTPSelectDir != nullptr)
      frmSaveImageFTPSelectDir->Disconnect();
    if (FActivePage == saveimagepage::kFTPProcess && frmSaveImageFTPProcess != nullptr &&
        frmSaveImageFTPProcess->IsWorking())
      frmSaveImageFTPProcess->AbortActions();
  });
  done(QDialog::Rejected);
}

void TfSaveImage::actHelpExecute() { Swallow([] { ShowHelpTopic("using_disk_images.php"); }); }

void TfSaveImage::DiskOptionsSetNextEnabled(bool enabled) {
  // Calls made while another page is active are dropped, e.g. the call from PrepareInfo in
  // CreateDiskOptionsPage, which runs before SetPage; SetPage then enables Next itself.
  if (FActivePage == saveimagepage::kDiskOptions) btnNext->setEnabled(enabled);
}

void TfSaveImage::FTPClientActionsUpdated() {
  if (FActivePage != saveimagepage::kFTPSelectDir || frmSaveImageFTPSelectDir == nullptr) return;
  btnNext->setEnabled(frmSaveImageFTPSelectDir->ControlsEnabled());
  const bool editing = frmSaveImageFTPSelectDir->Editing();
  // While the client page is editing, Next is not the default, so Enter goes to the editor.
  btnNext->setDefault(!editing);
}

void TfSaveImage::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // On a working page Esc presses Next, which is Stop there; elsewhere it is Close.
    if (FNextIsCancel) {
      if (btnNext->isEnabled()) btnNext->click();
    } else if (btnClose->isEnabled()) {
      // While the client page is editing, Esc goes to QDialog's own handling instead of pressing
      // Close.
      if (FActivePage == saveimagepage::kFTPSelectDir && frmSaveImageFTPSelectDir != nullptr &&
          frmSaveImageFTPSelectDir->Editing())
        return QDialog::keyPressEvent(event);
      btnClose->click();
    }
    return;
  }
  QDialog::keyPressEvent(event);
}

void TfSaveImage::reject() {
  // The window cannot be closed while a page works: Stop is the way out.
  if (Working()) return;
  Swallow([&] {
    if (frmSaveImageFTPSelectDir != nullptr) frmSaveImageFTPSelectDir->Disconnect();
  });
  QDialog::reject();
}

void TfSaveImage::closeEvent(QCloseEvent* event) {
  // The same guard as reject, for the window's own close button.
  if (Working()) {
    event->ignore();
    return;
  }
  Swallow([&] {
    if (frmSaveImageFTPSelectDir != nullptr) frmSaveImageFTPSelectDir->Disconnect();
  });
  QDialog::closeEvent(event);
}

void ShowSaveImage(const std::vector<int>& driveNumbers) {
  if (gSaveImage != nullptr) return;
  std::vector<int> drives;
  // Invalid drive numbers are dropped; with none left no wizard is shown.
  for (int d : driveNumbers)
    if (!Drives.IsWrongNumber(d)) drives.push_back(d);
  if (drives.empty()) return;
  TfSaveImage* wizard = nullptr;
  try {
    wizard = new TfSaveImage(drives, MainWindow());
    gSaveImage = wizard;
    // The position is restored before exec and saved after it, while the wizard still exists.
    RestoreOrSaveFormPosition(wizard, true);
    wizard->exec();
    RestoreOrSaveFormPosition(wizard, false);
  } catch (...) {
  }
  // Deleted, and the global cleared, whether exec returned normally or threw.
  delete wizard;
  gSaveImage = nullptr;
}

TfSaveImage* SaveImageWizard() { return gSaveImage; }

namespace {

// Runs during static initialization, so the main dialogs can open the wizard without including
// this file's header.
const bool kRegistered = [] {
  MainDialogs().ShowSaveImage = [](const std::vector<int>& drives) { ShowSaveImage(drives); };
  return true;
}();

}  // namespace
