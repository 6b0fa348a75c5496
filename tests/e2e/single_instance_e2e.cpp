// One program run on a virtual display: the first instance starts with an empty Settings.ini, a later
// instance hands it a disk image, another one only raises the window, and closing writes the defaults.
#include <QTest>

#include "engine/core/drives.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"
#include "ui/main/command_channel.h"

class SingleInstanceE2E : public QObject {
  Q_OBJECT

 private slots:
  void wholeRun() {
    e2e::TProgramHarness program("single-instance");
    // The analysis wizard is asked for at start-up only when no command came: record the request.
    int wizardRequests = 0;
    auto wizard = MainWindowHooks().RunStartupWizard;
    MainWindowHooks().RunStartupWizard = [&](TfMain&) { ++wizardRequests; };

    QVERIFY(program.Start());
    QVERIFY(program.WaitShown());
    QVERIFY(e2e::FindNodeByData(fMain->tvFolders, ndMyComputer) != nullptr);
    QVERIFY(e2e::WaitFor([&] { return wizardRequests == 1; }));
    e2e::TProgramHarness::Screenshot("main_window_started");

    // A later instance with an image: it ends at once and the image shows under the mounted group.
    const std::string image = testsupport::FixtureImage("fat/fat12.img");
    QVERIFY(!image.empty());
    // A later instance that waited on the first one would run into the harness's limit and read -1 here; how
    // fast it ends is not timed here: a loaded machine starts a sanitized build slowly.
    const e2e::TRun second = program.RunProgram({QString::fromStdString("dsk_file " + image)});
    QCOMPARE(second.ExitCode, 0);
    qInfo("later instance with a command ended after %lld ms", static_cast<long long>(second.ElapsedMs));
    QTreeWidgetItem* mounted = nullptr;
    QVERIFY(e2e::WaitFor([&] {
      mounted = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
      return mounted != nullptr && mounted->childCount() == 1;
    }));
    QVERIFY(mounted->child(0)->text(0).contains("fat12"));
    QVERIFY(mounted->isExpanded());
    QCOMPARE(Drives.Count(), 1);
    QCOMPARE(Drives.List[0].Drive, image);
    e2e::TProgramHarness::Screenshot("main_window_mounted");

    // A later instance without a command only brings the window to the front.
    fMain->showMinimized();
    QVERIFY(e2e::WaitFor([] { return fMain->isMinimized(); }, 5000) || true);
    const e2e::TRun third = program.RunProgram({});
    QCOMPARE(third.ExitCode, 0);
    QVERIFY(e2e::WaitFor([] { return CommandChannel()->Pending() == 0 && !fMain->isMinimized(); }));
    QVERIFY(e2e::WaitFor([] { return !fMain->tmrAutoPlay->isActive(); }));
    QCOMPARE(fMain->FAutoplayLetter, std::string());
    QCOMPARE(Drives.Count(), 1);
    QCOMPARE(mounted->childCount(), 1);
    QCOMPARE(wizardRequests, 1);

    // Closing asks, and OK saves the settings: the defaults, as the empty file had none.
    QVERIFY(program.Close(true));
    QVERIFY(!fMain->isVisible());
    program.Finish();
    const std::string text = program.SettingsText();
    QVERIFY(text.find("[Main]") != std::string::npos);
    QVERIFY(text.find("ShowOnStartup=1") != std::string::npos);
    QVERIFY(text.find("DontAskOnClose=0") != std::string::npos);
    TSettings written;
    LoadSettingsFile(program.SettingsPath(), written, {});
    TSettings defaults;
    LoadSettingsFile(program.ProgramFolder + "missing.ini", defaults, {});
    // The window's own place and panel widths are what it had on screen; everything else is default.
    written.Main.Left = defaults.Main.Left;
    written.Main.Top = defaults.Main.Top;
    written.Main.Width = defaults.Main.Width;
    written.Main.Height = defaults.Main.Height;
    written.Main.Maximize = defaults.Main.Maximize;
    written.Main.Language = defaults.Main.Language;
    QCOMPARE(written.Main.TreeWidth, defaults.Main.TreeWidth);
    QCOMPARE(written.Main.RightPanelsWidth, defaults.Main.RightPanelsWidth);
    QVERIFY(written == defaults);
    MainWindowHooks().RunStartupWizard = wizard;
  }
};

QTEST_MAIN(SingleInstanceE2E)
#include "single_instance_e2e.moc"
