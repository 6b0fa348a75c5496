#include "ui/main/frames/disk_map_row.h"

#include <QAction>
#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <limits>

#include "engine/core/drives.h"
#include "foundation/format.h"
#include "foundation/settings.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/main_routing.h"

namespace {

QColor Qc(const TRgb& c) { return QColor(c.R, c.G, c.B); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

const QColor kTextColor(0, 0, 0);
const QColor kGreyText(109, 109, 109);

// A size in bytes from disk data: sectors beyond the type's range count as the largest size.
int64_t BytesOf(const TDriveInfo& d) {
  // Example: 2 000 000 sectors of 512 bytes give 1 024 000 000. A count above max / 512 returns
  // the maximum instead of overflowing, and a non-positive count or sector size gives 0.
  if (d.SectorsCount <= 0 || d.BytesPerSector <= 0) return 0;
  if (d.SectorsCount > std::numeric_limits<int64_t>::max() / d.BytesPerSector) return std::numeric_limits<int64_t>::max();
  return d.SectorsCount * d.BytesPerSector;
}

// Null for a number outside the drive list; callers then skip the drawing or count 0 bytes.
const TDriveInfo* DriveOf(int n) { return Drives.IsWrongNumber(n) ? nullptr : &Drives.List[static_cast<size_t>(n)]; }

// Fills `rect` with the border colour and the rectangle inset by 1 with the inner colour; an empty colour
// is the row's own.
void DrawBox(QPainter& p, const QRect& rect, const TBoxColors& colors, const QColor& rowColor) {
  if (rect.width() <= 0 || rect.height() <= 0) return;
  p.fillRect(rect, colors.Border ? Qc(*colors.Border) : rowColor);
  // The one-pixel ring left between the two fills is the border.
  p.fillRect(rect.adjusted(1, 1, -1, -1), colors.Inner ? Qc(*colors.Inner) : rowColor);
}

// The file system's triangle with its right-angle corner at (x, y): 11 pixels on each side.
void DrawFileSystemTriangle(QPainter& p, int driveNumber, int x, int y) {
  const TDriveInfo* d = DriveOf(driveNumber);
  if (d == nullptr) return;
  const std::optional<TRgb> colour = FileSystemTriangleColor(d->FileSystem, d->ReceivedType);
  if (!colour) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qc(*colour));
  p.setPen(QColor(252, 252, 252));
  // The corners (x−11, y), (x, y−11) and (x, y) fill a lower-right corner, with the right angle at
  // (x, y).
  const QPoint corners[3] = {QPoint(x - 11, y), QPoint(x, y - 11), QPoint(x, y)};
  p.drawPolygon(corners, 3);
  p.restore();
}

void TextOut(QPainter& p, int x, int y, const QString& text, const QColor& colour) {
  if (text.isEmpty()) return;
  p.setPen(colour);
  // The very wide rectangle keeps the text on one line; the caller's clip rectangle cuts it.
  p.drawText(QRect(x, y, 100000, p.fontMetrics().height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

QString SizeAndSystem(int n) {
  const QString size = Q(FormatDiskSize(Drives.GetSize(n, false)));
  const QString name = Q(Drives.GetSystemNameBySystem(n, false));
  // Gives "size [system]", or only the size when the drive has no system name.
  return name.isEmpty() ? size : QString("%1 [%2]").arg(size, name);
}

}  // namespace

// ---- Grid ----

TDiskMapGrid::TDiskMapGrid(TfrDiskManagerDrive* row, int line, QWidget* parent)
    : QWidget(parent), row_(row), line_(line) {
  setObjectName(QString("dgVolumes%1").arg(line));
  setFixedHeight(kDiskMapLineHeight);
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  // Each paint fills the whole grid first (DrawBackgroundBand), so Qt need not clear it
  // beforehand.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  MarkDiskMapRowGrid(this);
}

void TDiskMapGrid::SetCol(int column) {
  col_ = column;
  update();
  // Column -1 only clears the mark. A real column also reports the selection, which GridSelectCell
  // drops while callbacks are off.
  if (column >= 0) row_->GridSelectCell(this, column);
}

QRect TDiskMapGrid::CellRect(int column) const {
  int x = 0;
  // Example: widths {160, 100, 300}, column 2: x = 260, width 300. A column past the end gets
  // width 0 at the right edge.
  for (int c = 0; c < column && c < ColCount(); ++c) x += ColWidths[static_cast<size_t>(c)];
  const int w = column >= 0 && column < ColCount() ? ColWidths[static_cast<size_t>(column)] : 0;
  return QRect(x, 0, w, height());
}

int TDiskMapGrid::ColumnAt(int x) const {
  int left = 0;
  for (int c = 0; c < ColCount(); ++c) {
    const int w = ColWidths[static_cast<size_t>(c)];
    // Intervals are half-open, so a boundary pixel belongs to the column on its right; -1 means
    // past the last column.
    if (x >= left && x < left + w) return c;
    left += w;
  }
  return -1;
}

bool TDiskMapGrid::event(QEvent* event) {
  try {
    if (event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Tab belongs to the row (the window moves it out of the map before it gets here).
      if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) {
        // GridKeyDown accepts Tab without acting, and returning true keeps QWidget::event from
        // moving focus to the next widget.
        row_->GridKeyDown(this, key);
        return true;
      }
    } else if (event->type() == QEvent::ToolTip) {
      auto* help = static_cast<QHelpEvent*>(event);
      QPoint at;
      const QString text = row_->GetHint(this, help->pos(), at);
      // An empty hint hides any tooltip still showing; the event is consumed either way, so no
      // default tooltip appears.
      if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
      } else {
        QToolTip::showText(at, text, this);
      }
      return true;
    }
  } catch (...) {
  }
  // An exception thrown above falls through to the default handling.
  return QWidget::event(event);
}

void TDiskMapGrid::paintEvent(QPaintEvent*) {
  try {
    QPainter p(this);
    row_->GridPaint(this, p);
  } catch (...) {
  }
}

void TDiskMapGrid::keyPressEvent(QKeyEvent* event) { row_->GridKeyDown(this, event); }
void TDiskMapGrid::mousePressEvent(QMouseEvent* event) { row_->GridMouseDown(this, event); }
void TDiskMapGrid::mouseDoubleClickEvent(QMouseEvent*) { row_->GridDoubleClick(); }
void TDiskMapGrid::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  update();
}
void TDiskMapGrid::focusOutEvent(QFocusEvent* event) {
  QWidget::focusOutEvent(event);
  update();
}

// ---- Row ----

TfrDiskManagerDrive::TfrDiskManagerDrive(QWidget* parent) : QWidget(parent) {
  QFont f = font();
  SetDefaultUIFont(f);
  setFont(f);
  lblHeader = new QLabel(this);
  lblHeader->setObjectName("lblHeader");
  QFont bold = lblHeader->font();
  bold.setBold(true);
  lblHeader->setFont(bold);
  QPalette hp = lblHeader->palette();
  hp.setColor(QPalette::WindowText, QColor(30, 57, 91));
  lblHeader->setPalette(hp);
  lblHeader->setFixedHeight(16);
  // Header and separator start hidden; SetHeader and SetIsFirstDrive decide which one shows.
  lblHeader->hide();
  shTop = new QFrame(this);
  shTop->setObjectName("shTop");
  shTop->setFixedHeight(1);
  shTop->setAutoFillBackground(true);
  QPalette lp = shTop->palette();
  lp.setColor(QPalette::Window, QColor(247, 247, 247));
  shTop->setPalette(lp);
  shTop->hide();
  pnMain = new QWidget(this);
  pnMain->setObjectName("pnMain");
  // Both timers fire once, one tick after the key, so the key's work runs after the key event has
  // returned to the event loop.
  tmrSelect.setInterval(1);
  tmrSelect.setSingleShot(true);
  tmrDeleteKeyDown.setInterval(1);
  tmrDeleteKeyDown.setSingleShot(true);
  connect(&tmrSelect, &QTimer::timeout, this, [this] { tmrSelectTimer(); });
  connect(&tmrDeleteKeyDown, &QTimer::timeout, this, [this] { tmrDeleteKeyDownTimer(); });
  // The row starts with no lines, so its height is 0 until a drive is set.
  ClearLines();
  UpdateHeight();
}

TfrDiskManagerDrive::~TfrDiskManagerDrive() {
  // Stopped before the lines are cleared, so no pending tick runs against them.
  tmrSelect.stop();
  tmrDeleteKeyDown.stop();
  ClearLines();
}

QColor TfrDiskManagerDrive::RowColor() const { return palette().color(QPalette::Base); }

void TfrDiskManagerDrive::ClearLines() {
  // The row owns its grids and deletes them. Clearing also forgets the disk and the selection and
  // resets the disk state to normal (1).
  for (TLine& line : Lines) delete line.DrawGrid;
  Lines.clear();
  FParentDriveNumber = -1;
  FSelectedVolume = -1;
  FFirstCellStateId = 1;
}

void TfrDiskManagerDrive::AddLine() {
  TLine line;
  // The new grid's line index is the count before this push, which matches its position in Lines.
  line.DrawGrid = new TDiskMapGrid(this, static_cast<int>(Lines.size()), pnMain);
  line.DrawGrid->setAutoFillBackground(false);
  TCell disk;
  // Every line starts with the disk cell, which carries the current disk number, so
  // FParentDriveNumber must be set before lines are added.
  disk.aDriveNumber = FParentDriveNumber;
  line.Cells.push_back(disk);
  // One zero-width column until RepaintFrame sets the real widths.
  line.DrawGrid->ColWidths = {0};
  line.DrawGrid->show();
  Lines.push_back(line);
  UpdateHeight();
}

void TfrDiskManagerDrive::SetParentDriveNumber(int number) {
  // Off while rebuilding, so cells being created report no selection. A wrong number leaves the
  // row empty with no disk.
  CanCallOnVolumeNumberChanged = false;
  try {
    ClearLines();
    if (!Drives.IsWrongNumber(number)) {
      FParentDriveNumber = number;
      CollectAndPlace();
      ComputeCellShares();
    }
  } catch (...) {
  }
  CanCallOnVolumeNumberChanged = true;
}

void TfrDiskManagerDrive::CollectAndPlace() {
  TItems items;
  // Volumes are on the same device when their Drive fields match; an unknown number never matches.
  auto sameDevice = [](int a, int b) {
    const TDriveInfo* da = DriveOf(a);
    const TDriveInfo* db = DriveOf(b);
    return da != nullptr && db != nullptr && da->Drive == db->Drive;
  };
  // Hidden volumes and unknown numbers get no cell.
  for (int32_t v : Drives.GetPhysicalDriveVolumes(FParentDriveNumber, false)) {
    const TDriveInfo* d = DriveOf(v);
    if (d == nullptr || Drives.IsHidden(v)) continue;
    InsertVolumeItem(items, TItem{v, d->FirstSector, d->SectorsCount}, sameDevice);
  }
  // DistributeItemsToLines always returns at least one line, so a disk without visible volumes
  // still gets a line that holds only the disk cell.
  for (const std::vector<TItem>& placed : DistributeItemsToLines(items)) {
    AddLine();
    for (const TItem& item : placed) {
      TCell cell;
      cell.aDriveNumber = item.aDriveNumber;
      Lines.back().Cells.push_back(cell);
    }
  }
  UpdateHeight();
}

void TfrDiskManagerDrive::ComputeCellShares() {
  for (TLine& line : Lines) {
    // Lines holding only the disk cell keep the whole width and need no shares.
    if (line.DrawGrid == nullptr || line.Cells.size() < 2) continue;
    const TDriveInfo* disk = DriveOf(line.Cells[0].aDriveNumber);
    std::vector<int64_t> sizes;
    for (size_t k = 1; k < line.Cells.size(); ++k) {
      const TDriveInfo* v = DriveOf(line.Cells[k].aDriveNumber);
      sizes.push_back(v != nullptr ? BytesOf(*v) : 0);
    }
    const std::vector<double> shares = ::ComputeCellShares(disk != nullptr ? BytesOf(*disk) : 0, sizes);
    // rSize of cell k holds the share of volume k−1 and the disk cell keeps none; RepaintFrame
    // then turns the shares into pixels.
    for (size_t k = 1; k < line.Cells.size(); ++k) line.Cells[k].rSize = shares[k - 1];
  }
  RepaintFrame();
}

void TfrDiskManagerDrive::UpdateHeight() {
  // Example: two lines under a visible header on a row that isn't first: 2 × 74 + 16 + 48 + 8 =
  // 220. On the first row the gap above the header is 2, which gives 174.
  int h = kDiskMapLineHeight * static_cast<int>(Lines.size());
  if (!shTop->isHidden()) h += 1 + 2 + 4;
  if (!lblHeader->isHidden()) h += 16 + (FFirstDrive ? 2 : 48) + 8;
  setFixedHeight(h);
  // Children by hand: header, separator, then the lines.
  int y = 0;
  if (!lblHeader->isHidden()) {
    y += FFirstDrive ? 2 : 48;
    lblHeader->setGeometry(4, y, std::max(0, width() - 8), 16);
    y += 16 + 8;
  }
  if (!shTop->isHidden()) {
    y += 2;
    shTop->setGeometry(0, y, width(), 1);
    y += 1 + 4;
  }
  pnMain->setGeometry(0, y, width(), kDiskMapLineHeight * static_cast<int>(Lines.size()));
  for (size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i].DrawGrid != nullptr)
      Lines[i].DrawGrid->setGeometry(0, kDiskMapLineHeight * static_cast<int>(i), width(), kDiskMapLineHeight);
}

void TfrDiskManagerDrive::UpdateTopLine() {
  // The separator parts rows inside a group only: never above the first row and never where a
  // header already parts them, so header and separator never show together.
  shTop->setVisible(!FFirstDrive && lblHeader->text().isEmpty());
  UpdateHeight();
}

QString TfrDiskManagerDrive::Header() const { return lblHeader->text(); }

void TfrDiskManagerDrive::SetHeader(const QString& header) {
  lblHeader->setText(header);
  lblHeader->setVisible(!header.isEmpty());
  UpdateTopLine();
}

void TfrDiskManagerDrive::SetIsFirstDrive(bool first) {
  FFirstDrive = first;
  UpdateTopLine();
}

bool TfrDiskManagerDrive::IsFocused() const {
  if (hasFocus()) return true;
  return std::any_of(Lines.begin(), Lines.end(), [](const TLine& l) { return l.DrawGrid && l.DrawGrid->hasFocus(); });
}

void TfrDiskManagerDrive::SetIsFocused(bool focused) {
  // Only grids with a current column take focus. When the disk is selected, every line has column
  // 0 current, so each line takes focus in turn and the last one keeps it.
  if (focused == FIsFocused) return;
  FIsFocused = focused;
  for (TLine& line : Lines) {
    if (line.DrawGrid == nullptr || line.DrawGrid->Col() < 0) continue;
    if (focused) line.DrawGrid->setFocus(Qt::OtherFocusReason);
    line.DrawGrid->update();
  }
}

void TfrDiskManagerDrive::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Column widths follow the grid width, so a resize recomputes them.
  UpdateHeight();
  RepaintFrame();
}

void TfrDiskManagerDrive::SetColumnWidths(TLine& line) {
  if (line.DrawGrid == nullptr) return;
  std::vector<double> shares;
  // Shares come from the volume cells only; without any, ColumnWidths gives the disk cell the
  // whole width.
  for (size_t k = 1; k < line.Cells.size(); ++k) shares.push_back(line.Cells[k].rSize);
  line.DrawGrid->ColWidths = ColumnWidths(line.DrawGrid->width(), shares);
}

void TfrDiskManagerDrive::RepaintFrame() {
  try {
    for (TLine& line : Lines) {
      SetColumnWidths(line);
      if (line.DrawGrid != nullptr) line.DrawGrid->update();
    }
  } catch (...) {
  }
}

int TfrDiskManagerDrive::DiskState() const {
  for (const TLine& line : Lines)
    if (line.DrawGrid != nullptr && line.DrawGrid->Col() == 0) return FIsFocused ? 3 : 5;
  return 1;
}

// ---- Drawing ----

void TfrDiskManagerDrive::GridPaint(TDiskMapGrid* grid, QPainter& p) {
  const int line = grid->Line();
  if (line < 0 || line >= static_cast<int>(Lines.size())) return;
  // Refreshed on each paint, before the band and the volume boxes read it.
  FFirstCellStateId = DiskState();
  DrawBackgroundBand(grid, p);
  const TLine& l = Lines[static_cast<size_t>(line)];
  for (int c = 1; c < grid->ColCount() && c < static_cast<int>(l.Cells.size()); ++c) {
    const int state = grid->Col() == c ? (FIsFocused ? 3 : 5) : 1;
    DrawVolumeCell(grid, p, c, state);
  }
  if (line == 0) DrawDiskCell(grid, p, FFirstCellStateId);
}

void TfrDiskManagerDrive::DrawBackgroundBand(TDiskMapGrid* grid, QPainter& p) {
  const QColor row = RowColor();
  const int w = grid->width();
  p.fillRect(grid->rect(), row);
  // The disk box spans the whole row; this grid shows its band of it.
  const TBoxColors colors = DiskBoxColors(FFirstCellStateId);
  // In the normal state the band is the plain row colour.
  if (!colors.Border && !colors.Inner) return;
  const int line = grid->Line();
  const int lines = static_cast<int>(Lines.size());
  const QColor border = colors.Border ? Qc(*colors.Border) : row;
  const QColor inner = colors.Inner ? Qc(*colors.Inner) : row;
  p.fillRect(grid->rect(), inner);
  // Side borders on every line, the top on the first line and the bottom on the last: together the
  // stacked grids draw one box around the whole row.
  p.fillRect(QRect(0, 0, 1, kDiskMapLineHeight), border);
  p.fillRect(QRect(w - 1, 0, 1, kDiskMapLineHeight), border);
  if (line == 0) p.fillRect(QRect(0, 0, w, 1), border);
  if (line == lines - 1) p.fillRect(QRect(0, kDiskMapLineHeight - 1, w, 1), border);
}

void TfrDiskManagerDrive::AddHintIfClipped(TCell& cell, int left, int top, int right, const QString& text,
                                           const QFontMetrics& fm) {
  // A hint is kept only for text wider than its space. Its rectangle is in cell coordinates, which
  // GetHint relies on.
  if (text.isEmpty() || right - left <= 0) return;
  if (right - left < fm.horizontalAdvance(text))
    cell.Hints.push_back({QRect(QPoint(left, top), QPoint(right, top + fm.height())), text});
}

void TfrDiskManagerDrive::DrawVolumeCell(TDiskMapGrid* grid, QPainter& p, int column, int state) {
  TCell& cell = Lines[static_cast<size_t>(grid->Line())].Cells[static_cast<size_t>(column)];
  // Hints are rebuilt on every paint, so they follow the current widths and exist only once the
  // cell has been painted.
  cell.Hints.clear();
  const QRect r = grid->CellRect(column);
  const int w = r.width(), h = r.height();
  if (w <= 0 || h <= 0) return;
  const bool diskHighlighted = FFirstCellStateId == 3;
  // The box is inset 4 pixels. The text needs more than 20 pixels each way and is clipped 10
  // pixels in.
  DrawBox(p, QRect(r.left() + 4, 4, w - 8, h - 8), VolumeBoxColors(state, diskHighlighted), RowColor());
  if (w - 20 <= 0 || h - 20 <= 0) return;
  const int n = cell.aDriveNumber;
  const TDriveInfo* d = DriveOf(n);
  if (d == nullptr) return;
  p.save();
  p.setClipRect(QRect(r.left() + 10, 10, w - 20, h - 20));
  p.setFont(font());
  const QFontMetrics fm(font());
  const int x = r.left();
  DrawImageListIcon(p, x + 10, 8, frGeneral().ilFiles16, d->DriveIcon);
  const QString caption = Q(d->Caption);
  const QString size = SizeAndSystem(n);
  const QString kinds = Q(Drives.GetPartitionTypeCaption(n));
  TextOut(p, x + 30, 10, caption, kTextColor);
  TextOut(p, x + 10, 32, size, kGreyText);
  TextOut(p, x + 10, 48, kinds, kGreyText);
  // These hint positions match the text positions above, less the cell's left edge x.
  AddHintIfClipped(cell, 30, 10, w - 10, caption, fm);
  AddHintIfClipped(cell, 10, 32, w - 10, size, fm);
  AddHintIfClipped(cell, 10, 48, w - 10, kinds, fm);
  p.restore();
  // Drawn after restore, outside the text clip, 4 pixels inside the box's lower-right corner.
  DrawFileSystemTriangle(p, n, x + w - 8, h - 8);
}

void TfrDiskManagerDrive::DrawDiskCell(TDiskMapGrid* grid, QPainter& p, int) {
  if (Lines.empty()) return;
  TCell& cell = Lines[0].Cells[0];
  cell.Hints.clear();
  const int w0 = grid->ColCount() > 0 ? grid->ColWidths[0] : 0;
  // Nothing is drawn while the disk column is 16 pixels wide or narrower.
  if (w0 - 16 <= 0) return;
  const int n = FParentDriveNumber;
  const TDriveInfo* d = DriveOf(n);
  if (d == nullptr) return;
  p.save();
  p.setClipRect(QRect(8, 0, w0 - 16, kDiskMapLineHeight));
  p.setFont(font());
  const QFontMetrics fm(font());
  DrawImageListIcon(p, 8, 0, frGeneral().ilFiles32, d->DriveIcon);
  QString line1, line2, line3, line4;
  const bool physical = Drives.IsPhysical(n);
  // A physical disk shows its name with the partition style. A RAID disk instead shows the style
  // on the second line in place of the caption. Other drives show their caption and their size
  // with the file system.
  if (physical) {
    line1 = FParentDriveName;
    const QString style = Q(Drives.GetPhysicalPartitionStyle(n));
    if (!Drives.IsRaid(n) && !style.isEmpty()) line1 = QString("%1 (%2)").arg(line1, style);
    line2 = Drives.IsRaid(n) ? style : Q(d->Caption);
    line3 = Q(FormatDiskSize(Drives.GetSize(n, false)));
  } else {
    line1 = Q(d->Caption);
    line3 = SizeAndSystem(n);
  }
  line4 = Q(Drives.GetDriveTypeCaption(n));
  TextOut(p, 48, 6, line1, kTextColor);
  TextOut(p, 48, 20, line2, kTextColor);
  TextOut(p, 8, 38, line3, kGreyText);
  TextOut(p, 8, 54, line4, kGreyText);
  AddHintIfClipped(cell, 48, 6, w0 - 8, line1, fm);
  AddHintIfClipped(cell, 48, 20, w0 - 8, line2, fm);
  AddHintIfClipped(cell, 8, 38, w0 - 8, line3, fm);
  AddHintIfClipped(cell, 8, 54, w0 - 8, line4, fm);
  // The work area is at least 100 wide: a narrower disk cell clips the triangle with it.
  if (!physical) DrawFileSystemTriangle(p, n, std::max(w0 - 8, 108), 66);
  p.restore();
}

QString TfrDiskManagerDrive::GetHint(TDiskMapGrid* grid, QPoint cursorPos, QPoint& hintPos) {
  try {
    if (grid == nullptr) return {};
    const int line = grid->Line();
    if (line < 0 || line >= static_cast<int>(Lines.size())) return {};
    const int column = grid->ColumnAt(cursorPos.x());
    const TLine& l = Lines[static_cast<size_t>(line)];
    if (column < 0 || column >= static_cast<int>(l.Cells.size())) return {};
    const QRect cellRect = grid->CellRect(column);
    // Hint rectangles are cell-relative, so the cursor is moved into the cell's coordinates first.
    const QPoint local = cursorPos - cellRect.topLeft();
    for (const TCellHintInfo& hint : l.Cells[static_cast<size_t>(column)].Hints) {
      // Edges included.
      if (local.x() >= hint.aRect.left() && local.x() <= hint.aRect.right() + 1 && local.y() >= hint.aRect.top() &&
          local.y() <= hint.aRect.bottom() + 1) {
        // The tooltip opens 3 pixels above and left of the clipped text, in global coordinates.
        hintPos = grid->mapToGlobal(QPoint(cellRect.left() + hint.aRect.left() - 3, cellRect.top() + hint.aRect.top() - 3));
        return hint.Hint;
      }
    }
  } catch (...) {
  }
  return {};
}

// ---- Selection ----

void TfrDiskManagerDrive::GridSelectCell(TDiskMapGrid* grid, int column) {
  // Dropped during a rebuild or an outside selection; a column outside the line reports -1.
  if (!CanCallOnVolumeNumberChanged) return;
  const int line = grid->Line();
  FSelectedVolume = -1;
  if (line >= 0 && line < static_cast<int>(Lines.size()) && column >= 0 &&
      column < static_cast<int>(Lines[static_cast<size_t>(line)].Cells.size()))
    FSelectedVolume = Lines[static_cast<size_t>(line)].Cells[static_cast<size_t>(column)].aDriveNumber;
  if (OnVolumeNumberChanged) OnVolumeNumberChanged(this, FSelectedVolume);
}

bool TfrDiskManagerDrive::SetVolumeNumber(int newNumber, bool calledByOutside) {
  bool hit = false;
  FSelectedVolume = -1;
  // A selection asked for from outside sets columns without raising OnVolumeNumberChanged.
  CanCallOnVolumeNumberChanged = !calledByOutside;
  try {
    for (TLine& line : Lines) {
      TDiskMapGrid* grid = line.DrawGrid;
      if (grid == nullptr || grid->ColCount() < 1) continue;
      // Each line is cleared, then marks the first cell with the number. The disk's own number
      // matches column 0 on every line, a volume's number only its own line. The result says
      // whether any cell matched.
      grid->SetCol(-1);
      for (size_t c = 0; c < line.Cells.size(); ++c) {
        if (line.Cells[c].aDriveNumber != newNumber) continue;
        grid->SetCol(static_cast<int>(c));
        FSelectedVolume = newNumber;
        hit = true;
        break;
      }
    }
  } catch (...) {
  }
  CanCallOnVolumeNumberChanged = true;
  for (TLine& line : Lines)
    if (line.DrawGrid != nullptr) line.DrawGrid->update();
  return hit;
}

void TfrDiskManagerDrive::SelectSell(bool selectFirstLine, bool selectFirstCell) {
  if (Lines.empty()) return;
  TLine& line = selectFirstLine ? Lines.front() : Lines.back();
  if (line.DrawGrid == nullptr || line.DrawGrid->ColCount() < 1) return;
  const bool noVolumes = std::all_of(Lines.begin(), Lines.end(), [](const TLine& l) { return l.Cells.size() < 2; });
  // Column 1 unless the first cell is asked for or no line has a volume.
  line.DrawGrid->SetCol(selectFirstCell || noVolumes ? 0 : 1);
  line.DrawGrid->setFocus(Qt::OtherFocusReason);
  line.DrawGrid->update();
}

bool TfrDiskManagerDrive::SetFocusToSelectedDrive() {
  // Focuses the first grid that holds the selected volume; false when nothing is selected or the
  // volume isn't in this row.
  for (TLine& line : Lines) {
    if (line.DrawGrid == nullptr) continue;
    for (const TCell& cell : line.Cells) {
      if (cell.aDriveNumber != FSelectedVolume || FSelectedVolume < 0) continue;
      line.DrawGrid->setFocus(Qt::OtherFocusReason);
      return true;
    }
  }
  return false;
}

// ---- Keyboard and mouse ----

void TfrDiskManagerDrive::TriggerAction(const char* name) {
  QAction* a = Action ? Action(name) : nullptr;
  // Missing or disabled actions are ignored.
  if (a != nullptr && a->isEnabled()) a->trigger();
}

void TfrDiskManagerDrive::GridKeyDown(TDiskMapGrid* grid, QKeyEvent* event) {
  try {
    switch (event->key()) {
      case Qt::Key_Tab:
      // Tab is accepted without effect.
      case Qt::Key_Backtab: break;
      case Qt::Key_Return:
      case Qt::Key_Enter: TriggerAction("actOpen"); break;
      case Qt::Key_Left:
      case Qt::Key_Up:
      case Qt::Key_Right:
      case Qt::Key_Down:
        // Arrows are only recorded here. Restarting the timer means only the last press before the
        // tick moves the selection.
        FPressedKey = event->key();
        FPressedLine = grid->Line();
        tmrSelect.start();
        break;
      case Qt::Key_Delete: tmrDeleteKeyDown.start(); break;
      case Qt::Key_Menu:
        BuildPopup();
        // The popup opens at the centre of the current cell, or of the disk cell when none is
        // current.
        pmMain->popup(grid->mapToGlobal(grid->CellRect(std::max(0, grid->Col())).center()));
        break;
      // Other keys are left unhandled, so the parent widgets get them.
      default: event->ignore(); return;
    }
    event->accept();
  } catch (...) {
  }
}

void TfrDiskManagerDrive::tmrSelectTimer() {
  try {
    tmrSelect.stop();
    const int line = FPressedLine;
    if (line < 0 || line >= static_cast<int>(Lines.size()) || Lines[static_cast<size_t>(line)].DrawGrid == nullptr)
      return;
    std::vector<int> counts;
    // A missing grid counts as 0 columns, so no move can land on it.
    for (const TLine& l : Lines) counts.push_back(l.DrawGrid != nullptr ? l.DrawGrid->ColCount() : 0);
    // Left is the default, for the one arrow not mapped below.
    TRowKey key = TRowKey::rkLeft;
    switch (FPressedKey) {
      case Qt::Key_Right: key = TRowKey::rkRight; break;
      case Qt::Key_Up: key = TRowKey::rkUp; break;
      case Qt::Key_Down: key = TRowKey::rkDown; break;
      default: break;
    }
    const TRowMove move = DiskMapRowKeyMove(key, line, Lines[static_cast<size_t>(line)].DrawGrid->Col(), counts);
    if (move.Kind == TRowMove::mkSelect) {
      TDiskMapGrid* grid = Lines[static_cast<size_t>(move.Line)].DrawGrid;
      // A move can change lines, so focus goes to the target grid.
      grid->SetCol(move.Column);
      grid->setFocus(Qt::OtherFocusReason);
    } else if (move.Kind == TRowMove::mkNextRow && OnSelectNextPhysicalDrive) {
      // Leaving the row is left to the parent through this callback.
      OnSelectNextPhysicalDrive(this, move.Down, move.SelectFirstCell);
    }
  } catch (...) {
  }
}

void TfrDiskManagerDrive::tmrDeleteKeyDownTimer() {
  tmrDeleteKeyDown.stop();
  QAction* close = Action ? Action("actCloseDisk") : nullptr;
  // Runs only while the close action is visible; TriggerAction also requires it to be enabled.
  if (close != nullptr && close->isVisible()) TriggerAction("actCloseDisk");
}

void TfrDiskManagerDrive::GridMouseDown(TDiskMapGrid* grid, QMouseEvent* event) {
  try {
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) {
      // The right button first makes the cell under the mouse current, as the left one does.
      const int column = grid->ColumnAt(at.x());
      grid->setFocus(Qt::MouseFocusReason);
      if (column >= 0) grid->SetCol(column);
    }
    if (event->button() == Qt::RightButton) {
      BuildPopup();
      pmMain->popup(grid->mapToGlobal(at));
    }
    // Other buttons are accepted without effect.
    event->accept();
  } catch (...) {
  }
}

void TfrDiskManagerDrive::GridDoubleClick() { TriggerAction("actOpen"); }

void TfrDiskManagerDrive::BuildPopup() {
  // Built once, on first use. The menu holds the main window's own actions, so their enabled and
  // visible states follow the window. The engineer-mode choice and the submenu's state are fixed
  // at that first build.
  if (pmMain != nullptr) return;
  pmMain = new QMenu(this);
  pmMain->setObjectName("pmMain");
  auto add = [&](const char* name) {
    // Missing actions are left out of the menu.
    if (QAction* a = Action ? Action(name) : nullptr) pmMain->addAction(a);
  };
  add("actOpen");
  add("actReopen");
  pmMain->addSeparator();
  add("actCreateImage");
  add("actMountImage");
  pmMain->addSeparator();
  add("actFindPartitions");
  add("actCreateVirtualPartition");
  add("actCloseDisk");
  pmMain->addSeparator();
  if (QAction* write = Action ? Action("actEngineerRaidWriteBlocks") : nullptr) {
    if (Settings.Main.EngineerMode) {
      // Engineer mode: the write test's blocks as a submenu.
      QMenu* tests = pmMain->addMenu(write->text());
      tests->setObjectName("miEngineerRaidWriteBlocks");
      tests->menuAction()->setVisible(write->isVisible());
      tests->setEnabled(write->isEnabled());
      if (EngineerRaidWriteBlocksMenu) EngineerRaidWriteBlocksMenu(tests);
    } else {
      pmMain->addAction(write);
    }
  }
  add("actEngineerRaidReadBlocks");
  add("actEngineerRaidsInfo");
  pmMain->addSeparator();
  add("actHexViewer");
  pmMain->addSeparator();
  add("actProperties");
}
