// Pictures of the list view in every style, and of the progress window, written to build/screens/ for a
// person to look at (icons, usage bars, groups open and folded, deleted marks, colours). Under a real X
// server (for example xvfb-run ... -platform xcb) the pictures are taken from the screen; offscreen they
// are rendered.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QtTest>

#include "demo_model.h"
#include "foundation/language.h"
#include "foundation/ui/list_view.h"
#include "foundation/ui/progress.h"
#include "foundation/ui/system_icons.h"

namespace {

// KESTROVA_SOURCE_DIR is a compile-time path. mkpath creates any missing levels and succeeds if
// the folder already exists.
QString ScreensDir() {
  const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
  QDir().mkpath(dir);
  return dir;
}

// Pumps events for about ms milliseconds, at most 10 ms per call, so delayed layout and paint
// events have run before a picture is taken.
void Settle(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// On xcb the picture is grabbed from the screen by window id, which captures what is actually
// shown. If that grab fails, or on any other platform, the widget renders itself.
QImage Picture(QWidget* window) {
  if (QGuiApplication::platformName() == "xcb" && window->windowHandle() && window->screen()) {
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (!shot.isNull()) return shot.toImage();
  }
  return window->grab().toImage();
}

}  // namespace

class ListDemoTest : public QObject {
  Q_OBJECT
 private slots:
  // Runs once before the test slots. It creates the shared icons and fills in the language strings
  // given text here.
  void initTestCase() {
    CreateSharedIcons();
    lang::e_Drives[0] = "Volumes";
    lang::e_Drives[1] = "Hard disks";
    lang::e_Drives[2] = "Found partitions";
    lang::e_Drives[3] = "Mounted images";
    lang::e_Drives[4] = "Removable drives";
    lang::e_General[10] = "Folders";
    lang::e_Raid[0] = "RAID member disks";
    lang::e_Raid[1] = "RAID volumes";
    lang::e_Controls[1] = "Cancel";
  }

  // Six views share one layout. The files model feeds five styles, and the drives model feeds the
  // tile style.
  void everyViewStyle() {
    DemoModel files(5000, {1, 2});
    files.thumbnails = true;
    DemoModel drives(7, {4, 4, 5, 7, 7, 8, 4});
    drives.SetDrives(7);

    QWidget window;
    window.setWindowTitle("List view styles");
    auto* grid = new QGridLayout(&window);
    const char* names[] = {"Large icons", "Details", "Small icons", "List", "Tiles (drives)", "Thumbnails"};
    std::vector<TOwnerListView*> views;
    // Styles 0 to 5 are cast straight to TViewStyle, so the names array must follow the same
    // order.
    for (int style = 0; style < 6; ++style) {
      auto* caption = new QLabel(names[style]);
      auto* view = new TOwnerListView;
      view->setModel(style == vsTile ? static_cast<QAbstractItemModel*>(&drives) : &files);
      view->SetViewStyle(static_cast<TViewStyle>(style));
      // Only the details and thumbnail views get check boxes, so the checked item 0 shows in both.
      view->SetCheckBoxes(style == vsReport || style == vsThumbnail);
      view->SetGreySubItems(style == vsReport);
      // Folded groups: the hard disks among the drives and the first group of the large icons; the
      // blank footers part the open ones.
      if (style == vsTile) {
        AddDriveGroups(view, true);
        UpdateDriveGroupHeaders(view, {{4, 3}, {5, 1}, {7, 2}, {8, 1}});
        view->SetGroupCollapsed(7, true);
      } else if (style == vsIcon || style == vsThumbnail) {
        view->AddListGroup(1, "Pictures and documents", true);
        view->AddListGroup(2, "Other files", true);
        if (style == vsIcon) view->SetGroupCollapsed(1, true);
      }
      if (style == vsReport) {
        view->Header()->resizeSection(0, 220);
        view->Header()->resizeSection(2, 90);
      }
      view->setMinimumSize(560, 300);
      // Each style takes a caption row and a view row below it, in two columns. For example, style
      // 3 puts its caption in row 2 and its view in row 3, column 1.
      grid->addWidget(caption, (style / 2) * 2, style % 2);
      grid->addWidget(view, (style / 2) * 2 + 1, style % 2);
      views.push_back(view);
    }
    for (TOwnerListView* view : views) {
      // Row 1 is selected and made current in every view, so the pictures show the selected and
      // focused look.
      view->selectionModel()->select(view->model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
      view->setCurrentIndex(view->model()->index(1, 0));
    }
    files.setData(files.index(0, 0), Qt::Checked, Qt::CheckStateRole);
    window.resize(1180, 1040);
    window.show();
    // Settle and the grab wait until the window is exposed, otherwise the picture could be blank.
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Settle(300);
    const QImage shot = Picture(&window);
    QVERIFY(!shot.isNull());
    const QString file = ScreensDir() + "/list_view_styles.png";
    QVERIFY(shot.save(file));
    qInfo("wrote %s", qPrintable(file));
  }

  void progressWindow() {
    QWidget parent;
    parent.resize(700, 400);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    QImage shot;
    // The middle callback runs while the progress window is shown. It sets the bar to 42 percent,
    // waits until the info label appears, then grabs the window. The last callback supplies the
    // info line, and {} leaves the remaining argument empty.
    ShowProgress(&parent, "Saving found files",
                 [&]() {
                   SetProgressPosition(0.42);
                   QElapsedTimer clock;
                   clock.start();
                   // The wait is capped at 3000 ms, so a label that never appears cannot hang the
                   // test.
                   while (!ProgressWindow()->lblInfo->isVisible() && clock.elapsed() < 3000)
                     QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                   Settle(200);
                   shot = Picture(ProgressWindow());
                 },
                 {}, []() { return QString("holiday1.jpg — 1,204 of 2,870 files"); });
    QVERIFY(!shot.isNull());
    QVERIFY(shot.save(ScreensDir() + "/progress_window.png"));

    // The search indicator is shown on its own with the normal disk icon, and its picture is
    // scaled to 240 by 192 before saving.
    TfrmSearchImage search;
    search.SetIconIndex(SystemIcons().DiskNormal);
    search.show();
    QVERIFY(QTest::qWaitForWindowExposed(&search));
    QVERIFY(search.grab().toImage().scaled(240, 192).save(ScreensDir() + "/search_indicator.png"));
  }
};

QTEST_MAIN(ListDemoTest)
#include "list_demo_test.moc"
