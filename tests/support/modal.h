#pragma once
// Driving modal windows in Qt tests as a user would: a timer watches for the window and acts on it once.
#include <QApplication>
#include <QTimer>
#include <functional>
#include <utility>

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

// A scripted user: while it lives (or until Stop), runs `act` every `intervalMs` on the event loop, also
// inside the modal loops the code under test runs. `act` looks at what is on screen and answers it.
class ScriptedUser {
 public:
  ScriptedUser(std::function<void()> act, int intervalMs) {
    timer_.setInterval(intervalMs);
    QObject::connect(&timer_, &QTimer::timeout, std::move(act));
    timer_.start();
  }
  void Stop() { timer_.stop(); }

 private:
  QTimer timer_;
};

// While it lives (or until Stop), runs `act` on every modal window of type T found on top, looking every
// `intervalMs`.
template <class T>
class ModalAnswerer : public ScriptedUser {
 public:
  explicit ModalAnswerer(std::function<void(T*)> act, int intervalMs = 20)
      : ScriptedUser(
            [act = std::move(act)] {
              if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) act(w);
            },
            intervalMs) {}
};

}  // namespace testsupport
