/*
 * Shows one found file in a second preview pane on a frameless, modal, maximised window.
 * ShowPreviewFullWindow creates the window, records it in a file-level pointer, sizes it to the
 * screen's work area and runs it modally, then clears the pointer and frees the window. While the
 * pointer is set, a second call returns at once. The first show starts the preview and a 200 ms
 * focus timer, and each way out clears the pane's preview first.
 */
#include "ui/preview/preview_full_window.h"

#include <QApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/preview/preview_pane.h"

namespace {
// Set only for the length of one ShowPreviewFullWindow call: it makes a later call return early,
// and PreviewFullWindowAppMessage routes messages to it.
TfPreviewFullWindow* gFullWindow = nullptr;
}  // namespace

TfPreviewFullWindow* PreviewFullWindow() { return gFullWindow; }

TfPreviewFullWindow::TfPreviewFullWindow(int fileNumber, bool recoveryList, TPreviewLink* link)
    : QDialog(nullptr, Qt::Window | Qt::FramelessWindowHint), FFileNumber(fileNumber), FRecoveryList(recoveryList) {
  setObjectName("fPreviewFullWindow");
  setModal(true);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, p.color(QPalette::Base));
  setPalette(p);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  frPreview = new TfrPreview(this, link);
  layout->addWidget(frPreview);
  frPreview->SetFrameToFullScreen();
  // QDialog::reject is named directly, so this class's reject override, which would clear the pane
  // again, is skipped; the pane clears itself before it calls OnClose.
  frPreview->OnClose = [this] { QDialog::reject(); };
  tmrSetFocus.setInterval(200);
  connect(&tmrSetFocus, &QTimer::timeout, this, [this] { tmrSetFocusTimer(); });
}

TfPreviewFullWindow::~TfPreviewFullWindow() {
  tmrSetFocus.stop();
  try {
    frPreview->ClearPreview();
  } catch (...) {
  }
  delete frPreview;
  frPreview = nullptr;
}

void TfPreviewFullWindow::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  try {
    frPreview->ChangeLanguage();
    frPreview->PreviewFile(FFileNumber, FRecoveryList);
    FSetFocusTimerCount = 0;
    tmrSetFocus.start();
  } catch (...) {
  }
}

void TfPreviewFullWindow::tmrSetFocusTimer() {
  try {
    ++FSetFocusTimerCount;
    // The fourth tick stops the timer but still sets focus, so focus is set four times, 200 ms
    // apart.
    if (FSetFocusTimerCount >= 4) tmrSetFocus.stop();
    frPreview->SetFocusToShowed();
  } catch (...) {
  }
}

// Escape reaching the window itself (no routing filter saw it first) closes it the pane's way.
void TfPreviewFullWindow::reject() {
  try {
    frPreview->ClearPreview();
  } catch (...) {
  }
  QDialog::reject();
}

void ShowPreviewFullWindow(int fileNumber, bool recoveryList, TPreviewLink* link) {
  if (gFullWindow != nullptr) return;
  TfPreviewFullWindow* window = nullptr;
  try {
    window = new TfPreviewFullWindow(fileNumber, recoveryList, link);
    gFullWindow = window;
    // Without a window manager the maximised state alone leaves the window at its own size: the screen's
    // work area is given as well.
    QScreen* screen = QApplication::activeWindow() ? QApplication::activeWindow()->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen != nullptr) window->setGeometry(screen->availableGeometry());
    window->setWindowState(window->windowState() | Qt::WindowMaximized);
    window->exec();
  } catch (...) {
  }
  gFullWindow = nullptr;
  delete window;
}

void PreviewFullWindowAppMessage(QObject* receiver, QEvent* event, bool& handled) {
  if (gFullWindow != nullptr && gFullWindow->frPreview != nullptr)
    gFullWindow->frPreview->AppMessage(receiver, event, handled);
}

bool IsPreviewFullWindowShowing() { return gFullWindow != nullptr && gFullWindow->isVisible(); }
