#include "ui/main/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "engine/core/analysis.h"
#include "engine/core/enumerate.h"
#include "engine/core/hooks.h"
#include "engine/core/system_info.h"
#include "foundation/format.h"
#include "foundation/paths.h"
#include "foundation/settings.h"
#include "ui/engine_bridge.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/screen.h"
#include "foundation/ui/system_icons.h"
#include "platform/device.h"
#include "ui/main/command_channel.h"
#include "ui/main/main_window.h"
#include "ui/main/splash.h"
#include "ui/output/file_exists_dialogs.h"
#include "ui/output/first_cluster_dialog.h"

namespace fs = std::filesystem;

namespace {

// ---- Termination signals: the handler only writes to a pipe; the GUI thread does the rest ----

int gSignalPipe[2] = {-1, -1};
QSocketNotifier* gSignalNotifier = nullptr;
bool gTerminating = false;

void OnTerminationSignal(int) {
  const int saved = errno;
  const char byte = 1;
  if (::write(gSignalPipe[1], &byte, 1) != 1) {
    // A full pipe already holds a pending stop.
  }
  errno = saved;
}

bool DrainSignalPipe() {
  char buffer[16];
  bool any = false;
  while (gSignalPipe[0] >= 0 && ::read(gSignalPipe[0], buffer, sizeof(buffer)) > 0) any = true;
  return any;
}

void TerminationRequested() {
  if (!DrainSignalPipe()) return;
  gTerminating = true;
  // Running work polls these flags and ends; the window then closes without asking and saves.
  CanAnalyse = false;
  CanSaveFiles = false;
  CanSearchData = false;
  // Before the window exists the start-up finishes first and closes it at once.
  if (fMain == nullptr) return;
  QTimer::singleShot(0, fMain, [] {
    if (fMain != nullptr) fMain->CloseWithoutAsking();
    QCoreApplication::quit();
  });
}

// The handlers only write to a pipe; whatever a signal asks for happens on the GUI thread.
void InstallTerminationSignals() {
  if (gSignalPipe[0] >= 0) return;
  if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
}

void WatchTerminationSignals() {
  if (gSignalPipe[0] < 0 || gSignalNotifier != nullptr) return;
  gSignalNotifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(gSignalNotifier, &QSocketNotifier::activated, qApp, [] { TerminationRequested(); });
}

void RemoveTerminationSignals() {
  if (gSignalPipe[0] < 0) return;
  signal(SIGTERM, SIG_DFL);
  signal(SIGINT, SIG_DFL);
  delete gSignalNotifier;
  gSignalNotifier = nullptr;
  for (int& fd : gSignalPipe) {
    ::close(fd);
    fd = -1;
  }
  gTerminating = false;
}

// Start-up errors before the main window: on stderr always, and in a message box when there is a display
// to show one on (an application is made for it when needed).
bool CanShowWindows() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != 0) return true;
  }
  return false;
}

void ShowStartupMessage(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  if (QCoreApplication::instance() == nullptr) {
    if (!CanShowWindows()) return;
    static int argc = 1;
    static char name[] = "kestrova";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
  }
  ShowMessageBox(QString::fromStdString(text), mbIconError, mbOK);
}

}  // namespace

void ApplySystemRoot(const std::string& root) {
  if (root.empty()) return;
  platform::DeviceRoots().SysBlock = root + "/sys/block";
  platform::DeviceRoots().Dev = root + "/dev";
  platform::DeviceRoots().Letters.clear();
  EnumerationRoots().MountInfo = root + "/proc/self/mountinfo";
  SystemRoots().OsRelease = root + "/etc/os-release";
  SystemRoots().CpuInfo = root + "/proc/cpuinfo";
}

std::string AbsoluteCommand(const std::string& command, const std::string& currentFolder) {
  static const std::string prefix = "dsk_file ";
  if (command.size() <= prefix.size()) return command;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(command[i])) != prefix[i]) return command;
  const std::string path = command.substr(prefix.size());
  if (path[0] == '/' || currentFolder.empty()) return command;
  return command.substr(0, prefix.size()) + (fs::path(currentFolder) / path).lexically_normal().string();
}

std::string PrepareInstanceFolder() {
  const std::string folder = platform::InstanceFolderName(std::getenv("XDG_RUNTIME_DIR"), ::geteuid());
  return platform::PreparePrivateFolder(folder, ::geteuid()) ? folder : std::string();
}

platform::TInstanceRole OpenInstance(const std::string& folder, const std::string& command,
                                     std::unique_ptr<platform::TInstanceChannel>& channel) {
  channel = std::make_unique<platform::TInstanceChannel>();
  const platform::TInstanceRole role = folder.empty() ? platform::TInstanceRole::irFailed : channel->Open(folder);
  if (role != platform::TInstanceRole::irFirst) channel.reset();
  if (role == platform::TInstanceRole::irLater) {
    // Failures are not reported: the first instance simply receives nothing.
    platform::TInstanceChannel::Send(folder, command, 2000);
  }
  return role;
}

void StartFirstInstance(std::unique_ptr<platform::TInstanceChannel> channel, const std::string& command) {
  QApplication::setApplicationName(kProgramTitle);
  QApplication::setApplicationDisplayName(kProgramTitle);
  ShowSplash();
  SetCurrentDirToProgram();
  try {
    DetectWindowsVersion();
  } catch (...) {
  }
  // Read once at start-up (and kept), as the shared image lists are drawn in 32-bit colour.
  GetColorDepth();
  if (QScreen* screen = QGuiApplication::primaryScreen())
    SetSettingsScreenSize(screen->geometry().width(), screen->geometry().height());
  LoadSettings();
  QCoreApplication::processEvents();
  SetFormatSettings(FormatSettingsForLocale(""));
  CreateSharedIcons();
  InstallQtEngineHooks();
  // Without these a save skips every collision silently and a deleted FAT32 file is written from its
  // first candidate cluster without asking.
  InstallRecoveryDialogs();
  InstallFirstClusterChooser();
  SetStartupErrorHandler(ShowStartupMessage);
  if (channel) SetCommandChannel(new TCommandChannel(std::move(channel), qApp));
  WatchTerminationSignals();
  fMain = new TfMain(command);
  SetMainWindow(fMain);
  fMain->show();
  // A stop asked for while the window was being made.
  if (gTerminating || DrainSignalPipe()) {
    QTimer::singleShot(0, fMain, [] {
      if (fMain != nullptr) fMain->CloseWithoutAsking();
      QCoreApplication::quit();
    });
  }
}

void FinishFirstInstance() {
  RemoveTerminationSignals();
  if (TCommandChannel* channel = CommandChannel()) {
    SetCommandChannel(nullptr);
    delete channel;
  }
  SetMainWindow(nullptr);
  delete fMain;
  fMain = nullptr;
  CloseSplash();
}

int ProgramMain(int argc, char** argv) {
  if (const char* root = std::getenv("KESTROVA_SYSTEM_ROOT")) ApplySystemRoot(root);
  SetStartupErrorHandler(ShowStartupMessage);
  // Nothing else may happen before this check: the language files cannot be read from inside an
  // archive, so its message is fixed English.
  if (IsRunFromArchive(true)) return 1;
  std::error_code ec;
  const std::string command = AbsoluteCommand(argc > 1 ? argv[1] : "", fs::current_path(ec).string());
  // Termination signals are caught from here on, so that one arriving while the first instance starts
  // still ends it through its window; a later instance goes back to the default handling.
  InstallTerminationSignals();
  std::unique_ptr<platform::TInstanceChannel> channel;
  const platform::TInstanceRole role = OpenInstance(PrepareInstanceFolder(), command, channel);
  if (role != platform::TInstanceRole::irFirst) {
    const bool stopped = DrainSignalPipe();
    RemoveTerminationSignals();
    if (stopped) return 1;
    return role == platform::TInstanceRole::irLater ? 0 : 1;
  }
  QApplication app(argc, argv);
  StartFirstInstance(std::move(channel), command);
  const int result = QApplication::exec();
  FinishFirstInstance();
  return result;
}
