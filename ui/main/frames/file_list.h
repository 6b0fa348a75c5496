#pragma once
// The file list frame in the middle of the main window: the drives of the computer, the sub-drives of a
// drive, the entries of one folder, the custom folders or the results of a file search. Every row is a
// number of the global file list; texts are read from the engine when a row is painted. The frame talks
// to the main window only through the events and the host hooks below, which the main window assigns.
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/core/files.h"
#include "engine/core/view_category.h"
#include "foundation/ui/keyboard_navigation.h"
#include "foundation/ui/list_view.h"
#include "ui/main/frames/file_list_model.h"
#include "ui/main/frames/file_list_order.h"

class QAction;
class QLabel;
class QMenu;

class TfrFileList : public QWidget {
  Q_OBJECT
 public:
  // State of the thumbnail pass.
  struct TThumbnails {
    bool Creating = false;
    bool CanAbort = false;
    bool ShowProgress = false;
    int FilesCount = 0;
    double LastProgress = 0;
  };

  // What the frame asks of the main window. Every hook may be empty: an empty hook is skipped (questions
  // answer false, numbers -1).
  struct THost {
    std::function<QAction*(const char* name)> Action;  // the main window's action of that object name
    std::function<void()> CheckActionsEnabled;
    std::function<void()> ChangeHint;
    std::function<void()> ChangePreview;
    std::function<void(bool searching)> ChangeSearchingStatus;
    std::function<void(int sortIndex)> CheckSortActionBySortIndex;
    std::function<void(bool ascending)> SortDirectionChanged;
    std::function<void(int style)> ViewStyleChanged;
    std::function<void(bool driveGroup)> CategoryActionsChanged;
    std::function<void(int driveNumber)> DiskMapSelectDrive;
    std::function<void()> DiskMapUpdateDrives;
    std::function<void(int fileNumber)> RefreshFileListAndSelect;
    std::function<bool()> Refreshing;
    std::function<bool()> CanBeTerminated;
    std::function<QString(int fileNumber, bool withLocation, bool isDeleted)> FileHintText;
    // Fills the engineer-mode write-test submenu of the drives popup.
    std::function<void(QMenu* parent)> EngineerRaidWriteBlocksMenu;
  };

  explicit TfrFileList(QWidget* parent = nullptr);
  ~TfrFileList() override;

  THost Host;
  std::function<void(TViewCategory category)> OnViewCategoryChanged;
  std::function<bool()> OnCanShowAddCustomFolder;
  std::function<void()> OnBackClicked;
  std::function<TFileFilter()> OnGetFileFilter;
  std::function<bool(int fileIndex, bool& abortedByPreview)> OnGetThumbnail;
  std::function<void()> OnThumbnailStart;
  std::function<void()> OnThumbnailStop;
  std::function<void(double fraction)> OnThumbnailProgress;
  std::function<void()> OnThumbnailAbort;
  // Asks an OK/Cancel question; true for OK. Defaults to a message box.
  std::function<bool(const QString& text)> AskQuestion;

  int ViewStyle = -1;
  int FilesSortIndex = 0;
  int FilesSortRevers = 1;

  // Listing.
  void Clear();
  void ChangeViewCategory(TViewCategory newCategory);
  void AddDrivesToList(int canSelectItemIndex);
  void AddSubDrivesToList(int fileIndex, int canSelectItemIndex);
  void AddFilesToList(int fileIndex, int canSelectItemIndex, bool allFilesDeleted);
  void AddCustomFoldersToList();
  void AddFileToList(int fileNumber, bool canSort);
  void AddFindFilesToList(const std::vector<int64_t>& files);
  void AddDriveToList(int fileNumber);
  void RenameColumns();

  // Selection and focus. The selection is read from its ranges of whole rows, so a selection of a
  // million rows costs what one of a single row does (only GetSelectedFiles visits every selected row).
  int GetSelected() const;
  std::vector<int64_t> GetSelectedFiles() const;
  int SelectedCount() const;
  // The one selected row; -1 unless exactly one row is selected.
  int SingleSelectedRow() const;
  void SelectItem(int fileIndex);
  void SelectDrive(int driveNumber);
  void SetFocusToFirstItem();
  bool IsFocused() const;
  void SetFocusEx();
  void BeginUpdateEx();
  void EndUpdateEx();
  void EndDragEx();
  void OnRefreshFileList();
  void DriveDeleted(int driveNumber);

  // Sorting and view styles.
  void AlphaSort(bool canInvalidate, int canSelectFileNumber);
  void ChangeSort(int column);
  void ChangeViewStyle(int newStyle);
  void SetNextViewStyle();
  void ApplyColumnsWidth(bool toListView);
  void AbortThumbnails();

  // Mounts dropped image files after asking (one name, or several of which those with an extension).
  void DropFiles(const QStringList& paths);
  // The selection-change handler; normally run by its 300 ms timer.
  void SelectionChangedNow();
  // Builds the popup menu for the current selection (the caller shows it).
  QMenu* PreparePopup();

  TOwnerListView* ListView() const { return lvFiles; }
  TFileListModel* Model() const { return model_; }
  QLabel* EmptyFolderLabel() const { return stEmptyFolder; }
  const TThumbnails& ThumbnailState() const { return FThumbnails; }
  QTimer& SelectionTimer() { return tmrOnChanged; }
  QTimer& ThumbnailTimer() { return tmrThumbnails; }
  QTimer& ThumbnailProgressTimer() { return tmrShowThumbnailsProgress; }
  bool CanDrawFocus() const { return FCanDrawFocus; }

  // Runs one tick of the thumbnail timers (what their timeouts do).
  void ThumbnailTimerTick();
  void ThumbnailProgressTimerTick();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void SetVirtualMode(bool value);
  void StartThumbnails(bool showProgress);
  void CreateThumbnails();
  void UpdateEmptyFolderText();
  void FreeDiskSizes();
  void ListViewChanged();
  bool KeyDown(QKeyEvent* event);
  void DoubleClicked(const QModelIndex& index);
  void ShowPopup(const QPoint& pos);
  void TriggerAction(const char* name);
  bool ActionVisible(const char* name);
  bool ActionEnabled(const char* name);
  TFileFilter CurrentFilter() const;
  TFileSortState SortState() const;
  void SetSortArrow();
  void ShowHeaderColumns();
  bool Terminated() const { return Host.CanBeTerminated && Host.CanBeTerminated(); }

  TOwnerListView* lvFiles = nullptr;
  TFileListModel* model_ = nullptr;
  QLabel* stEmptyFolder = nullptr;
  QTimer tmrOnChanged;
  QTimer tmrThumbnails;
  QTimer tmrShowThumbnailsProgress;
  QMenu* popup_ = nullptr;

  bool FPreviewChanging = false;
  TThumbnails FThumbnails;
  std::vector<int> FColumnsWidth;
  QPoint FMousePos;
  int FHintFileIndex = -1;
  int FSelectedFileIndex = -1;
  int FSelectedCount = 0;
  bool FCanDrawFocus = false;
  bool FAllFilesDeleted = false;
  int updateDepth_ = 0;
};
