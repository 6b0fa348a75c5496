// Windows metafiles from outside bytes: the EMF and WMF structure checks, the libraries behind them
// (libemf2svg, libwmf) and Qt SVG drawing their text, and the check of SVG text for outside references.
// Input: byte 0 picks the route by its value modulo 5: 0 = EMF, 1 = WMF, 2 = the SVG check alone, the
// rest being the file; 3 and 4 build a well-formed EMF or WMF around records described by the rest, so
// that mutations reach the libraries past the structure checks: EMF records as (type byte, length byte,
// length x 4 payload bytes), WMF records as (function 16-bit, length byte, length x 2 payload bytes).
#include <QGuiApplication>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>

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

void Put32(std::string& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
}
void Put16(std::string& b, uint16_t v) {
  b.push_back(static_cast<char>(v));
  b.push_back(static_cast<char>(v >> 8));
}

// A 120 x 80 EMF holding the described records, then EMR_EOF.
QByteArray EmfAround(const uint8_t* data, size_t size) {
  std::string records;
  uint32_t count = 1;
  for (size_t at = 0; at + 2 <= size;) {
    const uint32_t type = data[at] % 122 + 1;
    const size_t words = data[at + 1];
    at += 2;
    if (type == 1 || type == 14 || at + words * 4 > size) break;
    Put32(records, type);
    Put32(records, static_cast<uint32_t>(8 + words * 4));
    records.append(reinterpret_cast<const char*>(data + at), words * 4);
    at += words * 4;
    ++count;
  }
  std::string eof;
  Put32(eof, 14), Put32(eof, 20), Put32(eof, 0), Put32(eof, 16), Put32(eof, 20);
  ++count;
  std::string out;
  const uint32_t total = static_cast<uint32_t>(108 + records.size() + eof.size());
  Put32(out, 1), Put32(out, 108);
  for (uint32_t v : {0u, 0u, 119u, 79u, 0u, 0u, 3175u, 2117u, 0x464D4520u, 0x10000u, total, count}) Put32(out, v);
  Put16(out, 8), Put16(out, 0);
  for (uint32_t v : {0u, 0u, 0u, 1024u, 768u, 320u, 240u, 0u, 0u, 0u, 320000u, 240000u}) Put32(out, v);
  out += records + eof;
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

// A 100 x 60 WMF (placeable, 1440 units an inch) holding the described records, then META_EOF.
QByteArray WmfAround(const uint8_t* data, size_t size) {
  std::string records;
  uint32_t largest = 3;
  for (size_t at = 0; at + 3 <= size;) {
    const uint16_t function = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    const size_t words = data[at + 2];
    at += 3;
    if (function == 0 || at + words * 2 > size) break;
    Put32(records, static_cast<uint32_t>(3 + words));
    Put16(records, function);
    records.append(reinterpret_cast<const char*>(data + at), words * 2);
    at += words * 2;
    largest = std::max<uint32_t>(largest, static_cast<uint32_t>(3 + words));
  }
  Put32(records, 3), Put16(records, 0);
  std::string out;
  Put32(out, 0x9AC6CDD7);
  for (uint16_t v : {uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t{1500}, uint16_t{900}, uint16_t{1440}})
    Put16(out, v);
  Put32(out, 0);
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2)
    checksum ^= static_cast<uint16_t>(static_cast<uint8_t>(out[i]) | static_cast<uint8_t>(out[i + 1]) << 8);
  Put16(out, checksum);
  Put16(out, 1), Put16(out, 9), Put16(out, 0x0300);
  Put32(out, static_cast<uint32_t>((18 + records.size()) / 2));
  Put16(out, 16);
  Put32(out, largest);
  Put16(out, 0);
  out += records;
  return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  GuiOnce();
  const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  QSize declared;
  switch (data[0] % 5) {
    case 0:
    case 3: {
      const QImage picture = DecodeEmf(data[0] % 5 == 0 ? bytes : EmfAround(data + 1, size - 1), &declared);
      if (!picture.isNull()) Check(ImageSizeAllowed(declared) && picture.width() <= declared.width() &&
                                   picture.height() <= declared.height());
      break;
    }
    case 1:
    case 4: {
      const QImage picture = DecodeWmf(data[0] % 5 == 1 ? bytes : WmfAround(data + 1, size - 1), &declared);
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
