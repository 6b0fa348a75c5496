#pragma once
// The analysis wizard's page that lists everything that can be analysed, grouped by kind, and hands the
// chosen entry over. Its popup offers the drive commands that change what can be chosen.
#include <QDateTime>
#include <QWidget>
#include <functional>
#include <vector>

#include "ui/main/wizard/master_logic.h"

class QAction;
class QLabel;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;

// What the page preselects from the main window's state.
struct TChooseDriveSelection {
  bool ListShowsDrives = false;          // the file list shows the drives
  std::vector<int> SelectedListData;     // file numbers of the selected file-list entries
  int SelectedTreeData = -1;             // data of the selected folder-tree node; -1 for none
};
// Set by the main window; unset: nothing is known and the current drive is preselected.
extern std::function<TChooseDriveSelection()> OnGetChooseDriveSelection;

// The page's drive commands open the main window's dialogs (MainDialogs()); a command whose dialog is not
// set stays disabled.

// Group numbers of the list, in display order.
inline constexpr int kChooseDriveGroups[] = {3, 1, 2, 4, 5, 6, 7, 8};

class TfrmMasterChooseDrive : public QWidget {
 public:
  explicit TfrmMasterChooseDrive(QWidget* parent = nullptr);

  void PrepareInfo();
  void SortItems();
  void DriveAdded(int number);
  void DriveDeleted(int number);
  bool IsSelected() const;
  TAnalyseChosenObject ChosenObject() const;

  void SelectDriveItem(int drive);
  void SelectCustomFolderItem(int number);
  void SelectFirstVolume();
  void UpdateActions();

  std::function<void(QObject* sender, bool enabled)> OnSetNextEnabled;
  std::function<void(QObject* sender)> OnNextClick;
  std::function<int(const std::string& path)> OnAddCustomFolder;

  QTreeWidget* lvMain = nullptr;
  QLabel* lblOptions = nullptr;
  QMenu* pmMain = nullptr;
  QAction* actFindPartitions = nullptr;
  QAction* actCreateVirtualPartition = nullptr;
  QAction* actCreateImage = nullptr;
  QAction* actMountImage = nullptr;
  QAction* actCloseDisk = nullptr;
  QAction* actAddCustomFolder = nullptr;

  // The data of every entry in list order (group by group); custom folders are negative: -1 - number.
  std::vector<int> EntryData() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ApplyTexts();
  void FillList();
  void AddCustomFolderItem(int number);
  void AddDriveItem(int drive);
  void UpdateDriveGroupHeaders();
  QTreeWidgetItem* GroupItem(int group) const;
  void SelectItem(QTreeWidgetItem* item);
  void FindPartitionsExecute();
  void CreateVirtualPartitionExecute();
  void CreateImageExecute();
  void MountImageExecute();
  void CloseDiskExecute();
  void AddCustomFolderExecute();

  bool FUpdating = false;
  QDateTime FLastPopupClosedTime;
};
