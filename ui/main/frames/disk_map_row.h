#pragma once
// One row of the disk map: a disk (or another top-level drive) with the volumes on it. The row is one or
// more lines, each a one-row grid 74 pixels high: column 0 is the disk cell, the other columns are volume
// boxes whose widths follow their sizes (an overlapping volume goes to a further line). The row handles
// the current cell, keyboard moves between cells, lines and neighbouring rows, its popup menu, double
// click and the tool tips of clipped texts.
#include <QRect>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/main/frames/disk_map_layout.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class TfrDiskManagerDrive;

struct TCellHintInfo {
  QRect aRect;
  QString Hint;
};
using TCellHints = std::vector<TCellHintInfo>;

struct TCell {
  double rSize = 0;  // the volume's share of the line's volume area; 0 for the disk cell
  int aDriveNumber = -1;
  TCellHints Hints;
};

// One line's grid: owner-drawn cells, one current column at most (-1 none).
class TDiskMapGrid : public QWidget {
  Q_OBJECT
 public:
  TDiskMapGrid(TfrDiskManagerDrive* row, int line, QWidget* parent);
  int Line() const { return line_; }
  int Col() const { return col_; }
  // Makes `column` current (-1: none); the row's select-cell handler runs for a real cell.
  void SetCol(int column);
  std::vector<int> ColWidths;
  int ColCount() const { return static_cast<int>(ColWidths.size()); }
  QRect CellRect(int column) const;
  int ColumnAt(int x) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  TfrDiskManagerDrive* row_;
  int line_;
  int col_ = -1;
};

struct TLine {
  std::vector<TCell> Cells;
  TDiskMapGrid* DrawGrid = nullptr;
};
using TLines = std::vector<TLine>;

class TfrDiskManagerDrive : public QWidget {
  Q_OBJECT
 public:
  explicit TfrDiskManagerDrive(QWidget* parent = nullptr);
  ~TfrDiskManagerDrive() override;

  TLines Lines;
  bool CanCallOnVolumeNumberChanged = true;

  // Events.
  std::function<void(QObject* sender, int driveNumber)> OnVolumeNumberChanged;
  std::function<void(QObject* sender, bool down, bool selectFirstCell)> OnSelectNextPhysicalDrive;
  // The main window's action of that name (popup items, Enter, Delete); empty: none.
  std::function<QAction*(const char* name)> Action;
  // Fills the engineer-mode write-test submenu.
  std::function<void(QMenu* parent)> EngineerRaidWriteBlocksMenu;

  // Properties.
  int ParentDriveNumber() const { return FParentDriveNumber; }
  void SetParentDriveNumber(int number);
  const QString& ParentDriveName() const { return FParentDriveName; }
  void SetParentDriveName(const QString& name) { FParentDriveName = name; }
  bool IsFocused() const;
  void SetIsFocused(bool focused);
  bool IsFirstDrive() const { return FFirstDrive; }
  void SetIsFirstDrive(bool first);
  QString Header() const;
  void SetHeader(const QString& header);
  int SelectedVolume() const { return FSelectedVolume; }

  bool SetVolumeNumber(int newNumber, bool calledByOutside);
  void SelectSell(bool selectFirstLine, bool selectFirstCell);
  bool SetFocusToSelectedDrive();
  // The full text of the clipped text under `cursorPos` (grid coordinates); `hintPos` becomes the screen
  // point to show it at. Empty when nothing is clipped there.
  QString GetHint(TDiskMapGrid* grid, QPoint cursorPos, QPoint& hintPos);
  void RepaintFrame();
  QMenu* PopupMenu() {
    BuildPopup();
    return pmMain;
  }
  QLabel* HeaderLabel() const { return lblHeader; }
  QFrame* TopLine() const { return shTop; }
  // The deferred key timers (tests run them at once).
  QTimer& SelectTimer() { return tmrSelect; }
  QTimer& DeleteTimer() { return tmrDeleteKeyDown; }

  // What the grids call.
  void GridSelectCell(TDiskMapGrid* grid, int column);
  void GridKeyDown(TDiskMapGrid* grid, QKeyEvent* event);
  void GridMouseDown(TDiskMapGrid* grid, QMouseEvent* event);
  void GridDoubleClick();
  void GridPaint(TDiskMapGrid* grid, QPainter& painter);
  // The disk cell's drawing state (1 normal, 3 current and focused, 5 current unfocused).
  int DiskState() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ClearLines();
  void AddLine();
  void CollectAndPlace();
  void ComputeCellShares();
  void UpdateHeight();
  void UpdateTopLine();
  void SetColumnWidths(TLine& line);
  void DrawDiskCell(TDiskMapGrid* grid, QPainter& painter, int state);
  void DrawVolumeCell(TDiskMapGrid* grid, QPainter& painter, int column, int state);
  void DrawBackgroundBand(TDiskMapGrid* grid, QPainter& painter);
  void AddHintIfClipped(TCell& cell, int left, int top, int right, const QString& text, const QFontMetrics& fm);
  void tmrSelectTimer();
  void tmrDeleteKeyDownTimer();
  void TriggerAction(const char* name);
  void BuildPopup();
  QColor RowColor() const;

  QLabel* lblHeader = nullptr;
  QFrame* shTop = nullptr;
  QWidget* pnMain = nullptr;
  QMenu* pmMain = nullptr;
  QTimer tmrSelect;
  QTimer tmrDeleteKeyDown;

  bool FFirstDrive = false;
  int FParentDriveNumber = -1;
  QString FParentDriveName;
  int FSelectedVolume = -1;
  bool FIsFocused = false;
  int FFirstCellStateId = 1;
  int FPressedKey = 0;
  int FPressedLine = -1;
};
