#include "ui/preview/image/psd_decode.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "ui/preview/image/image_limits.h"

namespace {

enum : uint16_t { kBitmap = 0, kGrey = 1, kIndexed = 2, kRgb = 3, kCmyk = 4 };

// Big-endian reading that never passes the end: every read says whether the bytes were there.
class TPsdReader {
 public:
  TPsdReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Has(uint64_t n) const { return n <= size_ - pos_; }
  bool Skip(uint64_t n) {
    if (!Has(n)) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool U16(uint32_t& v) {
    if (!Has(2)) return false;
    v = static_cast<uint32_t>(data_[pos_] << 8 | data_[pos_ + 1]);
    pos_ += 2;
    return true;
  }
  bool U32(uint64_t& v) {
    if (!Has(4)) return false;
    v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | data_[pos_ + i];
    pos_ += 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (!Has(8)) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | data_[pos_ + i];
    pos_ += 8;
    return true;
  }
  const uint8_t* Here() const { return data_ + pos_; }
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

struct TPsdHeader {
  uint32_t Version = 0, Channels = 0, Depth = 0, Mode = 0;
  uint64_t Width = 0, Height = 0;
};

// The channels a mode's colours take (the rest are extra channels).
uint32_t ColourChannels(uint32_t mode) { return mode == kRgb ? 3 : mode == kCmyk ? 4 : 1; }

bool ReadHeader(TPsdReader& in, TPsdHeader& h) {
  if (!in.Has(26) || std::memcmp(in.Here(), "8BPS", 4) != 0) return false;
  in.Skip(4);
  in.U16(h.Version);
  if (h.Version != 1 && h.Version != 2) return false;
  in.Skip(6);  // reserved
  in.U16(h.Channels);
  in.U32(h.Height);
  in.U32(h.Width);
  in.U16(h.Depth);
  in.U16(h.Mode);
  const uint64_t maxSide = h.Version == 1 ? 30000 : 300000;
  return h.Channels >= 1 && h.Channels <= 56 && h.Width >= 1 && h.Height >= 1 && h.Width <= maxSide &&
         h.Height <= maxSide;
}

// PackBits: `count` bytes of `in` expand to exactly `out.size()` bytes, or the row is damaged.
bool UnpackBits(const uint8_t* in, uint64_t count, std::vector<uint8_t>& out) {
  size_t o = 0;
  uint64_t i = 0;
  while (i < count && o < out.size()) {
    const int n = static_cast<int8_t>(in[i++]);
    if (n >= 0) {
      const size_t run = static_cast<size_t>(n) + 1;
      if (run > count - i || run > out.size() - o) return false;
      std::memcpy(out.data() + o, in + i, run);
      i += run;
      o += run;
    } else if (n != -128) {
      const size_t run = static_cast<size_t>(1 - n);
      if (i >= count || run > out.size() - o) return false;
      std::memset(out.data() + o, in[i++], run);
      o += run;
    }
  }
  return o == out.size();
}

// Puts one row of one channel into the RGBA picture: the channel's 8-bit values (16-bit samples keep
// their high byte) go to their byte of each pixel; CMYK's black folds into the three inks at once.
void PlaceRow(const TPsdHeader& h, uint32_t channel, uint32_t alphaChannel, const uint8_t* src, uint8_t* row) {
  const int64_t w = static_cast<int64_t>(h.Width);
  auto value = [&](int64_t x) -> uint8_t {
    if (h.Depth == 1) return (src[x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255;  // a set bit is black
    return h.Depth == 16 ? src[2 * x] : src[x];
  };
  if (channel == alphaChannel) {
    for (int64_t x = 0; x < w; ++x) row[4 * x + 3] = value(x);
  } else if (h.Mode == kCmyk && channel == 3) {
    // Inks are stored inverted (255 = none): each colour is its inverted ink times the inverted black.
    for (int64_t x = 0; x < w; ++x) {
      const unsigned k = value(x);
      for (int c = 0; c < 3; ++c) row[4 * x + c] = static_cast<uint8_t>((row[4 * x + c] * k + 127) / 255);
    }
  } else {
    for (int64_t x = 0; x < w; ++x) row[4 * x + channel] = value(x);
  }
}

}  // namespace

bool IsPsdDocument(const QByteArray& bytes) {
  return bytes.size() >= 6 && std::memcmp(bytes.constData(), "8BPS", 4) == 0 && bytes[4] == 0 &&
         (bytes[5] == 1 || bytes[5] == 2);
}

QImage DecodePsd(const QByteArray& bytes, QSize* declared) {
  if (declared) *declared = QSize();
  try {
    TPsdReader in(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size()));
    TPsdHeader h;
    if (!ReadHeader(in, h)) return {};
    const QSize size(static_cast<int>(h.Width), static_cast<int>(h.Height));
    if (declared) *declared = size;
    if (!ImageSizeAllowed(size)) return {};
    const bool bitmap = h.Mode == kBitmap;
    if (bitmap ? h.Depth != 1 : (h.Depth != 8 && h.Depth != 16)) return {};
    if (h.Mode > kCmyk || (h.Mode == kIndexed && h.Depth != 8)) return {};
    const uint32_t colours = ColourChannels(h.Mode);
    if (h.Channels < colours) return {};

    // Colour mode data: an indexed document's palette (256 reds, then greens, then blues).
    uint64_t length = 0;
    if (!in.U32(length) || !in.Has(length)) return {};
    const uint8_t* palette = in.Here();
    if (h.Mode == kIndexed && length < 768) return {};
    in.Skip(length);
    // Image resources: not needed for the picture.
    if (!in.U32(length) || !in.Skip(length)) return {};
    // Layers and masks: skipped, except for the layer count, whose sign tells that the first extra
    // channel is the merged picture's transparency.
    const bool large = h.Version == 2;
    if (!(large ? in.U64(length) : in.U32(length)) || !in.Has(length)) return {};
    bool transparency = false;
    {
      TPsdReader layers(in.Here(), static_cast<size_t>(length));
      uint64_t layerInfo = 0;
      uint32_t count = 0;
      if ((large ? layers.U64(layerInfo) : layers.U32(layerInfo)) && layerInfo >= 2 && layers.U16(count))
        transparency = (count & 0x8000) != 0;
    }
    in.Skip(length);

    uint32_t compression = 0;
    if (!in.U16(compression) || compression > 1) return {};  // ZIP is for layers only
    const uint32_t alphaChannel = transparency && h.Channels > colours ? colours : UINT32_MAX;
    const uint32_t used = alphaChannel == UINT32_MAX ? colours : colours + 1;
    const uint64_t rowBytes = bitmap ? (h.Width + 7) / 8 : h.Width * (h.Depth / 8);

    QImage picture(size, QImage::Format_RGBA8888);
    if (picture.isNull()) return {};
    picture.fill(0xFFFFFFFFu);
    std::vector<uint8_t> unpacked;
    const uint8_t* rows = nullptr;     // raw: the channels' planes
    const uint8_t* counts = nullptr;   // PackBits: every row's packed length, then the rows
    const uint64_t countBytes = large ? 4 : 2;
    if (compression == 0) {
      if (!in.Has(static_cast<uint64_t>(used) * h.Height * rowBytes)) return {};
      rows = in.Here();
    } else {
      const uint64_t table = static_cast<uint64_t>(h.Channels) * h.Height * countBytes;
      if (!in.Has(table)) return {};
      counts = in.Here();
      in.Skip(table);
      unpacked.resize(static_cast<size_t>(rowBytes));
    }
    for (uint32_t c = 0; c < used; ++c) {
      for (uint64_t y = 0; y < h.Height; ++y) {
        const uint8_t* src = nullptr;
        if (compression == 0) {
          src = rows + (c * h.Height + y) * rowBytes;
        } else {
          const uint8_t* p = counts + (c * h.Height + y) * countBytes;
          uint64_t packed = 0;
          for (uint64_t i = 0; i < countBytes; ++i) packed = packed << 8 | p[i];
          if (!in.Has(packed) || !UnpackBits(in.Here(), packed, unpacked)) return {};
          in.Skip(packed);
          src = unpacked.data();
        }
        PlaceRow(h, c, alphaChannel, src, picture.scanLine(static_cast<int>(y)));
      }
    }

    // Grey and palette entries become colours; transparency is laid over white.
    for (int y = 0; y < picture.height(); ++y) {
      uint8_t* p = picture.scanLine(y);
      for (int x = 0; x < picture.width(); ++x, p += 4) {
        if (h.Mode == kIndexed) {
          const uint8_t i = p[0];
          p[0] = palette[i];
          p[1] = palette[256 + i];
          p[2] = palette[512 + i];
        } else if (colours == 1) {
          p[1] = p[2] = p[0];
        }
        const unsigned a = p[3];
        for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
        p[3] = 255;
      }
    }
    return picture.reinterpretAsFormat(QImage::Format_RGBX8888) ? picture : QImage();
  } catch (...) {
    return {};
  }
}
