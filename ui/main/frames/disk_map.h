#pragma once
// The disk map: the second view of the main window's centre area. Every disk of the computer (and every
// RAID array or other top-level drive without a physical disk under it) is one row, the rows stand in
// four groups under headers, and a legend strip at the bottom explains the file systems' colours.
// Selecting a box selects that drive in the file list (OnDriveNumberChanged); the file list selects
// drives here through SelectDrive without hearing back.
#include <QWidget>
#include <functional>
#include <vector>

class QAction;
class QEvent;
class QFrame;
class QLabel;
class QMenu;
class QScrollArea;
class QVBoxLayout;
class TfrDiskManagerDrive;

class TfrDiskManager : public QWidget {
  Q_OBJECT
 public:
  struct TLegend {
    QWidget* Panel = nullptr;
    QLabel* Image = nullptr;
    QLabel* Caption = nullptr;
  };

  explicit TfrDiskManager(QWidget* parent = nullptr);
  ~TfrDiskManager() override;

  std::vector<TfrDiskManagerDrive*> PhysicalDrives;
  std::vector<TLegend> FLegends;
  std::function<void(int driveNumber)> OnDriveNumberChanged;
  // The main window's action of that name (popup items); empty: none.
  std::function<QAction*(const char* name)> Action;
  std::function<void(QMenu* parent)> EngineerRaidWriteBlocksMenu;

  // Rebuilds legend and rows from the drive list and selects `canSelectNumber` (-1: nothing) without
  // raising OnDriveNumberChanged. `canLockWindowUpdate` keeps the map from painting meanwhile.
  void UpdateDrives(bool canLockWindowUpdate, int canSelectNumber);
  // Selects the drive in every row; raises OnDriveNumberChanged only when `sender` is a row.
  void SelectDrive(QObject* sender, int driveNumber);
  void ChangeLanguage();
  bool IsFocused() const;
  void SetFocusEx();
  void RepaintFrame();
  // The window's key and wheel routing: the wheel over the rows scrolls them by one step per notch.
  void AppMessage(QObject* receiver, QEvent* event, bool& handled);
  QScrollArea* ScrollBox() const { return sbMain; }
  QWidget* LegendPanel() const { return pnLegend; }
  QMenu* PopupMenu();
  int MountedDrivesCount() const { return FMountedDrivesCount; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Focus given to the map goes on to the selected box.
  void focusInEvent(QFocusEvent* event) override;

 private:
  void ClearLegends();
  void BuildLegends();
  void ClearDriveRows();
  void FillDriveRows();
  void AddDriveRow(int driveNumber, const QString& header);
  void SelectNextDriveRow(QObject* sender, bool down, bool selectFirstCell);
  void SetRowsFocused(bool focused);
  void FocusChanged(QWidget* now);

  QScrollArea* sbMain = nullptr;
  QWidget* rows_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QFrame* shLegend = nullptr;
  QWidget* pnLegend = nullptr;
  QMenu* pmMain = nullptr;
  bool FFocused = false;
  int FMountedDrivesCount = 0;
};
