// Program runs with a command from the start, and the real binary ended by a termination signal.
#include <signal.h>

#include <QTest>

#include "engine/core/drives.h"
#include "engine/core/folders.h"
#include "foundation/settings.h"
#include "tests/e2e/program_harness.h"

class ProgramStartE2E : public QObject {
  Q_OBJECT

 private slots:
  // A command on the command line runs after the first show, and then the analysis wizard stays shut.
  void commandLineRunsAndKeepsTheWizardShut() {
    e2e::TProgramHarness program("command-line", "[Master]\nShowOnStartup=1\n[Main]\nDontAskOnClose=1\n");
    int wizardRequests = 0;
    auto wizard = MainWindowHooks().RunStartupWizard;
    MainWindowHooks().RunStartupWizard = [&](TfMain&) { ++wizardRequests; };
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    QVERIFY(!image.empty());
    // The prefix is matched without regard to case.
    QVERIFY(program.Start("DSK_FILE " + image));
    QVERIFY(program.WaitShown());
    QTreeWidgetItem* mounted = nullptr;
    QVERIFY(e2e::WaitFor([&] {
      mounted = e2e::FindNodeByData(fMain->tvFolders, ndMounted);
      return mounted != nullptr && mounted->childCount() == 1;
    }));
    QVERIFY(e2e::WaitFor([] { return !fMain->tmrSetFocusOnShow->isActive(); }));
    QCOMPARE(wizardRequests, 0);

    // A prefix without its argument does nothing.
    const e2e::TRun bare = program.RunProgram({"dsk_file "});
    QCOMPARE(bare.ExitCode, 0);
    QVERIFY(e2e::WaitFor([] { return fMain->FAutoplayLetter == "dsk_file " && !fMain->tmrAutoPlay->isActive(); }));
    QCOMPARE(Drives.Count(), 1);

    // With DontAskOnClose the window closes without a question.
    QVERIFY(!program.Close(true));
    QVERIFY(!fMain->isVisible());
    program.Finish();
    QVERIFY(program.SettingsText().find("DontAskOnClose=1") != std::string::npos);
    MainWindowHooks().RunStartupWizard = wizard;
  }

  // The installed program starts when its Language folder is beside it, and a termination signal ends
  // it cleanly: settings saved, exit code 0.
  void terminationSignalSavesAndEnds() {
    e2e::TProgramHarness program("signal");
    const std::string folder = program.Home + "/Installed";
    std::string channel;
    std::unique_ptr<QProcess> process = program.StartProgramCopy(folder, channel);
    QVERIFY(process->waitForStarted(20000));
    // The channel's socket appears once the process is the first instance and catches the signal.
    QVERIFY(e2e::WaitFor([&] { return std::filesystem::exists(channel + "/command"); }, 60000));
    ::kill(static_cast<pid_t>(process->processId()), SIGTERM);
    QVERIFY(e2e::WaitFor([&] { return process->state() == QProcess::NotRunning; }, 60000));
    QCOMPARE(process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(process->exitCode(), 0);
    const std::string text = e2e::ReadText(folder + "/Settings.ini");
    QVERIFY(text.find("[Main]") != std::string::npos);
    QVERIFY(text.find("ShowOnStartup=1") != std::string::npos);
    // It gave up its channel: the next start is a first instance again.
    QVERIFY(!std::filesystem::exists(channel + "/command"));
  }
};

QTEST_MAIN(ProgramStartE2E)
#include "program_start_e2e.moc"
