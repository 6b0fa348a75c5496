/*
 * Reads the primary screen's colour depth once and caches it, with a replaceable reader for tests.
 */
#include "foundation/ui/screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

int gColorDepth = -1;  // -1 until the depth has been read
std::function<int()> gReader;

int PrimaryScreenDepth() {
  // Without a QGuiApplication there are no screens, so the depth is unknown (0).
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 0;
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->depth() : 0;
}

}  // namespace

int GetColorDepth() {
  if (gColorDepth >= 0) return gColorDepth;
  int depth = 0;
  try {
    depth = gReader ? gReader() : PrimaryScreenDepth();
  } catch (...) {
    depth = 0;
  }
  if (depth <= 0) return 0;
  gColorDepth = depth;
  return depth;
}

void SetColorDepthReader(std::function<int()> reader) {
  gReader = std::move(reader);
  gColorDepth = -1;
}
