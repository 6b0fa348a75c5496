#pragma once
// The launcher-entry signal of the desktop (com.canonical.Unity.LauncherEntry "Update" on the session
// bus), which docks and task bars of several desktops read to draw a progress bar on a program's button.
#include <QString>
#include <QVariantMap>

#include "platform/taskbar_progress.h"

// The properties one update carries.
QVariantMap LauncherEntryProperties(const TLauncherEntryProgress& progress);

// Sends the taskbar progress of `desktopFile` ("kestrova.desktop") as launcher-entry updates when a
// session bus is there; otherwise TaskbarProgress() keeps no sender and nothing is sent. True when
// installed.
bool InstallLauncherEntrySender(const QString& desktopFile);
