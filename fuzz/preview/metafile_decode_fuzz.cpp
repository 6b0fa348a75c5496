// Windows metafiles from outside bytes: the EMF and WMF structure checks, the libraries behind them
// (libemf2svg, libwmf) and Qt SVG drawing their text, and the check of SVG text for outside references.
// Input: byte 0 picks the route (0 = EMF, 1 = WMF, 2 = the SVG check alone, by its value modulo 3); the
// rest is the file.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/metafile_decode.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Qt SVG draws text, and fonts want the GUI application; one for the run, on no screen.
void GuiOnce() {
  // Never destroyed: Qt tears down its own state at exit before static destructors would run.
  static QGuiApplication* app = nullptr;
  if (app) return;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_metafile_decode";
  static char* argv[] = {name, nullptr};
  app = new QGuiApplication(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  GuiOnce();
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  QSize declared;
  switch (data[0] % 3) {
    case 0: {
      const QImage picture = DecodeEmf(bytes, &declared);
      if (!picture.isNull()) Check(ImageSizeAllowed(declared) && picture.width() <= declared.width() &&
                                   picture.height() <= declared.height());
      break;
    }
    case 1: {
      const QImage picture = DecodeWmf(bytes, &declared);
      if (!picture.isNull()) Check(ImageSizeAllowed(declared) && picture.width() <= declared.width() &&
                                   picture.height() <= declared.height());
      break;
    }
    default:
      (void)SvgSelfContained(bytes);
      break;
  }
  return 0;
}
