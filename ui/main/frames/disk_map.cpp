/*
 * Shows the drives as a vertically scrolling column of rows, one per entry that PlanDiskMapRows
 * yields, above a legend strip with one coloured entry per file-system kind that the drives use.
 * UpdateDrives rebuilds everything in a fixed order: it clears the legends and rows, builds the
 * legends from Drives.List, adds the rows and then selects a drive. Each row keeps its position in
 * its "tag" property. Rows report back through OnVolumeNumberChanged and
 * OnSelectNextPhysicalDrive, which SelectDrive and SelectNextDriveRow use to move the selection
 * between rows. Focus is tracked from the application's focusChanged signal and passed on to every
 * row, and this widget also handles clicks on empty space and mouse-wheel scrolling.
 */
#include "ui/main/frames/disk_map.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "engine/core/drives.h"
#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "ui/main/frames/disk_map_layout.h"
#include "ui/main/frames/disk_map_row.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Autofill is set so that a plain QWidget actually paints the Window colour from its palette.
void SetBackground(QWidget* w, const QColor& colour) {
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, colour);
  w->setPalette(p);
}

// The legend's 16 x 16 picture: the rows' triangle in the entry's colour, on a transparent ground.
QPixmap LegendPicture(const TRgb& colour) {
  // The image starts filled with the legend strip's own colour, so anything outside the triangle
  // is ground.
  QImage bmp(16, 16, QImage::Format_RGB32);
  bmp.fill(QColor(245, 246, 247));
  {
    QPainter p(&bmp);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBrush(QColor(colour.R, colour.G, colour.B));
    p.setPen(QColor(252, 252, 252));
    const int W = bmp.width(), H = bmp.height();
    // With W = H = 16 the corners are (5,16), (16,5) and (16,16), which fill the bottom-right
    // corner; the near-white pen outlines the triangle.
    const QPoint corners[3] = {QPoint(W - 11, H), QPoint(W, H - 11), QPoint(W, H)};
    p.drawPolygon(corners, 3);
  }
  ReplaceBitmapBackground(bmp);
  QPixmap picture = QPixmap::fromImage(bmp);
  // Pixel (0,15) lies left of the triangle, which starts at x = 5, so it holds the ground colour
  // as ReplaceBitmapBackground left it; every pixel of that colour becomes transparent.
  picture.setMask(picture.createMaskFromColor(QColor(bmp.pixel(0, bmp.height() - 1))));
  return picture;
}

}  // namespace

TfrDiskManager::TfrDiskManager(QWidget* parent) : QWidget(parent) {
  setObjectName("frDiskManager");
  QFont f = font();
  SetDefaultUIFont(f);
  setFont(f);
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(0, 0, 0, 0);
  box->setSpacing(0);
  sbMain = new QScrollArea(this);
  sbMain->setObjectName("sbMain");
  sbMain->setFrameShape(QFrame::NoFrame);
  sbMain->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  sbMain->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  sbMain->setWidgetResizable(true);
  rows_ = new QWidget();
  rows_->setObjectName("sbMainRows");
  SetBackground(rows_, palette().color(QPalette::Base));
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 1, 0, 1);
  rowsLayout_->setSpacing(2);
  // The stretch keeps the rows at the top, and AddDriveRow inserts before it, so index count() - 1
  // is always the stretch's slot.
  rowsLayout_->addStretch(1);
  sbMain->setWidget(rows_);
  // Filtering both rows_ and the viewport catches presses on space that no row covers; eventFilter
  // handles them.
  rows_->installEventFilter(this);
  sbMain->viewport()->installEventFilter(this);
  box->addWidget(sbMain, 1);
  shLegend = new QFrame(this);
  shLegend->setObjectName("shLegend");
  shLegend->setFixedHeight(1);
  SetBackground(shLegend, QColor(217, 217, 217));
  box->addWidget(shLegend);
  pnLegend = new QWidget(this);
  pnLegend->setObjectName("pnLegend");
  pnLegend->setFixedHeight(26);
  SetBackground(pnLegend, QColor(245, 246, 247));
  auto* legend = new QHBoxLayout(pnLegend);
  legend->setContentsMargins(0, 0, 0, 0);
  legend->setSpacing(0);
  // This stretch stays last: BuildLegends inserts before it and ClearLegends removes everything
  // except it.
  legend->addStretch(1);
  box->addWidget(pnLegend);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { FocusChanged(now); });
}

TfrDiskManager::~TfrDiskManager() {
  // Disconnecting first keeps focus moves caused by deleting the rows from reaching FocusChanged
  // during teardown.
  disconnect(qApp, nullptr, this, nullptr);
  ClearLegends();
  for (TfrDiskManagerDrive* row : PhysicalDrives) delete row;
  PhysicalDrives.clear();
}

void TfrDiskManager::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  // SetFocusEx passes focus to the first row that accepts it for its selected drive.
  SetFocusEx();
}

// ---- Legend ----

void TfrDiskManager::ClearLegends() {
  for (auto it = FLegends.rbegin(); it != FLegends.rend(); ++it) {
    delete it->Caption;
    delete it->Image;
    delete it->Panel;
  }
  FLegends.clear();
  // The entries' margins go with them; the stretch that keeps them at the left stays.
  if (QLayout* layout = pnLegend->layout())
    while (layout->count() > 1) delete layout->takeAt(0);
}

void TfrDiskManager::BuildLegends() {
  // Every drive's file system is collected, duplicates included; LegendEntriesFor turns them into
  // the indexes of the legend entries to show.
  std::vector<TFileSystem> present;
  for (const TDriveInfo& d : Drives.List) present.push_back(d.FileSystem);
  auto* layout = static_cast<QHBoxLayout*>(pnLegend->layout());
  for (int index : LegendEntriesFor(present)) {
    const TLegendEntry& entry = LegendEntries()[static_cast<size_t>(index)];
    TLegend legend;
    legend.Panel = new QWidget(pnLegend);
    legend.Panel->setObjectName(QString("pnLegend%1").arg(FLegends.size()));
    legend.Image = new QLabel(legend.Panel);
    legend.Image->setGeometry(0, 1, 16, 16);
    legend.Image->setPixmap(LegendPicture(entry.Color));
    legend.Caption = new QLabel(legend.Panel);
    // An entry whose caption is empty takes the translated text lang::DiskManager[2] instead.
    legend.Caption->setText(*entry.Caption != '\0' ? QString(entry.Caption) : Q(lang::DiskManager[2]));
    QPalette p = legend.Caption->palette();
    p.setColor(QPalette::WindowText, QColor(109, 109, 109));
    legend.Caption->setPalette(p);
    legend.Caption->adjustSize();
    legend.Caption->move(22, 5);
    // The caption sits at x = 22, after the 16-pixel picture and a 6-pixel gap, so the panel is 22
    // plus the caption's width wide and as tall as the strip.
    legend.Panel->setFixedSize(22 + legend.Caption->width(), 26);
    // Margins: 8 before the entry, 28 after it.
    layout->insertSpacing(layout->count() - 1, 8);
    layout->insertWidget(layout->count() - 1, legend.Panel);
    layout->insertSpacing(layout->count() - 1, 28);
    FLegends.push_back(legend);
  }
}

void TfrDiskManager::ChangeLanguage() {
  try {
    // Only the last entry is retranslated, and only when two or more entries exist; the other
    // captions keep the text they were built with.
    if (FLegends.size() >= 2 && FLegends.back().Caption != nullptr) {
      FLegends.back().Caption->setText(Q(lang::DiskManager[2]));
      FLegends.back().Caption->adjustSize();
      FLegends.back().Panel->setFixedSize(22 + FLegends.back().Caption->width(), 26);
    }
  } catch (...) {
  }
}

// ---- Rows ----

void TfrDiskManager::ClearDriveRows() {
  // A rebuild may run from inside a row (its popup, a key it deferred): rows go once control is back in
  // the event loop, silent and out of sight until then.
  for (TfrDiskManagerDrive* row : PhysicalDrives) {
    // Callbacks and Action are cleared and the timers stopped, so a row that lives on until
    // deleteLater cannot reach SelectDrive or SelectNextDriveRow with a stale index.
    row->OnVolumeNumberChanged = nullptr;
    row->OnSelectNextPhysicalDrive = nullptr;
    row->Action = nullptr;
    row->SelectTimer().stop();
    row->DeleteTimer().stop();
    row->hide();
    rowsLayout_->removeWidget(row);
    row->deleteLater();
  }
  PhysicalDrives.clear();
  // The counter restarts, so mounted drives are numbered from 0 again on the next fill.
  FMountedDrivesCount = 0;
}

void TfrDiskManager::FillDriveRows() {
  // With no drives there are no rows, and the scroll position is not reset.
  if (Drives.Count() == 0) return;
  // Group headers: RAID member disks, RAID volumes, physical disks, other drives.
  const std::string headers[4] = {lang::e_Raid[0], lang::e_Raid[1], lang::e_Drives[1], lang::e_Drives[0]};
  // plan.Group indexes headers from 0 to 3; only the first row of each group gets its header, and
  // every other row gets an empty one.
  for (const TDiskMapRowPlan& plan : PlanDiskMapRows(Drives))
    AddDriveRow(plan.DriveNumber, plan.FirstOfGroup ? Q(headers[plan.Group]) : QString());
  sbMain->verticalScrollBar()->setValue(0);
}

void TfrDiskManager::AddDriveRow(int n, const QString& header) {
  auto* row = new TfrDiskManagerDrive(rows_);
  // The index equals the row's position in PhysicalDrives; it is stored as "tag" below and read
  // back by SelectNextDriveRow.
  const int index = static_cast<int>(PhysicalDrives.size());
  PhysicalDrives.push_back(row);
  row->setObjectName(QString("frDiskManagementDrive%1").arg(index));
  row->SetIsFirstDrive(index == 0);
  row->SetHeader(header);
  row->SetParentDriveNumber(n);
  // RAID disks take their caption. Mounted drives are numbered in row order, so the first gets 0
  // and the second 1. Other physical drives are named by d.Drive, and non-physical rows get no
  // parent name.
  if (Drives.IsPhysical(n)) {
    const TDriveInfo& d = Drives.List[static_cast<size_t>(n)];
    if (Drives.IsRaid(n)) {
      row->SetParentDriveName(Q(d.Caption));
    } else if (Drives.IsMounted(n)) {
      row->SetParentDriveName(Q(FormatLanguageText(lang::DiskManager[1], {std::to_string(FMountedDrivesCount)})));
      ++FMountedDrivesCount;
    } else {
      row->SetParentDriveName(Q(FormatLanguageText(lang::DiskManager[0], {d.Drive})));
    }
  }
  // Below the rows before it, above the stretch.
  rowsLayout_->insertWidget(rowsLayout_->count() - 1, row);
  row->setProperty("tag", index);
  // A new row copies the current focus state, because FocusChanged only reports changes.
  row->SetIsFocused(FFocused);
  row->Action = Action;
  row->EngineerRaidWriteBlocksMenu = EngineerRaidWriteBlocksMenu;
  row->OnVolumeNumberChanged = [this](QObject* sender, int number) { SelectDrive(sender, number); };
  row->OnSelectNextPhysicalDrive = [this](QObject* sender, bool down, bool first) {
    SelectNextDriveRow(sender, down, first);
  };
  row->show();
}

void TfrDiskManager::UpdateDrives(bool canLockWindowUpdate, int canSelectNumber) {
  // Updates are disabled only if they were enabled, so a caller's own lock is not lifted at the
  // end.
  const bool locked = canLockWindowUpdate && updatesEnabled();
  if (locked) setUpdatesEnabled(false);
  try {
    ClearLegends();
    ClearDriveRows();
    BuildLegends();
    FillDriveRows();
    // Passing this rather than a row as the sender keeps OnDriveNumberChanged from firing during a
    // rebuild.
    SelectDrive(this, canSelectNumber);
  } catch (...) {
  }
  if (locked) setUpdatesEnabled(true);
}

void TfrDiskManager::SelectDrive(QObject* sender, int driveNumber) {
  try {
    for (size_t i = 0; i < PhysicalDrives.size(); ++i) {
      TfrDiskManagerDrive* row = PhysicalDrives[i];
      // Every row is given the number; each row that reports true is scrolled into view, and for
      // row 0 the scroll goes to the top so its header shows.
      if (!row->SetVolumeNumber(driveNumber, true)) continue;
      if (i == 0) sbMain->verticalScrollBar()->setValue(0);
      else sbMain->ensureWidgetVisible(row, 0, 0);
    }
    // Only a row as the sender raises OnDriveNumberChanged, so selections made from outside the
    // rows do not echo back to the window.
    if (qobject_cast<TfrDiskManagerDrive*>(sender) != nullptr && OnDriveNumberChanged) OnDriveNumberChanged(driveNumber);
  } catch (...) {
  }
}

void TfrDiskManager::SelectNextDriveRow(QObject* sender, bool down, bool selectFirstCell) {
  try {
    auto* row = qobject_cast<TfrDiskManagerDrive*>(sender);
    if (row == nullptr) return;
    const int index = row->property("tag").toInt();
    // For example, the row tagged 2 moving up selects row 1; at either end of the list nothing
    // happens.
    const int next = down ? index + 1 : index - 1;
    if (next < 0 || next >= static_cast<int>(PhysicalDrives.size())) return;
    PhysicalDrives[static_cast<size_t>(next)]->SelectSell(down, selectFirstCell);
  } catch (...) {
  }
}

// ---- Focus ----

void TfrDiskManager::SetRowsFocused(bool focused) {
  for (TfrDiskManagerDrive* row : PhysicalDrives) row->SetIsFocused(focused);
}

void TfrDiskManager::FocusChanged(QWidget* now) {
  // The widget counts as focused when the new focus widget is this one or any descendant; rows are
  // told only when that state flips.
  const bool focused = now != nullptr && (now == this || isAncestorOf(now));
  if (focused == FFocused) return;
  FFocused = focused;
  SetRowsFocused(focused);
}

bool TfrDiskManager::IsFocused() const {
  if (hasFocus()) return true;
  for (const TfrDiskManagerDrive* row : PhysicalDrives)
    if (row->IsFocused()) return true;
  return false;
}

void TfrDiskManager::SetFocusEx() {
  for (TfrDiskManagerDrive* row : PhysicalDrives)
    if (row->SetFocusToSelectedDrive()) return;
}

void TfrDiskManager::RepaintFrame() {
  for (TfrDiskManagerDrive* row : PhysicalDrives) row->RepaintFrame();
}

// ---- Mouse ----

QMenu* TfrDiskManager::PopupMenu() {
  // The menu is built once, on first use. Names for which Action returns nothing are skipped, but
  // their separators are still added.
  if (pmMain != nullptr) return pmMain;
  pmMain = new QMenu(this);
  pmMain->setObjectName("pmMain");
  auto add = [&](const char* name) {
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
  add("actEngineerRaidsInfo");
  pmMain->addSeparator();
  add("actHexViewer");
  pmMain->addSeparator();
  add("actProperties");
  return pmMain;
}

bool TfrDiskManager::eventFilter(QObject* watched, QEvent* event) {
  try {
    if ((watched == rows_ || watched == sbMain->viewport()) && event->type() == QEvent::MouseButtonPress) {
      // A click on empty space: nothing is selected any more, and the file list hears it once.
      auto* mouse = static_cast<QMouseEvent*>(event);
      // Passing -1 with a row as the sender clears every row's selection and raises
      // OnDriveNumberChanged(-1) once.
      if (!PhysicalDrives.empty()) SelectDrive(PhysicalDrives.front(), -1);
      if (mouse->button() == Qt::RightButton)
        PopupMenu()->popup(static_cast<QWidget*>(watched)->mapToGlobal(mouse->position().toPoint()));
      // The press is consumed for any button, so a left click does not go on to the scroll area.
      return true;
    }
  } catch (...) {
  }
  return false;
}

void TfrDiskManager::AppMessage(QObject* receiver, QEvent* event, bool& handled) {
  try {
    // Only wheel events are handled, and only while the widget is visible.
    if (event == nullptr || event->type() != QEvent::Wheel || !isVisible()) return;
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (widget == nullptr) return;
    const QPoint global = QCursor::pos();
    const QRect client(sbMain->viewport()->mapToGlobal(QPoint(0, 0)), sbMain->viewport()->size());
    // The wheel is taken when the cursor is over the viewport, or when the receiver is the
    // viewport or lies inside it.
    if (!client.contains(global) && !(sbMain->viewport()->isAncestorOf(widget) || widget == sbMain->viewport()))
      return;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    QScrollBar* bar = sbMain->verticalScrollBar();
    // Each event scrolls exactly one single step, whatever the delta's size; a negative y, the
    // wheel turned toward the user, scrolls down.
    if (wheel->angleDelta().y() < 0) bar->setValue(bar->value() + bar->singleStep());
    else bar->setValue(bar->value() - bar->singleStep());
    // The scroll box itself would scroll a second time.
    handled = true;
  } catch (...) {
  }
}
