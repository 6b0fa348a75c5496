#pragma once
// The Qt side of the small interfaces through which the engine reaches the user: a time-throttled event
// pump, the message service, file-type captions from the MIME database and icon indexes from the shared
// image lists; and the opener of web addresses. The main window installs them at start-up with
// InstallQtEngineHooks(); the engine itself never sees Qt.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/hooks.h"
#include "foundation/ui/shell_open.h"

// Calls `process` at most once per `intervalMs` of `clockMs`, however often it is called itself, so a loop
// that pumps after every sector costs next to nothing.
class TThrottledPump {
 public:
  TThrottledPump(int64_t intervalMs, std::function<int64_t()> clockMs, std::function<void()> process);
  void operator()();

 private:
  int64_t interval_;
  std::function<int64_t()> clock_;
  std::function<void()> process_;
  int64_t last_ = 0;
  bool started_ = false;
};

// A pump that lets pending window messages run at most every `intervalMs` milliseconds.
std::function<void()> MakeQtPumpEvents(int64_t intervalMs = 20);

// The engine's messages as message boxes: information, warning and error with OK; the questions with the
// question icon and Yes/No (and Cancel). A box that cannot be shown answers Cancel (No for Yes/No).
TMessageAnswer QtShowEngineMessage(TMessageKind kind, const std::string& text);

// The MIME database's description of a file type by its extension with the dot; empty when unknown.
std::string MimeFileTypeCaption(const std::string& extWithDot);

// Icon indexes of the shared lists for the engine (they must have been built with CreateSharedIcons).
int SharedFileIcon(const std::string& name, bool deleted);
int SharedFolderIcon(const std::string& path, bool deleted);
TEngineIcons SharedEngineIcons();

inline void InstallQtEngineHooks() {
  PumpEventsHook = MakeQtPumpEvents();
  OnShowMessage = QtShowEngineMessage;
  OnGetFileTypeCaption = MimeFileTypeCaption;
  OnGetFileIcon = SharedFileIcon;
  OnGetFolderIconByFullPath = SharedFolderIcon;
  EngineIcons = SharedEngineIcons();
  InstallDesktopOpener();
}
