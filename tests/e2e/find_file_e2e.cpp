// End to end on a real display: the picture volume is mounted and analysed; Ctrl+F opens Find File for
// the selected drive, "*.png" and Find run the search in its window and the file list shows exactly the
// volume's seven pictures (the deleted one marked), each with its location in its hover text, which shows
// when a hit is hovered; Refresh runs the search again; File
// location opens the folder of a hit with the hit selected; Help > About opens the About box. After the
// program closed, Settings.ini keeps the search text. The dialog, the results and the About box are
// written to build/screens/.
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/dialogs/about_box.h"
#include "ui/main/dialogs/find_dialog.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

using namespace e2e;

class FindFileE2E : public QObject {
  Q_OBJECT
 private slots:
  void findPicturesLocateOneAndAbout() {
    TProgramHarness harness("find-file", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 720);
    TfrFileList* list = fMain->frFileList;
    QVERIFY(list != nullptr);
    QTreeWidget* tree = fMain->tvFolders;

    // Mount the picture volume and analyse it through the wizard.
    const TMountedImage mounted = MountByDrop("fat/gallery.img");
    QVERIFY(mounted.Drive != nullptr);
    QTreeWidgetItem* drive = mounted.Drive;
    QVERIFY(AnalyseByWizard(mounted));
    tree->setCurrentItem(drive);
    QVERIFY(WaitFor([&] { return ViewCategory == TViewCategory::vcFiles && RowNamed(list, "beach.png") >= 0; }));
    QVERIFY(WaitFor([&] { return fMain->Action("actFindFile")->isEnabled(); }));
    const QString driveCaption = drive->text(0);

    // Ctrl+F: the dialog names the drive; "*.png" and Find.
    QString dialogTitle;
    bool dialogShot = false;
    testsupport::WhenModalOpens<TfFind>([&](TfFind* d) {
      dialogTitle = d->windowTitle();
      d->cmbText->setEditText("*.png");
      QTest::qWait(50);
      dialogShot = TProgramHarness::Screenshot("find-dialog", d);
      d->btnFind->click();
    });
    fMain->activateWindow();
    QVERIFY(WaitFor([] { return QApplication::activeWindow() == fMain; }, 5000));
    QTest::keyClick(fMain, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(WaitFor([&] { return dialogShot && ViewCategory == TViewCategory::vcSearchResults && !CanSearchData; }));
    QCOMPARE(dialogTitle, "Find File in " + driveCaption);

    // Exactly the seven pictures, the deleted one marked, each with its location.
    QVERIFY(WaitFor([&] { return list->Model()->rowCount() == 7; }));
    QStringList names;
    for (int r = 0; r < list->Model()->rowCount(); ++r) names << list->Model()->index(r, 0).data().toString().trimmed();
    names.sort();
    QCOMPARE(names, QStringList({"beach.png", "deleted picture.png", "forest.png", "harbour.png", "meadow.png",
                                 "night.png", "sunset.png"}));
    for (int r = 0; r < 7; ++r) {
      const QString name = list->Model()->index(r, 0).data().toString().trimmed();
      QCOMPARE(list->Model()->index(r, 0).data(DeletedRole).toBool(), name == "deleted picture.png");
      const int n = static_cast<int>(list->Model()->FileNumberAt(r));
      QVERIFY(list->Host.FileHintText);
      const QString hint = list->Host.FileHintText(n, true, false);
      const bool inHoliday = name == "harbour.png" || name == "meadow.png" || name == "night.png";
      const QString location = hint.section("Location: ", 1).section('\n', 0, 0);
      QVERIFY2(!location.isEmpty(), qPrintable(hint));
      QVERIFY2(location.endsWith("Holiday") == inHoliday, qPrintable(hint));
      QVERIFY2(hint.contains("Status: " + QString(name == "deleted picture.png" ? "Deleted" : "Good")), qPrintable(hint));
    }
    // Hovering a hit shows its hover text with the location.
    {
      QAbstractItemView* view = list->ListView();
      const QRect cell = view->visualRect(list->Model()->index(RowNamed(list, "meadow.png"), 0));
      QVERIFY(cell.isValid());
      QHelpEvent hover(QEvent::ToolTip, cell.center(), view->viewport()->mapToGlobal(cell.center()));
      QCoreApplication::sendEvent(view->viewport(), &hover);
      QVERIFY(WaitFor([] { return QToolTip::isVisible(); }, 5000));
      QVERIFY2(QToolTip::text().contains("Location: ") && QToolTip::text().contains("Holiday"),
               qPrintable(QToolTip::text()));
      QToolTip::hideText();
    }
    // Refresh in the results runs the search again.
    list->Clear();
    QCOMPARE(list->Model()->rowCount(), 0);
    fMain->Action("actRefresh")->trigger();
    QVERIFY(WaitFor([&] { return list->Model()->rowCount() == 7 && ViewCategory == TViewCategory::vcSearchResults; }));
    const int harbour = static_cast<int>(list->Model()->FileNumberAt(RowNamed(list, "harbour.png")));
    list->SelectItem(harbour);
    QVERIFY(WaitFor([&] { return list->GetSelectedFiles().size() == 1; }));
    fMain->CheckActionsEnabled();
    QTest::qWait(150);
    QVERIFY(TProgramHarness::Screenshot("search-results"));

    // File location: the folder of the hit opens with the hit selected.
    QAction* location = fMain->Action("actFoundFileLocation");
    QVERIFY(location->isVisible());
    location->trigger();
    QVERIFY(WaitFor([&] {
      QTreeWidgetItem* current = tree->currentItem();
      return ViewCategory == TViewCategory::vcFiles && current != nullptr &&
             current->text(0).compare("Holiday", Qt::CaseInsensitive) == 0 && list->GetSelected() == harbour;
    }));

    // Help > About.
    QVERIFY(fMain->miHelp->actions().contains(fMain->Action("actAbout")));
    QString aboutTitle, aboutVersion;
    bool aboutShot = false;
    testsupport::WhenModalOpens<TfAbout>([&](TfAbout* box) {
      aboutTitle = box->windowTitle();
      aboutVersion = box->lblVersion->text();
      QTest::qWait(50);
      aboutShot = TProgramHarness::Screenshot("about", box);
      box->btnOk->click();
    });
    fMain->Action("actAbout")->trigger();
    QVERIFY(WaitFor([&] { return aboutShot && QApplication::activeModalWidget() == nullptr; }));
    QCOMPARE(aboutTitle, QString("About Kestrova"));
    QCOMPARE(aboutVersion, QString("Version 2.6"));

    harness.Close();
    const std::string settings = harness.SettingsText();
    const size_t find = settings.find("[Find]");
    QVERIFY2(find != std::string::npos, settings.c_str());
    const size_t next = settings.find("\n[", find + 1);
    const std::string section = settings.substr(find, next == std::string::npos ? std::string::npos : next - find);
    QVERIFY2(section.find("\nText=*.png") != std::string::npos, section.c_str());
  }
};

QTEST_MAIN(FindFileE2E)
#include "find_file_e2e.moc"
