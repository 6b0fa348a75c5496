/*
 * Opens a target with the desktop's default handler, dropping root rights when the program was
 * started through sudo or pkexec. OpenWithDesktop normalises the target with OpenTargetUrl, asks
 * DecideOpenAs whose account to use, and either hands the URL to QDesktopServices or starts
 * runuser with xdg-open as that user in a reduced environment. InstallDesktopOpener routes the
 * foundation's shell-open hook here.
 */
#include "foundation/ui/shell_open.h"

#include <QDesktopServices>
#include <QProcess>
#include <QProcessEnvironment>
#include <QUrl>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

#include "foundation/links.h"

namespace {

// Accepts only a complete decimal number from 1 to 0xFFFFFFFE: "1000" gives 1000, while "",
// "1000x" and "0" are rejected, so root itself is never chosen.
bool ParseUid(const char* text, uid_t& uid) {
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*end != '\0' || value == 0 || value > 0xFFFFFFFEull) return false;
  uid = static_cast<uid_t>(value);
  return true;
}

}  // namespace

TOpenAs DecideOpenAs(uid_t euid, const char* sudoUid, const char* pkexecUid) {
  TOpenAs decision;
  if (euid != 0) return decision;
  uid_t uid = 0;
  // SUDO_UID wins when both are valid; PKEXEC_UID counts only when SUDO_UID is missing or
  // unparsable.
  if (ParseUid(sudoUid, uid) || ParseUid(pkexecUid, uid)) {
    decision.AsUser = true;
    decision.Uid = uid;
  }
  return decision;
}

QString OpenTargetUrl(const QString& target) {
  const QString trimmed = target.trimmed();
  if (trimmed.isEmpty()) return QString();
  const QUrl url = QUrl::fromUserInput(trimmed, QString(), QUrl::AssumeLocalFile);
  if (!url.isValid() || url.scheme().isEmpty()) return QString();
  return url.toString(QUrl::FullyEncoded);
}

QStringList OpenAsUserCommand(const QString& userName, const QString& url) {
  // The "--" ends runuser's options, so the URL is never taken as one.
  return {"runuser", "-u", userName, "--", "xdg-open", url};
}

void OpenWithDesktop(const QString& target) {
  const QString url = OpenTargetUrl(target);
  if (url.isEmpty()) return;
  const TOpenAs as = DecideOpenAs(geteuid(), std::getenv("SUDO_UID"), std::getenv("PKEXEC_UID"));
  if (!as.AsUser) {
    QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
    return;
  }
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // If the account cannot be looked up, nothing is opened.
  if (getpwuid_r(as.Uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return;
  const QString user = QString::fromLocal8Bit(found->pw_name);
  const QString runtime = QString("/run/user/%1").arg(as.Uid);
  // A small, clean environment: the display, the user's own session bus and home, nothing of root's.
  QProcessEnvironment env;
  const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "LANG", "LC_ALL"})
    if (mine.contains(name)) env.insert(name, mine.value(name));
  env.insert("HOME", QString::fromLocal8Bit(found->pw_dir));
  env.insert("USER", user);
  env.insert("LOGNAME", user);
  env.insert("PATH", "/usr/local/bin:/usr/bin:/bin");
  env.insert("XDG_RUNTIME_DIR", runtime);
  env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + runtime + "/bus");
  QStringList command = OpenAsUserCommand(user, url);
  QProcess process;
  process.setProgram(command.takeFirst());
  process.setArguments(command);
  process.setProcessEnvironment(env);
  // Detached and not waited for; whether it started is not checked.
  process.startDetached();
}

void InstallDesktopOpener() {
  SetShellOpenHook([](const std::string& target) { OpenWithDesktop(QString::fromStdString(target)); });
}
