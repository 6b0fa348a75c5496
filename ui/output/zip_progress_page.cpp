/*
 * Runs the ZIP writer behind the wizard's progress page and mirrors its state on screen. While
 * entries are listed, a 300 ms timer refreshes the count. Once the writer moves to another step,
 * the bar and a percentage label follow its progress callback. PrepareInfo resets the writer and
 * the bar before a run; Recovery copies the options into the writer, runs it and shows the
 * outcome, adding a message box for failures.
 */
#include "ui/output/zip_progress_page.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "engine/core/hooks.h"
#include "foundation/format.h"
#include "foundation/language.h"
#include "foundation/settings.h"
#include "foundation/ui/message_box.h"

namespace {

std::string Text(int index) { return LanguageText("MasterZIPProgress", index); }

}  // namespace

TfrmZIPProgress::TfrmZIPProgress(QWidget* parent) : QWidget(parent) {
  setObjectName("frmZIPProgress");
  auto* layout = new QVBoxLayout(this);
  pbMain = new QProgressBar(this);
  pbMain->setObjectName("pbMain");
  pbMain->setRange(0, 100);
  pbMain->setTextVisible(false);
  lblProgress = new QLabel(this);
  lblProgress->setObjectName("lblProgress");
  lblProgress->setWordWrap(true);
  layout->addWidget(pbMain);
  layout->addWidget(lblProgress);
  layout->addStretch(1);
  tmrList = new QTimer(this);
  tmrList->setInterval(300);
  connect(tmrList, &QTimer::timeout, this, [this] { ShowAddedCount(); });
  // The writer's callbacks drive the page: SetStep and SetProgress run whenever Zip reports a new
  // step or fraction during Recovery.
  Zip.OnStep = [this](TZipStep step) { SetStep(step); };
  Zip.OnProgress = [this](double fraction) { SetProgress(fraction); };
}

void TfrmZIPProgress::ChangeLanguage() {}

void TfrmZIPProgress::PrepareInfo() {
  Zip.PrepareInfo();
  // Setting -1 lets the next SetProgress set the bar again, even to 0.
  lastPosition_ = -1;
  pbMain->setValue(0);
  ShowAddedCount();
}

TZipResult TfrmZIPProgress::Recovery(bool isMasterResults) {
  Zip.FileName = FileName;
  Zip.CompressionMethod = CompressionMethod;
  Zip.VolumeSize = VolumeSize;
  Zip.Password = Password;
  // Folders comes from the settings, which the options page writes with ApplySettings(false).
  Zip.Folders = Settings.Master_Recovery.Folders;
  const TZipResult result = Zip.Recovery(isMasterResults);
  tmrList->stop();
  SetTaskbarProgressState(0);
  const std::string outcome = OutcomeText();
  if (!outcome.empty()) {
    lblProgress->setText(QString::fromStdString(outcome));
    // A failure is never hidden behind a closing wizard: it is said in a message too.
    if (result == TZipResult::zrFailed || Zip.Counts.Failed > 0)
      ShowMessageBox(QString::fromStdString(outcome), mbIconWarning, mbOK);
  }
  return result;
}

void TfrmZIPProgress::Stop() { Zip.Stop(); }

std::string TfrmZIPProgress::OutcomeText() const {
  const TZipCounts& c = Zip.Counts;
  switch (Zip.Result) {
    case TZipResult::zrFailed:
      // The second value is the number of entries handled so far (added plus failed); the third is
      // the number of listed entries without folders.
      return FormatLanguageText(Text(6), {Zip.Error, FormatNumber(c.Added + c.Failed), FormatNumber(Zip.ListedCount() - c.Folders)});
    case TZipResult::zrStopped:
      return Text(7);
    case TZipResult::zrWritten:
      // A written archive with no failures gives an empty text, which marks a complete run.
      return c.Failed > 0 ? FormatLanguageText(Text(5), {FormatNumber(c.Added + c.Failed), FormatNumber(c.Failed)})
                          : std::string();
    default:
      return std::string();
  }
}

void TfrmZIPProgress::SetStep(TZipStep step) {
  if (step == TZipStep::rsList) {
    ShowAddedCount();
    tmrList->start();
  } else {
    tmrList->stop();
    if (OnSetComments) OnSetComments(this, QString::fromStdString(Text(2)));
    lastPosition_ = -1;
    pbMain->setValue(0);
    SetProgress(0);
    SetTaskbarProgressState(2);
  }
}

void TfrmZIPProgress::SetProgress(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // The bar's range is 0 to 100, so the position is the truncated percentage: 0.427 gives 42. A
  // position that does not rise is ignored, so the bar never moves back and repeats cost nothing.
  const int position = static_cast<int>(std::trunc(fraction * pbMain->maximum()));
  if (position <= lastPosition_) return;
  lastPosition_ = position;
  pbMain->setValue(position);
  SetTaskbarProgressValue(position);
  if (Zip.Step == TZipStep::rsCompress)
    lblProgress->setText(
        QString::fromStdString(FormatLanguageText(Text(4), {std::to_string(static_cast<int>(std::trunc(fraction * 100)))})));
}

void TfrmZIPProgress::ShowAddedCount() {
  lblProgress->setText(QString::fromStdString(FormatLanguageText(Text(3), {FormatNumber(Zip.ListedCount())})));
}
