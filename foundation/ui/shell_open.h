#pragma once
// Opening addresses, files and folders with the desktop's default program. When the program runs as root
// on behalf of a user (sudo, pkexec), the program is started as that user in the user's session, never
// as root. The target is handed over as one argument (an encoded URL), never through a shell.
#include <QString>
#include <QStringList>
#include <string>
#include <sys/types.h>

// Who opens: the desktop services of this process, or the invoking user.
struct TOpenAs {
  bool AsUser = false;
  uid_t Uid = 0;
};

// Running as root (euid 0) with SUDO_UID or PKEXEC_UID naming another user: open as that user.
TOpenAs DecideOpenAs(uid_t euid, const char* sudoUid, const char* pkexecUid);

// The target as a URL text with a scheme ("https://...", "file:///..."); empty when it is not usable.
QString OpenTargetUrl(const QString& target);

// Program and arguments that open `url` as the user `userName`.
QStringList OpenAsUserCommand(const QString& userName, const QString& url);

// Opens the target; failures are ignored.
void OpenWithDesktop(const QString& target);
// Makes the foundation's ShellOpen (help pages, web links) open through OpenWithDesktop.
void InstallDesktopOpener();
