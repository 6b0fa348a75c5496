/*
 * Builds the recovery list pane: a header bar with a close button, a list view over a
 * TRecoveryListModel, and a bottom bar with Recover, Delete, Clear, View and Sort buttons, plus a
 * context menu that shares the same QAction objects. Edits go to the model, then EndChange resets
 * the view and CheckActionsEnabled re-enables commands from the row count and the first selected
 * file. Adding and deleting also re-sort through SortShownItems, which restores the selection.
 * View style, sort column and direction live in lvStyle, lvSortIndex and lvSortRevers, which
 * ApplySettings moves to and from Settings.RecoveryList. Everything owned by the main window is
 * reached through Host, and most handlers swallow exceptions.
 */
#include "ui/main/frames/recovery_list.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/list_view.h"
#include "ui/main/frames/file_list_model.h"
#include "ui/main/main_dialogs.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Entry `index` of the RecoveryList texts, or the built-in English one.
QString T(int index, const char* fallback) {
  // An empty text means the language has no entry at this index, so the English literal passed by
  // the caller is shown instead.
  const std::string text = LanguageText("RecoveryList", index);
  return text.empty() ? QString::fromUtf8(fallback) : Q(text);
}

QString Format(const QString& format, const QString& arg) {
  // The language formatter fills the single placeholder, e.g. "View: %s" with "List" gives "View:
  // List".
  return Q(FormatLanguageText(format.toStdString(), {arg.toStdString()}));
}

const TFileInfo* EntryOf(int n) {
  // Returns null for any number Files rejects, so every caller can test one pointer instead of
  // checking the number and indexing separately.
  return Files.IsWrongNumber(n) ? nullptr : &Files.List[static_cast<size_t>(n)].FileInfo;
}

// Drive numbers run from 0 to Drives.Count() - 1; e.g. with 2 drives, only 0 and 1 pass.
bool ValidDrive(int drive) { return drive >= 0 && drive < Drives.Count(); }

QWidget* Bar(QWidget* parent, const char* name) {
  auto* bar = new QWidget(parent);
  bar->setObjectName(name);
  // Auto-fill is needed for the palette's Window colour to be painted behind the bar's children.
  bar->setAutoFillBackground(true);
  QPalette p = bar->palette();
  p.setColor(QPalette::Window, QColor(245, 246, 247));
  bar->setPalette(p);
  return bar;
}

QWidget* Line(QWidget* parent, const char* name) {
  auto* line = new QWidget(parent);
  line->setObjectName(name);
  // A 1-pixel filled widget serves as the separator line between the bars and the list.
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, QColor(217, 217, 217));
  line->setPalette(p);
  return line;
}

}  // namespace

TfrRecoveryList::TfrRecoveryList(QWidget* parent) : QWidget(parent) {
  setObjectName("frRecoveryList");
  QFont font = this->font();
  SetDefaultUIFont(font);
  setFont(font);

  // Every action is created with the English caption; ChangeLanguage at the end of the constructor
  // replaces the captions with the current language.
  auto makeAction = [this](const char* name, const char* text, bool checkable = false) {
    auto* a = new QAction(QString::fromUtf8(text), this);
    a->setObjectName(name);
    a->setCheckable(checkable);
    return a;
  };
  actViewLargeIcons = makeAction("actViewLargeIcons", "Large icons", true);
  actViewIcons = makeAction("actViewIcons", "Simple icons", true);
  actViewList = makeAction("actViewList", "List", true);
  actViewDetails = makeAction("actViewDetails", "Details", true);
  actViewTile = makeAction("actViewTile", "Tile", true);
  // The group makes the five view items mutually exclusive, so checking one unchecks the others;
  // the sort and direction groups work the same way.
  auto* viewGroup = new QActionGroup(this);
  for (QAction* a : {actViewLargeIcons, actViewIcons, actViewList, actViewDetails, actViewTile}) viewGroup->addAction(a);
  actSortByName = makeAction("actSortByName", "Name", true);
  actSortByType = makeAction("actSortByType", "Type", true);
  actSortBySize = makeAction("actSortBySize", "Size", true);
  auto* sortGroup = new QActionGroup(this);
  for (QAction* a : {actSortByName, actSortByType, actSortBySize}) sortGroup->addAction(a);
  actSortAscending = makeAction("actSortAscending", "Ascending", true);
  actSortDescending = makeAction("actSortDescending", "Descending", true);
  auto* directionGroup = new QActionGroup(this);
  directionGroup->addAction(actSortAscending);
  directionGroup->addAction(actSortDescending);
  actDelete = makeAction("actDelete", "Delete");
  actClear = makeAction("actClear", "Clear list");
  actPreview = makeAction("actPreview", "Preview");
  actProperties = makeAction("actProperties", "Properties");
  actHexViewer = makeAction("actHexViewer", "Hex Viewer");

  // The style numbers are 0 large icons, 1 details, 2 icons, 3 list, 4 tile; they must match
  // ViewAction and the kNext table in ViewButtonClick.
  connect(actViewLargeIcons, &QAction::triggered, this, [this] { ChangeListViewStyle(0); });
  connect(actViewIcons, &QAction::triggered, this, [this] { ChangeListViewStyle(2); });
  connect(actViewList, &QAction::triggered, this, [this] { ChangeListViewStyle(3); });
  connect(actViewDetails, &QAction::triggered, this, [this] { ChangeListViewStyle(1); });
  connect(actViewTile, &QAction::triggered, this, [this] { ChangeListViewStyle(4); });
  // Sort numbers are the column numbers: 0 name, 1 type, 2 size, the same values ColumnClick
  // receives from header clicks.
  connect(actSortByName, &QAction::triggered, this, [this] { ColumnClick(0); });
  connect(actSortByType, &QAction::triggered, this, [this] { ColumnClick(1); });
  connect(actSortBySize, &QAction::triggered, this, [this] { ColumnClick(2); });
  connect(actSortAscending, &QAction::triggered, this, [this] { SetSortDirection(true); });
  connect(actSortDescending, &QAction::triggered, this, [this] { SetSortDirection(false); });
  connect(actDelete, &QAction::triggered, this, [this] { DeleteSelected(); });
  connect(actClear, &QAction::triggered, this, [this] { ClearList(); });
  connect(actPreview, &QAction::triggered, this, [this] { Preview(); });
  connect(actProperties, &QAction::triggered, this, [this] { Properties(); });
  connect(actHexViewer, &QAction::triggered, this, [this] { HexViewer(); });

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  QWidget* pnHeader = Bar(this, "pnHeader");
  auto* headerLayout = new QHBoxLayout(pnHeader);
  headerLayout->setContentsMargins(6, 2, 2, 2);
  lblHeader = new QLabel("Recovery list", pnHeader);
  lblHeader->setObjectName("lblHeader");
  QPalette lp = lblHeader->palette();
  lp.setColor(QPalette::WindowText, QColor(30, 57, 91));
  lblHeader->setPalette(lp);
  sbtnClose = new QToolButton(pnHeader);
  sbtnClose->setObjectName("sbtnClose");
  sbtnClose->setAutoRaise(true);
  sbtnClose->setText(QStringLiteral("\u2715"));
  sbtnClose->setToolTip("Hide Recovery list");
  connect(sbtnClose, &QToolButton::clicked, this, [this] {
    // The close button fires the window's recovery-list command, so hiding the pane goes through
    // the same path as the window's own menu item.
    if (QAction* a = HostAction("actRecoveryList")) a->trigger();
  });
  headerLayout->addWidget(lblHeader, 1);
  headerLayout->addWidget(sbtnClose);
  layout->addWidget(pnHeader);
  layout->addWidget(Line(this, "shTop"));

  // The colour flag goes to both the model and the view, because the model only reports the
  // compressed and encrypted roles when it is set.
  model_ = new TRecoveryListModel(this);
  model_->SetColours(Settings.Main.EncryptedInColor);
  lvMain = new TOwnerListView(this);
  lvMain->setObjectName("lvMain");
  lvMain->setFrameShape(QFrame::NoFrame);
  lvMain->setModel(model_);
  lvMain->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvMain->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvMain->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvMain->setDragDropMode(QAbstractItemView::NoDragDrop);
  // The view starts no drags of its own, but its viewport accepts drops, which eventFilter checks
  // and handles.
  lvMain->viewport()->setAcceptDrops(true);
  lvMain->SetColourFlag(Settings.Main.EncryptedInColor);
  lvMain->SetGreySubItems(true);
  lvMain->SetTileSubItems(1, 2);
  lvMain->setContextMenuPolicy(Qt::CustomContextMenu);
  // The list takes no focus until it has rows; CheckActionsEnabled switches this back and forth.
  lvMain->setFocusPolicy(Qt::NoFocus);
  // Both the view and its viewport are filtered: key presses reach the view, while drag, drop and
  // tooltip events reach the viewport.
  lvMain->installEventFilter(this);
  lvMain->viewport()->installEventFilter(this);
  if (QHeaderView* header = lvMain->Header()) {
    header->setMinimumSectionSize(50);
    header->setSectionsClickable(true);
    // A header click sorts by that column, or flips the direction when it is already the sort
    // column.
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { ColumnClick(column); });
  }
  connect(lvMain, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { pmMain->popup(lvMain->viewport()->mapToGlobal(pos)); });
  // Any selection change re-checks which commands apply, since Delete, Preview, Properties and Hex
  // Viewer depend on the selection.
  connect(lvMain->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { CheckActionsEnabled(); });
  layout->addWidget(lvMain, 1);

  layout->addWidget(Line(this, "shMenu"));
  QWidget* pnMenu = Bar(this, "pnMenu");
  auto* menuLayout = new QHBoxLayout(pnMenu);
  menuLayout->setContentsMargins(2, 2, 2, 2);
  menuLayout->setSpacing(2);
  auto button = [&](const char* name) {
    auto* b = new QToolButton(pnMenu);
    b->setObjectName(name);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Captions stay whole: the pane is as wide as its buttons need.
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return b;
  };
  auto separator = [&] {
    auto* s = new QFrame(pnMenu);
    s->setFrameShape(QFrame::VLine);
    s->setFrameShadow(QFrame::Sunken);
    menuLayout->addWidget(s);
  };
  tbtnRecovery = button("tbtnRecovery");
  tbtnRecovery->setText("Recover");
  connect(tbtnRecovery, &QToolButton::clicked, this, [this] {
    // The window's action is only triggered while enabled; CheckActionsEnabled enables it only
    // when the list has rows.
    if (QAction* a = HostAction("actRecoveryFromList"); a != nullptr && a->isEnabled()) a->trigger();
  });
  menuLayout->addWidget(tbtnRecovery);
  separator();
  tbtnDelete = button("tbtnDelete");
  tbtnDelete->setDefaultAction(actDelete);
  menuLayout->addWidget(tbtnDelete);
  tbtnClear = button("tbtnClear");
  tbtnClear->setDefaultAction(actClear);
  menuLayout->addWidget(tbtnClear);
  separator();
  menuLayout->addStretch(1);

  pmView = new QMenu(this);
  pmView->addActions({actViewLargeIcons, actViewIcons, actViewList, actViewDetails, actViewTile});
  pmSort = new QMenu(this);
  pmSort->addActions({actSortByName, actSortByType, actSortBySize});
  pmSort->addSeparator();
  pmSort->addActions({actSortAscending, actSortDescending});
  tbtnView = button("tbtnView");
  tbtnView->setText("View");
  tbtnView->setMenu(pmView);
  // With MenuButtonPopup, a click on the button face runs ViewButtonClick, and only the arrow
  // opens the menu.
  tbtnView->setPopupMode(QToolButton::MenuButtonPopup);
  connect(tbtnView, &QToolButton::clicked, this, [this] { ViewButtonClick(); });
  tbtnSort = button("tbtnSort");
  tbtnSort->setText("Sort");
  tbtnSort->setMenu(pmSort);
  tbtnSort->setPopupMode(QToolButton::MenuButtonPopup);
  connect(tbtnSort, &QToolButton::clicked, this, [this] { SortButtonClick(); });
  menuLayout->addWidget(tbtnView);
  menuLayout->addWidget(tbtnSort);
  layout->addWidget(pnMenu);

  pmMain = new QMenu(this);
  miRecovery = pmMain->addAction("Recover");
  connect(miRecovery, &QAction::triggered, this, [this] {
    if (QAction* a = HostAction("actRecoveryFromList"); a != nullptr && a->isEnabled()) a->trigger();
  });
  pmMain->addSeparator();
  pmMain->addActions({actDelete, actClear});
  pmMain->addSeparator();
  miView = pmMain->addMenu("View");
  miView->addActions({actViewLargeIcons, actViewIcons, actViewList, actViewDetails, actViewTile});
  miSort = pmMain->addMenu("Sort by");
  // The submenu reuses pmSort's actions, so the check marks in both menus always agree.
  miSort->addActions(pmSort->actions());
  pmMain->addSeparator();
  pmMain->addActions({actPreview, actHexViewer});
  pmMain->addSeparator();
  pmMain->addAction(actProperties);

  // Replaces the English captions with language texts first, then sets the initial enabled state
  // for an empty list.
  ChangeLanguage();
  CheckActionsEnabled();
}

// Returns null when the host supplies no lookup, so every caller tests the pointer before use.
QAction* TfrRecoveryList::HostAction(const char* name) const { return Host.Action ? Host.Action(name) : nullptr; }

std::vector<int> TfrRecoveryList::SelectedRows() const {
  std::vector<int> rows;
  // The selection model lists rows in the order they were selected, so they are sorted to make
  // front() the topmost row.
  for (const QModelIndex& index : lvMain->selectionModel()->selectedRows()) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

int TfrRecoveryList::SelectedFileNumber() const {
  const std::vector<int> rows = SelectedRows();
  // The file of the topmost selected row, or -1 when nothing is selected.
  return rows.empty() ? -1 : model_->FileNumberAt(rows.front());
}

bool TfrRecoveryList::CanDrop(const QMimeData* mime) const {
  const QAction* recovery = HostAction("actRecovery");
  // A drop is accepted only when it carries file numbers in the file list's format and the
  // window's recovery command is currently enabled.
  return mime != nullptr && mime->hasFormat(kFileNumbersMime) && recovery != nullptr && recovery->isEnabled();
}

void TfrRecoveryList::AddFiles() {
  try {
    // Without a host callback this adds an empty list, which still re-sorts and refreshes the
    // enabled state.
    AddFiles(Host.FileListSelection ? Host.FileListSelection() : std::vector<int64_t>{});
  } catch (...) {
  }
}

void TfrRecoveryList::AddFiles(const std::vector<int64_t>& files) {
  try {
    // For more than 512 files, a wait cursor is shown; processEvents lets it appear before the
    // loop starts.
    const bool busy = files.size() > 512;
    if (busy) {
      QApplication::setOverrideCursor(Qt::WaitCursor);
      QApplication::processEvents();
    }
    for (int64_t n : files) {
      // Numbers outside 0..INT32_MAX are skipped before narrowing, e.g. 4294967296 would otherwise
      // become 0 in an int and add file 0.
      if (n < 0 || n > INT32_MAX) continue;
      const TFileInfo* f = EntryOf(static_cast<int>(n));
      // The model refuses numbers it already holds, so adding the same selection twice leaves one
      // row per file.
      if (f != nullptr) model_->AddShownItem(static_cast<int>(n), f->IconIndex);
    }
    // Sorting places the new rows within the current order and resets the view; -1 keeps a single
    // selected file selected.
    SortShownItems(true, -1);
    CheckActionsEnabled();
    if (busy) QApplication::restoreOverrideCursor();
  } catch (...) {
    // The cursor is only restored when the busy branch could have set it, keeping the override
    // stack balanced.
    if (QApplication::overrideCursor() != nullptr && files.size() > 512) QApplication::restoreOverrideCursor();
  }
}

void TfrRecoveryList::ClearFiles(int driveNumber) {
  try {
    const int removed = model_->RemoveIf([&](int n) {
      const TFileInfo* f = EntryOf(n);
      return f != nullptr && f->aDriveNumber == driveNumber;
    });
    // The view is reset only when rows actually went, so an unrelated drive leaves the selection
    // untouched.
    if (removed > 0) model_->EndChange();
    CheckActionsEnabled();
  } catch (...) {
  }
}

void TfrRecoveryList::ClearDeepFiles(int driveNumber) {
  try {
    const int removed = model_->RemoveIf([&](int n) {
      const TFileInfo* f = EntryOf(n);
      // Only rows of that drive that came from deep analysis go; its other rows stay.
      return f != nullptr && f->aDriveNumber == driveNumber && f->aDeepAnalyse;
    });
    if (removed > 0) model_->EndChange();
    CheckActionsEnabled();
  } catch (...) {
  }
}

void TfrRecoveryList::SortShownItems(bool canInvalidate, int selectFileNumber) {
  try {
    // An empty list returns before sorting, so the header arrow is not updated here.
    if (model_->Count() == 0) return;
    int select = selectFileNumber;
    if (select < 0) {
      const std::vector<int> rows = SelectedRows();
      // Only a single selection is kept: with two or more rows selected, select stays -1 and the
      // selection is cleared after the reset.
      if (rows.size() == 1) select = model_->FileNumberAt(rows.front());
    }
    model_->Sort(lvSortIndex, lvSortRevers);
    // The reset makes the view re-read the new order; it also drops the selection, which is why
    // one is chosen again below.
    if (canInvalidate) model_->EndChange();
    if (select < 0) {
      lvMain->clearSelection();
      // Clearing the current index as well keeps keyboard navigation from starting at a row that
      // no longer means the same file.
      lvMain->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      lvMain->scrollTo(model_->index(0, 0));
    } else {
      SelectFile(select);
    }
    SetSortArrow();
  } catch (...) {
  }
}

void TfrRecoveryList::SelectFile(int fileNumber) {
  // -1 when the file is not in the list; the selection then stays cleared.
  const int row = model_->RowOfFile(fileNumber);
  lvMain->clearSelection();
  if (row < 0) return;
  const QModelIndex index = model_->index(row, 0);
  lvMain->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  lvMain->scrollTo(index);
}

void TfrRecoveryList::SetSortArrow() {
  // The third argument is true when the direction is ascending (lvSortRevers of 1).
  if (QHeaderView* header = lvMain->Header()) SetListViewSortArrow(header, lvSortIndex, lvSortRevers == 1);
}

QAction* TfrRecoveryList::ViewAction(int style) const {
  switch (style) {
    case 0: return actViewLargeIcons;
    case 1: return actViewDetails;
    case 2: return actViewIcons;
    case 3: return actViewList;
    case 4: return actViewTile;
    default: return nullptr;
  }
}

QAction* TfrRecoveryList::SortAction(int index) const {
  switch (index) {
    case 0: return actSortByName;
    case 1: return actSortByType;
    case 2: return actSortBySize;
    default: return nullptr;
  }
}

void TfrRecoveryList::ColumnClick(int column) {
  try {
    if (column < 0 || column > 2) return;
    if (column == lvSortIndex) {
      // lvSortRevers holds 1 for ascending and -1 for descending, so negation flips it; e.g. a
      // second click on Name turns 1 into -1.
      lvSortRevers = -lvSortRevers;
    } else {
      lvSortIndex = column;
      // A newly chosen column always starts ascending.
      lvSortRevers = 1;
      CheckSortActionBySortIndex(column);
    }
    // Passing -1 keeps the one selected file, if there is exactly one, selected after the re-sort.
    SortShownItems(true, -1);
    (lvSortRevers == 1 ? actSortAscending : actSortDescending)->setChecked(true);
    SetSortArrow();
  } catch (...) {
  }
}

void TfrRecoveryList::SetSortDirection(bool ascending) {
  lvSortRevers = ascending ? 1 : -1;
  SortShownItems(true, -1);
  (ascending ? actSortAscending : actSortDescending)->setChecked(true);
  SetSortArrow();
}

void TfrRecoveryList::SortButtonClick() {
  // Cycles name, type, size and back: e.g. index 2 becomes (2 + 1) % 3 = 0; each step starts
  // ascending.
  lvSortIndex = (lvSortIndex + 1) % 3;
  lvSortRevers = 1;
  CheckSortActionBySortIndex(lvSortIndex);
  SetSortDirection(true);
}

void TfrRecoveryList::ViewButtonClick() {
  // Large icons, icons, list, details, tile and round again.
  static const int kNext[] = {2, 4, 3, 1, 0};
  // Traced: lvStyle 3 (list) gives kNext[3] = 1 (details), and 1 gives kNext[1] = 4 (tile). Before
  // any style is set (lvStyle -1), it starts at large icons.
  ChangeListViewStyle(lvStyle >= 0 && lvStyle <= 4 ? kNext[lvStyle] : 0);
}

void TfrRecoveryList::CheckSortActionBySortIndex(int index) {
  QAction* a = SortAction(index);
  if (a == nullptr) return;
  a->setChecked(true);
  // The tooltip names the current sort column, e.g. "Sort by: Size".
  tbtnSort->setToolTip(Format(T(17, "Sort by: %s"), a->text()));
}

void TfrRecoveryList::ChangeListViewStyle(int style) {
  try {
    QAction* a = ViewAction(style);
    // An unknown style number returns before anything changes.
    if (a == nullptr) return;
    // Widths are saved while the view still shows the details columns, before the style switch
    // replaces them.
    if (lvStyle == 1) lvApplyColumnsWidth(false);
    lvStyle = style;
    lvMain->SetViewStyle(static_cast<TViewStyle>(style));
    // On entering details, the saved widths are put back on the header.
    if (style == 1) lvApplyColumnsWidth(true);
    if (style == 4) SetListViewTileView(lvMain);
    a->setChecked(true);
    pmView->setDefaultAction(a);
    // The tooltip names the current style, e.g. "View: Tile".
    tbtnView->setToolTip(Format(T(10, "View: %s"), a->text()));
    SetSortArrow();
  } catch (...) {
  }
}

void TfrRecoveryList::lvApplyColumnsWidth(bool toListView) {
  QHeaderView* header = lvMain->Header();
  if (header == nullptr) return;
  auto& s = Settings.RecoveryList;
  // Pointers let one loop either read the settings into the header or write the header back into
  // them.
  int* widths[] = {&s.Column0Width, &s.Column1Width, &s.Column2Width};
  for (int i = 0; i < kRecoveryListColumns && i < header->count(); ++i) {
    // Widths below 50 are raised to 50, matching the header's minimum section size, so a zero
    // width in the settings cannot hide a column.
    if (toListView) header->resizeSection(i, std::max(50, *widths[i]));
    else *widths[i] = header->sectionSize(i);
  }
}

void TfrRecoveryList::ApplySettings(bool toForm) {
  auto& s = Settings.RecoveryList;
  if (toForm) {
    // Resetting lvStyle keeps ChangeListViewStyle from saving the current header widths over the
    // stored ones before they are applied.
    lvStyle = -1;
    lvSortIndex = std::clamp(s.SortIndex, 0, 2);
    lvSortRevers = s.SortRevers < 0 ? -1 : 1;
    // An out-of-range stored style falls back to 3, the list style.
    ChangeListViewStyle(s.ViewStyle >= 0 && s.ViewStyle <= 4 ? s.ViewStyle : 3);
    // The saved widths are applied whatever the style, whenever the view has a header.
    lvApplyColumnsWidth(true);
    CheckSortActionBySortIndex(lvSortIndex);
    (lvSortRevers == 1 ? actSortAscending : actSortDescending)->setChecked(true);
    CheckActionsEnabled();
  } else {
    s.ViewStyle = lvStyle;
    s.SortIndex = lvSortIndex;
    s.SortRevers = lvSortRevers;
    // The header widths are read back only while details is shown; otherwise the values stored
    // when details was last left remain.
    if (lvStyle == 1) lvApplyColumnsWidth(false);
  }
}

void TfrRecoveryList::CheckActionsEnabled() {
  try {
    // Recover depends only on having rows, because the window's recover-from-list command takes
    // every row, not the selection.
    const bool rows = model_->Count() > 0;
    const int selected = SelectedFileNumber();
    const TFileInfo* f = EntryOf(selected);
    if (QAction* a = HostAction("actRecoveryFromList")) a->setEnabled(rows);
    tbtnRecovery->setEnabled(rows);
    miRecovery->setEnabled(rows);
    actClear->setEnabled(rows);
    actDelete->setEnabled(selected >= 0);
    actPreview->setEnabled(selected >= 0);
    actProperties->setEnabled(selected >= 0 && bool(MainDialogs().ShowProperties));
    // Hex Viewer also needs the first selected entry to be a file, not a folder, and the dialog
    // hook to be set.
    actHexViewer->setEnabled(f != nullptr && !f->blnFolder && bool(MainDialogs().ShowHexViewer));
    // An empty list gives up focus so keys go elsewhere; StrongFocus returns with the first row.
    lvMain->setFocusPolicy(rows ? Qt::StrongFocus : Qt::NoFocus);
  } catch (...) {
  }
}

void TfrRecoveryList::DeleteSelected() {
  try {
    const std::vector<int> rows = SelectedRows();
    // The enabled check stops a Delete key press or trigger from acting when the command is off.
    if (rows.empty() || !actDelete->isEnabled()) return;
    const int remembered = rows.front();
    // The preview is cleared before the rows go whenever it shows a file from this list.
    if (Host.IsRecoveryListPreview && Host.IsRecoveryListPreview() && Host.ClearPreview) Host.ClearPreview();
    model_->DeleteRows(rows);
    model_->EndChange();
    int select = -1;
    // The row index of the first deleted row picks the next selection: deleting rows 3 and 4 of 5
    // leaves 3 rows, and min(3, 2) selects the last one.
    if (model_->Count() > 0) select = model_->FileNumberAt(std::min(remembered, model_->Count() - 1));
    SortShownItems(true, select);
    CheckActionsEnabled();
  } catch (...) {
  }
}

void TfrRecoveryList::ClearList() {
  try {
    model_->Clear();
    model_->EndChange();
    // Unlike in DeleteSelected, the preview is cleared after the rows are gone.
    if (Host.IsRecoveryListPreview && Host.IsRecoveryListPreview() && Host.ClearPreview) Host.ClearPreview();
    CheckActionsEnabled();
  } catch (...) {
  }
}

void TfrRecoveryList::Preview() {
  try {
    if (Host.ClearPreview) Host.ClearPreview();
    const int n = SelectedFileNumber();
    const TFileInfo* f = EntryOf(n);
    // Number 0 is a valid entry like any other here; a wrong number or a folder only clears the pane.
    if (f == nullptr || f->blnFolder) return;
    if (Host.PreviewFile) Host.PreviewFile(n);
  } catch (...) {
  }
}

void TfrRecoveryList::HexViewer() {
  try {
    const int n = SelectedFileNumber();
    const TFileInfo* f = EntryOf(n);
    // Folders, invalid numbers and files whose drive number is not a current drive open nothing.
    if (f == nullptr || f->blnFolder || !ValidDrive(f->aDriveNumber) || !MainDialogs().ShowHexViewer) return;
    THexViewerInfo info;
    info.HexViewerObject = THexViewerObject::hvoFile;
    info.DriveNumber = f->aDriveNumber;
    info.aFile = Files.List[static_cast<size_t>(n)];
    if (Host.FileLocation) info.Location = Host.FileLocation(n);
    MainDialogs().ShowHexViewer(info, 0);
  } catch (...) {
  }
}

void TfrRecoveryList::Properties() {
  try {
    const int n = SelectedFileNumber();
    const TFileInfo* f = EntryOf(n);
    // Unlike Hex Viewer, Properties also opens for folders.
    if (f == nullptr || !ValidDrive(f->aDriveNumber) || !MainDialogs().ShowProperties) return;
    TPropertiesInfo info;
    info.PropertiesObject = TPropertiesObject::poFile;
    info.DriveNumber = f->aDriveNumber;
    info.FileNumber = n;
    info.IsFileDeleted = f->blnDeleted;
    if (Host.FileLocation) info.Location = Host.FileLocation(n);
    MainDialogs().ShowProperties(info, true);
  } catch (...) {
  }
}

void TfrRecoveryList::ChangeLanguage() {
  try {
    // Index 4 to 6 are not used here; 10 and 17 are the tooltip patterns used below.
    lblHeader->setText(T(0, "Recovery list"));
    tbtnRecovery->setText(T(1, "Recover"));
    miRecovery->setText(T(1, "Recover"));
    actDelete->setText(T(2, "Delete"));
    actClear->setText(T(3, "Clear list"));
    actProperties->setText(T(7, "Properties"));
    actPreview->setText(T(8, "Preview"));
    miView->setTitle(T(9, "View"));
    actViewLargeIcons->setText(T(11, "Large icons"));
    actViewIcons->setText(T(12, "Simple icons"));
    actViewList->setText(T(13, "List"));
    actViewDetails->setText(T(14, "Details"));
    actViewTile->setText(T(15, "Tile"));
    miSort->setTitle(T(16, "Sort by"));
    actSortByName->setText(T(18, "Name"));
    actSortByType->setText(T(19, "Type"));
    actSortBySize->setText(T(20, "Size"));
    actSortAscending->setText(T(21, "Ascending"));
    actSortDescending->setText(T(22, "Descending"));
    // The column captions are the sort item texts, so the header and the Sort menu always name the
    // columns the same way.
    model_->SetColumns({actSortByName->text(), actSortByType->text(), actSortBySize->text()});
    // Skipped while lvStyle is -1, as during construction, when no style has been chosen yet.
    if (QAction* a = ViewAction(lvStyle)) tbtnView->setToolTip(Format(T(10, "View: %s"), a->text()));
    if (QAction* a = SortAction(lvSortIndex)) tbtnSort->setToolTip(Format(T(17, "Sort by: %s"), a->text()));
  } catch (...) {
  }
}

bool TfrRecoveryList::eventFilter(QObject* watched, QEvent* event) {
  try {
    // Drags, drops and tooltips arrive at the viewport, not at the view itself.
    if (watched == lvMain->viewport()) {
      switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
          auto* drag = static_cast<QDragMoveEvent*>(event);
          if (CanDrop(drag->mimeData())) drag->acceptProposedAction();
          else drag->ignore();
          // The event is consumed either way, so the view's own drag handling never sees it.
          return true;
        }
        case QEvent::Drop: {
          auto* drop = static_cast<QDropEvent*>(event);
          if (!CanDrop(drop->mimeData())) {
            drop->ignore();
            return true;
          }
          drop->acceptProposedAction();
          // What was dragged is the file list's selection; its rows are taken as they are now.
          AddFiles();
          return true;
        }
        case QEvent::ToolTip: {
          auto* help = static_cast<QHelpEvent*>(event);
          const QModelIndex index = lvMain->indexAt(help->pos());
          QString text;
          // Each row gets its hint from the window; with no hint text, any visible tooltip is
          // hidden.
          if (index.isValid() && Host.FileHintText) text = Host.FileHintText(model_->FileNumberAt(index.row()));
          if (text.isEmpty()) QToolTip::hideText();
          else QToolTip::showText(help->globalPos(), text, lvMain->viewport());
          return true;
        }
        default: break;
      }
    } else if (watched == lvMain && event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(event);
      // Alt+Enter opens Properties, matching the Properties item of the context menu.
      if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && (key->modifiers() & Qt::AltModifier)) {
        if (actProperties->isEnabled()) actProperties->trigger();
        // The key is consumed even when the command is disabled, so the view does not act on it.
        return true;
      }
      // Only a plain Delete removes rows; e.g. Shift+Delete passes through to the view.
      if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
        if (actDelete->isEnabled()) actDelete->trigger();
        return true;
      }
    }
  } catch (...) {
  }
  // Every event not handled above goes on to the base class, as do events that raised an
  // exception.
  return QWidget::eventFilter(watched, event);
}
