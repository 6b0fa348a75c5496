/*
 * Shows a frameless modal box with a search icon, a heading and a Cancel button while a search
 * runs inside it. ShowSearchProgress creates the window, gives it the run and cancel callbacks,
 * centres it and calls exec. showEvent starts a one-shot timer whose handler runs the search
 * inside exec's event loop and then calls done, which ends exec. While the search runs, Cancel,
 * Esc, Enter, closing and reject only call the cancel callback, and the search must return by
 * itself.
 */
#include "ui/main/dialogs/search_progress.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "foundation/language.h"
#include "foundation/ui/message_box.h"
#include "foundation/ui/system_icons.h"

namespace {

QPointer<TfSearchProgress> gSearchProgress;

// Red sits in the low byte, green in the next and blue in the third, so 0x0000FF becomes pure red.
QColor WindowsColour(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

}  // namespace

TfSearchProgress::TfSearchProgress(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName("fSearchProgress");
  setFixedSize(320, 110);
  QPalette p = palette();
  p.setColor(QPalette::Window, WindowsColour(16250613));
  setPalette(p);
  setAutoFillBackground(true);
  imgMain = new QLabel(this);
  imgMain->setObjectName("imgMain");
  imgMain->setGeometry(16, 16, 48, 48);
  const TImageList& large = frGeneral().ilFiles48;
  const QImage picture = large.Image(SystemIcons().Search);
  // A missing icon image leaves the label empty.
  if (!picture.isNull()) imgMain->setPixmap(QPixmap::fromImage(picture));
  lblHeader = new QLabel(this);
  lblHeader->setObjectName("lblHeader");
  lblHeader->setGeometry(76, 20, 230, 40);
  QFont bold = lblHeader->font();
  bold.setBold(true);
  lblHeader->setFont(bold);
  lblHeader->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  btnCancel = new QPushButton(this);
  btnCancel->setObjectName("btnCancel");
  btnCancel->setGeometry(222, 72, 88, 28);
  btnCancel->setDefault(true);
  const std::string cancel = LanguageText("e_Controls", 1);
  btnCancel->setText(cancel.empty() ? QStringLiteral("Cancel") : QString::fromStdString(cancel));
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  tmrRunCode = new QTimer(this);
  tmrRunCode->setSingleShot(true);
  // The timer fires from the event loop started by exec, so the search begins only after the
  // window has been shown.
  tmrRunCode->setInterval(1);
  connect(tmrRunCode, &QTimer::timeout, this, [this] { tmrRunCodeTimer(); });
}

void TfSearchProgress::SetSearchText(const std::string& text) {
  const QString trimmed = QString::fromStdString(text).trimmed();
  // Blank or whitespace-only text uses the plain heading; otherwise the trimmed text is inserted
  // into the formatted one.
  header_ = trimmed.isEmpty()
                ? QString::fromStdString(LanguageText("StatusBar", 4))
                : QString::fromStdString(FormatLanguageText(LanguageText("StatusBar", 5), {trimmed.toStdString()}));
  // The label shows the heading cut to its width, and the tooltip keeps the full text.
  lblHeader->setText(lblHeader->fontMetrics().elidedText(header_, Qt::ElideRight, lblHeader->width()));
  lblHeader->setToolTip(header_);
}

void TfSearchProgress::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  tmrRunCode->start();
}

void TfSearchProgress::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(WindowsColour(14277081));
  // Shrinking by one pixel keeps the right and bottom border lines inside the widget.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TfSearchProgress::tmrRunCodeTimer() {
  tmrRunCode->stop();
  // While this is set, closing and reject only cancel.
  running_ = true;
  try {
    if (FOnRunCode) FOnRunCode();
  } catch (...) {
  }
  running_ = false;
  // The modal loop ends in every case.
  done(0);
}

// After the callback, processEvents lets pending events run even though the search holds the
// stack.
void TfSearchProgress::btnCancelClick() {
  try {
    if (FOnCancel) FOnCancel();
    QCoreApplication::processEvents();
  } catch (...) {
  }
}

void TfSearchProgress::keyPressEvent(QKeyEvent* event) {
  // Esc and Enter press Cancel; the window stays until the search returns.
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      btnCancel->click();
      event->accept();
      return;
    default: QDialog::keyPressEvent(event);
  }
}

void TfSearchProgress::closeEvent(QCloseEvent* event) {
  // The search runs on this window's stack: closing it from outside would pull the loop from under it.
  if (running_) {
    event->ignore();
    btnCancelClick();
    return;
  }
  QDialog::closeEvent(event);
}

void TfSearchProgress::reject() {
  if (running_) {
    btnCancelClick();
    return;
  }
  QDialog::reject();
}

// The QPointer gives nullptr once the window is gone.
TfSearchProgress* SearchProgressWindow() { return gSearchProgress.data(); }

void ShowSearchProgress(QWidget* form, const std::string& searchText, std::function<void()> run,
                        std::function<void()> cancel) {
  TfSearchProgress* window = nullptr;
  try {
    window = new TfSearchProgress(nullptr);
    gSearchProgress = window;
    window->SetRunCode(std::move(run));
    window->SetOnCancel(std::move(cancel));
    window->SetSearchText(searchText);
    // With neither a form nor a main window, the window keeps its default position. Example: a
    // form 800 wide at left 100 puts the box at x = 100 + (800 − 320) / 2 = 340.
    if (form == nullptr) form = MainWindow();
    if (form != nullptr) {
      const QRect f = form->frameGeometry();
      window->move(f.left() + (f.width() - window->width()) / 2, f.top() + (f.height() - window->height()) / 2);
    }
    window->exec();
  } catch (...) {
  }
  // Cleared before deletion, so SearchProgressWindow never hands out a dying window.
  gSearchProgress = nullptr;
  // Deleted only here, after its modal loop (and the search inside it) has returned.
  delete window;
}
