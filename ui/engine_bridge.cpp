/*
 * Implements the Qt side of the engine's hooks: a pump that runs pending Qt events no more often
 * than a set interval, message boxes mapped to the engine's answer kinds, file-type captions from
 * the MIME database, and icon indexes read from the shared system icon lists. Apart from the
 * pump's timer and last-run time and the static MIME database, these functions keep no state
 * between calls.
 */
#include "ui/engine_bridge.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMimeDatabase>

#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"

TThrottledPump::TThrottledPump(int64_t intervalMs, std::function<int64_t()> clockMs, std::function<void()> process)
    : interval_(intervalMs), clock_(std::move(clockMs)), process_(std::move(process)) {}

// The first call always runs process; after that, a call within the interval of the last run
// returns at once. With interval 20 and a run at 0, calls at 5 and 19 are skipped, and one at 20
// runs and sets last_ to 20.
void TThrottledPump::operator()() {
  if (!clock_ || !process_) return;
  const int64_t now = clock_();
  if (started_ && now - last_ < interval_) return;
  started_ = true;
  last_ = now;
  process_();
}

// The timer is shared, so every copy reads the same clock. The pump is captured by value in a
// mutable lambda, so its last-run time lives inside the returned function, and copies throttle on
// their own.
std::function<void()> MakeQtPumpEvents(int64_t intervalMs) {
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  TThrottledPump pump(intervalMs, [timer]() { return static_cast<int64_t>(timer->elapsed()); },
                      []() {
                        // Without a QCoreApplication there is no event loop to run, so the call
                        // does nothing.
                        if (QCoreApplication::instance()) QCoreApplication::processEvents();
                      });
  return [pump]() mutable { pump(); };
}

TMessageAnswer QtShowEngineMessage(TMessageKind kind, const std::string& text) {
  const QString message = QString::fromStdString(text);
  int result = idCancel;
  switch (kind) {
    case TMessageKind::mkInformation: result = ShowMessageBox(message, mbIconInformation, mbOK); break;
    case TMessageKind::mkWarning: result = ShowMessageBox(message, mbIconWarning, mbOK); break;
    case TMessageKind::mkError: result = ShowMessageBox(message, mbIconError, mbOK); break;
    case TMessageKind::mkYesNo:
      result = ShowMessageBox(message, mbIconQuestion, mbYesNo);
      // A Yes/No box closed without a choice reports Cancel; the engine gets No, since that box
      // offers no Cancel.
      if (result == idCancel) result = idNo;
      break;
    case TMessageKind::mkYesNoCancel: result = ShowMessageBox(message, mbIconQuestion, mbYesNoCancel); break;
    case TMessageKind::mkOkCancel: result = ShowMessageBox(message, mbIconQuestion, mbOKCancel); break;
  }
  // Any other code the box returns becomes maNone.
  switch (result) {
    case idOK: return TMessageAnswer::maOk;
    case idYes: return TMessageAnswer::maYes;
    case idNo: return TMessageAnswer::maNo;
    case idCancel: return TMessageAnswer::maCancel;
    default: return TMessageAnswer::maNone;
  }
}

std::string MimeFileTypeCaption(const std::string& extWithDot) {
  // Rejects anything that is not a dot followed by at least one character, such as "" or ".";
  // ".txt" passes.
  if (extWithDot.size() < 2 || extWithDot[0] != '.') return std::string();
  // Built once on first use and shared by later calls.
  static QMimeDatabase database;
  // The extension is joined to a dummy base name and matched by extension only, so no file is
  // read.
  const QMimeType type =
      database.mimeTypeForFile("file" + QString::fromStdString(extWithDot), QMimeDatabase::MatchExtension);
  // The default type, the fallback for unknown extensions, gives an empty caption rather than its
  // generic description.
  if (!type.isValid() || type.isDefault()) return std::string();
  return type.comment().toStdString();
}

int SharedFileIcon(const std::string& name, bool deleted) { return SystemIcons().GetFileIcon(name, deleted); }

int SharedFolderIcon(const std::string& path, bool deleted) {
  return SystemIcons().GetFolderIconByFullPath(path, deleted);
}

TEngineIcons SharedEngineIcons() {
  const TSystemIcons& icons = SystemIcons();
  TEngineIcons out;
  out.MyComputer = icons.MyComputer;
  out.RecycleBin = icons.RecycleBin;
  out.FileNormal = icons.FileNormal;
  out.FileDeleted = icons.FileDeleted;
  out.FolderNormal = icons.FolderNormal;
  out.FolderDeleted = icons.FolderDeleted;
  out.DiskNormal = icons.DiskNormal;
  out.DiskDeleted = icons.DiskDeleted;
  out.DiskMounted = icons.DiskMounted;
  out.DeepAnalyse = icons.DeepAnalyse;
  return out;
}
