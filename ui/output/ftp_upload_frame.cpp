/*
 * Builds the upload frame: a progress panel of caption, percentage, speed and bar, a two-column
 * log list and an optional auto-close box. It binds the Upload object's callbacks to these
 * widgets. Upload reports log lines, percentages, speed text and progress visibility through those
 * callbacks, which become list rows, the bar, the taskbar progress and labels; the destructor
 * unbinds them. PrepareInfo resets the frame for a run. Both upload methods hand the work to
 * Upload and then set the finished caption whatever the result.
 */
#include "ui/output/ftp_upload_frame.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/settings.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// Information, error and warning, in the order of the log kinds.
QIcon KindIcon(TFtpLogKind kind) {
  // Indexed directly by the kind's integer value, so a kind's value must lie in 0 to 2.
  static const QStyle::StandardPixmap kIcons[] = {QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxCritical,
                                                  QStyle::SP_MessageBoxWarning};
  return QApplication::style()->standardIcon(kIcons[static_cast<int>(kind)]);
}

}  // namespace

TfrmFTPUpload::TfrmFTPUpload(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* pnProgress = new QWidget(this);
  pnProgress->setObjectName("pnProgress");
  pnProgress->setFixedHeight(58);
  auto* progressLayout = new QVBoxLayout(pnProgress);
  auto* line = new QHBoxLayout;
  lblProgress = new QLabel(pnProgress);
  lblProgress->setObjectName("lblProgress");
  lblProgressValue = new QLabel("0%", pnProgress);
  lblProgressValue->setObjectName("lblProgressValue");
  lblProgressValue->setAlignment(Qt::AlignCenter);
  lblSpeed = new QLabel(pnProgress);
  lblSpeed->setObjectName("lblSpeed");
  lblSpeed->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  line->addWidget(lblProgress, 1);
  line->addWidget(lblProgressValue, 1);
  line->addWidget(lblSpeed, 1);
  progressLayout->addLayout(line);
  pbMain = new QProgressBar(pnProgress);
  pbMain->setObjectName("pbMain");
  pbMain->setRange(0, 100);
  pbMain->setTextVisible(false);
  progressLayout->addWidget(pbMain);
  layout->addWidget(pnProgress);

  lblUploadingLog = new QLabel(this);
  lblUploadingLog->setObjectName("lblUploadingLog");
  layout->addWidget(lblUploadingLog);
  lvLog = new QTreeWidget(this);
  lvLog->setObjectName("lvLog");
  lvLog->setColumnCount(2);
  lvLog->setRootIsDecorated(false);
  lvLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvLog->header()->setSectionsClickable(false);
  lvLog->setColumnWidth(0, 500);
  lvLog->setColumnWidth(1, 120);
  lvLog->setIconSize(QSize(16, 16));
  layout->addWidget(lvLog, 1);

  pnAutoClose = new QWidget(this);
  pnAutoClose->setObjectName("pnAutoClose");
  pnAutoClose->setFixedHeight(32);
  auto* autoLayout = new QHBoxLayout(pnAutoClose);
  cbAutoClose = new QCheckBox(pnAutoClose);
  cbAutoClose->setObjectName("cbAutoClose");
  autoLayout->addWidget(cbAutoClose);
  layout->addWidget(pnAutoClose);
  // clicked fires only on a user's click, not on setChecked, so PrepareInfo loading the box from
  // the settings does not write it back.
  connect(cbAutoClose, &QCheckBox::clicked, this, [this] { cbAutoCloseClick(); });

  // Each handler captures this; the destructor clears them again.
  Upload.OnLog = [this](const TFtpLogLine& l) { AddLogRow(l); };
  Upload.OnProgress = [this](int percent) { SetPosition(percent); };
  Upload.OnSpeed = [this](const std::string& text) { lblSpeed->setText(Q(text)); };
  Upload.OnShowProgress = [this](bool visible) { ShowProgress(visible); };
  ChangeLanguage();
}

TfrmFTPUpload::~TfrmFTPUpload() {
  // Upload is destroyed after this body runs, so clearing the handlers first keeps anything it
  // does while being torn down from calling into the frame.
  Upload.OnLog = nullptr;
  Upload.OnProgress = nullptr;
  Upload.OnSpeed = nullptr;
  Upload.OnShowProgress = nullptr;
}

void TfrmFTPUpload::ChangeLanguage() {
  lblUploadingLog->setText(Q(LanguageText("MasterFTPFinalAction", 4)));
  lvLog->setHeaderLabels({Q(LanguageText("MasterFTPFinalAction", 5)), Q(LanguageText("MasterFTPFinalAction", 6))});
  cbAutoClose->setText(Q(LanguageText("MasterFTPFinalAction", 7)));
}

void TfrmFTPUpload::cbAutoCloseClick() { Settings.Master.AutoClose = cbAutoClose->isChecked(); }

void TfrmFTPUpload::PrepareInfo(bool showAutoClose) {
  ChangeLanguage();
  // The hidden state sticks: after one call with false, a later PrepareInfo(true) still keeps the
  // panel hidden, since no code here resets autoCloseHidden_.
  if (!showAutoClose) autoCloseHidden_ = true;
  pnAutoClose->setVisible(!autoCloseHidden_);
  if (!autoCloseHidden_) cbAutoClose->setChecked(Settings.Master.AutoClose);
  lvLog->clear();
  Upload.PrepareInfo();
  lblProgress->setText(Q(LanguageText("MasterFTPFinalAction", 3)));
}

void TfrmFTPUpload::AddLogRow(const TFtpLogLine& l) {
  auto* item = new QTreeWidgetItem(lvLog);
  item->setText(0, Q(l.Text));
  item->setIcon(0, KindIcon(l.Kind));
  // The log time is seconds since the epoch; only the local time of day is shown, in the locale's
  // long format.
  item->setText(1, QLocale().toString(QDateTime::fromSecsSinceEpoch(l.Time).time(), QLocale::LongFormat));
  // Keeps the newest row in view.
  lvLog->scrollToItem(item);
}

void TfrmFTPUpload::SetPosition(int percent) {
  pbMain->setValue(percent);
  SetTaskbarProgressValue(percent);
  // For percent 42 the bar shows 42 and the label "42%", since %% prints one percent sign.
  lblProgressValue->setText(QString::asprintf("%d%%", percent));
}

void TfrmFTPUpload::ShowProgress(bool visible) {
  lblProgressValue->setVisible(visible);
  lblSpeed->setVisible(visible);
  pbMain->setVisible(visible);
  SetTaskbarProgressState(visible ? 2 : 0);
  // Each show or hide empties the speed text and gives it the disabled text colour, so a speed
  // from an earlier run is not left on screen.
  lblSpeed->setText(QString());
  QPalette palette = lblSpeed->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
  lblSpeed->setPalette(palette);
}

bool TfrmFTPUpload::Finish(bool result) {
  // The finished caption is set whether the upload succeeded or not; the result passes through
  // unchanged.
  lblProgress->setText(Q(LanguageText("s_SaveImage", 11)));
  return result;
}

bool TfrmFTPUpload::UploadFiles(const TUploadTree& tree, int64_t sizeToUpload) {
  return Finish(Upload.UploadFiles(tree, sizeToUpload));
}

bool TfrmFTPUpload::UploadDiskImages(const TSaveDiskImages& images) {
  return Finish(Upload.UploadDiskImages(images));
}
