/*
 * Builds launcher-entry updates and installs their sender in TaskbarProgress(). Each send emits a
 * session-bus signal carrying the application URI and a map of the progress and its visibility.
 * Without a bus the sender is cleared.
 */
#include "platform/qt/launcher_entry.h"

#include <QDBusConnection>
#include <QDBusMessage>

QVariantMap LauncherEntryProperties(const TLauncherEntryProgress& progress) {
  QVariantMap map;
  map.insert("progress", progress.Progress);
  map.insert("progress-visible", progress.Visible);
  return map;
}

bool InstallLauncherEntrySender(const QString& desktopFile) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    TaskbarProgress().Send = nullptr;
    return false;
  }
  const QString uri = "application://" + desktopFile;
  TaskbarProgress().Send = [uri](const TLauncherEntryProgress& progress) {
    QDBusMessage signal =
        QDBusMessage::createSignal("/com/kestrova/LauncherEntry", "com.canonical.Unity.LauncherEntry", "Update");
    signal << uri << LauncherEntryProperties(progress);
    QDBusConnection::sessionBus().send(signal);
  };
  return true;
}
