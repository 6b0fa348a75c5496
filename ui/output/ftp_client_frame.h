#pragma once
// The FTP browser: a small remote file manager embedded by the pages that choose a remote folder. It
// connects with the settings its host hands in, lists the current remote folder, moves through folders and
// offers the folder chosen as `DestPath`. Everything runs on the GUI thread; each history line and every
// wait of the FTP client lets pending events run, so the host's Back or Close reaches Disconnect in the
// middle of an operation. Failures are history lines, never message boxes.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "output/ftp_client.h"
#include "output/save_to_folder.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

class TfrmFTPClient : public QWidget {
  Q_OBJECT
 public:
  struct TFTPFile {
    bool IsFolder = false;
    std::string FileName;
    int64_t Size = 0;
    double ModifiedDate = 0;
  };
  using TFTPFiles = std::vector<TFTPFile>;

  explicit TfrmFTPClient(QWidget* parent = nullptr);
  ~TfrmFTPClient() override;

  // A fresh visit: texts, no connection, empty lists and history, sort by name ascending.
  void PrepareInfo();
  // Connects and logs in, then lists RemoteDir (or the login folder when it is empty or cannot be entered).
  void Connect();
  // Stops what runs and closes the connection (also one still being made).
  void Disconnect();
  // For the host's Next: with the file list focused, opens the selected row and returns true.
  bool NextClick();
  void ChangeLanguage();

  // The nine connection values, as the options page holds them.
  void SetServerName(const std::string& text);
  void SetUserName(const std::string& text);
  void SetPassword(const std::string& text);
  void SetRemoteDir(const std::string& text);
  void SetPassiveMode(bool passive);
  void SetUseProxy(bool useProxy);
  void SetProxyServerName(const std::string& text);
  void SetProxyUserName(const std::string& text);
  void SetProxyPassword(const std::string& text);

  bool Editing() const { return FEditing; }
  bool Connected() const { return clFtp.Active(); }
  bool ControlsEnabled() const { return FControlsEnabled; }
  const std::string& DestPath() const { return FDestPath; }
  const std::string& CurrentDir() const { return FCurrentDir; }
  const TFTPFiles& Files() const { return FFiles; }

  // Called at the end of every update of the action states.
  std::function<void()> OnActionsUpdated;

  // The questions the file operations ask; each has a default with the standard dialog and a test can put
  // an answer in its place.
  // The new folder's name (OK gives true; `name` comes in as the proposal).
  std::function<bool(QString& name)> OnAskNewFolderName;
  // The delete question with OK and Cancel; returns the message-box result code.
  std::function<int(const QString& text)> OnAskDelete;
  // The save dialog for one file: proposed name and default extension; empty on cancel.
  std::function<QString(const QString& name, const QString& extension)> OnAskSaveFile;
  // The folder picker for several items or a folder; empty on cancel.
  std::function<QString()> OnAskDownloadFolder;
  // The file-exists question of a download (replace offered, resume hidden).
  TFileExistsQuestion OnAskFileExists;

  // The file operations, as the actions run them.
  void NewDirExecute();
  void RenameExecute();
  void DeleteExecute();
  void SaveExecute();

  // The history lines' message texts, oldest first (for the hosts' tests and logs).
  QStringList HistoryTexts() const;
  // Opens row `row` as a double-click does.
  void OpenItem(int row);
  void GoToParentDir();
  void RefreshClick();
  void SortByColumn(int column);

  TFtpClient clFtp;

  QTreeWidget* lvFiles = nullptr;
  QTreeWidget* lvHistory = nullptr;
  QLabel* lblDestPath = nullptr;
  QLineEdit* edDestPath = nullptr;
  QToolBar* tbButtons = nullptr;
  QAction* actRefresh = nullptr;
  QAction* actSave = nullptr;
  QAction* actNewDir = nullptr;
  QAction* actDelete = nullptr;
  QAction* actRename = nullptr;
  QMenu* pmMain = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void clFtpOpen();
  void clFtpClose();
  void clFtpDirectoryListing(const TFtpFileInfo& info);
  void AddHistory(const QString& text);
  void AddHistoryEntry(int entry, const std::string& argument = {});
  bool RefreshList();
  void AddParentItem();
  void AddFileInfo(const TFtpFileInfo& info);
  void SortList();
  void ChangeDir(const std::string& dir);
  void UpdateDestPath();
  void RefreshActionStates();
  void SelectRow(int row);
  void SelectFolderNamed(const std::string& name);
  void EndEditing();
  bool IsParentItem(const QTreeWidgetItem* item) const;
  bool IsFolderItem(const QTreeWidgetItem* item) const;
  QTreeWidgetItem* FirstSelected() const;
  void LayoutHistoryColumns();
  void RenameCommitted(const QString& typed);
  void RenamedTimer();
  // The selected rows from item 1 on, as (name, is folder), taken before a run can clear the list.
  std::vector<std::pair<std::string, bool>> SelectedEntries() const;
  std::string ItemName(const QTreeWidgetItem* item) const;

  bool FAborted = false;
  bool FEditing = false;
  bool FControlsEnabled = false;
  bool FCanChangeRetrievedDir = true;
  bool FConnecting = false;
  std::string FDestPath;
  std::string FRemoteDir;
  std::string FCurrentDir;
  int FSortIndex = 0;
  int FSortRevers = 1;
  TFTPFiles FFiles;
  TFTPFiles FWorkFiles;
  QTreeWidgetItem* FEditedItem = nullptr;
  QString FEditedCaption;
  std::string FEditedName;
  std::string FRenamedFileName;
  bool FRenamedIsFolder = false;
  QTimer* tmrRenamed = nullptr;
};
