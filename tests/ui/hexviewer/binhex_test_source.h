#pragma once
// What the hex view control's tests share: a virtual source read through the control's callback, and a
// control sized to a given number of visible lines.
#include <QCoreApplication>
#include <QTest>
#include <cstdint>
#include <vector>

#include "ui/hexviewer/binhex.h"

namespace binhextest {

inline uint8_t Pattern(int64_t pos) { return static_cast<uint8_t>(pos * 7 + (pos >> 8) + 1); }

// Bytes from a vector (zeros past it) or the pattern; `Fail` fails every read.
struct TSource {
  int64_t Size = 0;
  std::vector<uint8_t> Bytes;
  bool UsePattern = false;
  bool Fail = false;
  TATBinHex::TReadBufferEvent Callback() {
    return [this](int64_t pos, uint8_t* buffer, uint32_t count, uint32_t& read) {
      if (Fail) return false;
      read = count;
      for (uint32_t i = 0; i < count; ++i) {
        const int64_t p = pos + i;
        buffer[i] = UsePattern ? Pattern(p) : p < static_cast<int64_t>(Bytes.size()) ? Bytes[size_t(p)] : 0;
      }
      return true;
    };
  }
};

// Shows the control in `mode` with exactly `lines` visible lines.
inline void ShowLines(TATBinHex& v, TATBinHexMode mode, int lines, int width = 700) {
  v.SetMode(mode);
  v.show();
  QVERIFY(QTest::qWaitForWindowExposed(&v));
  const int extra = v.height() - v.viewport()->height();
  v.resize(width, lines * v.FontHeight() + 2 + extra);
  QCoreApplication::processEvents();
  QCOMPARE(v.VisibleLines(), lines);
}

}  // namespace binhextest
