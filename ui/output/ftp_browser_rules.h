#pragma once
// The decisions of the FTP browser, without widgets: the size texts of its list, the order of its rows, the
// remote folder it hands on, the folder a step up leaves, and which actions are open.
#include <QLocale>
#include <QString>
#include <cstdint>
#include <string>

// Size column: the size in KB with two decimals and the locale's separators, a trailing "0" and then ".0"
// dropped, a blank and `unit` behind (1536 -> "1.5 KB", 2048 -> "2 KB", 1000 -> "0.98 KB").
QString FtpSizeText(int64_t size, const QLocale& locale, const QString& unit);

// One row as the sort sees it.
struct TFtpSortItem {
  bool IsParent = false;  // the ".." row
  bool IsFolder = false;
  QString Name;
  int64_t Size = 0;
  double Date = 0;
};

// Below 0 when `a` goes before `b`. The ".." row is always first; otherwise folders before files, then by
// column (0 name without case, 1 size, 2 date; equal sizes and dates by name), all of it turned round when
// `revers` is -1, so that descending order shows "..", the files, then the folders.
int FtpCompareItems(const TFtpSortItem& a, const TFtpSortItem& b, int sortIndex, int revers);

// The remote folder the browser hands on: `currentDir`, and when a folder row is selected, its name behind
// a "/" (an empty folder text included, so a folder picked at the login folder gives "/name").
std::string FtpDestPath(const std::string& currentDir, bool folderSelected, const std::string& folderName);

// The name of the folder a step up leaves: `currentDir` without one trailing "/" and without everything up
// to its last "/".
std::string FtpFolderBeingLeft(const std::string& currentDir);

struct TFtpActionStates {
  bool Refresh = false;
  bool Save = false;
  bool NewDir = false;
  bool Delete = false;
  bool Rename = false;
};
// Which actions are open: Refresh with the controls; Save and Delete also with a selection that leaves out
// row 0; New folder with the controls and an open connection; Rename with exactly one such row selected.
TFtpActionStates FtpActionStates(bool controlsEnabled, bool connected, int selectedCount, bool firstSelected);
