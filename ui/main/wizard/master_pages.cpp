/*
 * Builds and runs three pages of the analysis wizard: welcome, progress and finish. The progress
 * page's PrepareInfo routes the engine's progress hook to SetAnalyseProgress and starts a 300 ms
 * counter timer. For a full analysis only, it also starts a clock timer. CloseInfo forces the bar
 * to full and stops both timers, so PrepareInfo comes before any progress and CloseInfo comes
 * last. TimePause and TimeContinue bracket pauses so the elapsed time leaves them out, and both
 * the progress and finish pages fill TMasterCounterRows from CurrentFoundCounters, which reads the
 * engine's global totals.
 */
#include "ui/main/wizard/master_pages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/settings.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/frames/time_remaining.h"
#include "ui/main/wizard/master_texts.h"

using mastertext::Fmt;
using mastertext::Q;

namespace {
// A negative index gives an empty pixmap, so a missing system icon leaves the picture blank and
// the image list is never asked for it.
QPixmap SharedIcon16(int index) {
  if (index < 0) return {};
  return QPixmap::fromImage(frGeneral().ilFiles16.Image(index));
}
QPixmap SharedIcon48(int index) {
  if (index < 0) return {};
  return QPixmap::fromImage(frGeneral().ilFiles48.Image(index));
}
// Callers check this before they index Drives.List or ask the drive list for its sub-drives.
bool ValidDrive(int d) { return !Drives.IsWrongNumber(d); }
}  // namespace

// ---- Welcome ------------------------------------------------------------------------------------------

TfrmMasterWelcome::TfrmMasterWelcome(QWidget* parent) : QWidget(parent) {
  setObjectName("frmMasterWelcome");
  auto* row = new QHBoxLayout(this);
  imgMain = new QLabel(this);
  imgMain->setFixedWidth(150);
  imgMain->setAlignment(Qt::AlignCenter);
  row->addWidget(imgMain);
  auto* pnMain = new QWidget(this);
  auto* col = new QVBoxLayout(pnMain);
  lblInfo = new QLabel("Program info", pnMain);
  lblInfo->setWordWrap(true);
  lblInfo->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  col->addWidget(lblInfo, 1);
  cbShowOnStartup = new QCheckBox("Show Master on startup", pnMain);
  col->addWidget(cbShowOnStartup);
  row->addWidget(pnMain, 1);
  // The setting changes at once; it is written with the other settings when the program ends.
  connect(cbShowOnStartup, &QCheckBox::toggled, this, [](bool on) { Settings.Master.ShowOnStartup = on; });
}

// The info text is two language entries with a blank line between them.
void TfrmMasterWelcome::ApplyTexts() {
  lblInfo->setText(Q(lang::MasterWelcome[3]) + "\n\n" + Q(lang::MasterWelcome[4]));
  cbShowOnStartup->setText(Q(lang::MasterWelcome[5]));
}

void TfrmMasterWelcome::PrepareInfo() {
  // Errors while filling the page are swallowed, so a failing text or icon leaves the page partly
  // filled and the wizard goes on.
  try {
    ApplyTexts();
    // The blocker keeps the loading of the stored value from running the toggled handler, which
    // writes Settings.Master.ShowOnStartup.
    const QSignalBlocker block(cbShowOnStartup);
    cbShowOnStartup->setChecked(Settings.Master.ShowOnStartup);
    cbShowOnStartup->show();
    imgMain->setPixmap(SharedIcon48(SystemIcons().Search));
  } catch (...) {
  }
}

// ---- Counter rows -------------------------------------------------------------------------------------

void TMasterCounterRows::Build(QWidget* parent) {
  pnInfo = new QWidget(parent);
  auto* col = new QVBoxLayout(pnInfo);
  col->setContentsMargins(0, 0, 0, 0);
  // Each row puts a 16 by 16 icon label and a stretching text label in a panel of its own, so
  // Layout can hide a whole row by hiding its panel.
  auto row = [&](QWidget*& panel, QLabel*& label, int icon, const char* text) {
    panel = new QWidget(pnInfo);
    auto* h = new QHBoxLayout(panel);
    h->setContentsMargins(0, 2, 0, 2);
    auto* img = new QLabel(panel);
    img->setFixedSize(16, 16);
    img->setPixmap(SharedIcon16(icon));
    h->addWidget(img);
    label = new QLabel(text, panel);
    h->addWidget(label, 1);
    col->addWidget(panel);
  };
  // The placeholder texts stand only until Show writes the language formats.
  row(pnDrives, lblDrivesFound, SystemIcons().DiskNormal, "Drives found: 0");
  row(pnFolders, lblFoldersFound, SystemIcons().FolderNormal, "Folders found: 0");
  row(pnFiles, lblFilesFound, SystemIcons().FileNormal, "Files found: 0");
}

void TMasterCounterRows::Layout(bool showDrives) {
  // The drives row stays first; hidden, the folders and files rows move up.
  pnDrives->setVisible(showDrives);
}

void TMasterCounterRows::Show(const TFoundCounters& c, const std::string& drivesFormat,
                              const std::string& foldersFormat, const std::string& filesFormat) {
  // Each format gets its count, passed through FormatNumber, as its only argument.
  lblDrivesFound->setText(Fmt(drivesFormat, {FormatNumber(c.Drives)}));
  lblFoldersFound->setText(Fmt(foldersFormat, {FormatNumber(c.Folders)}));
  lblFilesFound->setText(Fmt(filesFormat, {FormatNumber(c.Files)}));
}

TFoundCounters CurrentFoundCounters(int driveNumber) {
  // Sub-drives are counted only for a valid drive number; otherwise 0 goes in. MasterFoundCounters
  // then decides the three rows from the engine totals and the full-analysis flag.
  const int64_t subDrives = ValidDrive(driveNumber) ? Drives.GetFoundSubDrivesCount(driveNumber) : 0;
  return MasterFoundCounters(Files.FoundCount, Folders.FoundCount, PartRecAnalyseInfo.FullAnalyse, subDrives);
}

// ---- Progress -----------------------------------------------------------------------------------------

TfrmMasterProgress::TfrmMasterProgress(QWidget* parent) : QWidget(parent) {
  setObjectName("frmMasterProgress");
  auto* col = new QVBoxLayout(this);
  // The left margin of 76 keeps the laid-out widgets clear of the search image, which is placed by
  // hand at x 8 with width 60: 8 + 60 + 8.
  col->setContentsMargins(76, 8, 8, 8);
  auto* top = new QHBoxLayout();
  lblDrive = new QLabel(this);
  QFont bold = lblDrive->font();
  bold.setBold(true);
  lblDrive->setFont(bold);
  top->addWidget(lblDrive, 1);
  lblProgress = new QLabel("0%", this);
  lblProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // The percentage label keeps the width of "100%" plus 4 pixels, so the top row does not shift as
  // the number grows.
  lblProgress->setMinimumWidth(lblProgress->fontMetrics().horizontalAdvance("100%") + 4);
  top->addWidget(lblProgress);
  col->addLayout(top);
  pbMain = new QProgressBar(this);
  pbMain->setRange(0, 100);
  pbMain->setTextVisible(false);
  col->addWidget(pbMain);
  lblSize = new QLabel("Total size:", this);
  col->addWidget(lblSize);
  lblTimeElapsed = new QLabel("Time elapsed:", this);
  col->addWidget(lblTimeElapsed);
  lblTimeRemaining = new QLabel("Time remaining:", this);
  col->addWidget(lblTimeRemaining);
  col->addSpacing(12);
  Rows.Build(this);
  col->addWidget(Rows.pnInfo);
  col->addStretch(1);

  frmSearchImage = new TfrmSearchImage(this);
  frmSearchImage->setGeometry(8, 8, 60, 48);

  tmrInfo = new QTimer(this);
  // The counters refresh every 300 ms. The clock starts at one second, and RefreshTime may change
  // that interval.
  tmrInfo->setInterval(300);
  connect(tmrInfo, &QTimer::timeout, this, [this] { RefreshCounters(); });
  tmrTime = new QTimer(this);
  tmrTime->setInterval(1000);
  connect(tmrTime, &QTimer::timeout, this, [this] { RefreshTime(); });
  tmrProgress = new QTimer(this);
  tmrProgress->setInterval(500);
  // The bar timer fires once. SetAnalyseProgress starts it only when it is idle, so a burst of
  // progress calls repaints the bar at most once per 500 ms.
  tmrProgress->setSingleShot(true);
  connect(tmrProgress, &QTimer::timeout, this, [this] { RefreshBar(); });
}

void TfrmMasterProgress::ResetCounters() {
  // All rows show zero. The remaining-time label shows the entry used before any estimate exists.
  Rows.Show({}, lang::MasterProgress[3], lang::MasterProgress[4], lang::MasterProgress[5]);
  lblTimeElapsed->setText(Fmt(lang::MasterProgress[6], {SecondsToTimeStr(0)}));
  lblTimeRemaining->setText(Q(lang::MasterProgress[8]));
}

void TfrmMasterProgress::PrepareInfo(int driveNumber, bool showDrives) {
  try {
    FDriveNumber = driveNumber;
    OnAnalyseProgressChanged = [this](double p) { SetAnalyseProgress(p); };
    // The full-analysis flag is copied once here; the clock and TimeContinue use this copy, not
    // the global.
    FFull = PartRecAnalyseInfo.FullAnalyse;
    Rows.Layout(showDrives);
    ResetCounters();
    if (ValidDrive(driveNumber)) {
      // Only a valid number indexes the drive list; otherwise the caption and size labels are
      // cleared.
      const TDriveInfo& d = Drives.List[static_cast<size_t>(driveNumber)];
      frmSearchImage->SetIconIndex(d.DriveIcon);
      lblDrive->setText(Q(d.Caption));
      lblSize->setText(Fmt(lang::MasterProgress[2], {FormatSize(Drives.GetSize(driveNumber, false), 0)}));
    } else {
      lblDrive->clear();
      lblSize->clear();
    }
    frmSearchImage->SetMoving(true);
    SetTaskbarProgressState(2);
    FAnalysePosition = 0;
    pbMain->setValue(0);
    lblProgress->setText("0%");
    SetTaskbarProgressValue(0);
    // The clock restarts from now with no pause pending, so a pause left from an earlier run
    // cannot shift it.
    FStartTime = QDateTime::currentDateTimeUtc();
    FPausedTime = QDateTime();
    // The elapsed and remaining times are shown, and the clock runs, only for a full analysis.
    lblTimeElapsed->setVisible(FFull);
    lblTimeRemaining->setVisible(FFull);
    tmrInfo->start();
    // The interval goes back to one second because RefreshTime may have changed it during an
    // earlier run.
    tmrTime->setInterval(1000);
    if (FFull)
      tmrTime->start();
    else
      tmrTime->stop();
  } catch (...) {
  }
}

void TfrmMasterProgress::SetAnalyseProgress(double position) {
  try {
    FAnalysePosition = AnalyseProgressPosition(position);
    // A position of zero or less is drawn at once, so a reset shows at once. Any other value waits
    // for the timer, and later calls only overwrite FAnalysePosition until the timer fires.
    if (FAnalysePosition <= 0)
      RefreshBar();
    else if (!tmrProgress->isActive())
      tmrProgress->start();
  } catch (...) {
  }
}

void TfrmMasterProgress::RefreshBar() {
  tmrProgress->stop();
  // The bar's range is 0 to 100. A position of 0.375 gives n = 37 and the label "37%". An
  // unchanged n returns early and skips the label and the taskbar.
  const int n = static_cast<int>(FAnalysePosition * pbMain->maximum());
  if (n == pbMain->value()) return;
  pbMain->setValue(n);
  lblProgress->setText(QString("%1%").arg(static_cast<int>(FAnalysePosition * 100)));
  SetTaskbarProgressValue(n);
}

qint64 TfrmMasterProgress::ElapsedMs() const {
  // While paused, the end point is the moment of the pause, so the elapsed time stands still until
  // TimeContinue.
  const QDateTime now = FPausedTime.isValid() ? FPausedTime : QDateTime::currentDateTimeUtc();
  return FStartTime.msecsTo(now);
}

void TfrmMasterProgress::RefreshTime() {
  try {
    const qint64 ms = ElapsedMs();
    lblTimeElapsed->setText(Fmt(lang::MasterProgress[6], {SecondsToTimeStr(ms / 1000)}));
    // A negative estimate leaves the remaining-time label and the clock interval as they were; the
    // elapsed time is still updated.
    const int64_t remaining = RemainingSeconds(static_cast<double>(ms), FAnalysePosition);
    if (remaining < 0) return;
    lblTimeRemaining->setText(Fmt(lang::MasterProgress[7], {SecondsToTimeStr(remaining)}));
    // The next tick's interval follows the estimate through EstimateIntervalMs.
    tmrTime->setInterval(EstimateIntervalMs(remaining));
  } catch (...) {
  }
}

void TfrmMasterProgress::RefreshCounters() {
  try {
    Rows.Show(CurrentFoundCounters(FDriveNumber), lang::MasterProgress[3], lang::MasterProgress[4],
              lang::MasterProgress[5]);
  } catch (...) {
  }
}

void TfrmMasterProgress::TimePause() {
  // The moment of the pause is kept for ElapsedMs and TimeContinue. The counter timer keeps
  // running.
  FPausedTime = QDateTime::currentDateTimeUtc();
  tmrTime->stop();
  frmSearchImage->SetMoving(false);
}

void TfrmMasterProgress::TimeContinue() {
  frmSearchImage->SetMoving(true);
  if (FPausedTime.isValid()) {
    // The start moves forward by the length of the pause. Started at 0 s, paused at 30 s and
    // continued at 50 s, the start becomes 20 s and the elapsed time reads 30 s again.
    FStartTime = FStartTime.addMSecs(FPausedTime.msecsTo(QDateTime::currentDateTimeUtc()));
    FPausedTime = QDateTime();
  }
  // As in PrepareInfo, a fast analysis has no clock.
  if (FFull) tmrTime->start();
}

void TfrmMasterProgress::CloseInfo() {
  try {
    SetTaskbarProgressState(0);
    // A position of 1 draws the bar full at "100%", whatever the engine last reported.
    FAnalysePosition = 1;
    RefreshBar();
    frmSearchImage->SetMoving(false);
    tmrInfo->stop();
    tmrTime->stop();
  } catch (...) {
  }
}

// ---- Finish -------------------------------------------------------------------------------------------

TfrmMasterFinish::TfrmMasterFinish(QWidget* parent) : QWidget(parent) {
  setObjectName("frmMasterFinish");
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(24, 16, 16, 16);
  lblInfo = new QLabel("Analyse process completed!", this);
  lblInfo->setWordWrap(true);
  col->addWidget(lblInfo);
  col->addSpacing(12);
  Rows.Build(this);
  col->addWidget(Rows.pnInfo);
  col->addStretch(1);
}

void TfrmMasterFinish::PrepareInfo(int driveNumber, bool showDrives) {
  try {
    Rows.Layout(showDrives);
    lblInfo->setText(Q(lang::MasterAnalyseFinish[3]));
    // The finish page uses its own language formats for the counters. It reads them once here and
    // never refreshes them.
    Rows.Show(CurrentFoundCounters(driveNumber), lang::MasterAnalyseFinish[4], lang::MasterAnalyseFinish[5],
              lang::MasterAnalyseFinish[6]);
  } catch (...) {
  }
}
