/*
 * A wizard dialog that leads through a welcome page, drive choice, analysis type, progress and
 * finish, and runs the analysis itself. Each page frame is created on first need and docked into
 * the stacked-widget sheet whose index is its page constant. SetActivePage takes the buttons from
 * MasterButtonsForPage and the texts from UpdateTexts. Next validates the page with CheckPage and
 * moves on; from the analysis-type page it runs the analysis synchronously, processing events,
 * then shows the finish page. ShowAnalyseMaster allows one wizard at a time and keeps it in
 * gAnalyseMaster, through which drive added and removed notices reach the choose-drive page.
 */
#include "ui/main/wizard/analyse_master.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/wizard/master_analyse_type.h"
#include "ui/main/wizard/master_choose_drive.h"
#include "ui/main/wizard/master_pages.h"
#include "ui/main/wizard/master_texts.h"
#include "ui/main/wizard/raid_params.h"
#include "ui/main/wizard/wizard_chrome.h"

using mastertext::Fmt;
using mastertext::Q;

std::function<bool(const TRaidInfo&)> OnRaidHasUndetectedFields;

namespace {
// The open wizard, set only for the duration of ShowAnalyseMaster's exec; null otherwise.
TfAnalyseMaster* gAnalyseMaster = nullptr;

// Shows the hourglass for the life of the object, and gives the cursor back however the step ends.
class TBusyCursor {
 public:
  TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TBusyCursor() { Release(); }
  // Release may run early and again from the destructor. active_ makes the override cursor be
  // restored exactly once, since Qt's override cursors stack.
  void Release() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};
}  // namespace

TfAnalyseMaster::TfAnalyseMaster(TTreeNode node, TAnalyseMasterAddCustomFolder onAddCustomFolder,
                                 TAnalyseMasterSelectMyComputer onSelectMyComputer, bool selectFullAnalyse)
    : QDialog(nullptr),
      FOnAddCustomFolder(std::move(onAddCustomFolder)),
      FOnSelectMyComputer(std::move(onSelectMyComputer)),
      FSelectFullAnalyse(selectFullAnalyse),
      FSelectedNode(node) {
  // The node's file number is kept now; RunAnalysis looks the node up again from it, because the
  // node itself may be gone by then. Without a tree view, FSelectedFile keeps its default.
  if (node && Folders.TreeView()) FSelectedFile = Folders.TreeView()->Data(node);
  setObjectName("fAnalyseMaster");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  resize(714, 511);
  setMinimumSize(600, 420);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  QHBoxLayout* top = nullptr;
  pnTop = MakeWizardHeader(this, QMargins(16, 10, 10, 10), top);
  pnTop->setObjectName("pnTop");
  auto* texts = new QVBoxLayout();
  lblHeading = new QLabel("Heading", pnTop);
  QFont bold = lblHeading->font();
  bold.setBold(true);
  lblHeading->setFont(bold);
  texts->addWidget(lblHeading);
  lblComments = new QLabel("Comments", pnTop);
  lblComments->setWordWrap(true);
  lblComments->setContentsMargins(12, 0, 0, 0);
  texts->addWidget(lblComments);
  top->addLayout(texts, 1);
  imgLogo = MakeWizardLogo(pnTop);
  top->addWidget(imgLogo);
  col->addWidget(pnTop);
  AddWizardBevel(this, col);

  pcMain = new QStackedWidget(this);
  // One empty sheet per page index. DockPage puts each page frame into the sheet numbered by its
  // page constant (mpWelcome, mpChooseDrive, …), so those constants must be valid sheet indexes.
  for (int i = 0; i < kMasterPageCount; ++i) {
    auto* sheet = new QWidget(pcMain);
    sheet->setObjectName(QString("ts%1").arg(i));
    auto* l = new QVBoxLayout(sheet);
    l->setContentsMargins(8, 8, 8, 8);
    pcMain->addWidget(sheet);
  }
  col->addWidget(pcMain, 1);

  AddWizardBevel(this, col);
  QHBoxLayout* buttons = MakeWizardButtonRow(this, btnHelp);
  btnBack = new QPushButton("< Back", this);
  btnNext = new QPushButton("Next >", this);
  btnClose = new QPushButton("Close", this);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addSpacing(8);
  buttons->addWidget(btnClose);
  col->addLayout(buttons);
  // With auto-default off everywhere, Enter presses only the button marked default, which is Next
  // unless SetNextAsCancel clears it.
  for (QPushButton* b : {btnHelp, btnBack, btnNext, btnClose}) b->setAutoDefault(false);
  btnNext->setDefault(true);

  connect(btnHelp, &QPushButton::clicked, this, [this] { ShowHelpTopic(FHelpPage); });
  connect(btnBack, &QPushButton::clicked, this, [this] { BackClick(); });
  connect(btnNext, &QPushButton::clicked, this, [this] { NextClick(); });
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
}

// Drops the callbacks, which hold a raw pointer to the choose-drive page.
TfAnalyseMaster::~TfAnalyseMaster() {
  FOnDriveAdded = nullptr;
  FOnDriveDeleted = nullptr;
}

void TfAnalyseMaster::DockPage(int sheet, QWidget* page) {
  QWidget* s = pcMain->widget(sheet);
  // Docking the same frame twice does nothing, and a sheet index that does not exist is ignored.
  if (!s || page->parentWidget() == s) return;
  page->setParent(s);
  s->layout()->addWidget(page);
  page->show();
}

void TfAnalyseMaster::UpdateTexts() {
  setWindowTitle(Q(lang::Master[0]));
  btnHelp->setText(Q(lang::e_Controls[2]));
  btnBack->setText("< " + Q(lang::e_Controls[17]));
  btnClose->setText(Q(lang::e_Controls[11]));
  switch (FActivePage) {
    case mpWelcome:
      lblHeading->setText(Q(lang::MasterWelcome[0]));
      lblComments->setText(Fmt(lang::MasterWelcome[1], {lang::e_Controls[18]}));
      break;
    case mpChooseDrive:
      lblHeading->setText(Q(lang::MasterChooseDrive[0]));
      lblComments->setText(Q(lang::MasterChooseDrive[1]));
      break;
    case mpAnalyseType:
      lblHeading->setText(Q(lang::MasterAnalyseType[0]));
      lblComments->setText(Q(lang::MasterAnalyseType[1]));
      break;
    case mpProgress:
      lblHeading->setText(Q(lang::MasterProgress[0]));
      lblComments->setText(Q(lang::MasterProgress[1]));
      break;
    case mpFinish:
      lblHeading->setText(Q(lang::MasterAnalyseFinish[0]));
      // Started from a node, the finish text names only the Finish caption; otherwise it names
      // Finish and Back, since Back is offered then.
      if (FSelectedNode)
        lblComments->setText(Fmt(lang::MasterAnalyseFinish[2], {lang::e_Controls[19]}));
      else
        lblComments->setText(Fmt(lang::MasterAnalyseFinish[1], {lang::e_Controls[19], lang::e_Controls[17]}));
      break;
    default:
      break;
  }
}

void TfAnalyseMaster::SetNextAsCancel(bool isCancel) {
  // Next is either the default button or the one Escape presses; Close is the other.
  btnNext->setDefault(!isCancel);
}

// An out-of-range page leaves the current page in place but still refreshes buttons, help topic
// and texts. Next's default role is reset first, then set from the page's button rules.
void TfAnalyseMaster::SetActivePage(int page) {
  SetNextAsCancel(false);
  FHelpPage.clear();
  if (page >= 0 && page < kMasterPageCount) pcMain->setCurrentIndex(page);
  FActivePage = pcMain->currentIndex();
  const bool selected = frmMasterChooseDrive && frmMasterChooseDrive->IsSelected();
  const TMasterButtons b = MasterButtonsForPage(FActivePage, FSelectedNode != nullptr, selected);
  btnBack->setVisible(b.BackVisible);
  btnBack->setEnabled(b.BackEnabled);
  btnNext->setEnabled(b.NextEnabled);
  btnClose->setEnabled(b.CloseEnabled);
  switch (b.NextCaption) {
    case TMasterNextCaption::ncNext: btnNext->setText(Q(lang::e_Controls[18]) + " >"); break;
    case TMasterNextCaption::ncCancel: btnNext->setText(Q(lang::e_Controls[1])); break;
    case TMasterNextCaption::ncFinish: btnNext->setText(Q(lang::e_Controls[19])); break;
  }
  SetNextAsCancel(b.NextIsCancel);
  FHelpPage = MasterHelpTopic(FActivePage);
  UpdateTexts();
}

void TfAnalyseMaster::PrepareWelcomePage() {
  if (!frmMasterWelcome) {
    frmMasterWelcome = new TfrmMasterWelcome();
    DockPage(mpWelcome, frmMasterWelcome);
  }
  frmMasterWelcome->PrepareInfo();
}

void TfAnalyseMaster::PrepareChooseDrivePage() {
  if (!frmMasterChooseDrive) {
    frmMasterChooseDrive = new TfrmMasterChooseDrive();
    DockPage(mpChooseDrive, frmMasterChooseDrive);
  }
  // The enable callback is detached while PrepareInfo refills the page, so filling it cannot
  // toggle Next. All handlers are then attached again each time the page is prepared.
  frmMasterChooseDrive->OnSetNextEnabled = nullptr;
  frmMasterChooseDrive->PrepareInfo();
  frmMasterChooseDrive->OnSetNextEnabled = [this](QObject* s, bool e) { DoPageSetNextEnabled(s, e); };
  frmMasterChooseDrive->OnNextClick = [this](QObject* s) { DoPageNextClick(s); };
  frmMasterChooseDrive->OnAddCustomFolder = [this](const std::string& p) { return DoPageAddCustomFolder(p); };
  TfrmMasterChooseDrive* page = frmMasterChooseDrive;
  // Drive notices go straight to this page object until the callbacks are cleared on close, reject
  // or destruction.
  FOnDriveAdded = [page](int n) { page->DriveAdded(n); };
  FOnDriveDeleted = [page](int n) { page->DriveDeleted(n); };
}

void TfAnalyseMaster::PrepareAnalyseTypePage() {
  if (!frmMasterAnalyseType) {
    frmMasterAnalyseType = new TfrmMasterAnalyseType();
    DockPage(mpAnalyseType, frmMasterAnalyseType);
  }
  frmMasterAnalyseType->PrepareInfo(FAnalyseObject.DriveNumber, false);
  frmMasterAnalyseType->OnSetNextEnabled = [this](QObject* s, bool e) { DoPageSetNextEnabled(s, e); };
}

void TfAnalyseMaster::PrepareProgressPage() {
  if (!frmMasterProgress) {
    frmMasterProgress = new TfrmMasterProgress();
    DockPage(mpProgress, frmMasterProgress);
  }
  frmMasterProgress->PrepareInfo(FAnalyseObject.DriveNumber, IsDrivesCounterShown());
}

void TfAnalyseMaster::PrepareFinishPage() {
  if (!frmMasterFinish) {
    frmMasterFinish = new TfrmMasterFinish();
    DockPage(mpFinish, frmMasterFinish);
  }
  frmMasterFinish->PrepareInfo(FAnalyseObject.DriveNumber, IsDrivesCounterShown());
}

// A wrong drive number counts as not physical.
bool TfAnalyseMaster::IsDrivesCounterShown() const {
  const bool physical = !Drives.IsWrongNumber(FAnalyseObject.DriveNumber) && Drives.IsPhysical(FAnalyseObject.DriveNumber);
  return ::IsDrivesCounterShown(PartRecAnalyseInfo, physical);
}

// Runs on the first show only. Started from a node, the welcome and drive pages are skipped. The
// drive is taken from the node's file, or is the current drive when that file number is wrong, and
// the analysis-type page opens with the full-analysis preselection passed in.
void TfAnalyseMaster::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (FShownOnce) return;
  FShownOnce = true;
  try {
    FMasterResult = false;
    UpdateTexts();
    if (FSelectedNode) {
      FAnalyseObject.aType = TAnalyseChosenType::actDrive;
      const int data = FSelectedFile;
      FAnalyseObject.DriveNumber =
          Files.IsWrongNumber(data) ? Drives.Current : Files.List[static_cast<size_t>(data)].FileInfo.aDriveNumber;
      PrepareAnalyseTypePage();
      SetActivePage(mpAnalyseType);
      frmMasterAnalyseType->PrepareInfo(FAnalyseObject.DriveNumber, FSelectFullAnalyse);
    } else {
      PrepareWelcomePage();
      SetActivePage(mpWelcome);
      frmMasterWelcome->PrepareInfo();
    }
    if (btnNext->isVisible() && btnNext->isEnabled()) btnNext->setFocus();
  } catch (...) {
  }
}

// On the choose-drive page the chosen object is copied into FAnalyseObject. On the type page the
// chosen partition-recovery setting is written to the shared PartRecAnalyseInfo. Other pages
// always pass.
bool TfAnalyseMaster::CheckPage() {
  if (FActivePage == mpChooseDrive) {
    // An entry without a usable drive (a custom folder whose folder is gone) is no choice either.
    if (!frmMasterChooseDrive || !frmMasterChooseDrive->IsSelected() ||
        Drives.IsWrongNumber(frmMasterChooseDrive->ChosenObject().DriveNumber)) {
      ShowMessageBox(Q(lang::MasterChooseDrive[2]), mbIconWarning, mbOK);
      if (frmMasterChooseDrive) frmMasterChooseDrive->lvMain->setFocus();
      return false;
    }
    FAnalyseObject = frmMasterChooseDrive->ChosenObject();
  } else if (FActivePage == mpAnalyseType) {
    if (frmMasterAnalyseType) PartRecAnalyseInfo = frmMasterAnalyseType->PartRecAnalyseInfo();
  }
  SetNextAsCancel(false);
  return true;
}

// The progress clock pauses while the question is open and resumes only when the user declines to
// stop.
void TfAnalyseMaster::AskStop() {
  if (frmMasterProgress) frmMasterProgress->TimePause();
  if (ShowMessageBox(Q(lang::e_Message[4]), mbIconQuestion, mbOKCancel) == idOK) {
    // The analysis ends at its next look at the flag; the clock stays paused.
    CanAnalyse = false;
    QApplication::processEvents();
  } else if (frmMasterProgress) {
    frmMasterProgress->TimeContinue();
  }
}

void TfAnalyseMaster::NextClick() {
  // On the progress page Next is the stop button, so it asks instead of moving on.
  if (FActivePage == mpProgress) {
    AskStop();
    return;
  }
  TBusyCursor busy;
  try {
    if (!CheckPage()) return;
    switch (FActivePage) {
      case mpWelcome:
        PrepareChooseDrivePage();
        SetActivePage(mpChooseDrive);
        frmMasterChooseDrive->SortItems();
        break;
      case mpChooseDrive:
        PrepareAnalyseTypePage();
        SetActivePage(mpAnalyseType);
        frmMasterAnalyseType->PrepareInfo(FAnalyseObject.DriveNumber, false);
        break;
      case mpAnalyseType:
        PrepareProgressPage();
        SetActivePage(mpProgress);
        QApplication::processEvents();
        // The wait cursor is given back before the long synchronous run, so the whole analysis is
        // shown with the normal cursor.
        busy.Release();
        RunAnalysis();
        break;
      case mpFinish:
        close();
        break;
      default:
        break;
    }
  } catch (...) {
  }
}

// Back does nothing while it is hidden or disabled, or when the page has no previous page.
void TfAnalyseMaster::BackClick() {
  const int to = MasterBackPage(FActivePage);
  if (to < 0 || !btnBack->isEnabled() || !btnBack->isVisible()) return;
  SetActivePage(to);
}

// FMasterResult becomes true as soon as a run is attempted, even when no node is found. Events are
// processed during the analysis; if the dialog is destroyed meanwhile, `self` becomes null and no
// member is touched afterwards.
void TfAnalyseMaster::RunAnalysis() {
  QPointer<TfAnalyseMaster> self(this);
  FMasterResult = true;
  FRunning = true;
  try {
    // Without a starting node, the computer node is selected first through the caller's callback.
    if (!FSelectedNode && FOnSelectMyComputer) FOnSelectMyComputer();
    // The node is looked up now: the drive may have been analysed again or removed while the wizard was open.
    TTreeNode node = FSelectedNode ? Folders.NodeOfFile(FSelectedFile) : Folders.GetRootNode(FAnalyseObject.DriveNumber);
    if (node) Folders.AnalyseNode(node, false);
  } catch (...) {
  }
  if (!self) return;
  FRunning = false;
  try {
    if (frmMasterProgress) frmMasterProgress->CloseInfo();
    QApplication::processEvents();
    if (!self) return;
    PrepareFinishPage();
    SetActivePage(mpFinish);
  } catch (...) {
  }
  // A close asked for during the run, recorded by closeEvent, is carried out now that the finish
  // page is set.
  if (FCloseAfterRun) close();
}

// Only the frame of the page being shown may enable or disable Next.
void TfAnalyseMaster::DoPageSetNextEnabled(QObject* sender, bool enabled) {
  if ((sender == frmMasterChooseDrive && FActivePage == mpChooseDrive) ||
      (sender == frmMasterAnalyseType && FActivePage == mpAnalyseType))
    btnNext->setEnabled(enabled);
}

void TfAnalyseMaster::DoPageNextClick(QObject* sender) {
  if (FActivePage == mpChooseDrive && sender == frmMasterChooseDrive && btnNext->isEnabled()) btnNext->click();
}

// -1 when there is no callback or it throws.
int TfAnalyseMaster::DoPageAddCustomFolder(const std::string& path) {
  try {
    return FOnAddCustomFolder ? FOnAddCustomFolder(path) : -1;
  } catch (...) {
    return -1;
  }
}

void TfAnalyseMaster::closeEvent(QCloseEvent* event) {
  // Closing during the run only asks the analysis to stop, and defers the close to the end of
  // RunAnalysis.
  if (FRunning) {
    // The window closes once the running analysis has stopped and returned.
    CanAnalyse = false;
    FCloseAfterRun = true;
    event->ignore();
    return;
  }
  FOnDriveAdded = nullptr;
  FOnDriveDeleted = nullptr;
  // Not through reject(): that is the Escape key's road, which some pages refuse.
  QDialog::done(FActivePage == mpFinish ? QDialog::Accepted : QDialog::Rejected);
  event->accept();
}

void TfAnalyseMaster::reject() {
  // Escape: on the progress page it asks to stop; elsewhere it is Close, when Close may be pressed.
  if (FActivePage == mpProgress) {
    // On the progress page Escape asks about stopping only while Next (the stop button) is
    // enabled.
    if (btnNext->isEnabled()) AskStop();
    return;
  }
  if (!btnClose->isEnabled() || FRunning) return;
  FOnDriveAdded = nullptr;
  FOnDriveDeleted = nullptr;
  QDialog::reject();
}

// Returns false at once when a wizard is already open. The saved window position is applied before
// exec and stored afterwards. The result is true only when an analysis was run, and `chosen` gets
// the wizard's last chosen object; on an exception the result is false and `chosen` may be left
// unchanged.
bool ShowAnalyseMaster(TTreeNode node, TAnalyseChosenObject& chosen, TAnalyseMasterAddCustomFolder onAddCustomFolder,
                       TAnalyseMasterSelectMyComputer onSelectMyComputer, bool selectFullAnalyse) {
  if (gAnalyseMaster) return false;
  bool result = false;
  try {
    TfAnalyseMaster form(node, std::move(onAddCustomFolder), std::move(onSelectMyComputer), selectFullAnalyse);
    gAnalyseMaster = &form;
    RestoreOrSaveFormPosition(&form, true);
    form.exec();
    result = form.MasterResult();
    chosen = form.AnalyseObject();
    RestoreOrSaveFormPosition(&form, false);
  } catch (...) {
    result = false;
  }
  gAnalyseMaster = nullptr;
  return result;
}

bool IsAnalyseMasterShowing() { return gAnalyseMaster && gAnalyseMaster->isVisible(); }

TfAnalyseMaster* AnalyseMaster() { return gAnalyseMaster; }

// Forwarded only while a wizard exists and its choose-drive callbacks are set; exceptions from the
// page are swallowed.
void AnalyseMasterDriveAdded(int number) {
  try {
    if (gAnalyseMaster && gAnalyseMaster->FOnDriveAdded) gAnalyseMaster->FOnDriveAdded(number);
  } catch (...) {
  }
}

void AnalyseMasterDriveDeleted(int number) {
  try {
    if (gAnalyseMaster && gAnalyseMaster->FOnDriveDeleted) gAnalyseMaster->FOnDriveDeleted(number);
  } catch (...) {
  }
}
