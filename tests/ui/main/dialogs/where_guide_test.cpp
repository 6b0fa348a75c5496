// The "Where Are My Files" guide offscreen: which suggestions it shows and how they are numbered, what
// each way of closing answers, that a second opening is refused, the "don't show" box stored in both
// directions, and the mouse wheel scrolling the block area wherever the focus is.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest>

#include "foundation/settings.h"
#include "tests/support/language.h"
#include "tests/support/modal.h"
#include "ui/main/dialogs/where_guide.h"

// Lets TWhereCallbacks be used as a QTest data column in blocksAndTheirNumbers_data.
Q_DECLARE_METATYPE(TWhereCallbacks)

using testsupport::WhenModalOpens;

namespace {

// Each callback returns a fixed answer. A default-built TWhereCallbacks gives the same single
// Folders block as all false.
TWhereCallbacks Answers(bool lost, bool full, bool deep, bool find) {
  TWhereCallbacks c;
  c.GetLostAndFound = [lost] { return lost; };
  c.GetFullAnalyse = [full] { return full; };
  c.GetDeepAnalyse = [deep] { return deep; };
  c.GetFindFile = [find] { return find; };
  return c;
}

// Sends a wheel turn at a point of `target` (its coordinates) through the guide's routing step; true when
// the step marked it handled.
bool Wheel(QWidget* target, QPoint at, int delta) {
  const QPoint global = target->mapToGlobal(at);
  // Only the vertical angle delta is set; in Qt's convention 120 is one notch, with a negative
  // value turning down.
  QWheelEvent event(QPointF(at), QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  bool handled = false;
  // The step's own return value is ignored here; only the handled flag is reported.
  WhereAppMessage(target, &event, handled);
  return handled;
}

}  // namespace

class WhereGuideTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { QVERIFY(testsupport::LoadEnglishTexts()); }
  // dontShowRoundTrip changes WhereBar, so each test starts with it switched back on.
  void init() { Settings.Main.WhereBar = true; }

  void blocksAndTheirNumbers_data() {
    QTest::addColumn<TWhereCallbacks>("callbacks");
    QTest::addColumn<QStringList>("headings");
    QTest::newRow("all false") << Answers(false, false, false, false) << QStringList({"1. Folders"});
    QTest::newRow("unassigned") << TWhereCallbacks{} << QStringList({"1. Folders"});
    // Numbers count only the blocks shown, so Find File becomes 2 when the three middle answers
    // are false.
    QTest::newRow("find file only") << Answers(false, false, false, true)
                                    << QStringList({"1. Folders", "2. Find File"});
    // With deep analysis off, Find File moves up to 4.
    QTest::newRow("as the window asks") << Answers(true, true, false, true)
                                        << QStringList({"1. Folders", "2. Lost and found", "3. Full analysis",
                                                        "4. Find File"});
    QTest::newRow("all true") << Answers(true, true, true, true)
                              << QStringList({"1. Folders", "2. Lost and found", "3. Full analysis",
                                              "4. Deep analysis", "5. Find File"});
  }
  void blocksAndTheirNumbers() {
    QFETCH(TWhereCallbacks, callbacks);
    QFETCH(QStringList, headings);
    TfWhere guide(callbacks);
    guide.show();
    QCOMPARE(guide.size(), QSize(480, 600));
    QCOMPARE(guide.windowTitle(), QString("Where My Files"));
    QCOMPARE(guide.lblHeader->text(), QString("Where Are My Files"));
    QStringList shown;
    // InfoBlocks lists the blocks in building order, the same order as their on-screen positions
    // checked below.
    for (const TfWhere::TInfoBlock& b : guide.InfoBlocks()) shown << b.lblHeader->text();
    QCOMPARE(shown, headings);
    for (const TfWhere::TInfoBlock& b : guide.InfoBlocks()) {
      // Only the folders block has no link; the blocks stand one under the other in building order.
      QCOMPARE(b.pnSelect->isVisible(), b.WhereType != TWhereType::wtFolders);
      QCOMPARE(b.imgMain->pixmap().size(), QSize(180, 120));
      QVERIFY(b.pnMain->height() >= 120);
    }
    for (size_t i = 1; i < guide.InfoBlocks().size(); ++i)
      QVERIFY(guide.InfoBlocks()[i].pnMain->y() > guide.InfoBlocks()[i - 1].pnMain->y());
  }

  void textsOfTheBlocks() {
    TfWhere guide(Answers(true, true, true, true));
    const auto& b = guide.InfoBlocks();
    // With all answers true the indexes are 0 Folders, 1 Lost and found, 2 Full analysis, 3 Deep
    // analysis and 4 Find File.
    QCOMPARE(b[1].lblText->text(), QString("Files whose folder was not found are collected in the folder \"Lost and found\"."));
    QCOMPARE(b[1].lblSelect->text(), QString("Open Lost and found"));
    QVERIFY(b[2].lblText->text().contains("\"Fast scanning\""));
    QCOMPARE(b[2].lblSelect->text(), QString("Open Recovery Master"));
    QCOMPARE(b[3].lblSelect->text(), QString("Open Deep analysis"));
    QCOMPARE(b[4].lblSelect->text(), QString("Find a file"));
  }

  void eachWayOfClosingAnswers_data() {
    QTest::addColumn<int>("how");  // 0 Ok, 1 Esc, 2 close box, 3..6 the links of blocks 2..5
    QTest::addColumn<int>("answer");
    QTest::newRow("Ok") << 0 << int(TWhereType::wtFolders);
    QTest::newRow("Esc") << 1 << int(TWhereType::wtFolders);
    QTest::newRow("close box") << 2 << int(TWhereType::wtFolders);
    QTest::newRow("lost and found") << 3 << int(TWhereType::wtLostAndFound);
    QTest::newRow("full analysis") << 4 << int(TWhereType::wtFullAnalyse);
    QTest::newRow("deep analysis") << 5 << int(TWhereType::wtDeepAnalyse);
    QTest::newRow("find file") << 6 << int(TWhereType::wtFindFile);
  }
  void eachWayOfClosingAnswers() {
    QFETCH(int, how);
    QFETCH(int, answer);
    WhenModalOpens<TfWhere>([how](TfWhere* g) {
      if (how == 0) g->btnOk->click();
      else if (how == 1) QTest::keyClick(g, Qt::Key_Escape);
      else if (how == 2) g->close();
      else {
        // how - 2 maps how 3..6 to block indexes 1..4; for example, 4 picks index 2, Full
        // analysis.
        QLabel* link = g->InfoBlocks()[static_cast<size_t>(how - 2)].lblSelect;
        QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
      }
    });
    // Ok, Esc and the close box all answer wtFolders; only a block's link answers that block's
    // type.
    QCOMPARE(int(ShowWhere(Answers(true, true, true, true))), answer);
    // Once closed, the guide is no longer reported as open, so a later call can open it again.
    QVERIFY(OpenWhereGuide() == nullptr);
  }

  void aSecondCallWhileOpenIsRefused() {
    TWhereType inner = TWhereType::wtFindFile;
    int guides = 0;
    WhenModalOpens<TfWhere>([&](TfWhere* g) {
      // This nested call runs while the guide is open. It must return wtFolders at once without
      // opening a second guide, which the count of g among top-level widgets confirms.
      inner = ShowWhere(Answers(true, true, true, true));
      guides = static_cast<int>(QApplication::topLevelWidgets().count(g));
      // The outer guide was built with only Folders and Find File, so its last block is Find File
      // and the outer call answers wtFindFile.
      QLabel* link = g->InfoBlocks().back().lblSelect;
      QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
    });
    QCOMPARE(ShowWhere(Answers(false, false, false, true)), TWhereType::wtFindFile);
    QCOMPARE(inner, TWhereType::wtFolders);
    QCOMPARE(guides, 1);
  }

  void dontShowRoundTrip() {
    bool checkedAtFirst = true;
    WhenModalOpens<TfWhere>([&](TfWhere* g) {
      checkedAtFirst = g->cbDontShow->isChecked();
      g->cbDontShow->setChecked(true);
      g->btnOk->click();
    });
    // With empty callbacks only the Folders block exists; ticking the box and pressing Ok stores
    // WhereBar as false.
    QCOMPARE(ShowWhere({}), TWhereType::wtFolders);
    QVERIFY(!checkedAtFirst);
    QVERIFY(!Settings.Main.WhereBar);
    bool checkedAgain = false;
    WhenModalOpens<TfWhere>([&](TfWhere* g) {
      checkedAgain = g->cbDontShow->isChecked();
      g->cbDontShow->setChecked(false);
      // Esc stores the box too: unticking it and pressing Esc sets WhereBar back to true.
      QTest::keyClick(g, Qt::Key_Escape);
    });
    ShowWhere({});
    QVERIFY(checkedAgain);
    QVERIFY(Settings.Main.WhereBar);
  }

  void wheelScrollsTheBlocksWhereverTheFocusIs() {
    bool noGuide = true;
    {
      QWidget elsewhere;
      bool handled = false;
      QWheelEvent e(QPointF(), QPointF(), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
      // With no guide open the routing step returns false and leaves handled unset.
      noGuide = !WhereAppMessage(&elsewhere, &e, handled) && !handled;
    }
    QVERIFY(noGuide);
    int afterDown = -1, afterUp = -1, overPicture = -1, overBottom = -1, maximum = 0;
    bool okHasFocus = false;
    WhenModalOpens<TfWhere>([&](TfWhere* g) {
      // Waits briefly before focusing Ok and reading the scroll bar's maximum.
      QTest::qWait(50);
      g->btnOk->setFocus();
      // The check also passes when no widget has focus at all.
      okHasFocus = g->btnOk->hasFocus() || QApplication::focusWidget() == nullptr;
      QScrollBar* bar = g->sbMain->verticalScrollBar();
      maximum = bar->maximum();
      QWidget* area = g->sbMain->viewport();
      // Two notches down and one up must leave the bar above zero but below where it stood after
      // the two downward turns.
      Wheel(area, area->rect().center(), -120);
      Wheel(area, area->rect().center(), -120);
      afterDown = bar->value();
      Wheel(area, area->rect().center(), 120);
      afterUp = bar->value();
      // A turn over the top picture or over the Ok button leaves the bar at afterUp; only the
      // block area scrolls.
      Wheel(g->imgTop, g->imgTop->rect().center(), -120);
      overPicture = bar->value();
      Wheel(g->btnOk, g->btnOk->rect().center(), -120);
      overBottom = bar->value();
      g->btnOk->click();
    });
    ShowWhere(Answers(true, true, true, true));
    QVERIFY(okHasFocus);
    // Without a positive maximum the bar could not move, and the comparisons below would prove
    // nothing.
    QVERIFY2(maximum > 0, "five blocks do not fit the guide");
    QVERIFY(afterDown > 0);
    QVERIFY(afterUp < afterDown && afterUp > 0);
    QCOMPARE(overPicture, afterUp);
    QCOMPARE(overBottom, afterUp);
  }
};

QTEST_MAIN(WhereGuideTest)
#include "where_guide_test.moc"
