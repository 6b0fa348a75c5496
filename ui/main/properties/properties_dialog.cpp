/*
 * Runs the modal Properties window. ShowProperties allows one TfProperties at a time, records it
 * in a file-scope pointer and execs it. On the first non-spontaneous show, PrepareForm asks
 * PropertiesPagesFor which page kinds suit the object, keeps those with a registered factory,
 * creates each page once through Page, fills them in tab order and puts their widgets into the tab
 * control. OK validates every shown page, lets each commit into one TPropertiesCommit and then
 * applies it. Reset refills with defaults between each page's before and after hooks.
 */
#include "ui/main/properties/properties_dialog.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/core/analysis.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A function-local static is built on first use, so page registrations made by static initialisers
// in other translation units find it ready whatever order those initialisers run in.
std::map<TPropertiesPage, TPropertiesPageFactory>& Registry() {
  static std::map<TPropertiesPage, TPropertiesPageFactory> registry;
  return registry;
}

// Set and cleared by ShowProperties (the destructor also clears it); while it is non-null, a
// second ShowProperties returns false.
TfProperties* gProperties = nullptr;

// The designed size of the window; the streams page widens it.
constexpr int kFormWidth = 430;
constexpr int kFormHeight = 540;

// Swallows any exception, so one failing step (a page's Fill, a service call) neither skips the
// steps after it nor lets an exception leave a Qt slot.
template <class F>
void Guard(F&& run) {
  try {
    run();
  } catch (...) {
  }
}

}  // namespace

// ---- Commit ----

TDriveInfo& TPropertiesCommit::Copy(TDriveInfo* record) {
  // The first ask copies the whole record and notes its order; later asks return that same copy,
  // so edits from several pages add up. The reference stays valid because std::map never moves its
  // nodes on insert.
  auto it = copies_.find(record);
  if (it == copies_.end()) {
    it = copies_.emplace(record, *record).first;
    order_.push_back(record);
  }
  return it->second;
}

bool TPropertiesCommit::Apply() {
  // Geometry goes back in first-ask order, before any deferred write, so a deferred write already
  // sees the restored geometry.
  for (TDriveInfo* record : order_) PutGeometryBack(*record, KeepGeometry(copies_.at(record)));
  for (auto& write : writes_) write();
  // True as soon as a copy was asked for or a write queued, even if no value differs: a page that
  // called Copy and changed nothing still counts as written.
  const bool written = !order_.empty() || !writes_.empty();
  // Emptied afterwards, so a second Apply writes nothing and returns false.
  copies_.clear();
  order_.clear();
  writes_.clear();
  return written;
}

// ---- Registry and services ----

void RegisterPropertiesPage(TPropertiesPage kind, TPropertiesPageFactory factory) {
  // operator[] replaces an earlier factory; an empty factory can be stored, and
  // IsPropertiesPageRegistered then reports the kind as not registered.
  Registry()[kind] = std::move(factory);
}

bool IsPropertiesPageRegistered(TPropertiesPage kind) {
  auto it = Registry().find(kind);
  return it != Registry().end() && bool(it->second);
}

TPropertiesServices& PropertiesServices() {
  // Built once; the first five entries reach the engine and the message box, the rest start empty,
  // and the file pages fall back to their own dialogs while they are.
  static TPropertiesServices services{
      [] { return CanAnalyse; },
      [](const QString& text) { ShowMessageBox(text, mbIconWarning, mbOK); },
      [](const std::string& topic) { ShowHelpTopic(topic); },
      [](TDriveInfo* drive) { Drives.GetInfo(drive, true, false, false); },
      [](TDriveInfo* drive) { return Drives.GetSize(drive, false); },
      {},
      {},
      {},
      {},
      {},
  };
  return services;
}

TfProperties* PropertiesDialog() { return gProperties; }

// ---- The dialog ----

TfProperties::TfProperties(const TPropertiesInfo& info, bool canEdit) : FPropertiesInfo(info), FCanEdit(canEdit) {
  setObjectName("fProperties");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // With only a number given, the record is taken from the global drive list; a wrong number
  // leaves DriveInfo null, which PrepareForm treats as a refusal for a drive.
  if (FPropertiesInfo.DriveInfo == nullptr && !Drives.IsWrongNumber(FPropertiesInfo.DriveNumber))
    FPropertiesInfo.DriveInfo = &Drives.List[static_cast<size_t>(FPropertiesInfo.DriveNumber)];

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  pcMain = new QTabWidget(this);
  pcMain->setObjectName("pcMain");
  layout->addWidget(pcMain, 1);
  auto* buttons = new QHBoxLayout;
  btnHelp = new QPushButton(this);
  btnHelp->setObjectName("btnHelp");
  btnReset = new QPushButton(this);
  btnReset->setObjectName("btnReset");
  // Stays hidden until a page asks for it through SetResetVisible.
  btnReset->setVisible(false);
  btnOk = new QPushButton(this);
  btnOk->setObjectName("btnOk");
  // Enter presses OK; the file page withdraws this while its size editor has the focus.
  btnOk->setDefault(true);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  buttons->addWidget(btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(btnReset);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  layout->addLayout(buttons);

  // Without a ShowHelp service the button does nothing.
  connect(btnHelp, &QPushButton::clicked, this, [] { Guard([] {
            if (PropertiesServices().ShowHelp) PropertiesServices().ShowHelp("using_properties.php");
          }); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { btnOkClick(); });
  // Cancel closes without committing, so FWritten stays false.
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
  // Tabs change during a rebuild too: ShowPages blocks the signal and PageChanged ignores it while
  // FFilling is set.
  connect(pcMain, &QTabWidget::currentChanged, this, [this] { PageChanged(); });

  // The resulting width becomes the baseline that AdjustWidthToPage widens from and returns to.
  setFixedSize(kFormWidth, kFormHeight);
  iDefaultFormWidth = width();
  ApplyLanguage();
}

TfProperties::~TfProperties() {
  // Cleared only when it points to this dialog.
  if (gProperties == this) gProperties = nullptr;
  // The pages' widgets belong to the page control; the page objects go first so they never touch a
  // widget that is gone.
  const QSignalBlocker block(pcMain);
  // Signals are blocked so that emptying the tabs does not call PageChanged on a dialog being
  // destroyed.
  pcMain->clear();
  FPages.clear();
}

void TfProperties::ApplyLanguage() {
  btnOk->setText(Q(lang::e_Controls[0]));
  btnCancel->setText(Q(lang::e_Controls[1]));
  btnHelp->setText(Q(lang::e_Controls[2]));
  btnReset->setText(Q(lang::e_Controls[14]));
}

// A null result from a missing, empty or failing factory is not cached, so the next call tries the
// factory again.
TPropertiesPageBase* TfProperties::Page(TPropertiesPage kind) {
  auto it = FPages.find(kind);
  if (it != FPages.end()) return it->second.get();
  auto reg = Registry().find(kind);
  if (reg == Registry().end() || !reg->second) return nullptr;
  std::unique_ptr<TPropertiesPageBase> page = reg->second(*this);
  if (!page) return nullptr;
  TPropertiesPageBase* raw = page.get();
  // The dialog owns every page's widget, shown or not.
  if (QWidget* widget = raw->Widget(); widget != nullptr && widget->parent() == nullptr) {
    widget->setParent(this);
    widget->hide();
  }
  FPages.emplace(kind, std::move(page));
  return raw;
}

void TfProperties::AppendPage(TPropertiesPage kind) {
  // Accepted only during a fill, only for a registered kind, and once per kind; PrepareForm's loop
  // re-reads the size, so an appended page is filled in the same pass.
  if (!FFilling || Page(kind) == nullptr) return;
  for (TPropertiesPage p : FShownPages)
    if (p == kind) return;
  FShownPages.push_back(kind);
}

void TfProperties::SetResetVisible(bool visible) { btnReset->setVisible(visible); }

TPropertiesPage TfProperties::ActivePage() const {
  // An index with no page behind it (-1 when there are no tabs) reports tsHardDrive.
  const int i = pcMain->currentIndex();
  return i >= 0 && i < static_cast<int>(FShownPages.size()) ? FShownPages[static_cast<size_t>(i)]
                                                           : TPropertiesPage::tsHardDrive;
}

void TfProperties::SetActivePage(TPropertiesPage kind) {
  // A kind that is not shown leaves the current tab as it is.
  for (size_t i = 0; i < FShownPages.size(); ++i)
    if (FShownPages[i] == kind) pcMain->setCurrentIndex(static_cast<int>(i));
}

QString TfProperties::TabCaption(TPropertiesPage kind) const {
  const bool drive = Object() == TPropertiesObject::poDrive;
  switch (kind) {
    case TPropertiesPage::tsPhysicalDrive:
      // For a drive that is not itself physical the tab gets a different caption.
      return Q(drive && !TDrives::IsPhysical(DriveInfo()) ? lang::s_Properties[48] : lang::s_Properties[1]);
    case TPropertiesPage::tsSystem:
      return Q(drive ? lang::s_Properties[47] : lang::s_Properties[1]);
    case TPropertiesPage::tsRaid:
      return QStringLiteral("RAID");
    case TPropertiesPage::tsDetails:
      return Q(lang::s_Properties[50]);
    case TPropertiesPage::tsADS:
      return Q(lang::s_Properties[35]);
    default:
      return Q(lang::s_Properties[1]);
  }
}

void TfProperties::PrepareForm(bool useDefaultRaid) {
  // FFilling lets AppendPage accept pages and makes PageChanged ignore the tab rebuild.
  FFilling = true;
  FRefused = false;
  FUseDefaultRaid = useDefaultRaid;
  Guard([&] {
    std::vector<TPropertiesPage> pages;
    TDriveInfo* d = DriveInfo();
    switch (Object()) {
      case TPropertiesObject::poSystem:
        pages = PropertiesPagesFor(Object(), {});
        break;
      case TPropertiesObject::poDrive: {
        // No drive record leaves the page list empty, which below becomes a refusal.
        if (d == nullptr) break;
        TDrivePageFacts facts;
        facts.IsPhysical = TDrives::IsPhysical(d);
        FPhysicalDrives.clear();
        // The physical-disk page shows the drive itself when it is physical, else its visible
        // parent disks; an LVM drive gets none.
        if (facts.IsPhysical) {
          FPhysicalDrives.push_back(d);
        } else if (!TDrives::IsLVM(d)) {
          for (TDriveInfo* parent : Drives.GetParentPhysicalDrives(d))
            if (!TDrives::IsHidden(parent)) FPhysicalDrives.push_back(parent);
        }
        facts.HasParentPhysicalDrives = !FPhysicalDrives.empty();
        bool raidCanEdit = false;
        // HasRaidInfo's can-edit answer is not used here.
        facts.HasRaidInfo = Drives.HasRaidInfo(d, raidCanEdit);
        pages = PropertiesPagesFor(Object(), facts);
        break;
      }
      case TPropertiesObject::poFile:
        // A file number that no longer fits the list refuses the dialog.
        if (Files.IsWrongNumber(FPropertiesInfo.FileNumber)) break;
        pages = PropertiesPagesFor(Object(), {});
        break;
      case TPropertiesObject::poFileByBuffer:
        pages = PropertiesPagesFor(Object(), {});
        break;
    }
    // A kind whose page is not part of this build is left out.
    FShownPages.clear();
    for (TPropertiesPage p : pages)
      if (Page(p) != nullptr) FShownPages.push_back(p);
    if (FShownPages.empty()) {
      // showEvent sees this and closes the dialog as cancelled.
      FRefused = true;
      return;
    }
    // Filled in tab order, so that each page's caption lands at its tab index; a page may append more.
    for (size_t i = 0; i < FShownPages.size(); ++i) {
      TPropertiesPageBase* page = Page(FShownPages[i]);
      Guard([&] { page->Fill(); });
    }
    // Tabs are built only after every fill, so pages appended while filling get tabs too.
    ShowPages(FShownPages);
    if (QWidget* focus = Page(FShownPages.front())->FocusControl()) focus->setFocus();
  });
  // Reached even when the fill threw, since Guard caught it.
  FFilling = false;
  Guard([&] {
    AdjustWidthToPage();
    ShowPageCaption();
    UpdateResetButton();
  });
  // Cleared after the fill so that only later edits count; Reset runs AfterResetFill after this,
  // and a page can mark the form changed there.
  blnPropertiesChanged = false;
}

void TfProperties::ShowPages(const std::vector<TPropertiesPage>& pages) {
  // Blocked so the removal and re-adding of tabs do not call PageChanged once per step.
  const QSignalBlocker block(pcMain);
  while (pcMain->count() > 0) pcMain->removeTab(0);
  for (TPropertiesPage kind : pages) {
    TPropertiesPageBase* page = Page(kind);
    if (page == nullptr) continue;
    QWidget* widget = page->Widget();
    // addTab makes the tab control the widget's parent.
    pcMain->addTab(widget, TabCaption(kind));
    // The value boxes read as text on the page rather than as fields: no frame and a see-through base, so
    // whatever the style paints as the page shows through (tab panes are often lighter than the window).
    for (QLineEdit* box : page->ValueBoxes()) {
      if (box == nullptr) continue;
      QPalette palette = box->palette();
      palette.setColor(QPalette::Base, Qt::transparent);
      box->setPalette(palette);
      box->setFrame(false);
      box->setReadOnly(true);
    }
  }
  // The steps after ShowPages in PrepareForm set width, caption and Reset for this first tab.
  pcMain->setCurrentIndex(0);
}

void TfProperties::ShowPageCaption() {
  const int i = pcMain->currentIndex();
  // Captions are indexed by tab index, which holds when each page adds exactly one caption, in tab
  // order.
  if (i >= 0 && i < Captions.size()) setWindowTitle(Captions[i]);
}

void TfProperties::AdjustWidthToPage() {
  // setFixedWidth runs only on a change, so switching between pages of the same width does not
  // resize.
  const int w = PropertiesWidthForPage(ActivePage(), iDefaultFormWidth);
  if (w != width()) setFixedWidth(w);
}

void TfProperties::UpdateResetButton() { btnReset->setEnabled(PropertiesResetEnabled(ActivePage(), Object())); }

void TfProperties::PageChanged() {
  if (FFilling) return;
  Guard([&] {
    AdjustWidthToPage();
    ShowPageCaption();
    UpdateResetButton();
    // Pages can do lazy work here; the details page loads its list on first activation.
    if (TPropertiesPageBase* page = Page(ActivePage())) page->Activated();
  });
}

void TfProperties::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Shows from the window system are skipped, and FShownOnce limits the fill to the first show.
  if (event->spontaneous() || FShownOnce) return;
  FShownOnce = true;
  PrepareForm(false);
  // The reject is posted to the event loop rather than made from inside the show.
  if (FRefused) QTimer::singleShot(0, this, [this] { reject(); });
}

void TfProperties::btnResetClick() {
  Guard([&] {
    // Reset writes engine defaults into records, so it is refused while an analysis runs.
    if (PropertiesServices().IsAnalysing && PropertiesServices().IsAnalysing()) {
      if (PropertiesServices().Warn) PropertiesServices().Warn(Q(lang::s_Properties[49]));
      return;
    }
    // Copied because PrepareForm rebuilds FShownPages; the after hooks then run on the pages that
    // took the before hooks.
    const std::vector<TPropertiesPage> shown = FShownPages;
    for (TPropertiesPage p : shown) Guard([&] { Page(p)->BeforeResetFill(); });
    // Painting is off during the refill, and the tab the user was on is restored after it.
    setUpdatesEnabled(false);
    const int index = pcMain->currentIndex();
    PrepareForm(true);
    if (index >= 0 && index < pcMain->count()) pcMain->setCurrentIndex(index);
    setUpdatesEnabled(true);
    for (TPropertiesPage p : shown) Guard([&] { Page(p)->AfterResetFill(); });
  });
}

void TfProperties::btnOkClick() {
  try {
    // A read-only dialog treats OK as Cancel.
    if (!FCanEdit) {
      reject();
      return;
    }
    // During an analysis OK is refused only when something was changed; an unchanged form closes
    // normally.
    if (blnPropertiesChanged && PropertiesServices().IsAnalysing && PropertiesServices().IsAnalysing()) {
      if (PropertiesServices().Warn) PropertiesServices().Warn(Q(lang::s_Properties[49]));
      return;
    }
    // Every page is checked before anything is written, and the edits go into copies that are swapped in
    // only when every page has committed: a failure half-way leaves every record as it was.
    for (TPropertiesPage p : FShownPages) {
      QString reason;
      // The first refusing page stops the commit; with an empty reason it stops silently.
      if (!Page(p)->Validate(reason)) {
        if (!reason.isEmpty() && PropertiesServices().Warn) PropertiesServices().Warn(reason);
        return;
      }
    }
    TPropertiesCommit commit;
    for (TPropertiesPage p : FShownPages) Page(p)->Commit(commit);
    // Accepted either way; FWritten tells ShowProperties whether anything reached the records.
    FWritten = commit.Apply();
    accept();
  } catch (...) {
    reject();
  }
}

// ---- Entry ----

bool ShowProperties(const TPropertiesInfo& info, bool canEdit) {
  // Refused before the clock is paused, so the pause and continue hooks stay paired.
  if (gProperties != nullptr) return false;
  if (OnTimePause) Guard([] { OnTimePause(); });
  bool result = false;
  TfProperties* dialog = nullptr;
  try {
    dialog = new TfProperties(info, canEdit);
    gProperties = dialog;
    // The saved position is restored before exec and saved after it, including when exec threw.
    RestoreOrSaveFormPosition(dialog, true);
    // True only when accepted and the commit wrote something.
    result = dialog->exec() == QDialog::Accepted && dialog->Written();
  } catch (...) {
    result = false;
  }
  if (dialog != nullptr) {
    Guard([&] { RestoreOrSaveFormPosition(dialog, false); });
    delete dialog;
  }
  gProperties = nullptr;
  if (OnTimeContinue) Guard([] { OnTimeContinue(); });
  return result;
}

namespace {

// A static initialiser plugs this dialog into the main dialogs' entry point at start-up.
const bool kRegistered = [] {
  MainDialogs().ShowProperties = [](const TPropertiesInfo& info, bool canEdit) {
    return ShowProperties(info, canEdit);
  };
  return true;
}();

}  // namespace
