/*
 * Holds every viewer of one preview engine and turns Qt key events into the engine's form. The
 * constructor creates each viewer widget, stacks it in one layout and registers it with the engine
 * by frame kind. It registers the thumbnail readers with the thumbnail chain and binds the
 * engine's two timer switches to QTimers whose ticks call back into the engine.
 */
#include "ui/preview/preview_main.h"

#include <QKeyEvent>

#include <QVBoxLayout>

#include "ui/preview/contact/preview_contact.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/viewers/preview_hex.h"
#include "ui/preview/viewers/preview_icon.h"
#include "ui/preview/viewers/preview_text.h"
#include "ui/preview/viewers/preview_image.h"
#include "ui/preview/viewers/preview_pdf.h"

TfrPreview_main::TfrPreview_main(QWidget* parent, TPreviewLink* link)
    : QWidget(parent),
      engine_(link),
      stubs_(engine_, link ? *link : PreviewLink),
      thumbnails_(engine_, link ? *link : PreviewLink),
      imageThumbnails_(engine_, thumbnails_),
      textThumbnails_(engine_, thumbnails_, link ? *link : PreviewLink),
      pdfThumbnails_(engine_),
      contactThumbnails_(engine_) {
  thumbnails_.SetViewer(TPreviewFrame::pfImage, &imageThumbnails_);
  thumbnails_.SetViewer(TPreviewFrame::pfText, &textThumbnails_);
  setObjectName("frPreview_main");
  // The viewer frames fill the engine's frame; the engine shows one at a time.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Each viewer takes the given link, or the program's PreviewLink when link is null, and goes
  // into the layout before the engine learns of it.
  icon_ = new TfrPreviewIcon(*this, link ? *link : PreviewLink);
  layout->addWidget(icon_);
  engine_.SetViewer(TPreviewFrame::pfIcon, icon_);
  text_ = new TfrPreviewText(*this, engine_, link ? *link : PreviewLink);
  layout->addWidget(text_);
  engine_.SetViewer(TPreviewFrame::pfText, text_);
  contact_ = new TfrPreviewContact(*this, engine_);
  layout->addWidget(contact_);
  engine_.SetViewer(TPreviewFrame::pfContact, contact_);
  thumbnails_.SetViewer(TPreviewFrame::pfContact, &contactThumbnails_);
  image_ = new TfrPreviewImage(*this);
  layout->addWidget(image_);
  engine_.SetViewer(TPreviewFrame::pfImage, image_);
  pdf_ = new TfrPreviewPDF(*this, engine_);
  layout->addWidget(pdf_);
  engine_.SetViewer(TPreviewFrame::pfPDF, pdf_);
  thumbnails_.SetViewer(TPreviewFrame::pfPDF, &pdfThumbnails_);
  hex_ = new TfrPreviewHex(*this, link ? *link : PreviewLink);
  layout->addWidget(hex_);
  engine_.SetViewer(TPreviewFrame::pfHex, hex_);
  tmrPreview_.setInterval(TPreviewEngine::kRequestIntervalMs);
  tmrProgress_.setInterval(TPreviewEngine::kProgressIntervalMs);
  // The engine starts and stops its timers through these switches; while a timer runs, each tick
  // calls back into the engine at kRequestIntervalMs or kProgressIntervalMs.
  engine_.OnRequestTimerSwitched = [this](bool on) { on ? tmrPreview_.start() : tmrPreview_.stop(); };
  engine_.OnProgressTimerSwitched = [this](bool on) { on ? tmrProgress_.start() : tmrProgress_.stop(); };
  connect(&tmrPreview_, &QTimer::timeout, this, [this] { engine_.RequestTimerTick(); });
  connect(&tmrProgress_, &QTimer::timeout, this, [this] { engine_.ProgressTimerTick(); });
}

int PreviewVirtualKey(int qtKey) {
  if (qtKey == Qt::Key_Backspace) return 8;
  if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return 13;
  // Qt's codes for 0-9 and A-Z are their upper-case ASCII characters, so they pass unchanged; e.g.
  // Qt::Key_G stays 71, the code of 'G'.
  if ((qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) || (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)) return qtKey;
  return -1;
}

bool TfrPreview_main::AppMessage(const QKeyEvent& event) {
  // The hex view's go-to answers Ctrl+G wherever the focus is, as long as that view is shown.
  if (event.type() == QEvent::KeyPress && event.key() == Qt::Key_G &&
      (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) == Qt::ControlModifier &&
      hex_ && hex_->isVisible() && hex_->actGoTo->isEnabled()) {
    // Ctrl with Shift or Alt added does not match, because the mask keeps those bits. The key is
    // consumed only when the go-to action is enabled; otherwise it goes to the engine like any
    // other key.
    hex_->actGoToExecute();
    return true;
  }
  // A key without a code reaches the engine as -1; release events carry false as the first field.
  TPreviewKey key{event.type() == QEvent::KeyPress, PreviewVirtualKey(event.key())};
  bool handled = false;
  engine_.AppMessage(key, handled);
  return handled;
}
