/*
 * A Qt panel that browses one FTP server: a file list, a line showing the remote folder to hand
 * on, a toolbar and context menu of actions, and a short history log with times. The host sets the
 * client through the setters, calls PrepareInfo, then Connect; clFtp calls back through OnOpen,
 * OnClose and OnDirectoryListing. Each listed entry becomes a row plus a TFTPFile in FFiles, found
 * again through the row's kIndexRole. While a folder is walked for a delete or a download,
 * FCanChangeRetrievedDir is false, so listings go to FWorkFiles and the visible rows stay as they
 * are.
 */
#include "ui/output/ftp_client_frame.h"

#include <QAction>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/folder_picker.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "output/ftp_operations.h"
#include "ui/output/file_exists_dialogs.h"
#include "ui/output/ftp_browser_rules.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Looks up text number `index` in the "MasterFTPClient" section of the language texts.
QString Entry(int index) { return Q(LanguageText("MasterFTPClient", index)); }

constexpr int kIndexRole = Qt::UserRole;      // index into FFiles, -1 for the ".." row
constexpr int kKindRole = Qt::UserRole + 1;   // what the row stands for
enum TRowKind { rkParent = 0, rkFolder = 1, rkFile = 2 };

// The shared 20-pixel icon `index` as an icon for the list.
QIcon ListIcon(int index) {
  // Kept for the whole program run and never emptied; an index whose picture is null is stored as
  // an empty icon, so the lookup is not repeated.
  static std::map<int, QIcon> cache;
  if (index < 0) return {};
  auto it = cache.find(index);
  if (it != cache.end()) return it->second;
  const QImage picture = ImageListIconToPicture(frGeneral().ilFiles20, index);
  QIcon icon = picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
  cache.emplace(index, icon);
  return icon;
}

// The locale's short time with seconds.
QString HistoryTime() {
  const QLocale locale;
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // Adds seconds when the short format has none, after its last "mm": "HH:mm" becomes "HH:mm:ss".
  // A format without "mm" is used unchanged.
  if (!format.contains('s')) {
    const int m = format.lastIndexOf("mm");
    if (m >= 0) format.insert(m + 2, ":ss");
  }
  return locale.toString(QTime::currentTime(), format);
}

}  // namespace

TfrmFTPClient::TfrmFTPClient(QWidget* parent) : QWidget(parent) {
  CreateSharedIcons();
  lvFiles = new QTreeWidget(this);
  lvFiles->setObjectName("lvFiles");
  lvFiles->setColumnCount(3);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setItemsExpandable(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setIconSize(QSize(20, 20));
  lvFiles->setContextMenuPolicy(Qt::CustomContextMenu);
  lvFiles->header()->setSectionsClickable(true);
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->resizeSection(0, 300);
  lvFiles->header()->resizeSection(1, 100);
  lvFiles->header()->resizeSection(2, 130);
  lvFiles->installEventFilter(this);

  lvHistory = new QTreeWidget(this);
  lvHistory->setObjectName("lvHistory");
  lvHistory->setColumnCount(3);
  lvHistory->setHeaderHidden(true);
  lvHistory->setRootIsDecorated(false);
  lvHistory->setSelectionMode(QAbstractItemView::NoSelection);
  lvHistory->setFocusPolicy(Qt::NoFocus);
  // Room for about two log lines. Column 0 is given no width, column 1 holds the time and column 2
  // the message, sized in PrepareInfo and LayoutHistoryColumns.
  lvHistory->setFixedHeight(40);
  lvHistory->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  lvHistory->header()->setStretchLastSection(false);
  lvHistory->header()->resizeSection(0, 0);
  {
    QPalette p = lvHistory->palette();
    p.setColor(QPalette::Text, QColor(90, 103, 121));
    lvHistory->setPalette(p);
  }

  lblDestPath = new QLabel(this);
  edDestPath = new QLineEdit(this);
  edDestPath->setObjectName("edDestPath");
  edDestPath->setReadOnly(true);
  edDestPath->setFrame(false);
  edDestPath->setVisible(false);
  tbButtons = new QToolBar(this);
  tbButtons->setToolButtonStyle(Qt::ToolButtonIconOnly);

  // Actions are created without text; ChangeLanguage gives them their captions and tooltips.
  auto makeAction = [this](const char* name, const char* icon) {
    // Themes without an icon of that name (Adwaita has no edit-rename) show the text cursor instead.
    const QIcon picture = QIcon::fromTheme(QIcon::hasThemeIcon(icon) ? icon : "insert-text");
    auto* a = new QAction(picture, QString(), this);
    a->setObjectName(name);
    return a;
  };
  actRefresh = makeAction("actRefresh", "view-refresh");
  actSave = makeAction("actSave", "document-save");
  actNewDir = makeAction("actNewDir", "folder-new");
  actDelete = makeAction("actDelete", "edit-delete");
  actRename = makeAction("actRename", "edit-rename");
  tbButtons->addAction(actRefresh);
  tbButtons->addSeparator();
  tbButtons->addAction(actSave);
  tbButtons->addSeparator();
  tbButtons->addAction(actNewDir);
  tbButtons->addSeparator();
  tbButtons->addAction(actDelete);
  tbButtons->addSeparator();
  tbButtons->addAction(actRename);
  pmMain = new QMenu(this);
  pmMain->addAction(actRefresh);
  pmMain->addSeparator();
  pmMain->addAction(actSave);
  pmMain->addAction(actNewDir);
  pmMain->addAction(actDelete);
  pmMain->addSeparator();
  pmMain->addAction(actRename);
  connect(actRefresh, &QAction::triggered, this, [this] { RefreshClick(); });
  connect(actNewDir, &QAction::triggered, this, [this] { NewDirExecute(); });
  connect(actRename, &QAction::triggered, this, [this] { RenameExecute(); });
  connect(actDelete, &QAction::triggered, this, [this] { DeleteExecute(); });
  connect(actSave, &QAction::triggered, this, [this] { SaveExecute(); });
  tmrRenamed = new QTimer(this);
  // Single shot with a 1 ms wait, so RenamedTimer, which clears and rebuilds every row, runs after
  // the delegate's commit has returned and not while it is still under way.
  tmrRenamed->setInterval(1);
  tmrRenamed->setSingleShot(true);
  connect(tmrRenamed, &QTimer::timeout, this, [this] { RenamedTimer(); });
  // The view writes the typed caption first (it connected before us); this reads the editor's text, which
  // arrives also when the name did not change.
  connect(lvFiles->itemDelegate(), &QAbstractItemDelegate::commitData, this, [this](QWidget* editor) {
    if (auto* line = qobject_cast<QLineEdit*>(editor)) RenameCommitted(line->text());
  });
  // Clearing FEditedItem here makes a commit that arrives after the editor closed find nothing in
  // RenameCommitted.
  connect(lvFiles->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    FEditedItem = nullptr;
    EndEditing();
  });

  // Default prompts. The name is passed in as the suggestion and is replaced only when the dialog
  // is accepted; false means cancelled.
  OnAskNewFolderName = [this](QString& name) {
    bool ok = false;
    const QString typed = QInputDialog::getText(this, Entry(42), Entry(43), QLineEdit::Normal, name, &ok);
    if (ok) name = typed;
    return ok;
  };
  OnAskDelete = [](const QString& text) { return ShowMessageBox(text, mbIconQuestion, mbOKCancel); };
  OnAskSaveFile = [this](const QString& name, const QString& extension) {
    QFileDialog dialog(this);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(name);
    if (!extension.isEmpty()) dialog.setDefaultSuffix(extension);
    dialog.setNameFilter(Entry(10) + " (*)");
    // An empty result stands for a cancelled dialog, which SaveExecute treats as a reason to stop.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  };
  OnAskDownloadFolder = [this] { return BrowseForFolder(this, Entry(45), QString(), true); };
  OnAskFileExists = ShowFileExists;
  connect(lvFiles, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { pmMain->popup(lvFiles->viewport()->mapToGlobal(at)); });
  connect(lvFiles, &QTreeWidget::itemDoubleClicked, this,
          [this](QTreeWidgetItem* item, int) { OpenItem(lvFiles->indexOfTopLevelItem(item)); });
  // Any change of selection moves the destination path to the newly selected folder, ends the
  // rename state and re-derives the enabled actions.
  connect(lvFiles, &QTreeWidget::itemSelectionChanged, this, [this] {
    UpdateDestPath();
    EndEditing();
    RefreshActionStates();
  });
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) { SortByColumn(column); });

  auto* bottom = new QHBoxLayout;
  bottom->setContentsMargins(4, 2, 0, 2);
  bottom->addWidget(lblDestPath);
  bottom->addWidget(edDestPath, 1);
  bottom->addWidget(tbButtons);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(lvFiles, 1);
  layout->addLayout(bottom);
  layout->addWidget(lvHistory);
  ChangeLanguage();
  RefreshActionStates();
}

TfrmFTPClient::~TfrmFTPClient() {
  // No events into a frame that is going away (an editor still open commits when it loses the focus).
  tmrRenamed->stop();
  // Detaching the delegate and the client callbacks before Close keeps Close from running
  // clFtpClose into widgets that are being destroyed.
  lvFiles->itemDelegate()->disconnect(this);
  clFtp.OnOpen = nullptr;
  clFtp.OnClose = nullptr;
  clFtp.OnDirectoryListing = nullptr;
  clFtp.Close();
}

void TfrmFTPClient::ChangeLanguage() {
  QAction* actions[] = {actRefresh, actSave, actNewDir, actDelete, actRename};
  // Texts 2 to 6 go to the five actions in the order of this array.
  for (int i = 0; i < 5; ++i) {
    actions[i]->setText(Entry(2 + i));
    actions[i]->setToolTip(Entry(2 + i));
  }
  lvFiles->setHeaderLabels({Entry(7), Entry(8), Entry(9)});
  // Right-aligned to match the size cells, which AddFileInfo aligns the same way.
  lvFiles->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  lblDestPath->setText(Entry(11));
}

void TfrmFTPClient::SetServerName(const std::string& text) { SplitFtpHostAndPort(text, 21, clFtp.Server, clFtp.Port); }
void TfrmFTPClient::SetUserName(const std::string& text) { clFtp.UserName = text; }
void TfrmFTPClient::SetPassword(const std::string& text) { clFtp.Password = text; }
void TfrmFTPClient::SetRemoteDir(const std::string& text) { FRemoteDir = text; }
void TfrmFTPClient::SetPassiveMode(bool passive) { clFtp.PassiveMode = passive; }
void TfrmFTPClient::SetUseProxy(bool useProxy) {
  clFtp.ProxyType = useProxy ? TFtpProxyType::ptTransparent : TFtpProxyType::ptNone;
}
void TfrmFTPClient::SetProxyServerName(const std::string& text) {
  SplitFtpHostAndPort(text, 0, clFtp.ProxyServer, clFtp.ProxyPort);
}
void TfrmFTPClient::SetProxyUserName(const std::string& text) { clFtp.ProxyUserName = text; }
void TfrmFTPClient::SetProxyPassword(const std::string& text) { clFtp.ProxyPassword = text; }

// Puts the panel back to a fresh state before a new Connect: sorting by name ascending, empty
// lists, controls off and any connection closed. Disconnect runs after the flags are reset and
// before RefreshActionStates, so the actions end up disabled.
void TfrmFTPClient::PrepareInfo() {
  ChangeLanguage();
  FAborted = false;
  FControlsEnabled = false;
  FEditing = false;
  FCanChangeRetrievedDir = true;
  FSortIndex = 0;
  FSortRevers = 1;
  FCurrentDir.clear();
  lvFiles->clear();
  FFiles.clear();
  FWorkFiles.clear();
  UpdateDestPath();
  lvHistory->clear();
  Disconnect();
  RefreshActionStates();
  SetListViewSortArrow(lvFiles->header(), 0, true);
  // The time column gets the width of the current time text plus 14 pixels; the message column
  // then takes what remains.
  lvHistory->header()->resizeSection(1, lvHistory->fontMetrics().horizontalAdvance(HistoryTime()) + 14);
  LayoutHistoryColumns();
}

void TfrmFTPClient::Connect() {
  try {
    RefreshActionStates();
    // Entry 13 takes the server name as its argument. PumpEvents lets the line appear before Open
    // blocks.
    AddHistoryEntry(13, clFtp.Server);
    PumpEvents();
    AddHistoryEntry(17);
    // The callbacks are set before Open, so clFtpOpen and the first listing can run from inside
    // Open.
    clFtp.OnOpen = [this] { clFtpOpen(); };
    clFtp.OnClose = [this] { clFtpClose(); };
    clFtp.OnDirectoryListing = [this](const TFtpFileInfo& info) { clFtpDirectoryListing(info); };
    // FConnecting marks the time spent inside Open, so a Disconnect reached through event pumping
    // can abort a connection that is not yet active.
    FConnecting = true;
    const bool opened = clFtp.Open();
    FConnecting = false;
    if (!opened) {
      AddHistoryEntry(15);
      RefreshActionStates();
    }
  } catch (...) {
    FConnecting = false;
  }
}

void TfrmFTPClient::Disconnect() {
  if (FConnecting && !clFtp.Active()) {
    // A connection still being made ends at once too: the host is leaving the page.
    FAborted = true;
    clFtp.Abort();
    clFtp.Close();
    return;
  }
  // Nothing to do when no connection is open. Otherwise FAborted is set first, so a running walk
  // or delete loop sees it while events are pumped around Abort.
  if (!clFtp.Active()) return;
  AddHistoryEntry(57);
  FAborted = true;
  PumpEvents();
  clFtp.Abort();
  PumpEvents();
  clFtp.Close();
}

void TfrmFTPClient::clFtpOpen() {
  FControlsEnabled = true;
  RefreshActionStates();
  AddHistoryEntry(14);
  // With no configured remote folder the login folder is listed as it is; otherwise ChangeDir
  // moves there and lists it.
  if (!FRemoteDir.empty()) ChangeDir(FRemoteDir);
  else RefreshList();
}

void TfrmFTPClient::clFtpClose() {
  AddHistoryEntry(58);
  FCurrentDir.clear();
  {
    // DestPath outlives the connection: the host reads it after Disconnect.
    const QSignalBlocker quiet(lvFiles);
    lvFiles->clear();
  }
  FFiles.clear();
  FWorkFiles.clear();
  RefreshActionStates();
}

void TfrmFTPClient::AddHistory(const QString& text) {
  // Columns: an empty first cell, the time, and the message, which HistoryTexts reads back from
  // column 2.
  auto* item = new QTreeWidgetItem(lvHistory, {QString(), HistoryTime(), text});
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  lvHistory->scrollToItem(item);
  PumpEvents();
}

void TfrmFTPClient::AddHistoryEntry(int entry, const std::string& argument) {
  std::string text = LanguageText("MasterFTPClient", entry);
  // Formatting runs when there is an argument or the text has a "%s", so a "%s" text without an
  // argument is filled with an empty string.
  if (!argument.empty() || text.find("%s") != std::string::npos) text = FormatLanguageText(text, {argument});
  AddHistory(Q(text));
}

QStringList TfrmFTPClient::HistoryTexts() const {
  QStringList out;
  for (int i = 0; i < lvHistory->topLevelItemCount(); ++i) out << lvHistory->topLevelItem(i)->text(2);
  return out;
}

bool TfrmFTPClient::RefreshList() {
  // The rows are filled through clFtpDirectoryListing while DirectoryListing runs. When the
  // listing fails the list stays empty and false is returned.
  lvFiles->setUpdatesEnabled(false);
  lvFiles->clear();
  FFiles.clear();
  const bool listed = clFtp.DirectoryListing();
  PumpEvents();
  if (!listed) {
    lvFiles->setUpdatesEnabled(true);
    return false;
  }
  // An empty folder produced no callback, so the ".." row is added here; the list then never lacks
  // it after a successful listing.
  if (lvFiles->topLevelItemCount() == 0) AddParentItem();
  SortList();
  lvFiles->setUpdatesEnabled(true);
  // Row 0 is the ".." row after sorting, so a fresh listing starts with it selected.
  SelectRow(0);
  UpdateDestPath();
  RefreshActionStates();
  return true;
}

void TfrmFTPClient::clFtpDirectoryListing(const TFtpFileInfo& info) {
  // The first entry that arrives adds the ".." row, which puts it at FFiles[0].
  if (FCanChangeRetrievedDir && lvFiles->topLevelItemCount() == 0) AddParentItem();
  AddFileInfo(info);
}

void TfrmFTPClient::AddParentItem() {
  TFTPFile parent;
  parent.IsFolder = true;
  parent.FileName = "..";
  parent.ModifiedDate = 0;
  // During a folder walk the entry goes to FWorkFiles only, and neither FFiles nor the rows
  // change.
  if (!FCanChangeRetrievedDir) {
    FWorkFiles.push_back(parent);
    return;
  }
  FFiles.push_back(parent);
  auto* item = new QTreeWidgetItem(lvFiles, {"..", QString(), QString()});
  item->setIcon(0, ListIcon(SystemIcons().Up));
  // Sorting moves rows but not FFiles, so every row reaches its data through this index.
  item->setData(0, kIndexRole, static_cast<int>(FFiles.size()) - 1);
  item->setData(0, kKindRole, rkParent);
}

void TfrmFTPClient::AddFileInfo(const TFtpFileInfo& info) {
  // The server's own "." and ".." entries are dropped; the only ".." row is the one made by
  // AddParentItem.
  if (info.IsDirectory && (info.FileName == "." || info.FileName == "..")) return;
  TFTPFile file{info.IsDirectory, info.FileName, info.Size, info.ModifiedDate};
  if (!FCanChangeRetrievedDir) {
    FWorkFiles.push_back(file);
    return;
  }
  FFiles.push_back(file);
  auto* item = new QTreeWidgetItem(lvFiles);
  item->setText(0, Q(info.FileName));
  item->setData(0, kIndexRole, static_cast<int>(FFiles.size()) - 1);
  item->setData(0, kKindRole, info.IsDirectory ? rkFolder : rkFile);
  if (info.IsDirectory) {
    item->setIcon(0, ListIcon(SystemIcons().FolderNormal));
  } else {
    item->setIcon(0, ListIcon(SystemIcons().GetFileIcon(info.FileName, false)));
    // Only files get a size text, using the current locale and the unit from "e_General" text 1.
    item->setText(1, FtpSizeText(info.Size, QLocale(), Q(LanguageText("e_General", 1))));
  }
  item->setText(2, Q(FormatFileDateTime(info.ModifiedDate, "ddddd t")));
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  // Size and date are drawn in the disabled text colour of the palette to set them off from the
  // name.
  const QColor grey = palette().color(QPalette::Disabled, QPalette::Text);
  item->setForeground(1, grey);
  item->setForeground(2, grey);
}

void TfrmFTPClient::SortList() {
  // Restores whatever update state the caller had; RefreshList has already switched updates off
  // around it.
  const bool updates = lvFiles->updatesEnabled();
  lvFiles->setUpdatesEnabled(false);
  QList<QTreeWidgetItem*> items;
  while (lvFiles->topLevelItemCount() > 0) items << lvFiles->takeTopLevelItem(0);
  auto sortItem = [this](const QTreeWidgetItem* item) {
    TFtpSortItem s;
    s.IsParent = IsParentItem(item);
    s.Name = item->text(0);
    const int index = item->data(0, kIndexRole).toInt();
    // An index outside FFiles leaves the item at its defaults: a file with size 0 and date 0.
    if (index >= 0 && index < static_cast<int>(FFiles.size())) {
      s.IsFolder = FFiles[static_cast<size_t>(index)].IsFolder;
      s.Size = FFiles[static_cast<size_t>(index)].Size;
      s.Date = FFiles[static_cast<size_t>(index)].ModifiedDate;
    }
    return s;
  };
  // Sort items are rebuilt from the rows and FFiles for each comparison; revers flips the result
  // except for the ".." row.
  std::stable_sort(items.begin(), items.end(), [&](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return FtpCompareItems(sortItem(a), sortItem(b), FSortIndex, FSortRevers) < 0;
  });
  lvFiles->addTopLevelItems(items);
  lvFiles->setUpdatesEnabled(updates);
}

void TfrmFTPClient::SortByColumn(int column) {
  // Clicking the sorted column again flips the order, e.g. name ascending then descending;
  // clicking another column starts ascending.
  if (column == FSortIndex) {
    FSortRevers = -FSortRevers;
  } else {
    FSortIndex = column;
    FSortRevers = 1;
  }
  QList<QTreeWidgetItem*> selected = lvFiles->selectedItems();
  QTreeWidgetItem* current = lvFiles->currentItem();
  SortList();
  // Taking the rows out dropped the selection: put it back.
  for (QTreeWidgetItem* item : selected) item->setSelected(true);
  // NoUpdate restores the current row without changing the selection that was just put back.
  if (current != nullptr) lvFiles->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
  SetListViewSortArrow(lvFiles->header(), FSortIndex, FSortRevers == 1);
}

void TfrmFTPClient::ChangeDir(const std::string& dir) {
  AddHistoryEntry(18);
  if (clFtp.ChangeCurrentDir(dir)) {
    // FCurrentDir follows the server only while rows are shown; during a walk it stays on the
    // folder the user sees. The list is reloaded even after a failed change, as long as the
    // connection is open.
    if (FCanChangeRetrievedDir) FCurrentDir = clFtp.CurrentDir();
    AddHistoryEntry(20);
  } else {
    AddHistoryEntry(19);
  }
  if (clFtp.Active()) RefreshList();
}

// The topmost selected row in display order, which need not be the current item.
QTreeWidgetItem* TfrmFTPClient::FirstSelected() const {
  for (int i = 0; i < lvFiles->topLevelItemCount(); ++i)
    if (lvFiles->topLevelItem(i)->isSelected()) return lvFiles->topLevelItem(i);
  return nullptr;
}

bool TfrmFTPClient::IsParentItem(const QTreeWidgetItem* item) const {
  return item != nullptr && item->data(0, kKindRole).toInt() == rkParent;
}

bool TfrmFTPClient::IsFolderItem(const QTreeWidgetItem* item) const {
  return item != nullptr && item->data(0, kKindRole).toInt() == rkFolder;
}

void TfrmFTPClient::UpdateDestPath() {
  const QTreeWidgetItem* selected = FirstSelected();
  std::string name;
  // Only a real folder row extends the path; the name comes from FFiles, so it has the server's
  // bytes. Files and the ".." row give just FCurrentDir.
  if (IsFolderItem(selected)) {
    const int index = selected->data(0, kIndexRole).toInt();
    if (index >= 0 && index < static_cast<int>(FFiles.size())) name = FFiles[static_cast<size_t>(index)].FileName;
  }
  FDestPath = FtpDestPath(FCurrentDir, !name.empty(), name);
  edDestPath->setText(Q(FDestPath));
  // Hidden while there is no path, e.g. before the first listing or after a close.
  edDestPath->setVisible(!FDestPath.empty());
}

void TfrmFTPClient::RefreshActionStates() {
  int selected = 0;
  bool first = false;
  for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
    if (!lvFiles->topLevelItem(i)->isSelected()) continue;
    ++selected;
    // Row 0 is the ".." row whenever the list is sorted, so selecting it blocks Save, Delete and
    // Rename in FtpActionStates.
    if (i == 0) first = true;
  }
  const TFtpActionStates s = FtpActionStates(FControlsEnabled, clFtp.Active(), selected, first);
  actRefresh->setEnabled(s.Refresh);
  actSave->setEnabled(s.Save);
  actDelete->setEnabled(s.Delete);
  actNewDir->setEnabled(s.NewDir);
  actRename->setEnabled(s.Rename);
  // The whole list is disabled while controls are off, e.g. during a delete or download run.
  lvFiles->setEnabled(FControlsEnabled);
  if (OnActionsUpdated) OnActionsUpdated();
}

void TfrmFTPClient::SelectRow(int row) {
  if (row < 0 || row >= lvFiles->topLevelItemCount()) return;
  QTreeWidgetItem* item = lvFiles->topLevelItem(row);
  // Clearing first leaves exactly this row selected, and it becomes the current one too.
  lvFiles->clearSelection();
  lvFiles->setCurrentItem(item);
  item->setSelected(true);
  lvFiles->scrollToItem(item);
}

void TfrmFTPClient::SelectFolderNamed(const std::string& name) {
  const QString caption = Q(name);
  for (int i = 0; i < lvFiles->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvFiles->topLevelItem(i);
    // Matches folder rows by caption and stops at the first match; nothing is selected when none
    // matches.
    if (IsFolderItem(item) && item->text(0) == caption) {
      SelectRow(i);
      return;
    }
  }
}

std::string TfrmFTPClient::ItemName(const QTreeWidgetItem* item) const {
  if (item == nullptr) return {};
  const int index = item->data(0, kIndexRole).toInt();
  // The name as the server sent it: a caption shows bytes that are not UTF-8 as replacement characters.
  if (index >= 0 && index < static_cast<int>(FFiles.size())) return FFiles[static_cast<size_t>(index)].FileName;
  return item->text(0).toStdString();
}

std::vector<std::pair<std::string, bool>> TfrmFTPClient::SelectedEntries() const {
  std::vector<std::pair<std::string, bool>> out;
  // Starts at row 1 and checks the kind as well, so the ".." row is never returned. Each pair is
  // the server name and whether it is a folder, in display order.
  for (int i = 1; i < lvFiles->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = lvFiles->topLevelItem(i);
    if (item->isSelected() && !IsParentItem(item)) out.emplace_back(ItemName(item), IsFolderItem(item));
  }
  return out;
}

void TfrmFTPClient::NewDirExecute() {
  if (!FControlsEnabled || !clFtp.Active()) return;
  // The prompt is filled in beforehand with text 42, the same text the default dialog uses as its
  // title.
  QString answer = Entry(42);
  if (!OnAskNewFolderName || !OnAskNewFolderName(answer)) return;
  const std::string name = answer.trimmed().toStdString();
  // A blank name after trimming is logged as a failure without asking the server.
  if (name.empty()) {
    AddHistoryEntry(25);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  AddHistoryEntry(23, name);
  if (clFtp.MakeDir(name)) {
    AddHistoryEntry(24);
    RefreshList();
    // The fresh listing is searched for the new folder so it ends up selected and focused.
    SelectFolderNamed(name);
    lvFiles->setFocus();
  } else {
    AddHistoryEntry(25);
  }
  QApplication::restoreOverrideCursor();
}

void TfrmFTPClient::RenameExecute() {
  QTreeWidgetItem* item = FirstSelected();
  if (item == nullptr || IsParentItem(item) || !FControlsEnabled) return;
  lvFiles->setFocus();
  // The row becomes current without changing the selection. The editable flag is set only for the
  // editItem call and taken off again, so the row cannot be edited any other way.
  lvFiles->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
  FEditedItem = item;
  // The caption is kept to be restored when the typed name is blank; the name from FFiles is what
  // the Rename call sends.
  FEditedCaption = item->text(0);
  FEditedName = ItemName(item);
  FEditing = true;
  RefreshActionStates();
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  lvFiles->editItem(item, 0);
  item->setFlags(item->flags() & ~Qt::ItemIsEditable);
}

void TfrmFTPClient::RenameCommitted(const QString& typed) {
  // FEditedItem is cleared before anything else, so a second commit for the same editor returns at
  // the null check.
  QTreeWidgetItem* item = FEditedItem;
  FEditedItem = nullptr;
  FEditing = false;
  RefreshActionStates();
  if (item == nullptr) return;
  const bool folder = IsFolderItem(item);
  const std::string name = typed.trimmed().toStdString();
  if (name.empty()) {
    item->setText(0, FEditedCaption);
    // Texts 31 and 30 report a failed rename of a folder and of a file.
    AddHistoryEntry(folder ? 31 : 30);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Name and kind are kept for RenamedTimer, which selects the row after the list is reloaded.
  FRenamedFileName = name;
  FRenamedIsFolder = folder;
  AddHistoryEntry(folder ? 27 : 26, FEditedName);
  // Sent also for an unchanged name: the server decides.
  if (clFtp.Rename(FEditedName, name)) AddHistoryEntry(folder ? 29 : 28);
  else AddHistoryEntry(folder ? 31 : 30);
  // The reload runs after a failure too, so the list shows what the server now holds.
  tmrRenamed->start();
  QApplication::restoreOverrideCursor();
}

void TfrmFTPClient::RenamedTimer() {
  tmrRenamed->stop();
  // Does nothing if the connection has gone. The renamed row is found by caption and kind,
  // skipping the ".." row.
  if (!clFtp.Active()) return;
  RefreshList();
  PumpEvents();
  const QString caption = Q(FRenamedFileName);
  for (int i = 1; i < lvFiles->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvFiles->topLevelItem(i);
    if (item->text(0) == caption && IsFolderItem(item) == FRenamedIsFolder) {
      SelectRow(i);
      lvFiles->setFocus();
      return;
    }
  }
}

void TfrmFTPClient::DeleteExecute() {
  // At least one row besides ".." must exist and some row must be selected.
  if (lvFiles->topLevelItemCount() < 2 || FirstSelected() == nullptr || !FControlsEnabled) return;
  const auto entries = SelectedEntries();
  if (entries.empty()) return;
  QString question;
  int failure = 37;
  // Question and failure text depend on what was picked: one folder uses 38 and 41, one file 32
  // and 35, and several entries 36 and 37.
  if (entries.size() == 1 && entries[0].second) {
    question = Q(FormatLanguageText(LanguageText("MasterFTPClient", 38), {entries[0].first}));
    failure = 41;
  } else if (entries.size() == 1) {
    question = Q(FormatLanguageText(LanguageText("MasterFTPClient", 32), {entries[0].first}));
    failure = 35;
  } else {
    question = Entry(36);
  }
  // Anything other than idOK, or no prompt at all, cancels without a change.
  if (!OnAskDelete || OnAskDelete(question) != idOK) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // FAborted is reset so an earlier Disconnect does not stop this run; controls stay off until the
  // loop ends.
  FAborted = false;
  FControlsEnabled = false;
  RefreshActionStates();
  bool failed = false;
  bool stopped = false;
  // From the bottom of the list up, so the rows above keep their places while the run goes on.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    // A Disconnect ended the run: the list is gone, so nothing more is touched.
    if (FAborted || !clFtp.Active()) {
      stopped = true;
      break;
    }
    const auto& [name, folder] = *it;
    bool ok = false;
    if (folder) {
      AddHistoryEntry(39, name);
      // The walk lists subfolders through clFtp, so its entries are routed to FWorkFiles while it
      // runs.
      FCanChangeRetrievedDir = false;
      TFtpFolderWalk walk(clFtp);
      walk.Aborted = [this] { return FAborted; };
      ok = walk.DeleteFolder(name);
      FCanChangeRetrievedDir = true;
      UpdateDestPath();
      if (ok) AddHistoryEntry(40);
    } else {
      AddHistoryEntry(33, name);
      ok = clFtp.Delete(name);
      if (ok) AddHistoryEntry(34);
    }
    // The first failure ends the run: later entries are not tried, the failure text is logged once
    // and the list is not reloaded.
    if (!ok) {
      failed = true;
      break;
    }
  }
  if (failed) AddHistoryEntry(failure);
  FControlsEnabled = true;
  RefreshActionStates();
  if (!failed && !stopped && clFtp.Active()) {
    int index = 0;
    // The position of the first selected row is kept, and after the reload that same position is
    // selected if it still exists. Deleting row 3 selects whatever moved into row 3.
    if (QTreeWidgetItem* s = FirstSelected()) index = lvFiles->indexOfTopLevelItem(s);
    RefreshList();
    if (index != 0 && index < lvFiles->topLevelItemCount()) SelectRow(index);
  }
  QApplication::restoreOverrideCursor();
}

void TfrmFTPClient::SaveExecute() {
  // Reset before the early returns so a leftover abort flag cannot stop a later save.
  FAborted = false;
  if (lvFiles->topLevelItemCount() == 0 || !FControlsEnabled) return;
  // Matches FtpActionStates: with the ".." row selected nothing is saved.
  if (lvFiles->topLevelItem(0)->isSelected()) return;
  const auto entries = SelectedEntries();
  if (entries.empty()) return;
  TFtpFolderWalk walk(clFtp);
  walk.Aborted = [this] { return FAborted; };
  walk.AskExists = OnAskFileExists;
  walk.OnDownload = [this](TFtpFolderWalk::TDownloadEvent event, const std::string& name) {
    using E = TFtpFolderWalk::TDownloadEvent;
    switch (event) {
      case E::Started: AddHistoryEntry(44, name); break;
      case E::Replaced: AddHistoryEntry(46); break;
      case E::Renamed: AddHistoryEntry(47); break;
      case E::Skipped: AddHistoryEntry(48); break;
      case E::Failed: AddHistoryEntry(51); break;
    }
  };
  // One file goes through a save dialog with its name and extension; the chosen path is split into
  // file name and folder for DownloadFile.
  if (entries.size() == 1 && !entries[0].second) {
    const QString caption = Q(entries[0].first);
    const QString chosen = OnAskSaveFile ? OnAskSaveFile(caption, QFileInfo(caption).suffix()) : QString();
    if (chosen.isEmpty()) return;
    const QFileInfo target(chosen);
    // The save dialog has asked about overwriting already.
    walk.Answer = TRenameResult::rrReplaceAll;
    FControlsEnabled = false;
    RefreshActionStates();
    walk.DownloadFile(entries[0].first, target.fileName().toStdString(), target.absolutePath().toStdString());
  } else {
    const QString folder = OnAskDownloadFolder ? OnAskDownloadFolder() : QString();
    if (folder.isEmpty()) return;
    // For several entries or any folder a target folder is asked for, and existing files start out
    // as skipped. The loop stops after an abort or a lost connection.
    walk.Answer = TRenameResult::rrSkip;
    FCanChangeRetrievedDir = false;
    FControlsEnabled = false;
    RefreshActionStates();
    const std::string local = folder.toStdString();
    for (const auto& [name, isFolder] : entries) {
      if (FAborted || !clFtp.Active()) break;
      if (isFolder) walk.DownloadFolder(name, local);
      else walk.DownloadFile(name, name, local);
    }
    FCanChangeRetrievedDir = true;
    UpdateDestPath();
  }
  FControlsEnabled = true;
  RefreshActionStates();
  // Text 50 is logged whenever the download part ran, also after an abort; cancelled dialogs
  // return before it.
  AddHistoryEntry(50);
}

void TfrmFTPClient::EndEditing() {
  if (!FEditing) return;
  FEditing = false;
  RefreshActionStates();
}

void TfrmFTPClient::OpenItem(int row) {
  if (!FControlsEnabled || row < 0 || row >= lvFiles->topLevelItemCount()) return;
  QTreeWidgetItem* item = lvFiles->topLevelItem(row);
  const int index = item->data(0, kIndexRole).toInt();
  if (index < 0 || index >= static_cast<int>(FFiles.size())) return;
  if (FFiles[static_cast<size_t>(index)].IsFolder) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Leaving through ".." remembers the current folder's name, so that folder is selected again
    // in the parent's list.
    const std::string left = IsParentItem(item) ? FtpFolderBeingLeft(FCurrentDir) : std::string();
    // The name as the server sent it: a caption shows bytes that are not UTF-8 as replacement characters.
    const std::string name = FFiles[static_cast<size_t>(index)].FileName;
    ChangeDir(name);
    if (!left.empty()) SelectFolderNamed(left);
    QApplication::restoreOverrideCursor();
  } else if (actSave->isEnabled()) {
    // A file row is opened by running Save, and only when Save is enabled.
    actSave->trigger();
  }
}

void TfrmFTPClient::GoToParentDir() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  AddHistoryEntry(21);
  const std::string left = FtpFolderBeingLeft(FCurrentDir);
  // Unlike ChangeDir, FCurrentDir is set here no matter what FCanChangeRetrievedDir holds.
  if (clFtp.ChangeToParentDir()) {
    FCurrentDir = clFtp.CurrentDir();
    RefreshList();
    SelectFolderNamed(left);
    AddHistoryEntry(20);
  } else {
    AddHistoryEntry(22);
  }
  QApplication::restoreOverrideCursor();
}

void TfrmFTPClient::RefreshClick() {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  int index = 0;
  // The position of the first selected row is kept for reselection. Connecting from here already
  // lists through clFtpOpen, and the list is then loaded once more.
  if (QTreeWidgetItem* s = FirstSelected()) index = lvFiles->indexOfTopLevelItem(s);
  if (!clFtp.Active()) Connect();
  if (clFtp.Active()) {
    AddHistoryEntry(18);
    if (RefreshList()) {
      if (index != 0 && index < lvFiles->topLevelItemCount()) SelectRow(index);
      AddHistoryEntry(20);
    } else {
      AddHistoryEntry(19);
    }
  }
  QApplication::restoreOverrideCursor();
}

bool TfrmFTPClient::NextClick() {
  // False tells the caller the list did not have the focus, so the key was not handled; otherwise
  // the selected row is opened.
  if (!lvFiles->hasFocus()) return false;
  if (QTreeWidgetItem* s = FirstSelected()) OpenItem(lvFiles->indexOfTopLevelItem(s));
  return true;
}

bool TfrmFTPClient::eventFilter(QObject* watched, QEvent* event) {
  if (watched != lvFiles) return QWidget::eventFilter(watched, event);
  // Keys count only while controls are on and no name is being edited. Each handled key is
  // consumed even when its action is disabled; Ctrl+A selects every row except "..".
  if (event->type() == QEvent::KeyPress && FControlsEnabled && !FEditing) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    switch (key->key()) {
      case Qt::Key_Backspace:
        GoToParentDir();
        return true;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (QTreeWidgetItem* s = FirstSelected()) OpenItem(lvFiles->indexOfTopLevelItem(s));
        return true;
      case Qt::Key_Delete:
        if (actDelete->isEnabled()) actDelete->trigger();
        return true;
      case Qt::Key_A:
        if (!ctrl) break;
        if (lvFiles->topLevelItemCount() >= 2) {
          lvFiles->selectAll();
          lvFiles->topLevelItem(0)->setSelected(false);
        }
        return true;
      case Qt::Key_S:
        if (!ctrl) break;
        if (actSave->isEnabled()) actSave->trigger();
        return true;
      case Qt::Key_F2:
        if (actRename->isEnabled()) actRename->trigger();
        return true;
      default:
        break;
    }
  }
  // Releasing Return, Enter or Escape ends the rename state. F5 refreshes whenever controls are
  // on, also while a name is being edited.
  if (event->type() == QEvent::KeyRelease) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Escape) EndEditing();
    if (key->key() == Qt::Key_F5 && FControlsEnabled) RefreshClick();
  }
  return QWidget::eventFilter(watched, event);
}

void TfrmFTPClient::LayoutHistoryColumns() {
  // The message column fills the panel width minus the time column and 32 pixels, and never goes
  // below 0.
  lvHistory->header()->resizeSection(2, std::max(0, width() - lvHistory->header()->sectionSize(1) - 32));
}

void TfrmFTPClient::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutHistoryColumns();
}
