// The RAID page of the Properties dialog: the parameters the engine reads an array with, shown read-only
// or, when the caller and the engine allow it, in choosers filled from the RAID catalogue. OK writes the
// choice into a copy of the drive record (sector count) and, once every page committed, its RAID
// description and the segments of a Storage Spaces or LVM drive into the record.
#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/core/drives.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "ui/main/properties/properties_dialog.h"
#include "ui/main/properties/properties_raid.h"

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString R(int index) { return Q(lang::e_Raid[static_cast<size_t>(index)]); }

// Derives from QObject as well as the page base so that it can be installed as the event filter of
// the member list and the rotate-parity field. The constructor runs Build, so every widget exists
// before Fill is first called.
class TRaidPage : public TPropertiesPageBase, public QObject {
 public:
  explicit TRaidPage(TfProperties& dialog) : TPropertiesPageBase(dialog) { Build(); }

  QWidget* Widget() override { return page_; }

  // Fills the type first, because the block-order, block-size, disks-in-group and parity-offset
  // lists are all built from the chosen type. While filling_ is set, the index signals these steps
  // raise do not mark the dialog changed. Nothing is touched when there is no drive.
  void Fill() override {
    TDriveInfo* drive = dialog_.DriveInfo();
    if (drive == nullptr) return;
    filling_ = true;
    bool engineAllows = false;
    // Only the out flag is read here. The page is editable only when both the dialog and the
    // engine allow it.
    Drives.HasRaidInfo(drive, engineAllows);
    raidCanEdit_ = dialog_.CanEdit() && engineAllows;
    // r is the description that is shown: the default one when the dialog asks for defaults,
    // otherwise the stored one. d is always the default, and it decides what the lists offer. That
    // way the choices stay the same whichever description is on screen.
    const TRaidInfo& r = dialog_.UseDefaultRaid() ? drive->DefaultRaidInfo : drive->RaidInfo;
    const TRaidInfo& d = drive->DefaultRaidInfo;
    dialog_.AddCaption(Q(FormatLanguageText(lang::s_Properties[62], {drive->Caption})));
    disks_ = r.Disks;
    defaultInfo_ = d;

    cbType_->clear();
    // The auto type heads the list only when the default type is auto. The loop skips it, so it
    // can appear at most once.
    if (d.RaidType == TRaidType::rtAuto)
      cbType_->addItem(Q(Raid.GetType(TRaidType::rtAuto, true, true)), static_cast<int>(TRaidType::rtAuto));
    for (TRaidType t : Raid.GetTypes(d.RaidType))
      if (t != TRaidType::rtAuto) cbType_->addItem(Q(Raid.GetType(t, true, true)), static_cast<int>(t));
    // If the stored type is not among those offered, SelectValue changes nothing and the first
    // entry stays selected.
    SelectValue(cbType_, static_cast<int>(r.RaidType));
    // FillBlockOrders picks its own entry first. The stored order then replaces it if the list
    // holds that order. orderIndex_ records the accepted index that the order handler falls back
    // to.
    FillBlockOrders();
    const int order = cbOrder_->findData(static_cast<int>(r.BlockOrder));
    if (order >= 0) cbOrder_->setCurrentIndex(order);
    orderIndex_ = cbOrder_->currentIndex();
    FillBlockSizes();
    // A block size of zero or less means none is stored, so the list's first entry stays selected.
    if (r.BlockSize > 0) SelectValue(cbBlockSize_, r.BlockSize);
    FillDisksInGroup();
    // A stored disks-in-group value is applied only when the chosen type offers values. Otherwise
    // the disabled -1 placeholder stays.
    if (cbDisksInGroup_->isEnabled() && r.DisksInGroup > 0) SelectValue(cbDisksInGroup_, r.DisksInGroup);
    FillParityGroupOffsets();
    // The stored flag is matched against the 1/0 data that FillParityGroupOffsets gives its
    // entries.
    if (cbParityGroupOffset_->isEnabled()) SelectValue(cbParityGroupOffset_, r.ParityGroupOffset ? 1 : 0);
    UpdateRotateParity();
    ShowRotateParity(r.RotateParity);
    const std::string status = Raid.GetStatus(r.Status);
    edStatus_->setText(Q(status));
    // Kept for UpdateActions, which decides the member actions partly on whether the drive is
    // Storage Spaces.
    isWSS_ = TDrives::IsWSS(drive);
    FillDisks();
    UpdateActions();
    // Each editor shares its grid cell with a read-only twin, and only one of each pair is
    // visible. Twins includes the status box, which the next lines show or hide on their own
    // terms.
    for (QWidget* w : Editors()) w->setVisible(raidCanEdit_);
    for (QLineEdit* w : Twins()) w->setVisible(!raidCanEdit_);
    // The status box has no chooser twin: it is shown whenever there is a status, editable or not.
    lblStatus_->setVisible(!status.empty());
    edStatus_->setVisible(!status.empty());
    // Copies each chooser's text into its twin, so the read-only view shows what the choosers
    // would show.
    UpdateTwins();
    filling_ = false;
  }

  void Commit(TPropertiesCommit& commit) override {
    TDriveInfo* record = dialog_.DriveInfo();
    // A read-only page writes nothing, so the record and its copy stay as the other pages leave
    // them.
    if (!raidCanEdit_ || record == nullptr) return;
    TDriveInfo& copy = commit.Copy(record);
    // Choice is read from the widgets now. Only the copy is written here.
    CommitRaidChoice(Choice(), copy, TDrives::IsWSS(record), TDrives::IsLVM(record), Raid);
    // The RAID description is not part of the geometry the frame writes; it goes in with the other writes.
    commit.Defer([record, &copy] {
      // What was found on the array reads through copies of its description: they follow the correction.
      for (size_t n = 0; n < Drives.List.size(); ++n)
        if (&Drives.List[n] == record)
          CarryRaidToVolumes(Drives.List, static_cast<int>(n), record->RaidInfo, copy.RaidInfo, Raid);
      record->RaidInfo = copy.RaidInfo;
      // Segments are paired by position, up to the shorter of the two lists. Only the Raid field
      // of each segment is taken from the copy.
      for (size_t i = 0; i < record->WSSInfo.Segments.size() && i < copy.WSSInfo.Segments.size(); ++i)
        record->WSSInfo.Segments[i].Raid = copy.WSSInfo.Segments[i].Raid;
      for (size_t i = 0; i < record->LVMInfo.Segments.size() && i < copy.LVMInfo.Segments.size(); ++i)
        record->LVMInfo.Segments[i].Raid = copy.LVMInfo.Segments[i].Raid;
    });
  }

  // Includes the status box along with the six twins.
  std::vector<QLineEdit*> ValueBoxes() override { return Twins(); }

  // What OK would write, for the commit and the tests.
  TRaidPageChoice Choice() const {
    TRaidPageChoice c;
    c.RaidType = static_cast<TRaidType>(cbType_->currentData().toInt());
    const int order = cbOrder_->currentData().toInt();
    // currentData of an empty box converts to 0, and the -1 placeholder entries map to rboNone.
    c.BlockOrder = order < 0 ? TRaidBlockOrder::rboNone : static_cast<TRaidBlockOrder>(order);
    // Gives -1 for an empty box; it also gives -1 when the placeholder entry is selected.
    c.BlockSize = cbBlockSize_->currentIndex() < 0 ? -1 : cbBlockSize_->currentData().toInt();
    c.DisksInGroupEnabled = cbDisksInGroup_->isEnabled();
    // Gives 0 when the box is disabled or empty, so a type without groups writes no group count.
    c.DisksInGroup = c.DisksInGroupEnabled && cbDisksInGroup_->currentIndex() >= 0 ? cbDisksInGroup_->currentData().toInt() : 0;
    c.ParityGroupOffsetEnabled = cbParityGroupOffset_->isEnabled();
    // Only data 1 counts as true; the -1 placeholder and 0 both give false.
    c.ParityGroupOffset = cbParityGroupOffset_->currentData().toInt() == 1;
    c.RotateParityEnabled = edRotate_->isEnabled();
    c.RotateParity = RaidRotateParityValue(edRotate_->text().toStdString(), c.RotateParityEnabled);
    c.Disks = disks_;
    c.Changed = dialog_.Changed();
    c.StatusShown = !edStatus_->text().isEmpty();
    // The sector size chosen on the physical-disk page (when it is shown) is the array's too.
    const std::vector<TPropertiesPage> shown = dialog_.ShownPages();
    if (std::find(shown.begin(), shown.end(), TPropertiesPage::tsPhysicalDrive) != shown.end())
      if (const TPropertiesPageBase* physical = dialog_.Page(TPropertiesPage::tsPhysicalDrive))
        c.BytesPerSector = physical->ChosenBytesPerSector();
    return c;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    // Ctrl+Up, Ctrl+Down and Ctrl+O are consumed even when their action is disabled, so they never
    // reach the list's own navigation. Without Ctrl, every key goes to the list unchanged.
    if (watched == lvDisks_) {
      if (!ctrl) return false;
      QAction* action = key->key() == Qt::Key_Up     ? actUp_
                        : key->key() == Qt::Key_Down ? actDown_
                        : key->key() == Qt::Key_O    ? actEditInfo_
                                                     : nullptr;
      if (action == nullptr) return false;
      if (action->isEnabled()) action->trigger();
      return true;
    }
    // Only the member list and this field install the filter; events for any other object go to
    // the base class.
    if (watched != edRotate_) return QObject::eventFilter(watched, event);
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
      StepRotateParity(key->key() == Qt::Key_Up, ctrl);
      return true;
    }
    if (ctrl && key->key() == Qt::Key_A) {
      edRotate_->selectAll();
      return true;
    }
    const QString text = key->text();
    if (text.isEmpty() || key->key() == Qt::Key_Backspace) return false;
    const QChar c = text.front();
    // Printable characters other than digits are swallowed. Digits, Backspace and keys without
    // text reach the field.
    if (c.isPrint() && !(c >= '0' && c <= '9')) return true;  // letters never reach the field
    return false;
  }

 private:
  // When the value is not in the list, the current entry is left as it is.
  static void SelectValue(QComboBox* box, int value) {
    const int i = box->findData(value);
    if (i >= 0) box->setCurrentIndex(i);
  }
  // With an empty box, currentData converts to 0, so callers check TypeChosen before relying on
  // this.
  TRaidType ChosenType() const { return static_cast<TRaidType>(cbType_->currentData().toInt()); }
  bool TypeChosen() const { return cbType_->currentIndex() >= 0; }

  // The entries come from the chosen type. An extra entry is flagged when the default has no order
  // although its type uses orders. orderItems_ is kept so the order handler can refuse some
  // entries. The box is enabled by whether the chosen type has orders, not by whether the list is
  // empty.
  void FillBlockOrders() {
    const TRaidType type = ChosenType();
    const TRaidBlockOrders orders =
        TypeChosen() ? Raid.GetBlockOrders(type, defaultInfo_.BlockOrder, false) : TRaidBlockOrders();
    const bool unknown =
        defaultInfo_.BlockOrder == TRaidBlockOrder::rboNone && Raid.HasBlockOrders(defaultInfo_.RaidType);
    const TBlockOrderItems items = Raid.FillBlockOrders(orders, TRaidBlockOrder::rboNone, unknown, false);
    orderItems_ = items.Items;
    cbOrder_->clear();
    for (const TBlockOrderItem& item : items.Items) cbOrder_->addItem(Q(item.Caption), item.Value);
    cbOrder_->setCurrentIndex(items.Selected);
    orderIndex_ = cbOrder_->currentIndex();
    cbOrder_->setEnabled(Raid.HasBlockOrders(type));
  }

  void FillBlockSizes() {
    cbBlockSize_->clear();
    // When the default has no size but its type uses sizes, a leading -1 entry is added. If the
    // chosen type then yields no sizes, a second -1 placeholder follows and the box is disabled.
    // Either way the first entry is selected.
    if (defaultInfo_.BlockSize <= 0 && Raid.HasBlockSizes(defaultInfo_.RaidType)) cbBlockSize_->addItem(R(9), -1);
    const TIntegerDynArray sizes =
        TypeChosen() ? Raid.GetAllBlockSizes(ChosenType(), true, defaultInfo_.BlockSize) : TIntegerDynArray();
    for (int32_t s : sizes) cbBlockSize_->addItem(Q(FormatSize(s)), s);
    if (sizes.empty()) cbBlockSize_->addItem(R(8), -1);
    cbBlockSize_->setCurrentIndex(0);
    cbBlockSize_->setEnabled(!sizes.empty());
  }

  void FillDisksInGroup() {
    cbDisksInGroup_->clear();
    const TIntegerDynArray values =
        TypeChosen() && Raid.HasDisksInGroup(ChosenType())
            ? Raid.GetDisksInGroup(ChosenType(), static_cast<int32_t>(disks_.size()))
            : TIntegerDynArray();
    for (int32_t v : values) cbDisksInGroup_->addItem(Q(FormatNumber(v)), v);
    if (values.empty()) cbDisksInGroup_->addItem(R(8), -1);
    cbDisksInGroup_->setCurrentIndex(0);
    cbDisksInGroup_->setEnabled(!values.empty());
  }

  void FillParityGroupOffsets() {
    cbParityGroupOffset_->clear();
    const std::vector<bool> items = TypeChosen() ? RaidParityGroupOffsetItems(Raid, ChosenType()) : std::vector<bool>();
    for (bool b : items) cbParityGroupOffset_->addItem(Q(b ? lang::e_General[21] : lang::e_General[22]), b ? 1 : 0);
    if (items.empty()) cbParityGroupOffset_->addItem(R(8), -1);
    cbParityGroupOffset_->setCurrentIndex(0);
    cbParityGroupOffset_->setEnabled(!items.empty());
  }

  // Without rotation for the chosen type, the field and its arrows are disabled and the field
  // shows the placeholder.
  void UpdateRotateParity() {
    const bool has = TypeChosen() && Raid.HasRotateParity(ChosenType());
    edRotate_->setEnabled(has);
    btnRotateUp_->setEnabled(has);
    btnRotateDown_->setEnabled(has);
    if (!has) ShowRotateParity(0);
  }
  // The arrow keys and the arrow buttons beside the field: one step, ten with Ctrl.
  void StepRotateParity(bool up, bool ctrl) {
    if (!edRotate_->isEnabled()) return;
    const int32_t current = RaidRotateParityValue(edRotate_->text().toStdString(), true);
    const int32_t next = RaidRotateParityStep(current, up, ctrl);
    ShowRotateParity(next);
    // A step that leaves the value where it was does not mark the dialog changed.
    if (next != current) Changed();
  }
  // Zero or less shows the same placeholder text the choosers use when there is no value.
  void ShowRotateParity(int32_t value) { edRotate_->setText(value > 0 ? QString::number(value) : R(8)); }

  int SelectedMember() const {
    QTreeWidgetItem* item = lvDisks_->currentItem();
    // The current item can be unselected, for example after the selection is cleared. In that case
    // the result is -1.
    return item != nullptr && item->isSelected() ? lvDisks_->indexOfTopLevelItem(item) : -1;
  }
  void UpdateActions() {
    const TRaidMemberActions a =
        RaidMemberActionsFor(raidCanEdit_, isWSS_, SelectedMember(), static_cast<int>(disks_.size()));
    lvDisks_->setContextMenuPolicy(a.Menu ? Qt::ActionsContextMenu : Qt::NoContextMenu);
    // Editing needs both permission and a ShowRaidInfo service to call.
    actEditInfo_->setEnabled(a.EditInfo && static_cast<bool>(PropertiesServices().ShowRaidInfo));
    actUp_->setEnabled(a.Up);
    actDown_->setEnabled(a.Down);
  }
  void Move(bool up) {
    // RaidMoveMember reorders disks_ and returns the member's new row, or a negative value when
    // nothing moved. After FillDisks rebuilds the list, the selection follows the moved member.
    const int to = RaidMoveMember(disks_, SelectedMember(), up);
    if (to < 0) return;
    FillDisks();
    lvDisks_->setCurrentItem(lvDisks_->topLevelItem(to));
    dialog_.SetChanged();
  }
  void EditInfo() {
    const int i = SelectedMember();
    if (i < 0 || !PropertiesServices().ShowRaidInfo) return;
    TRaidDisk& m = disks_[static_cast<size_t>(i)];
    int64_t offset = m.Offset, size = m.Size;
    // The service edits local copies and returns false on cancel, leaving the member as it was.
    // The dialog is marked changed only if the offset or the size differs.
    if (!PropertiesServices().ShowRaidInfo(offset, size, m.DriveNumber)) return;
    if (offset != m.Offset || size != m.Size) dialog_.SetChanged();
    m.Offset = offset;
    m.Size = size;
    FillDisks();
    lvDisks_->setCurrentItem(lvDisks_->topLevelItem(i));
  }

  void FillDisks() {
    lvDisks_->clear();
    for (const TRaidDisk& m : disks_) {
      auto* item = new QTreeWidgetItem(lvDisks_);
      // The parent drive shows the dialog's own caption. A number Drives rejects shows the R(16)
      // text. Serial and offset appear only for known drives, and an offset of 0 is left blank.
      const bool known = !m.IsParentDrive && !Drives.IsWrongNumber(m.DriveNumber);
      const TDriveInfo* member = known ? &Drives.List[static_cast<size_t>(m.DriveNumber)] : nullptr;
      if (m.IsParentDrive) item->setText(0, Q(dialog_.DriveInfo()->Caption));
      else if (member == nullptr) item->setText(0, R(16));
      else item->setText(0, Q(member->Caption));
      if (member != nullptr) item->setText(1, Q(member->Serial));
      if (member != nullptr && m.Offset != 0) item->setText(2, Q(FormatNumber(m.Offset)));
      // A size of zero or less shows "0" for a known drive and nothing otherwise.
      item->setText(3, m.Size <= 0 ? (member != nullptr ? QString("0") : QString()) : Q(FormatDiskSize(m.Size)));
      item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
  }

  // Editors and Twins are used to show one member of each pair and hide the other; the pairing
  // itself is fixed by the rows in Build.
  std::vector<QWidget*> Editors() const {
    return {cbType_, cbOrder_, cbBlockSize_, cbDisksInGroup_, cbParityGroupOffset_, edRotate_, btnRotateUp_,
            btnRotateDown_};
  }
  std::vector<QLineEdit*> Twins() const {
    return {edTypeRO_, edOrderRO_, edBlockSizeRO_, edDisksInGroupRO_, edParityGroupOffsetRO_, edRotateRO_, edStatus_};
  }
  void UpdateTwins() {
    edTypeRO_->setText(cbType_->currentText());
    edOrderRO_->setText(cbOrder_->currentText());
    edBlockSizeRO_->setText(cbBlockSize_->currentText());
    edDisksInGroupRO_->setText(cbDisksInGroup_->currentText());
    edParityGroupOffsetRO_->setText(cbParityGroupOffset_->currentText());
    edRotateRO_->setText(edRotate_->text());
  }
  void Changed() {
    // Suppressed while filling_ is set, so a refill done by code never counts as a user change.
    if (!filling_) dialog_.SetChanged();
  }

  QComboBox* Combo(const char* name) {
    auto* c = new QComboBox(page_);
    c->setObjectName(name);
    return c;
  }
  QToolButton* Arrow(const char* name, Qt::ArrowType type) {
    auto* b = new QToolButton(page_);
    b->setObjectName(name);
    b->setArrowType(type);
    b->setFixedSize(18, 11);
    // The arrows take no focus, so clicking them leaves the caret in the rotate-parity field.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  }
  QLineEdit* Twin(const char* name) {
    auto* e = new QLineEdit(page_);
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
  }

  void Build() {
    page_ = new QWidget;
    page_->setObjectName("tsRaid");
    auto* grid = new QGridLayout;
    struct Row {
      int label;
      QWidget* editor;
      QLineEdit* twin;
    };
    cbType_ = Combo("cbRaidType");
    cbOrder_ = Combo("cbRaidBlockOrder");
    cbBlockSize_ = Combo("cbRaidBlockSize");
    cbDisksInGroup_ = Combo("cbRaidDisksInGroup");
    cbParityGroupOffset_ = Combo("cbRaidParityGroupOffset");
    edRotate_ = new QLineEdit(page_);
    edRotate_->setObjectName("edRaidRotateParity");
    edRotate_->installEventFilter(this);
    edTypeRO_ = Twin("edRaidTypeReadOnly");
    edOrderRO_ = Twin("edRaidBlockOrderReadOnly");
    edBlockSizeRO_ = Twin("edRaidBlockSizeReadOnly");
    edDisksInGroupRO_ = Twin("edRaidDisksInGroupReadOnly");
    edParityGroupOffsetRO_ = Twin("edRaidParityGroupOffsetReadOnly");
    edRotateRO_ = Twin("edRaidRotateParityReadOnly");
    edStatus_ = Twin("edRaidStatus");
    const Row rows[] = {{17, cbType_, edTypeRO_},
                        {18, cbOrder_, edOrderRO_},
                        {19, cbBlockSize_, edBlockSizeRO_},
                        {20, cbDisksInGroup_, edDisksInGroupRO_},
                        {21, cbParityGroupOffset_, edParityGroupOffsetRO_},
                        {22, edRotate_, edRotateRO_}};
    int line = 0;
    for (const Row& row : rows) {
      grid->addWidget(new QLabel(R(row.label), page_), line, 0);
      grid->addWidget(row.editor, line, 1);
      // Editor and twin go in the same cell; Fill shows only one of them.
      grid->addWidget(row.twin, line, 1);
      ++line;
    }
    // The arrow buttons beside the rotate-parity field (the last row above).
    auto* arrows = new QVBoxLayout;
    arrows->setSpacing(0);
    btnRotateUp_ = Arrow("btnRaidRotateParityUp", Qt::UpArrow);
    btnRotateDown_ = Arrow("btnRaidRotateParityDown", Qt::DownArrow);
    arrows->addWidget(btnRotateUp_);
    arrows->addWidget(btnRotateDown_);
    // line - 1 is the rotate-parity row, the last one added by the loop.
    grid->addLayout(arrows, line - 1, 2);
    QObject::connect(btnRotateUp_, &QToolButton::clicked,
                     [this] { StepRotateParity(true, QApplication::keyboardModifiers() & Qt::ControlModifier); });
    QObject::connect(btnRotateDown_, &QToolButton::clicked,
                     [this] { StepRotateParity(false, QApplication::keyboardModifiers() & Qt::ControlModifier); });
    lblStatus_ = new QLabel(R(23), page_);
    grid->addWidget(lblStatus_, line, 0);
    grid->addWidget(edStatus_, line, 1);
    auto* layout = new QVBoxLayout(page_);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(R(24), page_));
    lvDisks_ = new QTreeWidget(page_);
    lvDisks_->setObjectName("lvRaidDrives");
    lvDisks_->setRootIsDecorated(false);
    lvDisks_->setSortingEnabled(false);
    lvDisks_->setHeaderLabels({Q(lang::s_Properties[42]), R(25), R(26), Q(lang::s_Properties[43])});
    // The numbers keep their width and the name takes the rest, so the size is never cut off.
    lvDisks_->header()->setStretchLastSection(false);
    lvDisks_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lvDisks_->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    layout->addWidget(lvDisks_, 1);
    lvDisks_->installEventFilter(this);
    actEditInfo_ = new QAction(R(27), lvDisks_);
    actUp_ = new QAction(R(28), lvDisks_);
    actDown_ = new QAction(R(29), lvDisks_);
    actEditInfo_->setObjectName("actRaidEditInfo");
    actUp_->setObjectName("actRaidUp");
    actDown_->setObjectName("actRaidDown");
    lvDisks_->addActions({actEditInfo_, actUp_, actDown_});
    QObject::connect(actEditInfo_, &QAction::triggered, [this] { EditInfo(); });
    QObject::connect(actUp_, &QAction::triggered, [this] { Move(true); });
    QObject::connect(actDown_, &QAction::triggered, [this] { Move(false); });
    QObject::connect(lvDisks_, &QTreeWidget::itemSelectionChanged, [this] { UpdateActions(); });

    // Fill sets filling_ before it selects the type, so this handler does nothing during Fill, and
    // Fill rebuilds the lists itself. On a user change, the dependent lists are refilled under
    // filling_ so that their own signals stay quiet, and then the change is reported once.
    QObject::connect(cbType_, &QComboBox::currentIndexChanged, [this] {
      if (filling_) return;
      filling_ = true;
      FillBlockOrders();
      FillBlockSizes();
      FillDisksInGroup();
      // The parity-group-offset list follows the type too, so OK cannot write a setting the type lacks.
      FillParityGroupOffsets();
      UpdateRotateParity();
      filling_ = false;
      Changed();
    });
    QObject::connect(cbOrder_, &QComboBox::currentIndexChanged, [this](int index) {
      if (filling_) return;
      // RaidBlockOrderChoice returns the index to keep, either the new one or the last accepted. A
      // refused pick is reverted under filling_, so the re-entered signal returns at once and the
      // revert is not a change.
      const int keep = RaidBlockOrderChoice(orderItems_, index, orderIndex_);
      if (keep != index) {
        filling_ = true;
        cbOrder_->setCurrentIndex(keep);
        filling_ = false;
        return;
      }
      orderIndex_ = index;
      Changed();
    });
    for (QComboBox* c : {cbBlockSize_, cbDisksInGroup_, cbParityGroupOffset_})
      QObject::connect(c, &QComboBox::currentIndexChanged, [this] { Changed(); });
    // textEdited fires only on user edits, never on setText. Text that reads as 0, for example a
    // cleared field, is replaced by the placeholder.
    QObject::connect(edRotate_, &QLineEdit::textEdited, [this] {
      if (RaidRotateParityValue(edRotate_->text().toStdString(), edRotate_->isEnabled()) == 0) ShowRotateParity(0);
      Changed();
    });
  }

  QWidget* page_ = nullptr;
  // Assigned in Build, which the constructor runs, before any other member uses them.
  QComboBox *cbType_, *cbOrder_, *cbBlockSize_, *cbDisksInGroup_, *cbParityGroupOffset_;
  QLineEdit *edRotate_, *edTypeRO_, *edOrderRO_, *edBlockSizeRO_, *edDisksInGroupRO_, *edParityGroupOffsetRO_,
      *edRotateRO_, *edStatus_;
  QLabel* lblStatus_ = nullptr;
  QToolButton *btnRotateUp_ = nullptr, *btnRotateDown_ = nullptr;
  QTreeWidget* lvDisks_ = nullptr;
  QAction *actEditInfo_ = nullptr, *actUp_ = nullptr, *actDown_ = nullptr;
  bool isWSS_ = false;
  // The working list of members: Move and EditInfo change it, FillDisks shows it, and Choice hands
  // it to the commit.
  std::vector<TRaidDisk> disks_;
  // The engine's default description. It decides the entries of every chooser, not the values
  // selected in them.
  TRaidInfo defaultInfo_;
  std::vector<TBlockOrderItem> orderItems_;
  // The last accepted index of the order box, which a refused pick falls back to.
  int orderIndex_ = 0;
  bool raidCanEdit_ = false;
  bool filling_ = false;
};

const bool kRegistered = [] {
  // Registers a factory while statics are initialised; each dialog then gets its own page.
  RegisterPropertiesPage(TPropertiesPage::tsRaid, [](TfProperties& d) { return std::make_unique<TRaidPage>(d); });
  return true;
}();

}  // namespace
