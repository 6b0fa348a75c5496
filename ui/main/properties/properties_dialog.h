#pragma once
// The Properties dialog: one modal window at a time that shows the computer, a drive, a physical disk or
// a found file, page by page, and lets the user correct what the engine detected when the caller allows
// editing. The frame here owns the page set, the captions, the width, Reset, OK (the commit), Cancel and
// Help; each page is a TPropertiesPageBase registered for its kind, so that pages written later (the
// file page, its details and streams, the RAID page) plug in without touching the frame.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/main/main_dialogs.h"
#include "ui/main/properties/properties_rules.h"

class QLineEdit;
class QPushButton;
class QTabWidget;
class TfProperties;

// The copies a commit writes into. A page asks for the copy of a record it edits (made on first ask, so
// two pages editing one record share it) and may queue writes of other fields or other data; nothing
// reaches the engine until every page has committed. Then the geometry of each copy (file system, cluster
// and block sizes, first sector, sector size and count) is written into its record and the queued writes
// run. Only those fields are written, never the whole record: the dialog can be open inside the message
// pump of a running analysis, whose suspended loop may hold references into the record's lists.
class TPropertiesCommit {
 public:
  TDriveInfo& Copy(TDriveInfo* record);
  // A write of anything beyond the geometry (a page may read its copies in it: they live until it ran).
  void Defer(std::function<void()> write) { writes_.push_back(std::move(write)); }
  // Writes the copies' geometry and runs the queued writes; true when anything was written.
  bool Apply();

 private:
  std::map<TDriveInfo*, TDriveInfo> copies_;
  std::vector<TDriveInfo*> order_;
  std::vector<std::function<void()>> writes_;
};

// One page of the dialog. The frame creates it once per dialog, fills it on show and on Reset, and calls
// the rest in the order of its tabs.
class TPropertiesPageBase {
 public:
  explicit TPropertiesPageBase(TfProperties& dialog) : dialog_(dialog) {}
  virtual ~TPropertiesPageBase() = default;
  virtual QWidget* Widget() = 0;
  // Fills the page for the dialog's object; calls TfProperties::AddCaption once with its window caption.
  virtual void Fill() = 0;
  // Checked before anything is written; false with a reason refuses the whole commit.
  virtual bool Validate(QString& /*reason*/) { return true; }
  // Writes the page's edits into the commit's copies.
  virtual void Commit(TPropertiesCommit& /*commit*/) {}
  // Reset: before the refill the page writes the engine's defaults into its records (keeping what was
  // there); after it, it puts the kept values back, so that only the boxes show the defaults.
  virtual void BeforeResetFill() {}
  virtual void AfterResetFill() {}
  // The page became the active one (the details page fills itself on demand here).
  virtual void Activated() {}
  // The read-only value boxes that take the page's background.
  virtual std::vector<QLineEdit*> ValueBoxes() { return {}; }
  // The control that has the focus when the page is the first one (its name field).
  virtual QWidget* FocusControl() { return nullptr; }
  // The bytes per sector the page's chooser holds now; 0 when the page has no such choice.
  virtual int32_t ChosenBytesPerSector() const { return 0; }

 protected:
  TfProperties& dialog_;
};

using TPropertiesPageFactory = std::function<std::unique_ptr<TPropertiesPageBase>(TfProperties& dialog)>;
// Registers the page of a kind (a later registration replaces an earlier one). A kind without a
// registered page is left out of the dialog.
void RegisterPropertiesPage(TPropertiesPage kind, TPropertiesPageFactory factory);
bool IsPropertiesPageRegistered(TPropertiesPage kind);

// What the dialog asks of the engine and the user, replaceable by tests.
struct TPropertiesServices {
  // Whether an analysis runs now (the engine's CanAnalyse).
  std::function<bool()> IsAnalysing;
  // The warning of a refused change.
  std::function<void(const QString& text)> Warn;
  // Opens the help topic.
  std::function<void(const std::string& topic)> ShowHelp;
  // The engine's probe of a drive (floppies allowed, not again when its sector size is known, no cluster
  // usage) and a drive's size in bytes (floppies not asked). Both may read the device.
  std::function<void(TDriveInfo* drive)> GetDriveInfo;
  std::function<int64_t(TDriveInfo* drive)> GetSize;
  // Saving a stream (empty: the file page's own defaults, the real dialogs). The target file the user
  // chose, "" when cancelled; the work run under the progress window; a message with the information
  // icon; the same-drive question (true = go on); whether a target lies on the drive being examined.
  std::function<QString(QWidget* parent, const QString& proposedName)> AskStreamTarget;
  std::function<void(QWidget* parent, const QString& header, std::function<void()> work,
                     std::function<void()> cancel)>
      RunWithProgress;
  std::function<void(const QString& text)> Inform;
  std::function<bool()> ConfirmSameDrive;
  std::function<bool(const std::string& target, int driveNumber)> IsTargetOnSourceDrive;
  // The RAID member editor: a member's offset and size in bytes (in and out) for its drive number; true
  // when the user accepted. Empty until the RAID reconstruction windows plug it in (Ctrl+O stays off).
  std::function<bool(int64_t& offset, int64_t& size, int driveNumber)> ShowRaidInfo;
};
TPropertiesServices& PropertiesServices();

class TfProperties : public QDialog {
  Q_OBJECT
 public:
  TfProperties(const TPropertiesInfo& info, bool canEdit);
  ~TfProperties() override;

  const TPropertiesInfo& Info() const { return FPropertiesInfo; }
  bool CanEdit() const { return FCanEdit; }
  TPropertiesObject Object() const { return FPropertiesInfo.PropertiesObject; }
  // The drive record shown (poDrive) or the file's drive; nullptr when there is none.
  TDriveInfo* DriveInfo() const { return FPropertiesInfo.DriveInfo; }
  // The physical disks of the physical-disk page.
  const std::vector<TDriveInfo*>& PhysicalDrives() const { return FPhysicalDrives; }

  // For the pages.
  void AddCaption(const QString& caption) { Captions.push_back(caption); }
  void SetChanged() { blnPropertiesChanged = true; }
  bool Changed() const { return blnPropertiesChanged; }
  // The file page appends its details and streams pages while it fills.
  void AppendPage(TPropertiesPage kind);
  void SetResetVisible(bool visible);
  // The page object of a kind, created on first ask; nullptr when no page is registered for it.
  TPropertiesPageBase* Page(TPropertiesPage kind);

  // What the dialog shows, for the pages and the tests.
  std::vector<TPropertiesPage> ShownPages() const { return FShownPages; }
  TPropertiesPage ActivePage() const;
  void SetActivePage(TPropertiesPage kind);
  QTabWidget* PageControl() const { return pcMain; }
  QPushButton* ResetButton() const { return btnReset; }
  QPushButton* OkButton() const { return btnOk; }
  QPushButton* CancelButton() const { return btnCancel; }
  const QStringList& WindowCaptions() const { return Captions; }
  int DefaultFormWidth() const { return iDefaultFormWidth; }
  // Whether the last fill failed for a missing or unknown object (the dialog then closes as cancelled).
  bool Refused() const { return FRefused; }
  // Whether OK wrote anything.
  bool Written() const { return FWritten; }

  // The buttons' handlers.
  void btnResetClick();
  void btnOkClick();
  // Fills every page for the object; Reset runs it again with the defaults.
  void PrepareForm(bool useDefaultRaid);
  bool UseDefaultRaid() const { return FUseDefaultRaid; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowPages(const std::vector<TPropertiesPage>& pages);
  void ShowPageCaption();
  void AdjustWidthToPage();
  void UpdateResetButton();
  void PageChanged();
  void ApplyLanguage();
  QString TabCaption(TPropertiesPage kind) const;

  TPropertiesInfo FPropertiesInfo;
  bool FCanEdit = false;
  std::vector<TDriveInfo*> FPhysicalDrives;
  std::map<TPropertiesPage, std::unique_ptr<TPropertiesPageBase>> FPages;
  std::vector<TPropertiesPage> FShownPages;
  QStringList Captions;
  bool blnPropertiesChanged = false;
  bool FRefused = false;
  bool FUseDefaultRaid = false;
  bool FFilling = false;
  bool FShownOnce = false;
  bool FWritten = false;
  int iDefaultFormWidth = 0;
  QTabWidget* pcMain = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* btnReset = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

// The open dialog, or nullptr.
TfProperties* PropertiesDialog();

// Shows the dialog modally for `info`. False at once (without pausing the clock) when a Properties dialog
// is already open; otherwise true when the dialog was closed with OK and the commit wrote something.
bool ShowProperties(const TPropertiesInfo& info, bool canEdit);
