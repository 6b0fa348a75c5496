/*
 * Helpers without state behind the FTP browser: formatting a byte count as a KB text, ordering two
 * list rows, building the remote path to hand on, naming the folder a step up leaves, and deciding
 * which actions are enabled. The frame calls each one with values read from its list and its
 * client, and takes the result as it comes back.
 */
#include "ui/output/ftp_browser_rules.h"

QString FtpSizeText(int64_t size, const QLocale& locale, const QString& unit) {
  QString text = locale.toString(static_cast<double>(size) / 1024.0, 'f', 2);
  const QString point = locale.decimalPoint();
  // The test looks for the decimal point three characters from the end, where two decimals put it.
  // "2.00" loses one "0" to become "2.0", then the second check cuts the "0" and the point to give
  // "2". "1.50" stops after the first cut at "1.5".
  if (text.size() >= 3 && text.mid(text.size() - 3, point.size()) == point && text.endsWith('0')) {
    text.chop(1);
    if (text.endsWith('0')) text.chop(1 + point.size());
  }
  return text.trimmed() + " " + unit;
}

namespace {

int Sign(double v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

int FtpCompareItems(const TFtpSortItem& a, const TFtpSortItem& b, int sortIndex, int revers) {
  // These returns come before the multiply by revers, so flipping the order never moves the ".."
  // row away from the top.
  if (a.IsParent) return -1;
  if (b.IsParent) return 1;
  int result = 0;
  if (a.IsFolder != b.IsFolder) {
    result = a.IsFolder ? -1 : 1;
  } else {
    const int byName = Sign(QString::localeAwareCompare(a.Name.toLower(), b.Name.toLower()));
    switch (sortIndex) {
      case 1:
        result = a.Size != b.Size ? (a.Size < b.Size ? -1 : 1) : byName;
        break;
      case 2:
        result = a.Date != b.Date ? Sign(a.Date - b.Date) : byName;
        break;
      default:
        result = byName;
        break;
    }
  }
  return result * revers;
}

std::string FtpDestPath(const std::string& currentDir, bool folderSelected, const std::string& folderName) {
  std::string path = currentDir;
  if (folderSelected) {
    if (path.empty() || path.back() != '/') path += '/';
    path += folderName;
  }
  return path;
}

std::string FtpFolderBeingLeft(const std::string& currentDir) {
  std::string dir = currentDir;
  // E.g. "/pub/data/" loses the trailing "/" and gives "data". "/" becomes "", which has no slash
  // left and comes back empty. "readme" has no slash and comes back whole.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  const size_t slash = dir.rfind('/');
  return slash == std::string::npos ? dir : dir.substr(slash + 1);
}

TFtpActionStates FtpActionStates(bool controlsEnabled, bool connected, int selectedCount, bool firstSelected) {
  TFtpActionStates s;
  s.Refresh = controlsEnabled;
  s.Save = s.Delete = controlsEnabled && selectedCount >= 1 && !firstSelected;
  s.NewDir = controlsEnabled && connected;
  s.Rename = controlsEnabled && selectedCount == 1 && !firstSelected;
  return s;
}
