// The system, drive and physical-disk pages of the Properties dialog. The drive and physical-disk pages
// edit the geometry the engine detected (file system, first sector, sector count, sector and cluster
// size) when the caller allows it; every value is read from the drive record and the engine's queries
// when the page fills, and written to a copy of the record on OK.
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "engine/core/system_info.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/properties/properties_dialog.h"

namespace {

// Builds three Properties-dialog pages (system summary, drive and physical disk) as Qt widgets,
// and registers a factory for each page during static initialization. Each page builds its widgets
// once in its constructor, loads them from the dialog's drive records in Fill, and in Commit
// writes parsed values into the copy that the commit object hands out. Every editable field has a
// read-only twin in the same grid cell, and Fill shows one of each pair depending on whether the
// dialog allows editing. The reset hooks write default geometry into the live record and later put
// back the kept values, so anything that runs between the two hooks reads the defaults. Number
// boxes share one key filter per page, which drops some keys and marks the dialog changed.
QString Q(const std::string& s) { return QString::fromStdString(s); }
// Looks up a Properties string by its position in lang::s_Properties; every caption and label on
// these pages goes through it.
QString P(int index) { return Q(lang::s_Properties[static_cast<size_t>(index)]); }
// Formats numbers for the number boxes and choosers; ParseBox reads those boxes back, passing the
// thousand separator from FormatSettings.
QString Number(int64_t value) { return Q(FormatNumber(value)); }

TPropertiesServices& S() { return PropertiesServices(); }
// Returns 0 when no GetSize service is set, so sizes then show as zero and the drive page hides
// its usage bar, because that bar needs a size of at least 1.
int64_t SizeOf(TDriveInfo* d) { return S().GetSize ? S().GetSize(d) : 0; }

// A null pixmap is returned when the 32-pixel image list has no image at the index, which leaves
// the icon label empty.
QPixmap DriveIcon32(int index) {
  const QImage image = frGeneral().ilFiles32.Image(index);
  return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}
// The 16-pixel counterpart, used for the items of the drive lists.
QIcon DriveIcon16(int index) {
  const QImage image = frGeneral().ilFiles16.Image(index);
  return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

// Lets through what the number boxes accept and marks the dialog changed on a digit or space.
class TNumberKeyFilter : public QObject {
 public:
  TNumberKeyFilter(QObject* parent, TfProperties& dialog) : QObject(parent), dialog_(dialog) {}

 protected:
  // Only key presses are judged. Returning true swallows the key; returning false lets the line
  // edit handle it.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    // Keys without a character (arrows, Home, Delete) and shortcuts keep their usual meaning.
    if (text.isEmpty() || (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return false;
    // The text is taken as UTF-32 so that a character outside the basic plane is judged as one
    // code point. Only the first character of the key's text is checked.
    const std::u32string chars = text.toStdU32String();
    switch (PropertiesKeyVerdict(chars.empty() ? 0 : chars.front())) {
      case TKeyVerdict::kvDrop:
        return true;
      // The dialog is marked changed before the line edit applies the key.
      case TKeyVerdict::kvPassChanged:
        dialog_.SetChanged();
        return false;
      case TKeyVerdict::kvPass:
        return false;
    }
    // Reached only for a verdict outside the three handled values, which then lets the key
    // through.
    return false;
  }

 private:
  // Held by reference, so the dialog must outlive this filter.
  TfProperties& dialog_;
};

// A page's grid: caption in the first column, value in the second.
struct TGrid {
  QWidget* page;
  QGridLayout* grid;
  // The next free row. Value and Line advance it but Caption does not, so each Caption must be
  // followed by a Value for the same row.
  int row = 0;
  // The grid is created without a parent; the page constructors add it to their vertical layout,
  // which takes ownership.
  explicit TGrid(QWidget* p) : page(p), grid(new QGridLayout) {
    // The caption column is at least 120 pixels wide, and the value column takes all extra width.
    grid->setColumnMinimumWidth(0, 120);
    grid->setColumnStretch(1, 1);
    grid->setVerticalSpacing(6);
  }
  // Sets only the object name; the caller sets the text, either here or later in Fill when it
  // depends on the file system.
  QLabel* Caption(const char* name) {
    auto* label = new QLabel(page);
    label->setObjectName(name);
    grid->addWidget(label, row, 0);
    return label;
  }
  // Puts one or more widgets (twins share the cell) into the value column of the current row.
  void Value(std::initializer_list<QWidget*> widgets) {
    // A wrapper widget lets twins share a single grid cell, and its fixed vertical policy keeps
    // rows from growing taller.
    auto* cell = new QWidget(page);
    cell->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* box = new QHBoxLayout(cell);
    box->setContentsMargins(0, 0, 0, 0);
    // Each widget gets stretch 1, so visible twins share the width equally. Because Fill hides one
    // widget of each pair, the other one fills the cell.
    for (QWidget* w : widgets) box->addWidget(w, 1);
    grid->addWidget(cell, row++, 1);
  }
  void Line() {
    auto* line = new QFrame(page);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Separator lines span both columns.
    grid->addWidget(line, row++, 0, 1, 2);
  }
};

// A read-only display box; every value-only row on the pages is one of these.
QLineEdit* ValueBox(QWidget* parent, const char* name) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->setReadOnly(true);
  return box;
}
// An editable box; the page's single key filter is installed on it.
QLineEdit* NumberBox(QWidget* parent, const char* name, TfProperties& dialog, QObject* filter) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  box->installEventFilter(filter);
  // A paste or a deletion is an edit too: OK during an analysis must see it.
  QObject::connect(box, &QLineEdit::textEdited, parent, [&dialog] { dialog.SetChanged(); });
  return box;
}
QComboBox* Chooser(QWidget* parent, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(name);
  box->setMaxVisibleItems(16);
  return box;
}
// A flat two-column list (name, then size) with single selection; only the size column's header is
// right-aligned.
QTreeWidget* DriveList(QWidget* parent, const char* name, const QString& first, const QString& second) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(name);
  list->setColumnCount(2);
  list->setHeaderLabels({first, second});
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setColumnWidth(0, 200);
  list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  return list;
}
// Stores the index in Drives.List under Qt::UserRole of column 0; the physical page stores -1 for
// volumes given by the dialog. When withSize is false the size column stays empty, which the
// system page uses for floppies.
void AddDriveItem(QTreeWidget* list, TDriveInfo* drive, int number, bool withSize) {
  auto* item = new QTreeWidgetItem(list);
  item->setText(0, Q(drive->Caption));
  item->setIcon(0, DriveIcon16(drive->DriveIcon));
  if (withSize) item->setText(1, Q(FormatSize(SizeOf(drive))));
  item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
  item->setData(0, Qt::UserRole, number);
}

// A chooser of numbers: the list's values, the current one appended when missing, 0 inserted at the top.
void FillNumberChooser(QComboBox* box, const std::vector<int64_t>& values, int64_t current) {
  // Signals are blocked so that refilling does not fire currentIndexChanged, which would recompute
  // the cluster size and mark the dialog changed.
  const QSignalBlocker block(box);
  box->clear();
  for (int64_t v : values) box->addItem(Number(v), QVariant::fromValue<qlonglong>(v));
  int index = box->findData(QVariant::fromValue<qlonglong>(current));
  // Example: with the values {512, 4096}, a current value of 2048 is appended at index 2, while a
  // current value of 0 is inserted as "0" at index 0. A value already in the list is simply
  // selected.
  if (index < 0) {
    if (current == 0) {
      box->insertItem(0, "0", QVariant::fromValue<qlonglong>(0));
      index = 0;
    } else {
      box->addItem(Number(current), QVariant::fromValue<qlonglong>(current));
      index = box->count() - 1;
    }
  }
  box->setCurrentIndex(index);
}
// Returns false and leaves value untouched when the chooser is empty, for example the
// sectors-per-cluster chooser of a file system without clusters. Callers then keep the record's
// value.
bool Chosen(const QComboBox* box, int64_t& value) {
  if (box->currentIndex() < 0) return false;
  value = box->currentData().toLongLong();
  return true;
}
// Returns false for text that does not parse, and the caller then keeps the record's old value.
bool ParseBox(const QLineEdit* box, int64_t& value) {
  return ParsePropertiesNumber(box->text().toStdString(), FormatSettings().thousandSeparator, value);
}
void ShowOne(QWidget* editable, QWidget* readOnly, bool edit) {
  editable->setVisible(edit);
  readOnly->setVisible(!edit);
}

// ---- System page ----

class TSystemPage : public TPropertiesPageBase {
 public:
  // Builds a header (computer icon, caption, OS name), a grid with the computer and user names, a
  // row of two links that switch lists, and the two drive lists stacked below, only one of which
  // is visible at a time.
  explicit TSystemPage(TfProperties& dialog) : TPropertiesPageBase(dialog), page_(new QWidget) {
    page_->setObjectName("tsSystem");
    auto* layout = new QVBoxLayout(page_);
    auto* head = new QHBoxLayout;
    imgSystem = new QLabel(page_);
    imgSystem->setObjectName("imgSystem");
    head->addWidget(imgSystem);
    auto* names = new QVBoxLayout;
    lblSystemCaption = new QLabel(P(26), page_);
    lblSystemCaption->setObjectName("lblSystemCaption");
    lblSystemName = new QLabel(page_);
    lblSystemName->setObjectName("lblSystemName");
    names->addWidget(lblSystemCaption);
    names->addWidget(lblSystemName);
    head->addLayout(names, 1);
    layout->addLayout(head);
    TGrid g(page_);
    g.Line();
    g.Caption("lblSystemComputerCaption")->setText(P(27));
    edSystemComputer = ValueBox(page_, "edSystemComputer");
    g.Value({edSystemComputer});
    g.Caption("lblSystemUserCaption")->setText(P(28));
    edSystemUser = ValueBox(page_, "edSystemUser");
    g.Value({edSystemUser});
    g.Line();
    layout->addLayout(g.grid);
    auto* switcher = new QWidget(page_);
    switcher->setObjectName("pnSystemDrives");
    auto* row = new QHBoxLayout(switcher);
    row->setContentsMargins(0, 0, 0, 0);
    lblSystemDrivesCaption = new QLabel(switcher);
    lblSystemDrivesCaption->setObjectName("lblSystemDrivesCaption");
    lblSystemDrives = new QLabel(switcher);
    lblSystemDrives->setObjectName("lblSystemDrives");
    lblSystemPhysicalDrives = new QLabel(switcher);
    lblSystemPhysicalDrives->setObjectName("lblSystemPhysicalDrives");
    // Rich text makes the anchors clickable. The href values are never read; each label's handler
    // chooses its own list.
    for (QLabel* l : {lblSystemDrives, lblSystemPhysicalDrives}) l->setTextFormat(Qt::RichText);
    lblSystemDrives->setText("<a href=\"volumes\">" + P(31).toHtmlEscaped() + "</a>");
    lblSystemPhysicalDrives->setText("<a href=\"disks\">" + P(32).toHtmlEscaped() + "</a>");
    row->addWidget(lblSystemDrivesCaption, 1);
    row->addWidget(lblSystemDrives);
    row->addWidget(lblSystemPhysicalDrives);
    layout->addWidget(switcher);
    lvSystemDrives = DriveList(page_, "lvSystemDrives", P(33), P(22));
    lvSystemPhysicalDrives = DriveList(page_, "lvSystemPhysicalDrives", P(33), P(22));
    layout->addWidget(lvSystemDrives, 1);
    layout->addWidget(lvSystemPhysicalDrives, 1);
    QObject::connect(lblSystemDrives, &QLabel::linkActivated, page_, [this] { ShowSystemDriveList(true); });
    QObject::connect(lblSystemPhysicalDrives, &QLabel::linkActivated, page_, [this] { ShowSystemDriveList(false); });
  }

  QWidget* Widget() override { return page_; }
  std::vector<QLineEdit*> ValueBoxes() override { return {edSystemComputer, edSystemUser}; }

  void Fill() override {
    dialog_.AddCaption(P(25));
    const QImage computer = frGeneral().ilFiles32.Image(SystemIcons().MyComputer);
    if (!computer.isNull()) imgSystem->setPixmap(QPixmap::fromImage(computer));
    lblSystemName->setText(Q(SystemInfo.sOSName));
    edSystemComputer->setText(Q(SystemInfo.sComputerName));
    edSystemUser->setText(Q(SystemInfo.sUserName));
    SetHintIfTruncated(edSystemComputer);
    SetHintIfTruncated(edSystemUser);
    lvSystemDrives->clear();
    lvSystemPhysicalDrives->clear();
    // Hidden drives and drives that are not real are skipped. Volumes go to the first list and
    // unmounted physical disks to the second; any other drive appears in neither list.
    for (int32_t n = 0; n < Drives.Count(); ++n) {
      TDriveInfo* d = &Drives.List[static_cast<size_t>(n)];
      if (TDrives::IsHidden(d) || !TDrives::IsReally(d)) continue;
      if (Drives.IsVolume(n))
        AddDriveItem(lvSystemDrives, d, n, !TDrives::IsFloppy(d));
      else if (TDrives::IsPhysical(d) && !TDrives::IsMounted(d))
        AddDriveItem(lvSystemPhysicalDrives, d, n, true);
    }
    // The visibility of the lists is read before the call below. After the user has switched to
    // disks, the volume list is hidden and the disk list is not, which gives false. The following
    // call then copies the disk list's column widths onto the volume list.
    visibleVolumes_ = !lvSystemDrives->isHidden() || lvSystemPhysicalDrives->isHidden();
    ShowSystemDriveList(true);
  }

  // Column widths are copied from the list being hidden to the one being shown only when the
  // visible list actually changes, so a column the user resized keeps its width across switches.
  void ShowSystemDriveList(bool volumes) {
    QTreeWidget* show = volumes ? lvSystemDrives : lvSystemPhysicalDrives;
    QTreeWidget* other = volumes ? lvSystemPhysicalDrives : lvSystemDrives;
    if (visibleVolumes_ != volumes)
      for (int c = 0; c < 2; ++c) show->setColumnWidth(c, other->columnWidth(c));
    visibleVolumes_ = volumes;
    lvSystemDrives->setVisible(volumes);
    lvSystemPhysicalDrives->setVisible(!volumes);
    // Caption 29 heads the volume list and caption 30 heads the disk list.
    lblSystemDrivesCaption->setText(P(volumes ? 29 : 30));
  }

 private:
  QWidget* page_;
  bool visibleVolumes_ = true;
  QLabel* imgSystem;
  QLabel* lblSystemCaption;
  QLabel* lblSystemName;
  QLineEdit* edSystemComputer;
  QLineEdit* edSystemUser;
  QLabel* lblSystemDrivesCaption;
  QLabel* lblSystemDrives;
  QLabel* lblSystemPhysicalDrives;
  QTreeWidget* lvSystemDrives;
  QTreeWidget* lvSystemPhysicalDrives;
};

// ---- Drive page ----

class TDrivePage : public TPropertiesPageBase {
 public:
  explicit TDrivePage(TfProperties& dialog) : TPropertiesPageBase(dialog), page_(new QWidget) {
    page_->setObjectName("tsHardDrive");
    // One filter serves both number boxes on this page; it is a child of the page.
    auto* filter = new TNumberKeyFilter(page_, dialog);
    auto* layout = new QVBoxLayout(page_);
    auto* head = new QHBoxLayout;
    imgHardIcon = new QLabel(page_);
    imgHardIcon->setObjectName("imgHardIcon");
    imgHardIcon->setFixedSize(32, 32);
    edHardName = ValueBox(page_, "edHardName");
    head->addWidget(imgHardIcon);
    head->addWidget(edHardName, 1);
    layout->addLayout(head);
    TGrid g(page_);
    g.Line();
    g.Caption("lblHardCaptionType")->setText(P(2));
    edHardType = ValueBox(page_, "edHardType");
    g.Value({edHardType});
    g.Line();
    g.Caption("lblHardCaptionUsed")->setText(P(3));
    imgHardUsed = new QLabel(page_);
    imgHardUsed->setObjectName("imgHardUsed");
    edHardUsed = ValueBox(page_, "edHardUsed");
    edHardUsed->setText(P(4));
    g.Value({imgHardUsed, edHardUsed});
    g.Caption("lblHardCaptionFree")->setText(P(5));
    edHardFree = ValueBox(page_, "edHardFree");
    g.Value({edHardFree});
    g.Caption("lblHardCaptionSize")->setText(P(9));
    edHardSize = ValueBox(page_, "edHardSize");
    g.Value({edHardSize});
    g.Line();
    g.Caption("lblHardCaptionFileSystem")->setText(P(7));
    cbHardFileSystem = Chooser(page_, "cbHardFileSystem");
    // Adds every TFileSystem value from fsFAT12 through fsHikvisionFS, treated as consecutive
    // integers, with the integer stored as item data.
    for (int v = static_cast<int>(TFileSystem::fsFAT12); v <= static_cast<int>(TFileSystem::fsHikvisionFS); ++v)
      cbHardFileSystem->addItem(Q(TDrives::GetSystemNameBySystem(static_cast<TFileSystem>(v), false)), v);
    // Counts the fixed entries; Fill removes anything above this count, which is the "unknown"
    // entry it inserts at the top.
    CountHardFileSystem = cbHardFileSystem->count();
    edHardFileSystemReadOnly = ValueBox(page_, "edHardFileSystemReadOnly");
    g.Value({cbHardFileSystem, edHardFileSystemReadOnly});
    g.Caption("lblHardCaptionFirstSector")->setText(P(15));
    edHardFirstSector = NumberBox(page_, "edHardFirstSector", dialog, filter);
    edHardFirstSectorReadOnly = ValueBox(page_, "edHardFirstSectorReadOnly");
    g.Value({edHardFirstSector, edHardFirstSectorReadOnly});
    g.Caption("lblHardCaptionSectorsCount")->setText(P(16));
    edHardSectorsCount = NumberBox(page_, "edHardSectorsCount", dialog, filter);
    edHardSectorsCountReadOnly = ValueBox(page_, "edHardSectorsCountReadOnly");
    g.Value({edHardSectorsCount, edHardSectorsCountReadOnly});
    g.Caption("lblHardBytesPerSector")->setText(P(18));
    cbHardBytesPerSector = Chooser(page_, "cbHardBytesPerSector");
    edHardBytesPerSectorReadOnly = ValueBox(page_, "edHardBytesPerSectorReadOnly");
    g.Value({cbHardBytesPerSector, edHardBytesPerSectorReadOnly});
    // The texts of this caption and of the cluster-size caption are set by cbHardFileSystemChange,
    // since they depend on whether the file system uses blocks or clusters.
    lblHardSectorsPerCluster = g.Caption("lblHardSectorsPerCluster");
    cbHardSectorsPerCluster = Chooser(page_, "cbHardSectorsPerCluster");
    edHardSectorsPerClusterReadOnly = ValueBox(page_, "edHardSectorsPerClusterReadOnly");
    g.Value({cbHardSectorsPerCluster, edHardSectorsPerClusterReadOnly});
    lblHardClusterSize = g.Caption("lblHardClusterSize");
    edHardClusterSize = ValueBox(page_, "edHardClusterSize");
    g.Value({edHardClusterSize});
    layout->addLayout(g.grid);
    layout->addStretch(1);
    QObject::connect(cbHardFileSystem, &QComboBox::currentIndexChanged, page_, [this] { cbHardFileSystemChange(); });
    // A change to either the sector size or the sectors per cluster recomputes the displayed
    // cluster size.
    QObject::connect(cbHardBytesPerSector, &QComboBox::currentIndexChanged, page_,
                     [this] { cbHardSectorsPerClusterChange(); });
    QObject::connect(cbHardSectorsPerCluster, &QComboBox::currentIndexChanged, page_,
                     [this] { cbHardSectorsPerClusterChange(); });
  }

  QWidget* Widget() override { return page_; }
  std::vector<QLineEdit*> ValueBoxes() override {
    return {edHardType,
            edHardUsed,
            edHardFree,
            edHardSize,
            edHardFileSystemReadOnly,
            edHardFirstSectorReadOnly,
            edHardSectorsCountReadOnly,
            edHardBytesPerSectorReadOnly,
            edHardSectorsPerClusterReadOnly,
            edHardClusterSize};
  }
  QWidget* FocusControl() override { return edHardName; }

  void Fill() override {
    TDriveInfo* d = dialog_.DriveInfo();
    // Without a drive record the page is left unfilled.
    if (d == nullptr) return;
    const bool edit = dialog_.CanEdit();
    if (edit) dialog_.SetResetVisible(true);
    // The cluster rows are shown when the file system has clusters or blocks, except for an LVM
    // drive whose file system is unknown.
    clusterRows_ = TDrives::HaveClustersOrBlocks(d->FileSystem) &&
                   !(TDrives::IsLVM(d) && d->FileSystem == TFileSystem::fsUnknown);
    ShowOne(cbHardFileSystem, edHardFileSystemReadOnly, edit);
    ShowOne(edHardFirstSector, edHardFirstSectorReadOnly, edit);
    ShowOne(edHardSectorsCount, edHardSectorsCountReadOnly, edit);
    ShowOne(cbHardBytesPerSector, edHardBytesPerSectorReadOnly, edit);
    cbHardSectorsPerCluster->setVisible(clusterRows_ && edit);
    edHardSectorsPerClusterReadOnly->setVisible(clusterRows_ && !edit);
    for (QWidget* w : {static_cast<QWidget*>(lblHardSectorsPerCluster), static_cast<QWidget*>(lblHardClusterSize),
                       static_cast<QWidget*>(edHardClusterSize)})
      w->setVisible(clusterRows_);
    dialog_.AddCaption(Q(FormatLanguageText(lang::s_Properties[0], {d->Caption})));
    // The optional GetDriveInfo service refreshes the record before any of its fields are read.
    if (S().GetDriveInfo) S().GetDriveInfo(d);

    imgHardIcon->setPixmap(DriveIcon32(d->DriveIcon));
    edHardName->setText(Q(TDrives::GetVolumeName(d)));
    edHardType->setText(Q(Drives.GetDriveTypeCaption(d)));
    SetHintIfTruncated(edHardName);
    SetHintIfTruncated(edHardType);

    {
      const QSignalBlocker block(cbHardFileSystem);
      while (cbHardFileSystem->count() > CountHardFileSystem) cbHardFileSystem->removeItem(0);
      const int index = cbHardFileSystem->findData(static_cast<int>(d->FileSystem));
      // An unknown file system, or one not in the list, is shown through an "unknown" entry
      // inserted at the top and selected.
      if (d->FileSystem == TFileSystem::fsUnknown || index < 0) {
        cbHardFileSystem->insertItem(0, Q(TDrives::GetSystemNameBySystem(TFileSystem::fsUnknown, true)),
                                     static_cast<int>(TFileSystem::fsUnknown));
        cbHardFileSystem->setCurrentIndex(0);
      } else {
        cbHardFileSystem->setCurrentIndex(index);
      }
    }
    // Called directly because the selection above was made with signals blocked; it sets the
    // cluster or block captions.
    cbHardFileSystemChange();

    const int64_t size = SizeOf(d);
    edHardSize->setText(Q(FormatSizeWithBytes(size)));
    const int64_t freeSize = d->aFreeSize;
    // A negative free size means it is unknown, and the free box shows the same text as the used
    // box.
    if (freeSize < 0) {
      edHardFree->setText(P(4));
    } else {
      edHardFree->setText(Q(FormatSizeWithBytes(freeSize)));
      if (size - freeSize >= 0) ShowUsageBar(imgHardUsed, 150, size, freeSize);
    }
    // Example: a size of 0 (no GetSize service) hides the bar even though ShowUsageBar ran above,
    // and the text box shows instead. A free size above the size also hides the bar.
    const bool bar = size >= 1 && freeSize >= 0 && freeSize <= size;
    imgHardUsed->setVisible(bar);
    edHardUsed->setVisible(!bar);
    SetHintIfTruncated(edHardSize);
    SetHintIfTruncated(edHardFree);

    edHardFirstSector->setText(Number(d->FirstSector));
    edHardSectorsCount->setText(Number(d->SectorsCount));
    FillNumberChooser(cbHardBytesPerSector, BytesPerSectorChoices(), d->BytesPerSector);
    {
      // The chooser is cleared silently. It is refilled only when the file system has clusters or
      // blocks; otherwise it stays empty, Chosen returns false, and Commit writes no cluster
      // value.
      const QSignalBlocker block(cbHardSectorsPerCluster);
      cbHardSectorsPerCluster->clear();
    }
    if (TDrives::HaveClustersOrBlocks(d->FileSystem))
      FillNumberChooser(cbHardSectorsPerCluster, SectorsPerClusterChoices(),
                        ReadSectorsPerCluster(*d, d->FileSystem, d->BytesPerSector));
    // Updates the cluster-size text only when both choosers hold a choice.
    cbHardSectorsPerClusterChange();
    // The read-only twins copy what the editable controls now show, so both modes display the same
    // values.
    edHardFileSystemReadOnly->setText(cbHardFileSystem->currentText());
    edHardFirstSectorReadOnly->setText(edHardFirstSector->text());
    edHardSectorsCountReadOnly->setText(edHardSectorsCount->text());
    edHardBytesPerSectorReadOnly->setText(cbHardBytesPerSector->currentText());
    edHardSectorsPerClusterReadOnly->setText(cbHardSectorsPerCluster->currentText());
  }

  void Commit(TPropertiesCommit& commit) override {
    TDriveInfo* target = dialog_.DriveInfo();
    if (target == nullptr) return;
    // All writes go to the copy from commit.Copy, and the dialog's record itself is not changed
    // here.
    TDriveInfo& d = commit.Copy(target);
    int64_t v = 0;
    // Whatever entry is selected is written, including the inserted "unknown" entry.
    if (cbHardFileSystem->currentIndex() >= 0)
      d.FileSystem = static_cast<TFileSystem>(cbHardFileSystem->currentData().toInt());
    if (ParseBox(edHardFirstSector, v)) d.FirstSector = v;
    if (ParseBox(edHardSectorsCount, v)) d.SectorsCount = v;
    int64_t bytesPerSector = d.BytesPerSector;
    const bool newSectorSize = Chosen(cbHardBytesPerSector, bytesPerSector);
    // The block size is the product the cluster-size box showed: the newly chosen sector size, not the
    // one the record had before this commit.
    int64_t s = 0;
    // Written only when the cluster rows were shown, editing is allowed, and the chooser holds a
    // choice.
    if (clusterRows_ && dialog_.CanEdit() && Chosen(cbHardSectorsPerCluster, s))
      WriteSectorsPerCluster(d, d.FileSystem, s, bytesPerSector);
    if (newSectorSize) d.BytesPerSector = static_cast<int32_t>(bytesPerSector);
  }

  void BeforeResetFill() override {
    TDriveInfo* d = dialog_.DriveInfo();
    if (d == nullptr) return;
    // Keeps the current geometry and the record it belongs to, then writes the defaults into that
    // live record so the fill that follows displays them.
    kept_ = KeepGeometry(*d);
    keptFor_ = d;
    WriteDefaultGeometry(*d);
  }
  void AfterResetFill() override {
    // Restores the record that was changed, even if the dialog now points at another one. Clearing
    // keptFor_ makes a second call do nothing.
    if (keptFor_ != nullptr) PutGeometryBack(*keptFor_, kept_);
    keptFor_ = nullptr;
  }

 private:
  void cbHardFileSystemChange() {
    const auto fs = static_cast<TFileSystem>(cbHardFileSystem->currentData().toInt());
    const bool blocks = TDrives::HaveBlocks(fs);
    // Strings 60 and 61 label block-based file systems, and strings 17 and 19 label cluster-based
    // ones.
    lblHardSectorsPerCluster->setText(P(blocks ? 60 : 17));
    lblHardClusterSize->setText(P(blocks ? 61 : 19));
    // Another file system is a change like any other (the fill clears the flag when it ends).
    dialog_.SetChanged();
  }
  void cbHardSectorsPerClusterChange() {
    int64_t b = 0, s = 0;
    if (Chosen(cbHardBytesPerSector, b) && Chosen(cbHardSectorsPerCluster, s)) {
      // Example: 512 bytes per sector times 8 sectors gives a cluster size of 4096 bytes.
      edHardClusterSize->setText(Q(FormatSizeWithBytes(b * s)));
      SetHintIfTruncated(edHardClusterSize);
    }
    // The dialog is marked changed even when nothing was computed because a chooser was empty.
    dialog_.SetChanged();
  }

  QWidget* page_;
  // Set by Fill and read by Commit, so that sectors per cluster are written only when those rows
  // were on screen.
  bool clusterRows_ = false;
  int CountHardFileSystem = 0;
  // The geometry kept between BeforeResetFill and AfterResetFill, and the record it was taken
  // from.
  TDriveGeometry kept_;
  TDriveInfo* keptFor_ = nullptr;
  QLabel* imgHardIcon;
  QLineEdit* edHardName;
  QLineEdit* edHardType;
  QLabel* imgHardUsed;
  QLineEdit* edHardUsed;
  QLineEdit* edHardFree;
  QLineEdit* edHardSize;
  QComboBox* cbHardFileSystem;
  QLineEdit* edHardFileSystemReadOnly;
  QLineEdit* edHardFirstSector;
  QLineEdit* edHardFirstSectorReadOnly;
  QLineEdit* edHardSectorsCount;
  QLineEdit* edHardSectorsCountReadOnly;
  QComboBox* cbHardBytesPerSector;
  QLineEdit* edHardBytesPerSectorReadOnly;
  QLabel* lblHardSectorsPerCluster;
  QComboBox* cbHardSectorsPerCluster;
  QLineEdit* edHardSectorsPerClusterReadOnly;
  QLabel* lblHardClusterSize;
  QLineEdit* edHardClusterSize;
};

// ---- Physical-disk page ----

class TPhysicalPage : public TPropertiesPageBase {
 public:
  explicit TPhysicalPage(TfProperties& dialog) : TPropertiesPageBase(dialog), page_(new QWidget) {
    page_->setObjectName("tsPhysicalDrive");
    auto* filter = new TNumberKeyFilter(page_, dialog);
    auto* layout = new QVBoxLayout(page_);
    auto* head = new QHBoxLayout;
    imgPhysicalIcon = new QLabel(page_);
    imgPhysicalIcon->setObjectName("imgPhysicalIcon");
    imgPhysicalIcon->setFixedSize(32, 32);
    edPhysicalName = ValueBox(page_, "edPhysicalName");
    // The name box and the disk chooser share the header; Fill shows the chooser only when there
    // are several disks.
    cbPhysicalName = Chooser(page_, "cbPhysicalName");
    head->addWidget(imgPhysicalIcon);
    head->addWidget(edPhysicalName, 1);
    head->addWidget(cbPhysicalName, 1);
    layout->addLayout(head);
    TGrid g(page_);
    g.Line();
    g.Caption("lblPhysicalCaptionType")->setText(P(2));
    edPhysicalType = ValueBox(page_, "edPhysicalType");
    g.Value({edPhysicalType});
    g.Caption("lblPhysicalCaptionSize")->setText(P(9));
    edPhysicalSize = ValueBox(page_, "edPhysicalSize");
    g.Value({edPhysicalSize});
    g.Caption("lblPhysicalCaptionSectorsCount")->setText(P(16));
    edPhysicalSectorsCount = NumberBox(page_, "edPhysicalSectorsCount", dialog, filter);
    edPhysicalSectorsCountReadOnly = ValueBox(page_, "edPhysicalSectorsCountReadOnly");
    g.Value({edPhysicalSectorsCount, edPhysicalSectorsCountReadOnly});
    g.Caption("lblPhysicalCaptionBytesPerSector")->setText(P(18));
    cbPhysicalBytesPerSector = Chooser(page_, "cbPhysicalBytesPerSector");
    edPhysicalBytesPerSectorReadOnly = ValueBox(page_, "edPhysicalBytesPerSectorReadOnly");
    g.Value({cbPhysicalBytesPerSector, edPhysicalBytesPerSectorReadOnly});
    g.Caption("lblPhysicalCaptionSerialNumber")->setText(P(24));
    edPhysicalSerialNumber = ValueBox(page_, "edPhysicalSerialNumber");
    g.Value({edPhysicalSerialNumber});
    g.Line();
    layout->addLayout(g.grid);
    lblPhysicalDrives = new QLabel(P(20), page_);
    lblPhysicalDrives->setObjectName("lblPhysicalDrives");
    layout->addWidget(lblPhysicalDrives);
    lvPhysicalDrives = DriveList(page_, "lvPhysicalDrives", P(21), P(22));
    layout->addWidget(lvPhysicalDrives, 1);
    // Takes the room of the volume list while a mounted image hides it.
    layout->addStretch(0);
    QObject::connect(cbPhysicalName, &QComboBox::currentIndexChanged, page_, [this] { cbPhysicalNameChange(); });
    // Changing the sector size only marks the dialog changed; the chooser is filled with signals
    // blocked, so filling does not trigger this.
    QObject::connect(cbPhysicalBytesPerSector, &QComboBox::currentIndexChanged, page_,
                     [this] { dialog_.SetChanged(); });
  }

  QWidget* Widget() override { return page_; }
  std::vector<QLineEdit*> ValueBoxes() override {
    return {edPhysicalType, edPhysicalSize, edPhysicalSectorsCountReadOnly, edPhysicalBytesPerSectorReadOnly,
            edPhysicalSerialNumber};
  }
  QWidget* FocusControl() override { return edPhysicalName; }

  void Fill() override {
    const std::vector<TDriveInfo*>& disks = dialog_.PhysicalDrives();
    // Reset is offered whenever editing is allowed, but the fields become editable only for
    // exactly one disk. Example: two disks with CanEdit true show Reset next to read-only boxes.
    if (dialog_.CanEdit()) dialog_.SetResetVisible(true);
    const bool edit = dialog_.CanEdit() && disks.size() == 1;
    ShowOne(edPhysicalSectorsCount, edPhysicalSectorsCountReadOnly, edit);
    ShowOne(cbPhysicalBytesPerSector, edPhysicalBytesPerSectorReadOnly, edit);
    {
      // Signals are blocked so that selecting index 0 does not call cbPhysicalNameChange; the
      // first disk is filled directly below. Item data is the disk's index in PhysicalDrives.
      const QSignalBlocker block(cbPhysicalName);
      cbPhysicalName->clear();
      for (size_t i = 0; i < disks.size(); ++i)
        cbPhysicalName->addItem(Q(TDrives::GetVolumeName(disks[i])), QVariant::fromValue<qulonglong>(i));
      if (!disks.empty()) cbPhysicalName->setCurrentIndex(0);
    }
    edPhysicalName->setVisible(disks.size() < 2);
    cbPhysicalName->setVisible(disks.size() > 1);
    // An empty disk list leaves the page unfilled.
    if (!disks.empty()) FillPhysicalDrive(disks.front());
  }

  void Commit(TPropertiesCommit& commit) override {
    // The target is the disk currently selected in the name chooser.
    TDriveInfo* target = ChosenDisk();
    if (target == nullptr) return;
    TDriveInfo& d = commit.Copy(target);
    int64_t v = 0;
    if (Chosen(cbPhysicalBytesPerSector, v)) d.BytesPerSector = static_cast<int32_t>(v);
    if (ParseBox(edPhysicalSectorsCount, v)) d.SectorsCount = v;
  }

  // Returns 0 when nothing is chosen or when the value lies outside 1 to INT32_MAX. For example,
  // the inserted "0" entry gives 0.
  int32_t ChosenBytesPerSector() const override {
    int64_t v = 0;
    return Chosen(cbPhysicalBytesPerSector, v) && v > 0 && v <= INT32_MAX ? static_cast<int32_t>(v) : 0;
  }

  void BeforeResetFill() override {
    // Swaps the chosen disk's default sector size and sector count into the live record, keeping
    // the current values for AfterResetFill.
    keptFor_ = ChosenDisk();
    if (keptFor_ == nullptr) return;
    keptBytesPerSector_ = keptFor_->BytesPerSector;
    keptSectorsCount_ = keptFor_->SectorsCount;
    keptFor_->BytesPerSector = static_cast<int32_t>(keptFor_->DefaultBytesPerSector);
    keptFor_->SectorsCount = keptFor_->DefaultSectorsCount;
  }
  void AfterResetFill() override {
    if (keptFor_ == nullptr) return;
    keptFor_->BytesPerSector = keptBytesPerSector_;
    keptFor_->SectorsCount = keptSectorsCount_;
    keptFor_ = nullptr;
  }

 private:
  TDriveInfo* ChosenDisk() const {
    const int i = cbPhysicalName->currentIndex();
    const std::vector<TDriveInfo*>& disks = dialog_.PhysicalDrives();
    // Returns null when nothing is chosen or when the index lies beyond the dialog's current disk
    // list.
    return i >= 0 && static_cast<size_t>(i) < disks.size() ? disks[static_cast<size_t>(i)] : nullptr;
  }
  void cbPhysicalNameChange() {
    // Runs only on a choice made by the user, because choices made during a fill have their
    // signals blocked.
    if (TDriveInfo* d = ChosenDisk()) FillPhysicalDrive(d);
  }

  void FillPhysicalDrive(TDriveInfo* d) {
    dialog_.AddCaption(Q(FormatLanguageText(lang::s_Properties[0], {d->Caption})));
    edPhysicalName->setText(Q(TDrives::GetVolumeName(d)));
    imgPhysicalIcon->setPixmap(DriveIcon32(d->DriveIcon));
    edPhysicalType->setText(Q(Drives.GetDriveTypeCaption(d)));
    edPhysicalSize->setText(Q(FormatSizeWithBytes(SizeOf(d))));
    edPhysicalSectorsCount->setText(Number(d->SectorsCount));
    edPhysicalSectorsCountReadOnly->setText(edPhysicalSectorsCount->text());
    FillNumberChooser(cbPhysicalBytesPerSector, BytesPerSectorChoices(), d->BytesPerSector);
    edPhysicalBytesPerSectorReadOnly->setText(cbPhysicalBytesPerSector->currentText());
    // An empty serial shows the same text as an unknown value.
    edPhysicalSerialNumber->setText(d->Serial.empty() ? P(4) : Q(d->Serial));
    for (QLineEdit* box : {edPhysicalName, edPhysicalType, edPhysicalSize, edPhysicalSerialNumber})
      SetHintIfTruncated(box);
    lvPhysicalDrives->clear();
    // For a mounted image the volume caption and list are hidden and left empty, and the stretch
    // takes their room.
    const bool mounted = TDrives::IsMounted(d);
    lblPhysicalDrives->setVisible(!mounted);
    lvPhysicalDrives->setVisible(!mounted);
    if (mounted) return;
    // Volumes given in the dialog's Info take precedence over the engine's lookup. Null entries
    // are skipped, and -1 is stored because these volumes have no index in Drives.List.
    const std::vector<TDriveInfo*>& given = dialog_.Info().PhysicalVolumes;
    if (!given.empty()) {
      for (TDriveInfo* v : given)
        if (v != nullptr) AddDriveItem(lvPhysicalDrives, v, -1, true);
      return;
    }
    // Otherwise the engine lists the disk's volumes by index, skipping invalid numbers and hidden
    // volumes.
    for (int32_t n : Drives.GetPhysicalDriveVolumes(d, false)) {
      if (Drives.IsWrongNumber(n) || Drives.IsHidden(n)) continue;
      AddDriveItem(lvPhysicalDrives, &Drives.List[static_cast<size_t>(n)], n, true);
    }
  }

  QWidget* page_;
  TDriveInfo* keptFor_ = nullptr;
  // The sector size and sector count of keptFor_ from before the reset, put back by
  // AfterResetFill.
  int32_t keptBytesPerSector_ = 0;
  int64_t keptSectorsCount_ = 0;
  QLabel* imgPhysicalIcon;
  QLineEdit* edPhysicalName;
  QComboBox* cbPhysicalName;
  QLineEdit* edPhysicalType;
  QLineEdit* edPhysicalSize;
  QLineEdit* edPhysicalSectorsCount;
  QLineEdit* edPhysicalSectorsCountReadOnly;
  QComboBox* cbPhysicalBytesPerSector;
  QLineEdit* edPhysicalBytesPerSectorReadOnly;
  QLineEdit* edPhysicalSerialNumber;
  QLabel* lblPhysicalDrives;
  QTreeWidget* lvPhysicalDrives;
};

// The lambda runs once while this file's statics are initialized and registers a factory for each
// of the three page ids; the bool exists only to trigger that call.
const bool kRegistered = [] {
  RegisterPropertiesPage(TPropertiesPage::tsSystem, [](TfProperties& d) { return std::make_unique<TSystemPage>(d); });
  RegisterPropertiesPage(TPropertiesPage::tsHardDrive, [](TfProperties& d) { return std::make_unique<TDrivePage>(d); });
  RegisterPropertiesPage(TPropertiesPage::tsPhysicalDrive,
                         [](TfProperties& d) { return std::make_unique<TPhysicalPage>(d); });
  return true;
}();

}  // namespace
