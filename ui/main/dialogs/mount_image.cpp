/*
 * Runs a two-page wizard that picks disk images to mount and returns their paths. Page 0 chooses
 * the image type with radio buttons. RAW and the hypervisor-by-name choices open a file dialog and
 * accept straight away, while the virtual-machine types browse for a folder, fetch its disk files
 * through OnGetFiles and list them on page 1. MountListRows turns the flat file list into grouped
 * rows (a header per base disk, its snapshot chain depth first, separators between groups), and
 * MountListKeyTarget keeps arrow keys off header rows. The On* callbacks wrap the dialogs, the VM
 * engine and the message box and can be replaced; FUpdating mutes UpdateButtons during bulk list
 * changes.
 */
#include "ui/main/dialogs/mount_image.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/folder_picker.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/main_dialogs.h"
#include "ui/main/wizard/wizard_chrome.h"

namespace {

// A row's file index (-1 for a header or a separator) is kept in column 0 under this role.
constexpr int kRoleFile = Qt::UserRole + 1;

// Converts a UTF-8 std::string to QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The language entry, or the English text while no language is loaded.
std::string Text(const std::string& entry, const char* english) { return entry.empty() ? std::string(english) : entry; }

// Runs f and swallows any exception, so a throw in a slot never escapes into Qt's event loop.
template <class F>
void Guard(F&& f) {
  try {
    f();
  } catch (...) {
  }
}

bool IsBlank(const std::string& s) {
  // Also true for an empty string, so an empty snapshot name counts as blank.
  return std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string FileNamePart(const std::string& path) {
  // Example: "/vm/disk-000001.vmdk" gives "disk-000001.vmdk"; a path without '/' is returned
  // whole.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Draws a header row's caption in bold, in the colour of the "Virtual Machine Files" label, and nothing
// for a separator; file rows are drawn as usual.
class TMountRowDelegate : public QStyledItemDelegate {
 public:
  TMountRowDelegate(QLabel* colourOf, QObject* parent) : QStyledItemDelegate(parent), colourOf_(colourOf) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // A row's kind is read from column 0 whatever column is being painted, so every cell of a file
    // row is drawn normally.
    if (index.siblingAtColumn(0).data(kRoleFile).toInt() >= 0) {
      QStyledItemDelegate::paint(painter, option, index);
      return;
    }
    // A header's caption is drawn in column 0 only and its other cells stay empty; an empty
    // caption marks a separator, which is drawn as nothing.
    if (index.column() != 0) return;
    const QString caption = index.data(Qt::DisplayRole).toString();
    if (caption.isEmpty()) return;
    QFont bold = option.font;
    bold.setBold(true);
    // Inset 4 pixels on the left and 2 on the right; a caption too long for the cell is elided at
    // the right.
    const QRect area = option.rect.adjusted(4, 0, -2, 0);
    painter->save();
    painter->setFont(bold);
    // Without the label, the view's own text colour is used.
    painter->setPen(colourOf_ ? colourOf_->palette().color(QPalette::WindowText) : option.palette.color(QPalette::Text));
    painter->drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      QFontMetrics(bold).elidedText(caption, Qt::ElideRight, area.width()));
    painter->restore();
  }

 private:
  QLabel* colourOf_;
};

// The wizard currently shown by ShowMountImage, null otherwise.
TfMountImage* gOpen = nullptr;

}  // namespace

// Example: files 0 (ParentNumber -1), 1 (parent 0) and 2 (parent 1) give a header for disk 0, then
// 0 as "Snapshot 1", 1 as "Snapshot 2" and 2 as "Current state", ticked. A second base disk adds a
// separator, its own header and a counter starting again at 1.
std::vector<TMountListRow> MountListRows(const TVMMountFiles& files) {
  std::vector<TMountListRow> rows;
  // The count is capped so the int indices used below cannot overflow.
  const int count = static_cast<int>(std::min<size_t>(files.size(), std::numeric_limits<int>::max() / 2));
  // The files based on each file, in list order.
  std::vector<std::vector<int>> children(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    const int parent = files[static_cast<size_t>(i)].ParentNumber;
    // Parents out of range or pointing at the file itself are not linked.
    if (parent >= 0 && parent < count && parent != i) children[static_cast<size_t>(parent)].push_back(i);
  }
  // Marks listed files so each appears once, even when a file is reached twice or the links form a
  // cycle.
  std::vector<bool> listed(static_cast<size_t>(count), false);
  for (int base = 0; base < count; ++base) {
    const TVMMountFile& b = files[static_cast<size_t>(base)];
    // Only files without a parent start a group; the others are reached through their parents.
    if (b.ParentNumber >= 0) continue;
    if (!rows.empty()) rows.push_back(TMountListRow{});
    rows.push_back(TMountListRow{-1, TVM::GetDiskName(b), {}, false});
    int counter = 0;
    // Depth first without recursion: a chain of thousands of snapshots must not exhaust the stack.
    std::vector<std::pair<int, size_t>> stack{{base, 0}};
    listed[static_cast<size_t>(base)] = true;
    auto addRow = [&](int i) {
      const TVMMountFile& f = files[static_cast<size_t>(i)];
      TMountListRow row;
      row.FileIndex = i;
      row.Caption = FileNamePart(f.Path);
      // A file that others are based on is a snapshot, named by its own non-blank name or numbered
      // within its group; a file nothing is based on is a current state and starts ticked.
      if (!children[static_cast<size_t>(i)].empty()) {
        ++counter;
        row.Snapshot = !IsBlank(f.SnapshotName)
                           ? f.SnapshotName
                           : FormatLanguageText(Text(lang::s_MountDisk[17], "Snapshot %d"), {std::to_string(counter)});
      } else {
        row.Snapshot = Text(lang::s_MountDisk[18], "Current state");
        row.Checked = true;
      }
      rows.push_back(std::move(row));
    };
    addRow(base);
    // Each stack entry is a file and the position of its next child to visit; once all its
    // children are done it is popped.
    while (!stack.empty()) {
      auto& [node, next] = stack.back();
      const std::vector<int>& kids = children[static_cast<size_t>(node)];
      if (next >= kids.size()) {
        stack.pop_back();
        continue;
      }
      const int child = kids[next++];
      if (listed[static_cast<size_t>(child)]) continue;
      listed[static_cast<size_t>(child)] = true;
      addRow(child);
      stack.emplace_back(child, 0);
    }
  }
  return rows;
}

// Example: rowFiles {-1, 0, 1, -1, -1, 2}, current 2, step 1: rows 3 and 4 are not files, so the
// walk returns 5. From row 1 with step -1 only the header lies above; the walk leaves the list and
// kMountKeyConsumed keeps the cursor where it is.
int MountListKeyTarget(const std::vector<int>& rowFiles, int current, int step) {
  const int count = static_cast<int>(rowFiles.size());
  // An invalid row or step, or a next row that is a file or past either end, returns
  // kMountKeyDefault so the list moves as usual.
  if (current < 0 || current >= count || (step != 1 && step != -1)) return kMountKeyDefault;
  int next = current + step;
  if (next < 0 || next >= count || rowFiles[static_cast<size_t>(next)] >= 0) return kMountKeyDefault;
  while (next >= 0 && next < count && rowFiles[static_cast<size_t>(next)] < 0) next += step;
  return next >= 0 && next < count ? next : kMountKeyConsumed;
}

std::string MountImageStartFolder(const std::string& stored, const std::string& home) {
  // The stored default names a Windows drive; here it, and anything not absolute, means the home folder.
  if (stored.empty() || stored == "C:\\" || stored.front() != '/') return home;
  std::error_code ec;
  // A missing or unreadable folder also falls back to home; the error_code overload keeps
  // is_directory from throwing.
  if (!std::filesystem::is_directory(stored, ec)) return home;
  return stored;
}

TfMountImage::TfMountImage(QWidget* parent) : QDialog(parent) {
  setObjectName("fMountImage");
  resize(720, 470);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  QHBoxLayout* top = nullptr;
  // Returns the header panel and gives back its row layout through top.
  QWidget* pnTop = MakeWizardHeader(this, QMargins(16, 10, 10, 10), top);
  pnTop->setObjectName("pnTop");
  auto* texts = new QVBoxLayout();
  lblHeading = new QLabel(pnTop);
  lblHeading->setObjectName("lblHeading");
  QFont bold = lblHeading->font();
  bold.setBold(true);
  lblHeading->setFont(bold);
  texts->addWidget(lblHeading);
  lblComments = new QLabel(pnTop);
  lblComments->setObjectName("lblComments");
  lblComments->setWordWrap(true);
  lblComments->setContentsMargins(12, 0, 0, 0);
  texts->addWidget(lblComments);
  top->addLayout(texts, 1);
  imgLogo = new QLabel(pnTop);
  imgLogo->setObjectName("imgLogo");
  imgLogo->setFixedSize(48, 48);
  // The logo is set only when a mounted-disk icon exists.
  if (SystemIcons().DiskMounted >= 0)
    imgLogo->setPixmap(QPixmap::fromImage(frGeneral().ilFiles48.Image(SystemIcons().DiskMounted)));
  top->addWidget(imgLogo);
  col->addWidget(pnTop);
  AddWizardBevel(this, col);

  // The pages of a control without tabs.
  pcMain = new QStackedWidget(this);
  pcMain->setObjectName("pcMain");
  // Sheet 0 is the choice page and sheet 1 the files page; SetPage switches by index.
  for (int i = 0; i < 2; ++i) {
    auto* sheet = new QWidget(pcMain);
    sheet->setObjectName(QString("ts%1").arg(i));
    pcMain->addWidget(sheet);
  }
  // The choice page must be built first: the files page's row delegate takes its colour from
  // lblVirtualMachines.
  CreateChoicePage(pcMain->widget(0));
  CreateFilesPage(pcMain->widget(1));
  col->addWidget(pcMain, 1);
  AddWizardBevel(this, col);

  auto* buttons = new QHBoxLayout();
  buttons->setContentsMargins(10, 8, 10, 10);
  buttons->addStretch(1);
  btnBack = new QPushButton(this);
  btnBack->setObjectName("btnBack");
  btnBack->setAutoDefault(false);
  btnNext = new QPushButton(this);
  btnNext->setObjectName("btnNext");
  btnNext->setDefault(true);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setAutoDefault(false);
  buttons->addWidget(btnBack);
  buttons->addWidget(btnNext);
  buttons->addSpacing(8);
  buttons->addWidget(btnCancel);
  col->addLayout(buttons);

  // Default callbacks; as plain members they can be replaced before the wizard runs.
  OnGetFiles = [](const std::string& folder, TVMType product) { return VM.GetFiles(folder, product); };
  OnBrowseForFolder = [this](const QString& caption, const QString& start) {
    return BrowseForFolderToRead(this, caption, start);
  };
  OnOpenFiles = [this](const QString& start, const QString& filter) {
    QFileDialog dialog(this);
    dialog.setObjectName("odImage");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    // Qt's own read-only dialog, allowing several existing files; filters are split at ";;", an
    // empty start folder keeps the dialog's default, and cancelling gives an empty list.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ReadOnly);
    dialog.setNameFilters(filter.split(";;"));
    if (!start.isEmpty()) dialog.setDirectory(start);
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
  };
  OnNoFilesMessage = [](const QString& text) { ShowMessageBox(text, mbIconWarning, mbOK); };

  connect(btnBack, &QPushButton::clicked, this, [this] { Guard([&] { btnBackClick(); }); });
  connect(btnNext, &QPushButton::clicked, this, [this] { Guard([&] { btnNextClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });

  // FUpdating must be false before SetPage so its UpdateButtons call sets the buttons.
  FUpdating = false;
  ApplyTexts();
  SetPage(0);
}

void TfMountImage::CreateChoicePage(QWidget* sheet) {
  auto* layout = new QVBoxLayout(sheet);
  // The choices sit 12 pixels lower than the page's edge.
  layout->setContentsMargins(24, 12 + 12, 24, 8);
  layout->setSpacing(4);
  // One button group makes all ten radios exclusive across indented and unindented rows.
  auto* group = new QButtonGroup(sheet);
  auto radio = [&](QRadioButton*& button, const char* name, int indent) {
    button = new QRadioButton(sheet);
    button->setObjectName(name);
    group->addButton(button);
    auto* row = new QHBoxLayout();
    row->addSpacing(indent);
    row->addWidget(button, 1);
    layout->addLayout(row);
  };
  radio(rbRAW, "rbRAW", 0);
  layout->addSpacing(8);
  lblVirtualMachines = new QLabel(sheet);
  lblVirtualMachines->setObjectName("lblVirtualMachines");
  QPalette blue = lblVirtualMachines->palette();
  blue.setColor(QPalette::WindowText, QColor(30, 57, 91));
  lblVirtualMachines->setPalette(blue);
  layout->addWidget(lblVirtualMachines);
  constexpr int kIndent = 20;
  radio(rbVMware, "rbVMware", kIndent);
  radio(rbVirtualBox, "rbVirtualBox", kIndent);
  radio(rbHyperV, "rbHyperV", kIndent);
  radio(rbParallels, "rbParallels", kIndent);
  radio(rbQemu, "rbQemu", kIndent);
  radio(rbKVM, "rbKVM", kIndent);
  layout->addSpacing(8);
  radio(rbvSphere, "rbvSphere", 0);
  radio(rbXenServer, "rbXenServer", 0);
  radio(rbProxmox, "rbProxmox", 0);
  layout->addStretch(1);
  // RAW is the default choice.
  rbRAW->setChecked(true);
}

void TfMountImage::CreateFilesPage(QWidget* sheet) {
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(8, 8, 8, 4);
  lvVM = new QTreeWidget(sheet);
  lvVM->setObjectName("lvVM");
  lvVM->setColumnCount(5);
  lvVM->setRootIsDecorated(false);
  lvVM->setItemsExpandable(false);
  lvVM->setSortingEnabled(false);
  lvVM->setUniformRowHeights(true);
  lvVM->setAllColumnsShowFocus(true);
  lvVM->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvVM->setSelectionMode(QAbstractItemView::SingleSelection);
  lvVM->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvVM->header()->setSectionsClickable(false);
  lvVM->header()->setStretchLastSection(true);
  const int widths[] = {270, 100, 60, 140, 100};
  for (int c = 0; c < 5; ++c) lvVM->setColumnWidth(c, widths[c]);
  // The delegate is parented to the list and freed with it.
  lvVM->setItemDelegate(new TMountRowDelegate(lblVirtualMachines, lvVM));
  // Arrow and Home keys on the list go through eventFilter so the cursor skips header rows.
  lvVM->installEventFilter(this);
  layout->addWidget(lvVM, 1);
  auto* row = new QHBoxLayout();
  auto speed = [&](QToolButton*& button, const char* name) {
    button = new QToolButton(sheet);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(button);
  };
  speed(sbtnVMSelectAll, "sbtnVMSelectAll");
  speed(sbtnVMClearAll, "sbtnVMClearAll");
  row->addStretch(1);
  layout->addLayout(row);
  connect(sbtnVMSelectAll, &QToolButton::clicked, this, [this] { Guard([&] { SelectAllClick(); }); });
  connect(sbtnVMClearAll, &QToolButton::clicked, this, [this] { Guard([&] { ClearAllClick(); }); });
  // Only column 0 carries the check box; ticking there recounts the buttons unless FUpdating is
  // set.
  connect(lvVM, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
    if (column == 0) Guard([&] { UpdateButtons(); });
  });
}

QString TfMountImage::RawImageFilter() {
  // Filters are separated by ";;", the form the OnOpenFiles default splits.
  return Q(Text(lang::s_MountDisk[7], "Disk images")) + " (*.dsk *.img *.raw);;" +
         Q(Text(lang::s_MountDisk[8], "All files")) + " (*)";
}

void TfMountImage::ApplyTexts() {
  setWindowTitle(Q(Text(lang::s_MountDisk[0], "Mount Image")));
  btnBack->setText("< " + Q(Text(lang::e_Controls[17], "Back")));
  btnNext->setText(Q(Text(lang::e_Controls[18], "Next")) + " >");
  btnCancel->setText(Q(Text(lang::e_Controls[1], "Cancel")));
  rbRAW->setText(Q(Text(lang::s_MountDisk[3], "RAW disk images")));
  lblVirtualMachines->setText(Q(Text(lang::s_MountDisk[4], "Virtual Machine Files")));
  rbVMware->setText("VMware Workstation / vSphere (*.vmdk)");
  rbVirtualBox->setText("VirtualBox (*.vdi)");
  rbHyperV->setText("Hyper-V (*.vhd, *.vhdx)");
  rbParallels->setText("Parallels (*.hdd, *.hds)");
  rbQemu->setText("QEMU (*.qcow, *.qcow2, *.img, *.cow, *.qed)");
  rbKVM->setText("Linux KVM (*.qcow, *.qcow2)");
  // vSphere, XenServer and Proxmox share one "%s disk images" entry filled with their names.
  const std::string byName = Text(lang::s_MountDisk[5], "%s disk images");
  rbvSphere->setText(Q(FormatLanguageText(byName, {"vSphere ESXi VMFS"})));
  rbXenServer->setText(Q(FormatLanguageText(byName, {"XenServer"})));
  rbProxmox->setText(Q(FormatLanguageText(byName, {"Proxmox"})));
  QStringList columns;
  const char* const english[] = {"File", "Snapshot", "Size", "Created", "Description"};
  // Column captions come from entries 12 to 16 in column order.
  for (int c = 0; c < 5; ++c) columns << Q(Text(lang::s_MountDisk[static_cast<size_t>(12 + c)], english[c]));
  lvVM->setHeaderLabels(columns);
  sbtnVMSelectAll->setText(Q(Text(lang::e_Controls[27], "Select All")));
  sbtnVMClearAll->setText(Q(Text(lang::e_Controls[28], "Clear Selection")));
  // Widths are fitted after the texts, since they depend on them.
  FitSpeedButtonWidth(sbtnVMSelectAll, 16);
  FitSpeedButtonWidth(sbtnVMClearAll, 16);
}

void TfMountImage::SetPage(int page) {
  // Any page number other than 1 gets page 0's texts.
  const bool files = page == 1;
  lblHeading->setText(Q(files ? Text(lang::s_MountDisk[9], "Choose the disk files")
                              : Text(lang::s_MountDisk[1], "Choose the image type")));
  lblComments->setText(Q(files ? Text(lang::s_MountDisk[10], "Tick the disk files and snapshots to mount.")
                               : Text(lang::s_MountDisk[2], "Choose the kind of disk image or virtual machine to mount.")));
  // Only a valid index switches the sheet, but FActivePage takes the number either way.
  if (page >= 0 && page < pcMain->count()) {
    pcMain->setCurrentIndex(page);
    pcMain->currentWidget()->update();
  }
  FActivePage = page;
  UpdateButtons();
}

// One entry per top-level row, its file index or -1, in row order: the input MountListKeyTarget
// works on.
std::vector<int> TfMountImage::RowFiles() const {
  std::vector<int> rows;
  for (int i = 0; i < lvVM->topLevelItemCount(); ++i) rows.push_back(lvVM->topLevelItem(i)->data(0, kRoleFile).toInt());
  return rows;
}

void TfMountImage::UpdateButtons() {
  // Skipped during bulk changes; their callers call it once afterwards.
  if (FUpdating) return;
  // On the choice page Next is always enabled and Back never.
  if (FActivePage != 1) {
    btnBack->setEnabled(false);
    btnNext->setEnabled(true);
    return;
  }
  int checked = 0;
  int unchecked = 0;
  for (int i = 0; i < lvVM->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvVM->topLevelItem(i);
    // Header and separator rows are not counted.
    if (item->data(0, kRoleFile).toInt() < 0) continue;
    (item->checkState(0) == Qt::Checked ? checked : unchecked)++;
  }
  btnBack->setEnabled(true);
  // Next needs at least one ticked file; Select All is enabled only while some file is unticked,
  // Clear Selection only while some file is ticked.
  btnNext->setEnabled(checked > 0);
  sbtnVMSelectAll->setEnabled(unchecked > 0);
  sbtnVMClearAll->setEnabled(checked > 0);
}

void TfMountImage::btnNextClick() {
  if (FActivePage == 0) {
    // The first checked radio in this order wins; vSphere, XenServer, Proxmox and RAW all fall
    // through to the raw-image file dialog.
    if (rbVMware->isChecked()) return VMFolderStep(TVMType::vtVMware);
    if (rbVirtualBox->isChecked()) return VMFolderStep(TVMType::vtVirtualBox);
    if (rbHyperV->isChecked()) return VMFolderStep(TVMType::vtHyperV);
    if (rbParallels->isChecked()) return VMFolderStep(TVMType::vtParallels);
    // KVM keeps its disks in QEMU's formats: one search serves both.
    if (rbQemu->isChecked() || rbKVM->isChecked()) return VMFolderStep(TVMType::vtQemu);
    return RawImageStep();
  }
  if (FActivePage != 1) return;
  std::vector<std::string> chosen;
  for (int i = 0; i < lvVM->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvVM->topLevelItem(i);
    const int file = item->data(0, kRoleFile).toInt();
    // Paths are gathered in row order; an index outside FVMFiles is ignored.
    if (file >= 0 && static_cast<size_t>(file) < FVMFiles.size() && item->checkState(0) == Qt::Checked)
      chosen.push_back(FVMFiles[static_cast<size_t>(file)].Path);
  }
  if (chosen.empty()) return;
  FResult = std::move(chosen);
  accept();
}

void TfMountImage::btnBackClick() {
  if (FActivePage == 1) SetPage(0);
}

void TfMountImage::VMFolderStep(TVMType product) {
  const QString start = Q(MountImageStartFolder(Settings.DiskImage.Path, QDir::homePath().toStdString()));
  const QString folder = OnBrowseForFolder ? OnBrowseForFolder(Q(Text(lang::s_MountDisk[6], "Choose the folder")), start)
                                           : QString();
  // Cancelling the folder dialog leaves the wizard on page 0.
  if (folder.isEmpty()) return;
  // Stored as the next start folder even if it holds no disk files.
  Settings.DiskImage.Path = folder.toStdString();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  FVMFiles.clear();
  // A throw from OnGetFiles cannot skip restoreOverrideCursor; FVMFiles then stays empty and the
  // no-files message is shown.
  Guard([&] {
    if (OnGetFiles) FVMFiles = OnGetFiles(folder.toStdString(), product);
  });
  QApplication::restoreOverrideCursor();
  if (!FillList()) {
    if (OnNoFilesMessage) OnNoFilesMessage(Q(Text(lang::s_MountDisk[11], "No disk files were found.")));
    return;
  }
  SetPage(1);
}

void TfMountImage::RawImageStep() {
  const QString start = Q(MountImageStartFolder(Settings.DiskImage.Path, QDir::homePath().toStdString()));
  const QStringList files = OnOpenFiles ? OnOpenFiles(start, RawImageFilter()) : QStringList();
  // A cancelled dialog gives an empty list and nothing changes.
  if (files.isEmpty() || files.first().isEmpty()) return;
  // Remembers the first file's folder as the next start folder.
  Settings.DiskImage.Path = QFileInfo(files.first()).absolutePath().toStdString();
  FResult.clear();
  for (const QString& f : files)
    if (!f.isEmpty()) FResult.push_back(f.toStdString());
  // Accepts directly; page 1 is never shown for raw images.
  accept();
}

bool TfMountImage::FillList() {
  // The previous FUpdating is restored rather than cleared, so a caller that had set it keeps it
  // set.
  const bool was = FUpdating;
  FUpdating = true;
  lvVM->setUpdatesEnabled(false);
  lvVM->clear();
  for (const TMountListRow& row : MountListRows(FVMFiles)) {
    auto* item = new QTreeWidgetItem(lvVM);
    item->setData(0, kRoleFile, row.FileIndex);
    item->setText(0, Q(row.Caption));
    if (row.FileIndex < 0) {
      // Headers and separators can be neither ticked nor selected.
      item->setFlags(Qt::ItemIsEnabled);
      continue;
    }
    const TVMMountFile& f = FVMFiles[static_cast<size_t>(row.FileIndex)];
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setText(1, Q(row.Snapshot));
    // Sizes above INT64_MAX are clamped before conversion to the signed type FormatSize takes.
    item->setText(2, Q(FormatSize(static_cast<int64_t>(std::min<uint64_t>(f.Size, INT64_MAX)))));
    item->setText(3, Q(FormatFileDateTime(f.Date, "c")));
    item->setText(4, Q(f.SnapshotDesc));
    item->setToolTip(0, Q(f.Path));
    item->setCheckState(0, row.Checked ? Qt::Checked : Qt::Unchecked);
  }
  // Row 0 holds the first group's header, so the cursor starts on row 1, that group's base disk.
  if (lvVM->topLevelItemCount() > 1) lvVM->setCurrentItem(lvVM->topLevelItem(1));
  lvVM->setUpdatesEnabled(true);
  FUpdating = was;
  // Reports whether any files were found; the list has been cleared either way.
  return !FVMFiles.empty();
}

void TfMountImage::SelectAllClick() {
  // Each setCheckState emits itemChanged; FUpdating suppresses the per-item recount and
  // UpdateButtons runs once at the end.
  FUpdating = true;
  lvVM->setUpdatesEnabled(false);
  for (int i = 0; i < lvVM->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvVM->topLevelItem(i);
    if (item->data(0, kRoleFile).toInt() >= 0) item->setCheckState(0, Qt::Checked);
  }
  lvVM->setUpdatesEnabled(true);
  FUpdating = false;
  UpdateButtons();
}

void TfMountImage::ClearAllClick() {
  // Same as SelectAllClick, unticking every file row.
  FUpdating = true;
  lvVM->setUpdatesEnabled(false);
  for (int i = 0; i < lvVM->topLevelItemCount(); ++i) {
    QTreeWidgetItem* item = lvVM->topLevelItem(i);
    if (item->data(0, kRoleFile).toInt() >= 0) item->setCheckState(0, Qt::Unchecked);
  }
  lvVM->setUpdatesEnabled(true);
  FUpdating = false;
  UpdateButtons();
}

bool TfMountImage::eventFilter(QObject* watched, QEvent* event) {
  if (watched != lvVM || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
  try {
    const auto* key = static_cast<QKeyEvent*>(event);
    // With Ctrl, Alt or Shift held the key goes to the list unchanged.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) return false;
    if (key->key() == Qt::Key_Home) {
      // Home goes to row 1, past the first header, instead of row 0.
      if (lvVM->topLevelItemCount() < 2) return false;
      lvVM->setCurrentItem(lvVM->topLevelItem(1));
      return true;
    }
    if (key->key() != Qt::Key_Up && key->key() != Qt::Key_Down) return false;
    QTreeWidgetItem* current = lvVM->currentItem();
    if (current == nullptr) return false;
    const int target = MountListKeyTarget(RowFiles(), lvVM->indexOfTopLevelItem(current), key->key() == Qt::Key_Up ? -1 : 1);
    // kMountKeyDefault lets the list handle the key; kMountKeyConsumed swallows it without moving.
    if (target == kMountKeyDefault) return false;
    if (target >= 0) {
      lvVM->setCurrentItem(lvVM->topLevelItem(target));
      lvVM->scrollToItem(lvVM->topLevelItem(target));
    }
    return true;
  } catch (...) {
    // A throw leaves the key to the list.
    return false;
  }
}

std::vector<std::string> ShowMountImage() {
  // Only one wizard at a time: a nested call returns an empty list.
  if (gOpen != nullptr) return {};
  std::vector<std::string> result;
  TfMountImage* wizard = nullptr;
  try {
    wizard = new TfMountImage(nullptr);
    gOpen = wizard;
    RestoreOrSaveFormPosition(wizard, true);
    // The result is read only on accept; cancel or a throw returns an empty list.
    if (wizard->exec() == QDialog::Accepted) result = wizard->Result();
  } catch (...) {
    result.clear();
  }
  if (wizard != nullptr) {
    Guard([&] { RestoreOrSaveFormPosition(wizard, false); });
    delete wizard;
  }
  gOpen = nullptr;
  return result;
}

// The wizard currently open through ShowMountImage, or null.
TfMountImage* MountImageWizard() { return gOpen; }

namespace {

// Runs during static initialisation and plugs ShowMountImage into the main dialogs table; the
// value itself is never read.
const bool kRegistered = [] {
  MainDialogs().ShowMountImage = [] { return ShowMountImage(); };
  return true;
}();

}  // namespace
