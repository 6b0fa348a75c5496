/*
 * Shows a frameless, always-on-top splash card centred on the primary screen, and keeps at most
 * one instance of it at module level. ShowSplash creates it, paints it at once and starts a timer.
 * SplashRemainingMs reports how much of kSplashMinimumMs is still left. CloseSplash deletes the
 * card, after which SplashWindow returns null again, just as it does before the first show.
 */
#include "ui/main/splash.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWidget>

#include "foundation/ui/message_box.h"

namespace {

// The splash picture: 604 x 324 with its own transparency, the program's name on a rounded card.
class TfSplash : public QWidget {
 public:
  TfSplash() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("fSplash");
    // The translucent background lets the corners outside the rounded card show what lies behind
    // the window.
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(604, 324);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect area = screen->availableGeometry();
      move(area.center() - rect().center());
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // The card is inset 2 pixels on each side and has 18-pixel corner radii.
    card.addRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), 18, 18);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, QColor(30, 57, 91));
    fill.setColorAt(1, QColor(0, 120, 215));
    p.fillPath(card, fill);
    p.setPen(Qt::white);
    QFont title = font();
    title.setPointSize(30);
    title.setBold(true);
    p.setFont(title);
    p.drawText(rect(), Qt::AlignCenter, kProgramTitle);
  }
};

TfSplash* gSplash = nullptr;
QElapsedTimer gShown;

}  // namespace

void ShowSplash() {
  // A second call while the splash is up does nothing. After CloseSplash a new splash can be
  // shown.
  if (gSplash != nullptr) return;
  gSplash = new TfSplash();
  gSplash->show();
  // Repainting and processing pending events draws the card now, before the caller goes on with
  // its work.
  gSplash->repaint();
  QCoreApplication::processEvents();
  gShown.start();
}

QWidget* SplashWindow() { return gSplash; }

int64_t SplashRemainingMs() {
  // This returns 0 before any splash was shown and after it was closed, even though the timer
  // stays valid.
  if (gSplash == nullptr || !gShown.isValid()) return 0;
  const int64_t left = kSplashMinimumMs - gShown.elapsed();
  return left > 0 ? left : 0;
}

void CloseSplash() {
  delete gSplash;
  gSplash = nullptr;
}
