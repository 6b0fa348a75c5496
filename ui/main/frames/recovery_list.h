#pragma once
// The recovery list below the preview: found files and folders the user collects from several folders,
// drives or searches and then recovers in one run of the recovery wizard. It holds only file numbers;
// rows are added from the file list's selection (by command or by dragging rows over), deleted, cleared,
// and removed with their drive or its deep-analysis results. The frame starts no recovery itself: the
// window's recover-from-list command takes every row. It talks to the window through THost.
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/main/frames/recovery_list_model.h"

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QToolButton;
class TOwnerListView;

class TfrRecoveryList : public QWidget {
  Q_OBJECT
 public:
  // What the frame asks of the main window; every entry may be empty (skipped; questions answer false).
  struct THost {
    std::function<QAction*(const char* name)> Action;  // actRecovery, actRecoveryFromList, actRecoveryList
    std::function<std::vector<int64_t>()> FileListSelection;  // selected rows of the file list, in order
    std::function<bool()> IsRecoveryListPreview;  // the preview shows a file sent from this list
    std::function<void()> ClearPreview;
    std::function<void(int fileNumber)> PreviewFile;  // shows the pane when hidden, then the file
    std::function<std::string(int fileNumber)> FileLocation;
    std::function<QString(int fileNumber)> FileHintText;
  };

  explicit TfrRecoveryList(QWidget* parent = nullptr);

  THost Host;
  int lvStyle = -1;
  int lvSortIndex = 0;
  int lvSortRevers = 1;

  // Adds the file list's selected rows (Host.FileListSelection), or the given file numbers.
  void AddFiles();
  void AddFiles(const std::vector<int64_t>& files);
  void ClearFiles(int driveNumber);
  void ClearDeepFiles(int driveNumber);
  void ChangeListViewStyle(int style);
  void lvApplyColumnsWidth(bool toListView);
  void CheckSortActionBySortIndex(int index);
  void CheckActionsEnabled();
  void ChangeLanguage();
  // Settings of section RecoveryList: view, sort and column widths to the frame (true) or back.
  void ApplySettings(bool toForm);

  // A click on a column header; a click on the face of the sort and of the view button.
  void ColumnClick(int column);
  void SortButtonClick();
  void ViewButtonClick();
  void SetSortDirection(bool ascending);
  void DeleteSelected();
  void ClearList();
  void Preview();
  void HexViewer();
  void Properties();

  // The selected rows in ascending order; the file numbers of every row, in list order.
  std::vector<int> SelectedRows() const;
  std::vector<int> Items() const { return model_->FileNumbers(); }
  int Count() const { return model_->Count(); }
  TRecoveryListModel* Model() const { return model_; }
  TOwnerListView* ListView() const { return lvMain; }
  // Whether a drag carrying `mime` would be accepted now.
  bool CanDrop(const class QMimeData* mime) const;

  QLabel* lblHeader = nullptr;
  QToolButton* sbtnClose = nullptr;
  QToolButton* tbtnRecovery = nullptr;
  QToolButton* tbtnDelete = nullptr;
  QToolButton* tbtnClear = nullptr;
  QToolButton* tbtnView = nullptr;
  QToolButton* tbtnSort = nullptr;
  QAction* actViewLargeIcons = nullptr;
  QAction* actViewIcons = nullptr;
  QAction* actViewList = nullptr;
  QAction* actViewDetails = nullptr;
  QAction* actViewTile = nullptr;
  QAction* actSortByName = nullptr;
  QAction* actSortByType = nullptr;
  QAction* actSortBySize = nullptr;
  QAction* actSortAscending = nullptr;
  QAction* actSortDescending = nullptr;
  QAction* actDelete = nullptr;
  QAction* actClear = nullptr;
  QAction* actPreview = nullptr;
  QAction* actProperties = nullptr;
  QAction* actHexViewer = nullptr;
  QMenu* pmMain = nullptr;
  QMenu* pmView = nullptr;
  QMenu* pmSort = nullptr;
  QAction* miRecovery = nullptr;
  QMenu* miView = nullptr;
  QMenu* miSort = nullptr;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SortShownItems(bool canInvalidate, int selectFileNumber);
  void SelectFile(int fileNumber);
  QAction* HostAction(const char* name) const;
  int SelectedFileNumber() const;
  QAction* ViewAction(int style) const;
  QAction* SortAction(int index) const;
  void SetSortArrow();

  TOwnerListView* lvMain = nullptr;
  TRecoveryListModel* model_ = nullptr;
};
