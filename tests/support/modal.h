#pragma once
// Driving modal windows in Qt tests as a user would: a timer watches for the window and acts on it once.
#include <QApplication>
#include <QTimer>
#include <functional>

namespace testsupport {

// When the next modal window of type T opens, runs `act` on it; looks every `intervalMs` until then.
template <class T>
void WhenModalOpens(std::function<void(T*)> act, int intervalMs = 10) {
  auto* timer = new QTimer;
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, [timer, act]() {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start();
}

}  // namespace testsupport
