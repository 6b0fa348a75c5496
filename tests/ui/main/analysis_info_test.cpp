// Save Analysis Information from the main window: the command proposes "Kestrova (date).dai" in the save
// dialog, saves under the progress window and names the saved drive in its result message; the file holds
// the analysed drive and every entry of the file list. The progress window and the result are written to
// build/screens/dai-progress.png and build/screens/dai-result.png. The saved file is then loaded through
// Load Analysis Information (build/screens/dai-load-result.png).
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "engine/core/drives.h"
#include "engine/core/enumerate.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "foundation/ui/progress.h"
#include "output/analysis_file.h"
#include "output/analysis_file_format.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "ui/engine_bridge.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/main_window.h"
#include "ui/main/startup.h"

class AnalysisInfoTest : public QObject {
  Q_OBJECT

  std::string folder_;
  TfMain* window_ = nullptr;

  static QString Screens() {
    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    return dir;
  }

 private slots:
  void initTestCase() {
    folder_ = testsupport::TempDir("analysis-info") + "/";
    std::filesystem::create_directories(folder_ + "root");
    std::filesystem::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", folder_ + "Language",
                          std::filesystem::copy_options::recursive);
    SetProgramPathOverride(folder_);
    InstallQtEngineHooks();
    ApplySystemRoot(folder_ + "root");
    QApplication::setQuitOnLastWindowClosed(false);
    std::filesystem::remove(folder_ + "Settings.ini");
    LoadSettings();
    Settings.Main.DontAskOnClose = true;
    Settings.Master.ShowOnStartup = false;
    window_ = new TfMain();
    fMain = window_;
    window_->show();
    QVERIFY(QTest::qWaitFor([&] { return window_->FirstShowDone(); }, 20000));
  }

  void cleanupTestCase() {
    window_->close();
    delete window_;
  }

  void saveThroughTheCommand() {
    QVERIFY(bool(MainDialogs().SaveAnalysisInfo));
    QVERIFY(bool(MainDialogs().AnalysisInfoDefaultFileName));
    const std::string image = testsupport::FixtureImage("fat/fat16.img");
    const int before = Drives.Count();
    Mount(Drives, image, true);
    QTest::qWait(50);
    QVERIFY(Drives.Count() > before);
    const int drive = Drives.Count() - 1;
    QVERIFY(Folders.AnalyseNode(Folders.GetDriveRootNode(drive), false));
    window_->CheckActionsEnabled();
    QAction* save = window_->Action("actSaveAnalysisInfo");
    QVERIFY(save->isEnabled());

    const std::string target = folder_ + "saved.dai";
    QString proposed, result;
    bool progressSeen = false;
    // The progress window shows while the file is written; the scripted user photographs it once.
    testsupport::ScriptedUser watcher(
        [&] {
          if (TfProgress* p = ProgressWindow(); p != nullptr && !progressSeen) {
            progressSeen = true;
            p->grab().save(Screens() + "/dai-progress.png");
          }
        },
        1);
    testsupport::ModalAnswerer<QFileDialog> dialog([&](QFileDialog* d) {
      if (auto* name = d->findChild<QLineEdit*>()) proposed = name->text();
      d->selectFile(QString::fromStdString(target));
      static_cast<QDialog*>(d)->accept();
    });
    testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
      result = box->text();
      box->grab().save(Screens() + "/dai-result.png");
      box->accept();
    });
    // Enough work for the progress window to be seen.
    for (int i = 0; i < 20000; ++i) Files.List.push_back(Files.List[Files.List.size() - 1]);
    save->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !result.isEmpty(); }, 20000));

    QVERIFY2(proposed.startsWith("Kestrova (") && proposed.endsWith(").dai"), qPrintable(proposed));
    QVERIFY(!proposed.contains('/'));
    QVERIFY(result.startsWith("The analysis information has been saved."));
    QVERIFY2(result.endsWith("\n\n" + QString::fromStdString(Drives.List[static_cast<size_t>(drive)].Caption)),
             qPrintable(result));
    QVERIFY(progressSeen);

    std::ifstream in(target, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    dai::TDecodedFile decoded;
    QVERIFY(dai::DecodeFile(bytes.data(), bytes.size(), decoded));
    QCOMPARE(decoded.Files.size(), Files.List.size());
    bool found = false;
    for (const auto& [number, d] : decoded.Drives) found = found || (number == drive && d.Drive == image);
    QVERIFY(found);
  }

  // The file saved above, loaded through Load Analysis Information: the analysed drive matches itself and
  // is named in the result; its entries are there again.
  void loadThroughTheCommand() {
    QVERIFY(bool(MainDialogs().LoadAnalysisInfo));
    const std::string target = folder_ + "saved.dai";
    QVERIFY(std::filesystem::exists(target));
    const int drive = Drives.Count() - 1;
    Files.Clear(drive, false);
    QString result;
    testsupport::ModalAnswerer<QFileDialog> dialog([&](QFileDialog* d) {
      d->selectFile(QString::fromStdString(target));
      static_cast<QDialog*>(d)->accept();
    });
    testsupport::ModalAnswerer<QMessageBox> answer([&](QMessageBox* box) {
      result = box->text();
      box->grab().save(Screens() + "/dai-load-result.png");
      box->accept();
    });
    window_->Action("actLoadAnalysisInfo")->trigger();
    QVERIFY(QTest::qWaitFor([&] { return !result.isEmpty(); }, 20000));
    QVERIFY2(result.startsWith("The analysis information has been loaded.\nThe following drives were added:\n\n"),
             qPrintable(result));
    QVERIFY2(result.endsWith("\n" + QString::fromStdString(Drives.List[static_cast<size_t>(drive)].Caption)),
             qPrintable(result));
    int entries = 0;
    for (const TFile& f : Files.List) entries += f.FileInfo.aDriveNumber == drive ? 1 : 0;
    QVERIFY(entries > 5);
    QVERIFY(!IsAnalysisInfoLoading);
  }
};

QTEST_MAIN(AnalysisInfoTest)
#include "analysis_info_test.moc"
