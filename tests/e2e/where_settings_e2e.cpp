// End to end on a real display: after the FAT16 volume is mounted and analysed, the Where bar appears and
// its button opens the "Where Are My Files" guide; the guide's full-analysis link reopens the drive in the
// analysis wizard with the full analysis chosen. Program Settings opens and cancels without changing the
// settings; a network button of the community window opens its page in the browser (BROWSER: a script
// that writes its argument down). The guide, the settings and the community window are written to
// build/screens/.
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/dialogs/community.h"
#include "ui/main/dialogs/program_settings.h"
#include "ui/main/dialogs/where_guide.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_analyse_type.h"
#include "ui/main/wizard/master_logic.h"

using namespace e2e;

class WhereSettingsE2E : public QObject {
  Q_OBJECT
 private slots:
  void guideSettingsAndCommunity() {
    TProgramHarness harness("where-settings", "[Master]\nShowOnStartup=0\n[FileList]\nViewStyle=1\n");
    // The browser the desktop opener falls back to: it writes the address it was given.
    const std::string browserLog = harness.Home + "/browser.log";
    const std::string browser = harness.Home + "/browser.sh";
    std::ofstream(browser) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << browserLog << "'\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    setenv("BROWSER", browser.c_str(), 1);
    unsetenv("SUDO_UID");
    unsetenv("PKEXEC_UID");
    // Installed as the build lays the program out: the file manager command's templates beside it (the
    // harness's HOME is its own, so nothing here touches this machine's desktop).
    std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Explorer", harness.ProgramFolder + "Explorer",
                          std::filesystem::copy_options::recursive);
    QVERIFY(harness.Start());
    QVERIFY(harness.WaitShown());
    fMain->resize(1180, 720);
    QTreeWidget* tree = fMain->tvFolders;

    // Mount the FAT16 volume and analyse it through the wizard.
    const TMountedImage mounted = MountByDrop("fat/fat16.img");
    QVERIFY(mounted.Drive != nullptr);
    QTreeWidgetItem* drive = mounted.Drive;
    const int driveNumber = mounted.DriveNumber;
    {
      TAnalysisWizardUser wizardUser;
      // As a user does: the drive is chosen, then opened.
      tree->setCurrentItem(drive);
      QVERIFY(WaitFor([&] { return Drives.Current == driveNumber; }));
      drive->setExpanded(true);
      QVERIFY(WaitFor([&] {
        return Drives.List[driveNumber].Analysed != TAnalyseInformation::aiNone && drive->isExpanded() &&
               !Folders.NodeCanBeAnalysed(TQtTreeView::Node(drive)) && AnalyseMaster() == nullptr;
      }));
    }
    tree->setCurrentItem(drive);

    // The Where bar shows once a drive was analysed; its button opens the guide.
    QAction* where = fMain->Action("actWhere");
    QVERIFY(WaitFor([&] { return !fMain->tbWhere->isHidden() && where->isVisible() && where->isEnabled(); }));
    auto* button = qobject_cast<QToolButton*>(fMain->tbWhere->widgetForAction(where));
    QVERIFY(button != nullptr);
    QStringList headings;
    bool guideShot = false;
    testsupport::WhenModalOpens<TfWhere>([&](TfWhere* g) {
      QTest::qWait(200);
      for (const TfWhere::TInfoBlock& b : g->InfoBlocks()) headings << b.lblHeader->text();
      guideShot = TProgramHarness::Screenshot("where-guide", g);
      for (const TfWhere::TInfoBlock& b : g->InfoBlocks())
        if (b.WhereType == TWhereType::wtFullAnalyse)
          QTest::mouseClick(b.lblSelect, Qt::LeftButton, Qt::NoModifier, b.lblSelect->rect().center());
    });
    // The full-analysis link: the drive is opened again in the analysis wizard, full analysis chosen.
    bool fullChosen = false;
    int page = -1;
    testsupport::ScriptedUser reopenUser(
        [&] {
          TfAnalyseMaster* w = AnalyseMaster();
          if (!w || !w->isVisible() || page >= 0) return;
          page = w->ActivePage();
          fullChosen = w->frmMasterAnalyseType->rbFull->isChecked();
          w->btnClose->click();
        },
        50);
    QTimer::singleShot(0, button, [button] { button->click(); });
    QVERIFY(WaitFor([&] { return page >= 0 && AnalyseMaster() == nullptr && OpenWhereGuide() == nullptr; }));
    reopenUser.Stop();
    QVERIFY(guideShot);
    QVERIFY(headings.size() >= 3);
    QCOMPARE(headings.front(), QString("1. Folders"));
    QVERIFY(headings.contains("2. Full analysis") || headings.contains("3. Full analysis"));
    QCOMPARE(page, int(mpAnalyseType));
    QVERIFY(fullChosen);
    QCOMPARE(tree->currentItem()->data(0, TQtTreeView::kDataRole).toInt(),
             Folders.TreeView()->Data(Folders.GetDriveRootNode(driveNumber)));

    // Program Settings: shown, then cancelled; nothing changes.
    const TSettings before = Settings;
    bool settingsShot = false;
    int tabs = 0;
    bool boxShown = false;
    testsupport::WhenModalOpens<TfSettings>([&](TfSettings* d) {
      QTest::qWait(200);
      tabs = d->pcMain->count();
      boxShown = d->cbContextMenu->isVisible() && !d->cbContextMenu->isChecked();
      settingsShot = TProgramHarness::Screenshot("settings", d);
      d->cbDontAskOnClose->setChecked(!d->cbDontAskOnClose->isChecked());
      d->btnCancel->click();
    });
    QTimer::singleShot(0, fMain, [] { fMain->Action("actSettings")->trigger(); });
    QVERIFY(WaitFor([&] { return settingsShot && QApplication::activeModalWidget() == nullptr; }));
    QCOMPARE(tabs, 3);
    QVERIFY(boxShown);
    QVERIFY(!std::filesystem::exists(harness.Home + "/.local/share/applications"));
    QVERIFY(Settings == before);

    // The community window: a network button opens its page in the browser.
    bool communityShot = false;
    testsupport::WhenModalOpens<TfCommunity>([&](TfCommunity* w) {
      QTest::qWait(200);
      communityShot = TProgramHarness::Screenshot("community", w);
      QLabel* linkedin = w->Buttons()[2];
      QTest::mouseClick(linkedin, Qt::LeftButton, Qt::NoModifier, linkedin->rect().center());
      w->btnOk->click();
    });
    QTimer::singleShot(0, fMain, [] { fMain->Action("actCommunity")->trigger(); });
    QVERIFY(WaitFor([&] { return communityShot && QApplication::activeModalWidget() == nullptr; }));
    QVERIFY(WaitFor([&] { return ReadText(browserLog).find("linkedin") != std::string::npos; }, 30000));
    QCOMPARE(ReadText(browserLog), std::string("https://www.linkedin.com/company/kestrova\n"));

    harness.Close();
  }
};

QTEST_MAIN(WhereSettingsE2E)
#include "where_settings_e2e.moc"
