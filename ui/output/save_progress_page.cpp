/*
 * Runs the TSaveToFolder walk for the recovery wizard's progress page and mirrors it on the bar,
 * the label and the taskbar. PrepareInfo resets Save, the bar and the taskbar before the size pass
 * (PrepareRecovery) and the save pass (Recovery). While Recovery runs, a timer shows the file
 * being written. SetRecoveryProgress and AddRecoveryProgress feed the saved and expected byte
 * counts into Save. CloseInfo clears the taskbar state.
 */
#include "ui/output/save_progress_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "engine/core/hooks.h"
#include "foundation/language.h"
#include "foundation/ui/message_box.h"

namespace {

QString Lang(const char* section, int index) { return QString::fromStdString(LanguageText(section, index)); }

QString Formatted(const char* section, int index, const std::vector<std::string>& args) {
  return QString::fromStdString(FormatLanguageText(LanguageText(section, index), args));
}

}  // namespace

TfrmSaveProgress::TfrmSaveProgress(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  lblRecoveryFile = new QLabel(this);
  lblRecoveryFile->setObjectName("lblRecoveryFile");
  // A minimum width of 1 keeps long names from widening the layout; the timer elides them to the
  // label's width.
  lblRecoveryFile->setMinimumWidth(1);
  pbMain = new QProgressBar(this);
  pbMain->setObjectName("pbMain");
  pbMain->setRange(0, 100);
  pbMain->setTextVisible(false);
  lblProgress = new QLabel(this);
  lblProgress->setObjectName("lblProgress");
  layout->addWidget(lblRecoveryFile);
  layout->addWidget(pbMain);
  layout->addWidget(lblProgress);
  layout->addStretch(1);
  tmrRecoveryHint = new QTimer(this);
  tmrRecoveryHint->setInterval(400);
  connect(tmrRecoveryHint, &QTimer::timeout, this, [this] { tmrRecoveryHintTimer(); });
  ChangeLanguage();
}

void TfrmSaveProgress::ChangeLanguage() { lblRecoveryFile->setText(Lang("MasterSaveProgress", 2)); }

void TfrmSaveProgress::PrepareInfo() {
  ChangeLanguage();
  Save.PrepareInfo();
  pbMain->setValue(0);
  lblProgress->setText(Formatted("MasterSaveProgress", 4, {"0"}));
  SetTaskbarProgressValue(0);
  SetTaskbarProgressState(2);
}

void TfrmSaveProgress::PrepareRecovery(bool) { Save.PrepareRecovery(); }

void TfrmSaveProgress::Recovery(bool) {
  // The timer is active only around the save pass and is stopped once it returns.
  tmrRecoveryHint->start();
  Save.Recovery(TSaveToFolderOptions::FromSettings());
  tmrRecoveryHint->stop();
  const TSaveCounts& c = Save.Counts;
  const int notSaved = c.Failed + c.Stopped;
  // Stopped files only change the label; a message box appears only when some file failed.
  if (notSaved > 0) {
    // A failure is never hidden behind a finished bar: the page says the save did not complete.
    const QString text = Lang("e_Message", 5);
    lblProgress->setText(text);
    if (c.Failed > 0) ShowMessageBox(text, mbIconWarning, mbOK);
  }
}

void TfrmSaveProgress::CloseInfo() { SetTaskbarProgressState(0); }

void TfrmSaveProgress::SetRecoveryProgress(int64_t size) {
  // The fraction becomes a bar position against the bar maximum of 100, for example 0.427 gives
  // 42. A position that does not grow changes nothing, so the bar and the label never move back.
  const double fraction = Save.AddRecoveredSize(size);
  const int position = static_cast<int>(std::trunc(fraction * pbMain->maximum()));
  if (position <= pbMain->value()) return;
  pbMain->setValue(position);
  SetTaskbarProgressValue(position);
  lblProgress->setText(Formatted("MasterSaveProgress", 4, {std::to_string(static_cast<int>(std::trunc(fraction * 100)))}));
}

// Grows the expected total that later fractions are measured against.
void TfrmSaveProgress::AddRecoveryProgress(int64_t size) { Save.RecoverySize += size; }

void TfrmSaveProgress::tmrRecoveryHintTimer() {
  const int n = Save.CurrentRecoveringFile;
  // A negative index means no file is being written yet.
  if (n < 0) return;
  const QString name = QString::fromStdString(Save.Link.GetFileName(n)).trimmed();
  const QString text = Formatted("MasterSaveProgress", 3, {name.toStdString()});
  lblRecoveryFile->setText(lblRecoveryFile->fontMetrics().elidedText(text, Qt::ElideRight, lblRecoveryFile->width()));
}
