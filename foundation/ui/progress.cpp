/*
 * Runs a caller's long task inside a modal, frameless progress dialog and draws the rotating
 * search indicator. ShowProgress creates one TfProgress at a time, tracked by g_progress, and
 * blocks in exec; showEvent starts a one-shot timer whose RunCode calls the worker from within
 * that event loop and then Finish, which closes the dialog. While the worker runs,
 * SetProgressPosition moves the bar, a 300 ms timer polls the information text, and Cancel, Escape
 * or a close request all go through CancelPressed, which asks first. TfrmSearchImage checks every
 * 10 ms and turns the shared SearchImageAngle only when SearchImageDue says a picture is due.
 */
#include "foundation/ui/progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "foundation/language.h"
#include "foundation/ui/drawing.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"

namespace {

QPointer<TfProgress> g_progress;

}  // namespace

int ProgressBarPosition(double fraction) {
  if (!std::isfinite(fraction)) fraction = 0;
  fraction = std::clamp(fraction, 0.0, 1.0);
  return static_cast<int>(fraction * 100.0);
}

QString ProgressBarHint(double fraction) { return QString("%1%").arg(ProgressBarPosition(fraction)); }

TfProgress::TfProgress(QWidget* parent, const QString& header, TProgressRunCode runCode, TProgressCancel cancel,
                       TProgressGetInfo getInfo)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      onRunCode_(std::move(runCode)),
      onCancel_(std::move(cancel)),
      onGetInfo_(std::move(getInfo)) {
  // A fixed object name, so RestoreOrSaveFormPosition can use it as the position key.
  setObjectName("fProgress");
  setModal(true);
  setFixedSize(320, 110);
  QFont face = font();
  face.setFamily("Tahoma");
  face.setPixelSize(11);
  setFont(face);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, ColorFromBGR(0xF7F6F5));
  setPalette(colours);
  setAutoFillBackground(true);

  lblHeader = new QLabel(header, this);
  lblHeader->setGeometry(14, 14, 292, 16);
  QFont bold = lblHeader->font();
  bold.setBold(true);
  lblHeader->setFont(bold);

  pgMain = new QProgressBar(this);
  pgMain->setGeometry(14, 40, 292, 17);
  pgMain->setRange(0, 100);
  pgMain->setValue(0);
  pgMain->setTextVisible(false);
  pgMain->setToolTip("0%");

  lblInfo = new QLabel(this);
  lblInfo->setGeometry(30, 76, 187, 28);
  lblInfo->setWordWrap(true);
  QPalette grey = lblInfo->palette();
  grey.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Disabled, QPalette::Text));
  lblInfo->setPalette(grey);
  lblInfo->hide();

  btnCancel = new QPushButton(this);
  btnCancel->setGeometry(231, 72, 75, 25);
  btnCancel->setDefault(true);
  btnCancel->setAutoDefault(true);
  connect(btnCancel, &QPushButton::clicked, this, [this]() { CancelPressed(); });

  tmrRunCode = new QTimer(this);
  // Single-shot, so the worker starts once, from the event loop of exec, rather than inside
  // showEvent before that loop is running.
  tmrRunCode->setInterval(1);
  tmrRunCode->setSingleShot(true);
  connect(tmrRunCode, &QTimer::timeout, this, [this]() { RunCode(); });
  tmrInfo = new QTimer(this);
  // Started by RunCode only when an information callback exists; it fires only while the worker
  // lets events run.
  tmrInfo->setInterval(300);
  connect(tmrInfo, &QTimer::timeout, this, [this]() { RefreshInfo(); });
}

void TfProgress::SetPosition(double fraction) {
  if (!isVisible()) return;
  const int position = ProgressBarPosition(fraction);
  // Skipping unchanged positions avoids resetting the bar and hint for every small step; 0.451 and
  // 0.459 both map to 45.
  if (position == pgMain->value()) return;
  pgMain->setValue(position);
  pgMain->setToolTip(ProgressBarHint(fraction));
}

void TfProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  SetPosition(0);
  // The caption is read from the language table each time the dialog is shown.
  btnCancel->setText(QString::fromStdString(lang::e_Controls[1]));
  tmrRunCode->start();
}

void TfProgress::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.setPen(ColorFromBGR(0xD9D9D9));
  p.setBrush(Qt::NoBrush);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfProgress::RunCode() {
  tmrRunCode->stop();
  if (onRunCode_) {
    if (onGetInfo_) tmrInfo->start();
    try {
      // Runs synchronously on the GUI thread; control comes back only when the worker returns or
      // throws.
      onRunCode_();
    } catch (...) {
      // A failing worker ends like a finished one.
    }
  }
  // This may follow a confirmed Cancel that already called Finish from inside the worker's event
  // pumping; finishing_ then makes this call do nothing.
  Finish();
}

void TfProgress::RefreshInfo() {
  if (!onGetInfo_) return;
  QString text;
  try {
    // A throwing callback leaves the previous text in place.
    text = onGetInfo_();
  } catch (...) {
    return;
  }
  lblInfo->setText(text);
  // Empty text clears the label but does not hide it once shown.
  if (!text.isEmpty()) lblInfo->show();
}

void TfProgress::CancelPressed() {
  // asking_ blocks a second question while the first is open, since Escape and close requests
  // arrive here too; finishing_ ignores requests once closing has begun.
  if (finishing_ || asking_) return;
  asking_ = true;
  // The question runs its own event loop, so the worker may finish meanwhile; that is why
  // finishing_ is tested again after it.
  const int answer = ShowMessageBox(QString::fromStdString(lang::e_Message[4]), mbIconQuestion, mbOKCancel);
  asking_ = false;
  if (answer != idOK || finishing_) return;
  if (onCancel_) {
    try {
      onCancel_();
    } catch (...) {
    }
  }
  QCoreApplication::processEvents();
  Finish();
}

void TfProgress::Finish() {
  if (finishing_) return;
  finishing_ = true;
  tmrInfo->stop();
  pgMain->setValue(0);
  lblInfo->hide();
  // done asks the exec in ShowProgress to return; when reached from inside the worker, exec
  // returns only after the worker has returned to it.
  done(QDialog::Accepted);
}

void TfProgress::closeEvent(QCloseEvent* event) {
  // Once finishing, the close goes through; otherwise it becomes a Cancel request, which the user
  // may refuse.
  if (finishing_) {
    QDialog::closeEvent(event);
    return;
  }
  event->ignore();
  CancelPressed();
}

void TfProgress::reject() { CancelPressed(); }

void ShowProgress(QWidget* parent, const QString& header, TProgressRunCode runCode, TProgressCancel cancel,
                  TProgressGetInfo getInfo) {
  // One progress window at a time; a nested call returns without running its worker.
  if (g_progress) return;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // parent may still be null, in which case the window is not centred.
  if (!parent) parent = MainWindow();
  auto* window = new TfProgress(parent, header, std::move(runCode), std::move(cancel), std::move(getInfo));
  g_progress = window;
  if (parent) window->move(CentredOver(parent->frameGeometry(), window->size()));
  window->exec();
  g_progress = nullptr;
  // Deleted here rather than left to its parent, so the window and its timers are gone when the
  // function returns.
  delete window;
}

bool IsProgressShowing() { return g_progress && g_progress->isVisible(); }

TfProgress* ProgressWindow() { return g_progress; }

void SetProgressPosition(double fraction) {
  if (g_progress) g_progress->SetPosition(fraction);
}

double SearchImageAngle = 3.88;

// Example: angle 0 gives (16, 8) and angle pi/2 gives (8, 16), so the icon's corner circles (8, 8)
// inside the 60 x 48 widget.
QPoint SearchIconOffset(double angle) {
  return QPoint(8 + RoundHalfEven(8 * std::cos(angle)), 8 + RoundHalfEven(8 * std::sin(angle)));
}

bool SearchImageDue(qint64 elapsedMs, double speed) {
  // Speeds not above zero, NaN included, become 1. Example: speed 2 makes a picture due after 50
  // ms, speed 0.5 after 200 ms.
  if (!(speed > 0)) speed = 1;
  return static_cast<double>(elapsedMs) >= 100.0 / speed;
}

TfrmSearchImage::TfrmSearchImage(QWidget* parent) : QWidget(parent) {
  setFixedSize(60, 48);
  tmrMove_ = new QTimer(this);
  tmrMove_->setInterval(10);
  // The timer only checks; lastRepaint_ keeps running across timeouts and restarts only when a
  // picture is drawn.
  connect(tmrMove_, &QTimer::timeout, this, [this]() {
    if (!lastRepaint_.isValid()) lastRepaint_.start();
    if (Tick(lastRepaint_.elapsed())) lastRepaint_.restart();
  });
}

void TfrmSearchImage::SetIconIndex(int index) {
  // Both images come from the shared lists; the search icon's index from SystemIcons means
  // something only after CreateSharedIcons.
  icoBack_ = frGeneral().ilFiles48.Image(index);
  icoSearch_ = frGeneral().ilFiles32.Image(SystemIcons().Search);
  update();
}

void TfrmSearchImage::SetMoving(bool moving) {
  if (moving) {
    // Restarting the clock makes the first picture come one full interval after the start.
    lastRepaint_.start();
    tmrMove_->start();
  } else {
    tmrMove_->stop();
  }
}

bool TfrmSearchImage::Moving() const { return tmrMove_->isActive(); }

void TfrmSearchImage::SetSpeed(double speed) { speed_ = speed > 0 ? speed : 1; }

bool TfrmSearchImage::Tick(qint64 elapsedSinceLastPaintMs) {
  if (!SearchImageDue(elapsedSinceLastPaintMs, speed_)) return false;
  // Each picture turns the shared angle by 0.12 radians, the value every indicator reads when
  // painting.
  SearchImageAngle += 0.12;
  update();
  return true;
}

void TfrmSearchImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  if (!icoBack_.isNull()) p.drawImage(12, 0, icoBack_);
  if (!icoSearch_.isNull()) p.drawImage(SearchIconOffset(SearchImageAngle), icoSearch_);
}
