/*
 * Builds the file-type chooser and the modal notice that hosts it before a deep analysis. The
 * chooser keeps its tick state in FTree and treats the QTreeWidget as a mirror: a click on a box
 * reaches SetNodeTicked through ItemChanged, the tree-logic functions update FTree, and SyncTicks
 * rewrites every box from it with FSyncing set so the rewrite does not loop back. The notice calls
 * PrepareInfo on every show, which rebuilds the tree unticked and resets it to all files. Ok turns
 * the ticks into a TMasterFile with PostInfo and stores it in DeepAnalyseFileTypes, and gNotice
 * keeps a second notice from opening while one is open.
 */
#include "ui/main/wizard/deep_analyse_message.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/carving/signatures.h"
#include "foundation/links.h"
#include "foundation/ui/controls.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"
#include "ui/main/wizard/master_texts.h"
#include "ui/main/wizard/wizard_chrome.h"

using mastertext::Q;

namespace {
// Both roles are stored on every item so ItemChanged can find its node in FTree; the indices refer
// to FTree after BuildFileTypeTree has sorted it, not to the rows of SignatureFileTypes.
constexpr int kRoleGroup = Qt::UserRole;  // index into the tree's groups
constexpr int kRoleType = Qt::UserRole + 1;  // index into the group's types; -1 for the group node

// The notice currently open in ShowDeepAnalyseMessage, nullptr otherwise; it points to a form on
// that function's stack.
TfDeepAnalyseMessage* gNotice = nullptr;

QIcon Icon20(int index) {
  // A negative image-list index yields an empty icon instead of a lookup.
  if (index < 0) return {};
  return QIcon(QPixmap::fromImage(frGeneral().ilFiles20.Image(index)));
}
}  // namespace

// ---- Chooser ------------------------------------------------------------------------------------------

TfrmMasterFileTypes::TfrmMasterFileTypes(QWidget* parent) : QWidget(parent) {
  setObjectName("frmMasterFileTypes");
  resize(682, 354);
  auto* col = new QVBoxLayout(this);
  rbAllFiles = new QRadioButton("All files", this);
  rbAllFiles->setChecked(true);
  col->addWidget(rbAllFiles);
  col->addSpacing(16);
  rbFileTypes = new QRadioButton("Chosen file types", this);
  col->addWidget(rbFileTypes);
  auto* treeRow = new QHBoxLayout();
  treeRow->setContentsMargins(28, 0, 0, 0);
  tvFileTypes = new QTreeWidget(this);
  tvFileTypes->setObjectName("tvFileTypes");
  tvFileTypes->setHeaderHidden(true);
  // The tree starts disabled because All files is the checked radio button; UpdateTreeEnabled
  // enables it only while Chosen file types is checked.
  tvFileTypes->setEnabled(false);
  tvFileTypes->setIconSize(QSize(20, 20));
  tvFileTypes->setContextMenuPolicy(Qt::CustomContextMenu);
  tvFileTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFileTypes->setMouseTracking(true);
  // Rows are 21 pixels high to fit the 20-pixel icons set above.
  tvFileTypes->setStyleSheet("QTreeView::item { height: 21px; }");
  treeRow->addWidget(tvFileTypes);
  col->addLayout(treeRow, 1);

  auto* pnButtons = new QHBoxLayout();
  pnButtons->addStretch(1);
  actSelectAll = new QAction("Select All", this);
  actClearSelection = new QAction("Clear Selection", this);
  actInvertSelection = new QAction("Invert Selection", this);
  sbtnSelectAll = new QToolButton(this);
  sbtnSelectAll->setDefaultAction(actSelectAll);
  sbtnClearSelection = new QToolButton(this);
  sbtnClearSelection->setDefaultAction(actClearSelection);
  sbtnInvertSelection = new QToolButton(this);
  sbtnInvertSelection->setDefaultAction(actInvertSelection);
  for (QToolButton* b : {sbtnSelectAll, sbtnClearSelection, sbtnInvertSelection}) {
    b->setAutoRaise(true);
    pnButtons->addWidget(b);
  }
  col->addLayout(pnButtons);

  // The context menu reuses the three toolbar actions, so their texts and enabled state are shared
  // with the tool buttons.
  pmMain = new QMenu(this);
  miSelect = pmMain->addAction("Select");
  pmMain->addSeparator();
  pmMain->addAction(actSelectAll);
  pmMain->addAction(actClearSelection);
  pmMain->addAction(actInvertSelection);
  pmMain->addSeparator();
  miExpandAll = pmMain->addAction("Expand All");
  miCollapseAll = pmMain->addAction("Collapse All");

  connect(actSelectAll, &QAction::triggered, this, [this] { SelectAll(); });
  connect(actClearSelection, &QAction::triggered, this, [this] { ClearSelection(); });
  connect(actInvertSelection, &QAction::triggered, this, [this] { InvertSelection(); });
  connect(miExpandAll, &QAction::triggered, this, [this] {
    tvFileTypes->expandAll();
    // After expanding, the current item is scrolled back into view, since expansion above it can
    // push it out of sight.
    if (tvFileTypes->currentItem()) tvFileTypes->scrollToItem(tvFileTypes->currentItem());
  });
  connect(miCollapseAll, &QAction::triggered, this, [this] { tvFileTypes->collapseAll(); });
  connect(miSelect, &QAction::triggered, this, [this] {
    QTreeWidgetItem* item = tvFileTypes->currentItem();
    if (!item) return;
    // Toggling the check state emits itemChanged, so the menu entry goes through ItemChanged and
    // SetNodeTicked exactly like a click on the box.
    item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  connect(tvFileTypes, &QTreeWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    // A right-click first makes the item under the cursor current so Select acts on it;
    // UpdateActions then refreshes the menu texts and enabled states before the menu opens.
    if (QTreeWidgetItem* item = tvFileTypes->itemAt(p)) tvFileTypes->setCurrentItem(item);
    UpdateActions();
    pmMain->exec(tvFileTypes->viewport()->mapToGlobal(p));
  });
  connect(tvFileTypes, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) { ItemChanged(item); });
  connect(tvFileTypes, &QTreeWidget::currentItemChanged, this, [this] { UpdateActions(); });
  // Both radio buttons are connected because a switch unchecks one and checks the other; either
  // signal re-evaluates the tree's enabled state and the actions.
  for (QRadioButton* rb : {rbAllFiles, rbFileTypes})
    connect(rb, &QRadioButton::toggled, this, [this] {
      UpdateTreeEnabled();
      UpdateActions();
    });
}

// Texts come from the language tables by fixed index; this runs from PrepareInfo on each show,
// replacing the English texts set in the constructor.
void TfrmMasterFileTypes::ChangeLanguage() {
  rbAllFiles->setText(Q(lang::MasterFileTypes[2]));
  rbFileTypes->setText(Q(lang::MasterFileTypes[4]));
  actSelectAll->setText(Q(lang::e_Controls[27]));
  actClearSelection->setText(Q(lang::e_Controls[28]));
  actInvertSelection->setText(Q(lang::e_Controls[26]));
  miExpandAll->setText(Q(lang::e_Controls[29]));
  miCollapseAll->setText(Q(lang::e_Controls[30]));
}

void TfrmMasterFileTypes::FillTree() {
  std::vector<std::string> titles;
  // One title per group id; an id outside MasterFileTypes gives an empty title rather than
  // failing, so the group count always equals the size of SignatureFileTypeGroupsLanguageID.
  for (int id : SignatureFileTypeGroupsLanguageID)
    titles.push_back(id >= 0 && static_cast<size_t>(id) < lang::MasterFileTypes.size() ? lang::MasterFileTypes[static_cast<size_t>(id)]
                                                                                      : std::string());
  FTree = BuildFileTypeTree(SignatureFileTypes, titles);
  // FSyncing is raised while items are created because setCheckState on an item already in the
  // tree emits itemChanged, which ItemChanged must ignore while FTree already holds the state.
  FSyncing = true;
  tvFileTypes->clear();
  for (size_t g = 0; g < FTree.size(); ++g) {
    auto* gi = new QTreeWidgetItem(tvFileTypes);
    gi->setText(0, Q(FTree[g].Title));
    gi->setIcon(0, Icon20(SystemIcons().FolderNormal));
    gi->setData(0, kRoleGroup, static_cast<int>(g));
    gi->setData(0, kRoleType, -1);
    gi->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    gi->setCheckState(0, Qt::Unchecked);
    for (size_t t = 0; t < FTree[g].Types.size(); ++t) {
      auto* ti = new QTreeWidgetItem(gi);
      const TFileTypeNode& node = FTree[g].Types[t];
      ti->setText(0, Q(node.Caption));
      // Node.Row indexes SignatureFileTypes, so the icon is looked up by a name ending in that
      // type's extension.
      ti->setIcon(0, Icon20(SystemIcons().GetFileIcon("x" + SignatureFileTypes[static_cast<size_t>(node.Row)].Ext, false)));
      ti->setData(0, kRoleGroup, static_cast<int>(g));
      ti->setData(0, kRoleType, static_cast<int>(t));
      ti->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
      ti->setCheckState(0, Qt::Unchecked);
    }
  }
  FSyncing = false;
}

void TfrmMasterFileTypes::SyncTicks() {
  FSyncing = true;
  // Walks tree items and FTree in step; this relies on FillTree having created items in the same
  // order as FTree, and the bounds stop at the shorter of the two.
  for (int g = 0; g < tvFileTypes->topLevelItemCount() && static_cast<size_t>(g) < FTree.size(); ++g) {
    QTreeWidgetItem* gi = tvFileTypes->topLevelItem(g);
    gi->setCheckState(0, FTree[static_cast<size_t>(g)].Ticked ? Qt::Checked : Qt::Unchecked);
    for (int t = 0; t < gi->childCount() && static_cast<size_t>(t) < FTree[static_cast<size_t>(g)].Types.size(); ++t)
      gi->child(t)->setCheckState(0, FTree[static_cast<size_t>(g)].Types[static_cast<size_t>(t)].Ticked ? Qt::Checked
                                                                                                         : Qt::Unchecked);
  }
  FSyncing = false;
}

void TfrmMasterFileTypes::ItemChanged(QTreeWidgetItem* item) {
  // Ignored while FSyncing is set, so the boxes that SyncTicks and FillTree write do not feed back
  // into FTree.
  if (FSyncing || !item) return;
  // Group items carry kRoleType -1, which SetNodeTicked reads as the whole group.
  SetNodeTicked(static_cast<size_t>(item->data(0, kRoleGroup).toInt()), item->data(0, kRoleType).toInt(),
                item->checkState(0) == Qt::Checked);
}

void TfrmMasterFileTypes::SetNodeTicked(size_t group, int type, bool ticked) {
  // FTree changes first and SyncTicks then redraws every box, so side effects such as a ticked
  // type also ticking its group appear at once.
  if (type < 0)
    SetGroupTicked(FTree, group, ticked);
  else
    SetTypeTicked(FTree, group, static_cast<size_t>(type), ticked);
  SyncTicks();
  UpdateActions();
}

void TfrmMasterFileTypes::SelectAll() {
  SetAllTicked(FTree, true);
  SyncTicks();
  UpdateActions();
}

void TfrmMasterFileTypes::ClearSelection() {
  SetAllTicked(FTree, false);
  SyncTicks();
  UpdateActions();
}

void TfrmMasterFileTypes::InvertSelection() {
  InvertTicks(FTree);
  SyncTicks();
  UpdateActions();
}

void TfrmMasterFileTypes::UpdateTreeEnabled() { tvFileTypes->setEnabled(rbFileTypes->isChecked()); }

void TfrmMasterFileTypes::UpdateActions() {
  QTreeWidgetItem* current = tvFileTypes->currentItem();
  // The Select entry takes one of two language texts depending on whether the current item is
  // ticked; with no current item it shows the unticked text.
  miSelect->setText(Q(current && current->checkState(0) == Qt::Checked ? lang::e_Controls[25] : lang::e_Controls[24]));
  // Select All is offered only while something is unticked and Clear Selection only while
  // something is ticked, group ticks included; Invert Selection needs just an enabled, non-empty
  // tree.
  const bool enabled = tvFileTypes->isEnabled() && !FTree.empty();
  actSelectAll->setEnabled(enabled && AnyUnticked(FTree));
  actClearSelection->setEnabled(enabled && AnyTicked(FTree));
  actInvertSelection->setEnabled(enabled);
}

void TfrmMasterFileTypes::PrepareInfo() {
  // Exceptions are swallowed here, so a failure leaves the chooser partly prepared instead of
  // escaping from showEvent.
  try {
    ChangeLanguage();
    // ChangeLanguage runs first so the buttons already carry their final texts when their widths
    // are fitted.
    for (QToolButton* b : {sbtnSelectAll, sbtnClearSelection, sbtnInvertSelection}) FitSpeedButtonWidth(b, 16);
    // Refilling the tree drops all earlier ticks, so each show starts with nothing ticked.
    FillTree();
    {
      // The toggled handlers are blocked while All files is checked again, and the same updates
      // are then run once by hand below.
      const QSignalBlocker b1(rbAllFiles), b2(rbFileTypes);
      rbAllFiles->setChecked(true);
    }
    UpdateTreeEnabled();
    tvFileTypes->collapseAll();
    UpdateActions();
  } catch (...) {
  }
}

// Only ticked types count; a ticked group with no ticked type does not make a choice.
bool TfrmMasterFileTypes::IsFilesChosen() const { return ::IsFilesChosen(rbAllFiles->isChecked(), FTree); }

// Reads the radio buttons and ticks at this moment; FileTypes returns this stored result, so
// PostInfo must run before it.
void TfrmMasterFileTypes::PostInfo() { FFileTypes = FileTypeChoice(rbAllFiles->isChecked(), FTree, SignatureFileTypes); }

// Answers from the last PostInfo result, not from the current ticks.
bool TfrmMasterFileTypes::CanFileBeAdded(const std::string& ext) const { return ::CanFileBeAdded(FFileTypes, ext); }

// ---- Notice -------------------------------------------------------------------------------------------

TfDeepAnalyseMessage::TfDeepAnalyseMessage() : QDialog(nullptr) {
  setObjectName("fDeepAnalyseMessage");
  resize(620, 443);
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  imgWizard = new QLabel(this);
  imgWizard->setFixedWidth(120);
  imgWizard->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  imgWizard->setAutoFillBackground(true);
  QPalette side = imgWizard->palette();
  side.setColor(QPalette::Window, QColor(30, 57, 91));
  imgWizard->setPalette(side);
  imgWizard->setContentsMargins(0, 24, 0, 0);
  // The side image is set only when the icon index is valid.
  if (SystemIcons().DeepAnalyse >= 0)
    imgWizard->setPixmap(QPixmap::fromImage(frGeneral().ilFiles48.Image(SystemIcons().DeepAnalyse)));
  outer->addWidget(imgWizard);
  auto* col = new QVBoxLayout();
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  QHBoxLayout* hl = nullptr;
  QWidget* header = MakeWizardHeader(this, QMargins(12, 10, 10, 10), hl);
  lblInfo = new QLabel(header);
  lblInfo->setWordWrap(true);
  hl->addWidget(lblInfo, 1);
  imgLogo = MakeWizardLogo(header);
  hl->addWidget(imgLogo);
  col->addWidget(header);
  pnMain = new QWidget(this);
  auto* pl = new QVBoxLayout(pnMain);
  pl->setContentsMargins(0, 0, 0, 0);
  col->addWidget(pnMain, 1);
  AddWizardBevel(this, col);
  QHBoxLayout* buttons = MakeWizardButtonRow(this, btnHelp);
  btnOk = new QPushButton("Ok", this);
  btnCancel = new QPushButton("Cancel", this);
  buttons->addWidget(btnOk);
  buttons->addWidget(btnCancel);
  // No button becomes default through focus; Ok alone is the default, so Enter confirms the
  // notice.
  for (QPushButton* b : {btnHelp, btnOk, btnCancel}) b->setAutoDefault(false);
  btnOk->setDefault(true);
  col->addLayout(buttons);
  outer->addLayout(col, 1);

  frmMasterFileTypes = new TfrmMasterFileTypes(pnMain);
  pl->addWidget(frmMasterFileTypes);
  frmMasterFileTypes->show();

  setWindowTitle(Q(lang::e_General[18]));
  lblInfo->setText(Q(lang::Message[4]));
  btnOk->setText(Q(lang::e_Controls[0]));
  btnCancel->setText(Q(lang::e_Controls[1]));
  btnHelp->setText(Q(lang::e_Controls[2]));

  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("using_content_aware.php"); });
  connect(btnOk, &QPushButton::clicked, this, [this] { OkClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

TfDeepAnalyseMessage::~TfDeepAnalyseMessage() = default;

void TfDeepAnalyseMessage::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // PrepareInfo runs on every show, so the tree and radio buttons are reset each time the notice
  // appears.
  frmMasterFileTypes->PrepareInfo();
  btnOk->setFocus();
}

void TfDeepAnalyseMessage::OkClick() {
  try {
    // Without any chosen type the dialog stays open and warns, and focus moves to the tree so a
    // type can be ticked.
    if (frmMasterFileTypes->IsFilesChosen()) {
      frmMasterFileTypes->PostInfo();
      // The global DeepAnalyseFileTypes is what CanDeepAnalyseFileBeAdded consults during the
      // scan.
      DeepAnalyseFileTypes = frmMasterFileTypes->FileTypes();
      accept();
    } else {
      ShowMessageBox(Q(lang::MasterFileTypes[12]), mbIconWarning, mbOK);
      frmMasterFileTypes->tvFileTypes->setFocus();
    }
  } catch (...) {
  }
}

bool ShowDeepAnalyseMessage() {
  // Returns false at once while another notice is open, without showing a second one.
  if (gNotice) return false;
  bool ok = false;
  try {
    TfDeepAnalyseMessage form;
    // gNotice points at the stack form only while it exists; it is cleared after the form is
    // destroyed, also when an exception ends the try block.
    gNotice = &form;
    // The position is restored before exec and saved after it, while the form still exists.
    RestoreOrSaveFormPosition(&form, true);
    ok = form.exec() == QDialog::Accepted;
    RestoreOrSaveFormPosition(&form, false);
  } catch (...) {
    ok = false;
  }
  gNotice = nullptr;
  return ok;
}

// gNotice is set before exec shows the form, so both the pointer and the visibility are checked.
bool IsDeepAnalyseMessageShowing() { return gNotice && gNotice->isVisible(); }

TfDeepAnalyseMessage* DeepAnalyseMessage() { return gNotice; }
