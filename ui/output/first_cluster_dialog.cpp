/*
 * Lets the user choose among a deleted FAT file's candidate first clusters by showing the bytes
 * each one starts with. FillClusters lists the candidates and loads the selected one. Each change
 * of row calls lbClustersClick, which reads up to 512 bytes of that candidate through FATReader,
 * cuts them to the file size, fills the grid eight bytes per row, and writes the candidate into
 * the file's FirstCluster. done stores the don't-show box and turns a close into Cancel, while
 * ShowChangeFirstCluster decides whether to ask at all and records the answer.
 */
#include "ui/output/first_cluster_dialog.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QTableWidget>

#include "engine/core/drives.h"
#include "engine/core/hooks.h"
#include "engine/windows/fat.h"
#include "foundation/language.h"
#include "foundation/links.h"
#include "foundation/ui/message_box.h"
#include "output/save_to_folder.h"

namespace {

// Result code of the save-all button, next to 1 for OK and 2 for Cancel.
constexpr int kSaveAll = 14;
constexpr int kBytesPerRow = 8;
constexpr int kBytesShown = 512;

QString Lang(const char* section, int index) { return QString::fromStdString(LanguageText(section, index)); }

}  // namespace

TfChangeFirstCluster::TfChangeFirstCluster(QWidget* parent) : QDialog(parent) {
  setObjectName("fChangeFirstCluster");
  setFixedSize(473, 323);
  lblFileBeginning = new QLabel(Lang("s_ChangeFirstCluster", 2), this);
  lblFileBeginning->setGeometry(8, 8, 129, 18);
  lblFileContent = new QLabel(Lang("s_ChangeFirstCluster", 3), this);
  lblFileContent->setGeometry(143, 8, 322, 18);
  lbClusters = new QListWidget(this);
  lbClusters->setObjectName("lbClusters");
  lbClusters->setGeometry(8, 28, 129, 185);
  dgData = new QTableWidget(this);
  dgData->setObjectName("dgData");
  dgData->setGeometry(143, 28, 322, 185);
  dgData->setColumnCount(2);
  dgData->setColumnWidth(0, 215);
  dgData->setColumnWidth(1, 70);
  dgData->horizontalHeader()->hide();
  dgData->verticalHeader()->hide();
  dgData->verticalHeader()->setDefaultSectionSize(16);
  dgData->verticalHeader()->setMinimumSectionSize(16);
  dgData->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  dgData->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  dgData->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dgData->setShowGrid(false);
  QFont font("Courier");
  font.setStyleHint(QFont::Monospace);
  dgData->setFont(font);
  cbDontShow = new QCheckBox(Lang("s_ChangeFirstCluster", 1), this);
  cbDontShow->setObjectName("cbDontShow");
  cbDontShow->setGeometry(8, 222, 457, 20);
  btnHelp = new QPushButton(Lang("e_Controls", 2), this);
  btnHelp->setGeometry(8, 290, 80, 25);
  btnHelp->setAutoDefault(false);
  btnSaveAll = new QPushButton(Lang("e_Controls", 4), this);
  btnSaveAll->setObjectName("btnSaveAll");
  btnSaveAll->setGeometry(213, 290, 80, 25);
  btnSaveAll->setAutoDefault(false);
  btnOk = new QPushButton(Lang("e_Controls", 0), this);
  btnOk->setObjectName("btnOk");
  btnOk->setGeometry(299, 290, 80, 25);
  btnOk->setDefault(true);
  btnCancel = new QPushButton(Lang("e_Controls", 1), this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(385, 290, 80, 25);
  btnCancel->setAutoDefault(false);

  connect(btnOk, &QPushButton::clicked, this, [this] { done(1); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { done(2); });
  connect(btnSaveAll, &QPushButton::clicked, this, [this] { done(kSaveAll); });
  connect(btnHelp, &QPushButton::clicked, this, [] { ShowHelpTopic("using_file_beginning.php"); });
  auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
  connect(help, &QShortcut::activated, this, [] { ShowHelpTopic("using_file_beginning.php"); });
  connect(lbClusters, &QListWidget::currentRowChanged, this, [this](int) { lbClustersClick(); });
}

void TfChangeFirstCluster::FillClusters(TFileInfo& file, bool canChangePreview) {
  FCanChangePreview = canChangePreview;
  setWindowTitle(QString::fromStdString(FormatLanguageText(LanguageText("s_ChangeFirstCluster", 0), {file.strName})));
  FFile = &file;
  // While filling is set, lbClustersClick loads data even for the current first cluster and does
  // not call the preview hook.
  filling = true;
  lbClusters->clear();
  int selected = 0;
  for (size_t i = 0; i < file.FirstClusters.size(); ++i) {
    const int64_t c = file.FirstClusters[i];
    // Each entry is 12 hexadecimal digits, zero padded and upper case, so cluster 0x1a3 shows as
    // 0000000001A3; the number itself is kept in UserRole.
    auto* item = new QListWidgetItem(QString("%1").arg(static_cast<qulonglong>(c), 12, 16, QChar('0')).toUpper());
    item->setData(Qt::UserRole, static_cast<qlonglong>(c));
    lbClusters->addItem(item);
    // The first entry equal to the current first cluster is selected; with no match the first row
    // is.
    if (c == file.FirstCluster && selected == 0) selected = static_cast<int>(i);
  }
  if (lbClusters->count() > 0) lbClusters->setCurrentRow(selected);
  lbClustersClick();
  filling = false;
}

void TfChangeFirstCluster::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Until exec returns, the stored last answer reads as Cancel.
  LastChangeFirstClusterResult = 2;
  // The dialog always opens on the first candidate.
  if (lbClusters->count() > 0) lbClusters->setCurrentRow(0);
  // A row change above has already run lbClustersClick through currentRowChanged, so this call
  // usually returns early because the candidate already is the first cluster.
  lbClustersClick();
  lbClusters->setFocus();
}

int TfChangeFirstCluster::RowCount() const {
  const int n = static_cast<int>(FFileData.size());
  // Rows round up: 512 bytes give 64 rows, 13 bytes give 2, and no data still gives one empty row.
  return std::max(1, (n + kBytesPerRow - 1) / kBytesPerRow);
}

QString TfChangeFirstCluster::HexText(const TByteDynArray& data, int row) {
  QString text;
  // The loop stops at the end of the data, so a short last row holds fewer bytes: with 13 bytes,
  // row 1 shows bytes 8 to 12.
  for (size_t i = static_cast<size_t>(row) * kBytesPerRow; i < data.size() && i < static_cast<size_t>(row + 1) * kBytesPerRow; ++i) {
    if (!text.isEmpty()) text += ' ';
    text += QString("%1").arg(data[i], 2, 16, QChar('0')).toUpper();
  }
  return text;
}

QString TfChangeFirstCluster::CharText(const TByteDynArray& data, int row) {
  QString text;
  for (size_t i = static_cast<size_t>(row) * kBytesPerRow; i < data.size() && i < static_cast<size_t>(row + 1) * kBytesPerRow; ++i)
    text += data[i] >= 32 && data[i] <= 126 ? QChar(data[i]) : QChar('.');
  return text;
}

void TfChangeFirstCluster::lbClustersClick() {
  if (!FFile) return;
  QListWidgetItem* item = lbClusters->currentItem();
  const int64_t candidate = item ? item->data(Qt::UserRole).toLongLong() : FFile->FirstCluster;
  // Outside filling, reselecting the candidate already set as first cluster skips the read and the
  // redraw.
  if (!filling && candidate == FFile->FirstCluster) return;
  FFileData.clear();
  if (item) {
    // An invalid drive number leaves the data empty, so the grid shows one blank row.
    if (!Drives.IsWrongNumber(FFile->aDriveNumber))
      FFileData = FATReader.GetClusterData(&Drives.List[static_cast<size_t>(FFile->aDriveNumber)], candidate, kBytesShown);
    // A negative size sets no limit, while a 100-byte file shows only its 100 bytes in 13 rows.
    if (FFile->aSize >= 0 && static_cast<int64_t>(FFileData.size()) > FFile->aSize)
      FFileData.resize(static_cast<size_t>(FFile->aSize));
  }
  const int rows = RowCount();
  dgData->clearContents();
  dgData->setRowCount(rows);
  for (int r = 0; r < rows; ++r) {
    dgData->setItem(r, 0, new QTableWidgetItem(HexText(FFileData, r)));
    dgData->setItem(r, 1, new QTableWidgetItem(CharText(FFileData, r)));
  }
  dgData->scrollToTop();
  // Only a real list entry changes the file; with an empty list FirstCluster stays as it was.
  if (item) FFile->FirstCluster = candidate;
  if (FCanChangePreview && !filling && OnChangePreview) {
    // Errors from the preview hook are swallowed so a failing preview cannot break the selection.
    try {
      OnChangePreview();
    } catch (...) {
    }
  }
}

void TfChangeFirstCluster::done(int result) {
  // The box's state is saved however the dialog ends, Cancel included.
  DontShowChangeFirstCluster = cbDontShow->isChecked();
  // The close box counts as Cancel.
  QDialog::done(result == 0 ? 2 : result);
}

int ShowChangeFirstCluster(TFileInfo& file, bool dontShowSensitive, bool canChangePreview) {
  // Fewer than two candidates leave nothing to choose, so the stored answer comes back without
  // showing the dialog.
  if (file.FirstClusters.size() <= 1 || (dontShowSensitive && DontShowChangeFirstCluster))
    return LastChangeFirstClusterResult;
  try {
    TfChangeFirstCluster dialog(MainWindow());
    // The don't-show box and the save-all button appear only in the mode whose later calls that
    // box can silence.
    dialog.cbDontShow->setVisible(dontShowSensitive);
    dialog.btnSaveAll->setVisible(dontShowSensitive);
    dialog.cbDontShow->setChecked(DontShowChangeFirstCluster);
    dialog.FillClusters(file, canChangePreview);
    RestoreOrSaveFormPosition(&dialog, true);
    const int result = dialog.exec();
    LastChangeFirstClusterResult = result;
    RestoreOrSaveFormPosition(&dialog, false);
    return result;
  } catch (...) {
    return LastChangeFirstClusterResult;
  }
}

void InstallFirstClusterChooser() { FATReader.OnShowChangeFirstClusterForm = ShowChangeFirstCluster; }
