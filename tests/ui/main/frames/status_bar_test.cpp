// The status bar frame: analysis progress, the clock with its pauses, the grid of rows and its fitting,
// thumbnails and picture resolution. The clock is scripted, so no test waits.
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QtTest>

#include "engine/core/analysis.h"
#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"
#include "tests/support/language.h"
#include "ui/main/frames/status_bar.h"

// `init()` builds a new bar before every slot and `cleanup()` deletes it. The bar reads the time
// from `now`, so a test moves the clock with `addSecs` and nothing waits. The two vectors record
// every taskbar call.
class StatusBarTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void init();
  void cleanup();
  void progressIsClampedAndReportedOnce();
  void progressDuringRecoveryIsOnlyStored();
  void estimateFollowsTheScriptedClock();
  void pausesAreLeftOutOfTheEstimate();
  void pausesWithoutAnalysisDoNothing();
  void startAndStopSwitchTheTaskbar();
  void gridRows();
  void longTextsAreShortenedWithTheirHint();
  void columnsDisappearFromTheRight();
  void pictureResolution();
  void thumbnails();

 private:
  TfrStatusBar* bar = nullptr;
  QDateTime now;
  std::vector<int> taskbarValues;
  std::vector<int> taskbarStates;
};

// Later checks compare captions against `lang::StatusBar`, so the English texts must load or the
// suite stops here.
void StatusBarTest::initTestCase() {
  CreateSharedIcons();
  QVERIFY(testsupport::LoadEnglishTexts());
}

// The `Can*` flags change what the bar does: progress during recovery is only stored, and pictures
// are ignored during analysis. They start off in every test.
void StatusBarTest::init() {
  CanAnalyse = CanSaveFiles = CanSearchData = false;
  taskbarValues.clear();
  taskbarStates.clear();
  OnTaskbarProgressValue = [this](int v) { taskbarValues.push_back(v); };
  OnTaskbarProgressState = [this](uint8_t s) { taskbarStates.push_back(s); };
  bar = new TfrStatusBar();
  bar->resize(1400, 55);
  now = QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC);
  // Every time the bar reads goes through `now`, so the estimate depends only on what the test
  // adds to it.
  bar->Now = [this] { return now; };
  bar->ChangeLanguage();
}

// The bar is deleted first, then the taskbar hooks are cleared so no later call lands in this
// object's vectors.
void StatusBarTest::cleanup() {
  delete bar;
  OnTaskbarProgressValue = nullptr;
  OnTaskbarProgressState = nullptr;
  CanAnalyse = CanSaveFiles = CanSearchData = false;
}

// -0.5 is clamped to 0 and 1.7 to 100. 0.4567 gives 45, not 46, so the fraction is cut, not
// rounded.
void StatusBarTest::progressIsClampedAndReportedOnce() {
  bar->StartAnalyse(0);
  bar->SetAnalyseProgress(-0.5);
  QCOMPARE(bar->pbProgress->value(), 0);
  QCOMPARE(bar->pbProgress->toolTip(), QString("0%"));
  // The first report after the start is passed on even though the bar already stands there.
  QCOMPARE(taskbarValues, (std::vector<int>{0}));
  // Same value as before: no second taskbar report.
  bar->SetAnalyseProgress(0);
  QCOMPARE(taskbarValues.size(), size_t(1));
  bar->SetAnalyseProgress(1.7);
  QCOMPARE(bar->pbProgress->value(), 100);
  QCOMPARE(bar->pbProgress->toolTip(), QString("100%"));
  bar->SetAnalyseProgress(0.4567);
  QCOMPARE(bar->pbProgress->value(), 45);
  QCOMPARE(bar->pbProgress->toolTip(), QString("45%"));
  QCOMPARE(taskbarValues, (std::vector<int>{0, 100, 45}));
}

// Once `CanSaveFiles` is set, 0.5 is kept as the position, but the bar stays at the 10 set before.
void StatusBarTest::progressDuringRecoveryIsOnlyStored() {
  bar->StartAnalyse(0);
  bar->SetAnalyseProgress(0.1);
  CanSaveFiles = true;
  bar->SetAnalyseProgress(0.5);
  QCOMPARE(bar->pbProgress->value(), 10);
  QCOMPARE(bar->AnalysePosition(), 0.5);
}

void StatusBarTest::estimateFollowsTheScriptedClock() {
  bar->StartAnalyse(0);
  // Before any estimate, the value is hidden and the caption uses text 39 instead of 38.
  QCOMPARE(bar->lblTimeRemainingCaption->text(), QString::fromStdString(lang::StatusBar[39]));
  QVERIFY(bar->lblTimeRemainingValue->isHidden());
  now = now.addSecs(10);
  bar->SetAnalyseProgress(0.0005);  // too early to tell
  bar->RefreshTimeRemaining();
  QVERIFY(bar->lblTimeRemainingValue->isHidden());
  QCOMPARE(bar->lblTimeRemainingCaption->text(), QString::fromStdString(lang::StatusBar[39]));

  now = now.addSecs(50);  // 60 s after the start
  bar->SetAnalyseProgress(0.25);
  bar->RefreshTimeRemaining();
  QCOMPARE(bar->lblTimeRemainingValue->text(), QString("0:03:00"));
  QVERIFY(!bar->lblTimeRemainingValue->isHidden());
  QCOMPARE(bar->lblTimeRemainingCaption->text(), QString::fromStdString(lang::StatusBar[38]));
  // The refresh interval grows with the time left: 1 s at 180 s, 5 s at 900 s.
  QCOMPARE(bar->tmrTimeRemaining->interval(), 1000);  // 180 s to go

  now = now.addSecs(40);  // 100 s at 0.1: 900 s to go
  bar->SetAnalyseProgress(0.1);
  bar->RefreshTimeRemaining();
  QCOMPARE(bar->lblTimeRemainingValue->text(), QString("0:15:00"));
  QCOMPARE(bar->tmrTimeRemaining->interval(), 5000);
}

// Paused from 40 s to 70 s, so at 90 s the elapsed time is 90 − 30 = 60 s. At 0.25 this gives the
// same 180 s as the unpaused case.
void StatusBarTest::pausesAreLeftOutOfTheEstimate() {
  bar->StartAnalyse(0);
  now = now.addSecs(30);
  bar->TimePause();
  QVERIFY(!bar->tmrTimeRemaining->isActive());
  now = now.addSecs(10);
  bar->TimePause();  // a second pause replaces the first moment
  now = now.addSecs(30);
  bar->TimeContinue();  // resumes from the second pause: 30 s left out
  QVERIFY(bar->tmrTimeRemaining->isActive());
  now = now.addSecs(20);
  QCOMPARE(bar->ElapsedMs(), qint64(60000));
  bar->SetAnalyseProgress(0.25);
  bar->RefreshTimeRemaining();
  QCOMPARE(bar->lblTimeRemainingValue->text(), QString("0:03:00"));
}

// Without `StartAnalyse`, neither call starts the timer or begins an analysis.
void StatusBarTest::pausesWithoutAnalysisDoNothing() {
  bar->TimePause();
  bar->TimeContinue();
  QVERIFY(!bar->tmrTimeRemaining->isActive());
  QVERIFY(!bar->Analysing());
}

// The bar is shown first, because `isVisible` is false for any child of a hidden widget.
void StatusBarTest::startAndStopSwitchTheTaskbar() {
  bar->show();
  bar->StartAnalyse(SystemIcons().DiskNormal);
  QVERIFY(bar->pnStatus->isVisible());
  QVERIFY(bar->frmSearchImage->isVisible());
  QVERIFY(bar->tmrTimeRemaining->isActive());
  bar->SetAnalyseProgress(0.5);
  bar->StopAnalyse();
  QVERIFY(!bar->pnStatus->isVisible());
  QVERIFY(!bar->tmrTimeRemaining->isActive());
  QCOMPARE(bar->pbProgress->value(), 0);
  // Taskbar state 2 on start, then 0 on stop.
  QCOMPARE(taskbarStates, (std::vector<int>{2, 0}));
  // The indicator stays until the next icon.
  QVERIFY(bar->frmSearchImage->isVisible());
  bar->ChangeIcon(SystemIcons().DiskNormal);
  QVERIFY(!bar->frmSearchImage->isVisible());
  QVERIFY(bar->imgIcon->isVisible());
}

// Rows 0 and 1 hold caption and value in one label. From row 2 on, a row has a value label or a
// usage bar, never both.
void StatusBarTest::gridRows() {
  // Rows 0 and 1 join caption and value with one blank; an empty value leaves none.
  QCOMPARE(bar->AddInfo("Computer", "", 0, 0), 0);
  QCOMPARE(bar->AddInfo("Files found:", "12", 0, 0), 1);
  QCOMPARE(bar->GetInfoRow(0).Caption->text(), QString("Computer"));
  QCOMPARE(bar->GetInfoRow(1).Caption->text(), QString("Files found: 12"));
  // Later rows have a caption and either a value or a usage bar.
  QCOMPARE(bar->AddInfo("Size:", "1 GB", 0, 0), 2);
  QCOMPARE(bar->AddInfo("Used:", "", 1000, 250), 3);
  QVERIFY(!bar->GetInfoRow(2).Value->isHidden());
  QVERIFY(bar->GetInfoRow(2).UsageBar->isHidden());
  QVERIFY(!bar->GetInfoRow(3).UsageBar->isHidden());
  QVERIFY(bar->GetInfoRow(3).Value->isHidden());
  // Size 1000 with 250 free means 750 used: 75%.
  QCOMPARE(bar->GetInfoRow(3).UsageBar->toolTip(), QString("75%"));
  // Rows beyond the grid are counted but show nothing.
  for (int n = 4; n < 14; ++n) bar->AddInfo("c", "v", 0, 0);
  QCOMPARE(bar->AddInfo("fifteenth", "x", 0, 0), 14);
  QCOMPARE(bar->ItemsCount(), 15);
  bar->ReplaceInfo(1, "Files found:", "13", 0, 0);
  QCOMPARE(bar->GetInfoRow(1).Caption->text(), QString("Files found: 13"));
  // After a clear there is no row 1 to replace.
  bar->ClearInfoRows();
  bar->ReplaceInfo(1, "Files found:", "14", 0, 0);
  QCOMPARE(bar->GetInfoRow(1).Caption->text(), QString());
  QCOMPARE(bar->ItemsCount(), 0);
}

// Rows `a` and `b` fill rows 0 and 1, so `Path:` lands in row 2, where a value has a label of its
// own. The long value is cut to 250 pixels or less, ends in "...", and keeps the full text as its
// tooltip.
void StatusBarTest::longTextsAreShortenedWithTheirHint() {
  const QString longText = QString("very long value ").repeated(20);
  bar->AddInfo("a", "", 0, 0);
  bar->AddInfo("b", "", 0, 0);
  bar->AddInfo("Path:", longText, 0, 0);
  bar->AddInfo("Short:", "fits", 0, 0);
  QLabel* value = bar->GetInfoRow(2).Value;
  QVERIFY(value->text().endsWith("..."));
  QVERIFY(value->fontMetrics().horizontalAdvance(value->text()) <= 250);
  QCOMPARE(value->toolTip(), longText);
  // A value that fits gets no tooltip.
  QCOMPARE(bar->GetInfoRow(3).Value->toolTip(), QString());
}

void StatusBarTest::columnsDisappearFromTheRight() {
  // Each of the three values is checked against the width: 100 and 200 pass at 250, all three at
  // 300, and none at 50.
  QCOMPARE(FittingStatusColumns({100, 200, 300}, 250), 2);
  QCOMPARE(FittingStatusColumns({100, 200, 300}, 300), 3);
  QCOMPARE(FittingStatusColumns({100, 200, 300}, 50), 0);
  // Fourteen rows; at 2000 pixels, seven panels are visible.
  bar->show();
  for (int n = 0; n < 14; ++n) bar->AddInfo(QString("Caption %1:").arg(n), "some value", 0, 0);
  bar->resize(2000, 55);
  bar->CheckPanelsVisible();
  auto visible = [this] {
    std::vector<bool> v;
    for (const auto& c : bar->StatusItems()) v.push_back(c.Panel->isVisible());
    return v;
  };
  const std::vector<bool> wide = visible();
  QCOMPARE(std::count(wide.begin(), wide.end(), true), 7L);
  bar->resize(700, 55);
  bar->CheckPanelsVisible();
  const std::vector<bool> narrow = visible();
  const long shown = std::count(narrow.begin(), narrow.end(), true);
  QVERIFY(shown > 0 && shown < 7);
  // The visible panels form a prefix, so panels are hidden from the right.
  for (size_t c = 0; c < narrow.size(); ++c) QCOMPARE(bool(narrow[c]), static_cast<long>(c) < shown);
  // The analysis panel takes room from the grid.
  bar->StartAnalyse(0);
  const std::vector<bool> busy = visible();
  QVERIFY(std::count(busy.begin(), busy.end(), true) < shown);
}

void StatusBarTest::pictureResolution() {
  QImage picture(640, 480, QImage::Format_RGB32);
  bar->ImageReceived(picture);
  // A second picture replaces the resolution row instead of adding one.
  bar->ImageReceived(picture);
  QCOMPARE(bar->ItemsCount(), 1);
  QCOMPARE(bar->GetInfoRow(0).Caption->text(),
           QString::fromStdString(lang::StatusBar[35]).replace("%s", "").trimmed() + " 640 x 480");
  // An empty picture shows the file's icon instead.
  bar->FPhotoIndex = SystemIcons().FileNormal;
  bar->ClearInfoRows();
  bar->ImageReceived(QImage());
  QCOMPARE(bar->ItemsCount(), 0);
  QVERIFY(!bar->imgIcon->pixmap().isNull());
  // During an analysis nothing changes.
  CanAnalyse = true;
  bar->ImageReceived(picture);
  QCOMPARE(bar->ItemsCount(), 0);
}

void StatusBarTest::thumbnails() {
  bar->show();
  int aborted = 0;
  bar->OnThumbnailsAbort = [&aborted](QObject*) { ++aborted; };
  bar->ThumbnailStart();
  QVERIFY(bar->pnThumbnails->isVisible());
  // 0.333 gives 33, and 4 is clamped to 100.
  bar->ThumbnailProgress(0.333);
  QCOMPARE(bar->pbThumbnails->value(), 33);
  QCOMPARE(bar->pbThumbnails->toolTip(), QString("33%"));
  bar->ThumbnailProgress(4);
  QCOMPARE(bar->pbThumbnails->value(), 100);
  // The abort button calls `OnThumbnailsAbort` exactly once.
  bar->sbtnThumbnailsAbort->click();
  QCOMPARE(aborted, 1);
  bar->ThumbnailStop();
  QVERIFY(!bar->pnThumbnails->isVisible());
}

QTEST_MAIN(StatusBarTest)
#include "status_bar_test.moc"
