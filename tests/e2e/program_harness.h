#pragma once
// End-to-end harness: runs the program's real start-up inside the test process, on a real display.
//
// - TProgramHarness makes a temporary program folder (the Language files and a Settings.ini of the test's
//   choosing), a private runtime folder for the single-instance channel, an empty fake system root (so no
//   disk of this machine is ever enumerated) and a HOME of its own; Start() then takes the same road
//   main() takes (OpenInstance + StartFirstInstance) and the test inspects fMain, its tree and its frames
//   and scripts clicks directly.
// - RunProgram() starts the real `kestrova` binary as a child with the same environment: a later instance
//   that hands its command to the in-process first instance.
// - WaitFor() polls with the event loop running (generous limits, no fixed sleeps); Screenshot() writes
//   build/screens/<name>.png; Close() closes the main window and answers its confirmation.
// Tests live in tests/e2e/<name>_e2e.cpp (one QTEST_MAIN each, one program run per executable: the
// engine's lists are process-wide) and run under a private Xvfb started by tests/e2e/xvfb_run.sh.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/folders.h"
#include "foundation/paths.h"
#include "tests/support/fixtures.h"
#include "tests/support/modal.h"
#include "ui/main/folder_tree_view.h"
#include "ui/main/frames/file_list.h"
#include "ui/main/main_window.h"
#include "ui/main/startup.h"
#include "ui/main/wizard/analyse_master.h"
#include "ui/main/wizard/master_pages.h"

namespace e2e {

// Runs the event loop until `done` holds or `timeoutMs` passed; the result of the last check.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > timeoutMs) return done();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QTest::qWait(10);
  }
  return true;
}

// Every node of the folder tree in tree order, depth first.
inline void ForEachNode(QTreeWidget* tree, const std::function<void(QTreeWidgetItem*)>& visit) {
  std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
    visit(item);
    for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
  };
  for (int i = 0; tree != nullptr && i < tree->topLevelItemCount(); ++i) walk(tree->topLevelItem(i));
}

// The first node whose data is `data`; nullptr when none.
inline QTreeWidgetItem* FindNodeByData(QTreeWidget* tree, int data) {
  QTreeWidgetItem* found = nullptr;
  ForEachNode(tree, [&](QTreeWidgetItem* item) {
    if (found == nullptr && item->data(0, TQtTreeView::kDataRole).toInt() == data) found = item;
  });
  return found;
}

// The file list's row whose name is `name`; -1 when none.
inline int RowNamed(TfrFileList* list, const QString& name, Qt::CaseSensitivity cs = Qt::CaseSensitive) {
  for (int r = 0; r < list->Model()->rowCount(); ++r)
    if (list->Model()->index(r, 0).data().toString().trimmed().compare(name, cs) == 0) return r;
  return -1;
}

// The root folder's entry of drive `drive`; -1 when none (an analysis may list it anew).
inline int RootFileOfDrive(int drive) {
  for (size_t i = 0; i < Files.List.size(); ++i)
    if (Files.IsRootDir(static_cast<int>(i)) && Files.List[i].FileInfo.aDriveNumber == drive) return static_cast<int>(i);
  return -1;
}

// The drive number of the partition (not a whole disk) that starts at `firstSector` and holds `fileSystem`;
// -1 while none is listed.
inline int PartitionAt(int64_t firstSector, TFileSystem fileSystem) {
  int found = -1;
  for (int n = 0; n < Drives.Count(); ++n) {
    const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    if (!TDrives::IsPhysical(&d) && d.FirstSector == firstSector && d.FileSystem == fileSystem) found = n;
  }
  return found;
}

// Selects file `file` in the list, with the focus in it, and waits until it is the one selected file.
inline bool SelectOnly(TfrFileList* list, int file, int timeoutMs = 5000) {
  list->SelectItem(file);
  list->ListView()->setFocus();
  return WaitFor([&] {
    const std::vector<int64_t> s = list->GetSelectedFiles();
    return s.size() == 1 && s.front() == file;
  }, timeoutMs);
}

struct TMountedImage {
  QTreeWidgetItem* Drive = nullptr;  // its node under the mounted group; nullptr when it did not show
  int RootFile = -1;
  int DriveNumber = -1;
  int Questions = 0;  // how often the drop asked (each is answered yes, as are later ones)
};

// Drops the fixture image `fixture` onto the file list, answers its question yes and waits until the image
// is the one drive under the mounted group of the folder tree.
inline TMountedImage MountByDrop(const std::string& fixture) {
  TMountedImage mounted;
  const std::string image = testsupport::FixtureImage(fixture);
  if (image.empty()) return mounted;
  TfrFileList* list = fMain->frFileList;
  QTreeWidget* tree = fMain->tvFolders;
  auto questions = std::make_shared<int>(0);
  list->AskQuestion = [questions](const QString&) {
    ++*questions;
    return true;
  };
  list->DropFiles({QString::fromStdString(image)});
  mounted.Questions = *questions;
  if (!WaitFor([&] {
        QTreeWidgetItem* group = FindNodeByData(tree, ndMounted);
        return group != nullptr && group->childCount() == 1;
      }))
    return mounted;
  mounted.Drive = FindNodeByData(tree, ndMounted)->child(0);
  mounted.RootFile = mounted.Drive->data(0, TQtTreeView::kDataRole).toInt();
  mounted.DriveNumber = Files.List[mounted.RootFile].FileInfo.aDriveNumber;
  return mounted;
}

// While it lives (or until Stop), a user who starts the analysis the wizard offers and finishes it,
// whenever the wizard is on screen and idle; `shown` (when given) is set once it saw the wizard.
class TAnalysisWizardUser : public testsupport::ScriptedUser {
 public:
  explicit TAnalysisWizardUser(bool* shown = nullptr)
      : ScriptedUser(
            [shown] {
              TfAnalyseMaster* w = AnalyseMaster();
              if (!w || !w->isVisible() || w->IsRunning()) return;
              if (shown != nullptr) *shown = true;
              if (w->ActivePage() == mpAnalyseType || w->ActivePage() == mpFinish) w->NextClick();
            },
            50) {}
};

// Opens the drive's node, which runs the analysis wizard on it (scripted through), and waits until the
// drive is analysed and its node open. `wizardShown` (when given) tells whether the wizard showed.
inline bool AnalyseByWizard(const TMountedImage& mounted, bool* wizardShown = nullptr) {
  TAnalysisWizardUser user(wizardShown);
  mounted.Drive->setExpanded(true);
  return WaitFor([&] {
    return Drives.List[mounted.DriveNumber].Analysed != TAnalyseInformation::aiNone && mounted.Drive->isExpanded() &&
           !Folders.NodeCanBeAnalysed(TQtTreeView::Node(mounted.Drive));
  });
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct TRun {
  int ExitCode = -1;  // -1: did not end in time
  qint64 ElapsedMs = 0;
};

class TProgramHarness {
 public:
  // `settingsText` becomes Settings.ini in the program folder (empty text: an empty file).
  explicit TProgramHarness(const std::string& name, const std::string& settingsText = {}) {
    namespace fs = std::filesystem;
    const std::string base = testsupport::TempDir("e2e-" + name);
    ProgramFolder = base + "/program/";
    RuntimeFolder = base + "/run";
    SystemRoot = base + "/root";
    Home = base + "/home";
    std::error_code ec;
    fs::create_directories(ProgramFolder, ec);
    fs::create_directories(SystemRoot, ec);
    fs::create_directories(Home, ec);
    fs::create_directory(RuntimeFolder, ec);
    fs::permissions(RuntimeFolder, fs::perms::owner_all, ec);
    fs::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", ProgramFolder + "Language",
             fs::copy_options::recursive, ec);
    std::ofstream(SettingsPath(), std::ios::binary) << settingsText;
    setenv("XDG_RUNTIME_DIR", RuntimeFolder.c_str(), 1);
    setenv("KESTROVA_SYSTEM_ROOT", SystemRoot.c_str(), 1);
    setenv("HOME", Home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
  }

  ~TProgramHarness() {
    if (started_) FinishFirstInstance();
    SetProgramPathOverride({});
  }

  // The first instance, in this process, by the road main() takes. False when it did not become first.
  bool Start(const std::string& commandLine = {}) {
    SetProgramPathOverride(ProgramFolder);
    ApplySystemRoot(SystemRoot);
    std::error_code ec;
    const std::string command = AbsoluteCommand(commandLine, std::filesystem::current_path(ec).string());
    std::unique_ptr<platform::TInstanceChannel> channel;
    if (OpenInstance(PrepareInstanceFolder(), command, channel) != platform::TInstanceRole::irFirst) return false;
    StartFirstInstance(std::move(channel), command);
    // The test process goes on after the window closed: only the program's own loop ends with it.
    QApplication::setQuitOnLastWindowClosed(false);
    started_ = true;
    return fMain != nullptr;
  }

  // Waits until the first show has finished (splash gone, layout restored).
  bool WaitShown(int timeoutMs = 30000) {
    return WaitFor([] { return fMain != nullptr && fMain->FirstShowDone(); }, timeoutMs);
  }

  // The real binary with `arguments`, in the harness's environment, waited for up to `timeoutMs`.
  TRun RunProgram(const QStringList& arguments, int timeoutMs = 20000) {
    QProcess process;
    process.setProgram(KESTROVA_PROGRAM);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    TRun run;
    QElapsedTimer clock;
    clock.start();
    process.start();
    // The first instance answers on this thread's event loop; keep it running while the child works.
    const bool ended = WaitFor([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    run.ElapsedMs = clock.elapsed();
    if (!ended) {
      process.kill();
      process.waitForFinished(5000);
      return run;
    }
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
  }

  // Starts a copy of the real binary as a first instance of its own: in `folder` (with the Language files
  // beside it, as the program is installed), with its own runtime folder and the harness's fake system
  // root. The copy's channel folder is returned in `channelFolder`.
  std::unique_ptr<QProcess> StartProgramCopy(const std::string& folder, std::string& channelFolder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    fs::copy_file(KESTROVA_PROGRAM, folder + "/kestrova", fs::copy_options::overwrite_existing, ec);
    fs::copy(std::string(KESTROVA_SOURCE_DIR) + "/resources/Language", folder + "/Language",
             fs::copy_options::recursive | fs::copy_options::skip_existing, ec);
    const std::string runtime = folder + "/run";
    fs::create_directory(runtime, ec);
    fs::permissions(runtime, fs::perms::owner_all, ec);
    channelFolder = runtime + "/kestrova";
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime));
    process->setProcessEnvironment(environment);
    process->setProgram(QString::fromStdString(folder + "/kestrova"));
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    return process;
  }

  // Closes the main window. With a confirmation on screen, `confirm` presses OK (else Cancel); `tick`
  // sets its check box first. Returns whether a confirmation was shown.
  bool Close(bool confirm = true, bool tick = false, int timeoutMs = 20000) {
    bool asked = false;
    testsupport::ModalAnswerer<QMessageBox> answer(
        [&](QMessageBox* box) {
          asked = true;
          if (tick && box->checkBox() != nullptr) box->checkBox()->setChecked(true);
          QAbstractButton* button = box->button(confirm ? QMessageBox::Ok : QMessageBox::Cancel);
          if (button != nullptr) button->click();
        },
        50);
    QTimer::singleShot(0, fMain, [] { fMain->close(); });
    WaitFor([&] { return fMain == nullptr || (asked && QApplication::activeModalWidget() == nullptr) ||
                         !fMain->isVisible(); },
            timeoutMs);
    WaitFor([&] { return QApplication::activeModalWidget() == nullptr; }, timeoutMs);
    answer.Stop();
    return asked;
  }

  // Ends the first instance as the program does after its message loop.
  void Finish() {
    if (!started_) return;
    started_ = false;
    FinishFirstInstance();
  }

  // Writes the main window (or `widget`) to build/screens/<name>.png.
  static bool Screenshot(const QString& name, QWidget* widget = nullptr) {
    if (widget == nullptr) widget = fMain;
    if (widget == nullptr) return false;
    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    return widget->grab().save(dir + "/" + name + ".png");
  }

  // Writes the main window with `menus` open over it (a submenu after its parent), drawn where they show,
  // to build/screens/<name>.png.
  static bool ScreenshotWithMenus(const QString& name, std::initializer_list<QMenu*> menus) {
    QTest::qWait(150);
    QPixmap picture = fMain->grab();
    QPainter painter(&picture);
    const QPoint origin = fMain->mapToGlobal(QPoint(0, 0));
    for (QMenu* menu : menus)
      if (menu != nullptr && menu->isVisible()) painter.drawPixmap(menu->mapToGlobal(QPoint(0, 0)) - origin, menu->grab());
    painter.end();
    const QString dir = QString(KESTROVA_SOURCE_DIR) + "/build/screens";
    QDir().mkpath(dir);
    return picture.save(dir + "/" + name + ".png");
  }

  std::string SettingsPath() const { return ProgramFolder + "Settings.ini"; }
  std::string SettingsText() const { return ReadText(SettingsPath()); }

  std::string ProgramFolder;
  std::string RuntimeFolder;
  std::string SystemRoot;
  std::string Home;

 private:
  bool started_ = false;
};

}  // namespace e2e
