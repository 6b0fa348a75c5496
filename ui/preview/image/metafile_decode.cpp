// Windows metafiles: the structure checks, then EMF through libemf2svg and WMF through libwmf's SVG layer
// (its raster layer leaves ellipses unfilled), the SVG checked and drawn by Qt SVG. No engine, so the fuzz
// target runs them alone.
#include "ui/preview/image/metafile_decode.h"

#include <emf2svg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "ui/preview/image/image_limits.h"

namespace {

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | static_cast<uint32_t>(Le16(p + 2)) << 16; }
int32_t LeI32(const uint8_t* p) { return static_cast<int32_t>(Le32(p)); }
int16_t LeI16(const uint8_t* p) { return static_cast<int16_t>(Le16(p)); }

const uint8_t* Bytes(const QByteArray& bytes) { return reinterpret_cast<const uint8_t*>(bytes.constData()); }

// A length in some unit turned into whole pixels, 0 when it is not a sane picture side.
int Pixels(double units, double unitsPerPixel) {
  if (!(unitsPerPixel > 0)) return 0;
  const double px = std::round(units / unitsPerPixel);
  return px >= 1 && px <= 1e6 ? static_cast<int>(px) : 0;
}

// ---- EMF

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmrExtTextOutA = 83;
constexpr uint32_t kEmrExtTextOutW = 84;
constexpr uint32_t kEmrTextFixed = 76;      // up to and with the text's dx offset
constexpr uint32_t kEmrTextOptionsAt = 52;  // fOptions of the record's EMRTEXT
constexpr uint32_t kEtoGlyphIndex = 0x10;
constexpr uint32_t kEmrLast = 122;  // EMR_CREATECOLORSPACEW, the highest record type
constexpr uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr size_t kEmfHeaderMin = 88;

// ---- WMF

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kMetaHeaderSize = 18;

// libwmf allocates through these, within a budget of the allocation limit for one drawing; each block
// carries its size in front so that a free returns it to the budget.
struct TWmfBudget {
  size_t used = 0;
  size_t limit = static_cast<size_t>(kImageAllocationLimitMiB) << 20;
};
constexpr size_t kBlockHead = alignof(std::max_align_t);

void* WmfMalloc(void* context, size_t size) {
  auto* budget = static_cast<TWmfBudget*>(context);
  if (size > budget->limit - budget->used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(size + kBlockHead));
  if (!block) return nullptr;
  std::memcpy(block, &size, sizeof size);
  budget->used += size;
  return block + kBlockHead;
}

void WmfFree(void* context, void* mem) {
  if (!mem) return;
  auto* budget = static_cast<TWmfBudget*>(context);
  unsigned char* block = static_cast<unsigned char*>(mem) - kBlockHead;
  size_t size = 0;
  std::memcpy(&size, block, sizeof size);
  budget->used -= size;
  std::free(block);
}

void* WmfRealloc(void* context, void* mem, size_t size) {
  if (!mem) return WmfMalloc(context, size);
  auto* budget = static_cast<TWmfBudget*>(context);
  unsigned char* block = static_cast<unsigned char*>(mem) - kBlockHead;
  size_t old = 0;
  std::memcpy(&old, block, sizeof old);
  if (size > old && size - old > budget->limit - budget->used) return nullptr;
  auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kBlockHead));
  if (!grown) return nullptr;
  std::memcpy(grown, &size, sizeof size);
  budget->used = budget->used - old + size;
  return grown + kBlockHead;
}

// ---- SVG

// A picture embedded in the SVG as data: PNG or JPEG by its signature and its declared size, or none.
QSize EmbeddedPictureSize(QStringView href) {
  const qsizetype at = href.lastIndexOf(u"base64,");
  if (at < 0) return {};
  const QByteArray data = QByteArray::fromBase64(href.mid(at + 7).toLatin1());
  const char* format = data.startsWith("\x89PNG\r\n\x1a\n") ? "png"
                       : data.startsWith("\xFF\xD8\xFF")     ? "jpeg"
                                                               : nullptr;
  if (!format) return {};
  QByteArray copy = data;
  QBuffer buffer(&copy);
  if (!buffer.open(QIODevice::ReadOnly)) return {};
  QImageReader reader(&buffer, format);
  reader.setDecideFormatFromContent(false);
  reader.setAutoDetectImageFormat(false);
  return reader.canRead() ? reader.size() : QSize();
}

// Every "url(" in `value` names an element of the document ("url(#id)").
bool UrlsLocal(QStringView value) {
  for (qsizetype at = value.indexOf(u"url(", 0, Qt::CaseInsensitive); at >= 0;
       at = value.indexOf(u"url(", at + 4, Qt::CaseInsensitive)) {
    qsizetype i = at + 4;
    while (i < value.size() && (value[i].isSpace() || value[i] == u'\'' || value[i] == u'"')) ++i;
    if (i >= value.size() || value[i] != u'#') return false;
  }
  return true;
}

}  // namespace

bool EmfStructureOk(const QByteArray& bytes, QSize* size, int64_t* length, uint32_t* records) {
  const int64_t have = bytes.size();
  if (have < static_cast<int64_t>(kEmfHeaderMin)) return false;
  const uint8_t* p = Bytes(bytes);
  const uint32_t headerSize = Le32(p + 4);
  if (Le32(p) != kEmrHeader || headerSize < kEmfHeaderMin || headerSize % 4 || headerSize > have) return false;
  if (Le32(p + 40) != kEmfSignature) return false;
  const int64_t total = Le32(p + 48);
  const uint32_t declaredRecords = Le32(p + 52);
  if (total < headerSize || total > have || total > kMetafileMaxBytes) return false;
  if (declaredRecords < 2 || declaredRecords > kMetafileMaxRecords) return false;
  // The description, when there is one, lies inside the header record.
  const uint64_t descChars = Le32(p + 60), descAt = Le32(p + 64);
  if (descChars && (descAt < kEmfHeaderMin || descAt + descChars * 2 > headerSize)) return false;

  int64_t at = headerSize;
  uint32_t seen = 1;
  bool eof = false;
  while (at + 8 <= total) {
    const uint32_t type = Le32(p + at), recSize = Le32(p + at + 4);
    if (type < 1 || type > kEmrLast || type == kEmrHeader) return false;
    if (recSize < 8 || recSize % 4 || recSize > total - at) return false;
    if (++seen > kMetafileMaxRecords) return false;
    if (type == kEmrExtTextOutA || type == kEmrExtTextOutW) {
      // libemf2svg reads the fixed part of a text record unchecked. Text given as glyph indices it maps
      // through fontconfig and then calls FcFini, which tears fontconfig down under the GUI's own fonts
      // (an assertion, or freed memory in use): such metafiles are refused.
      if (recSize < kEmrTextFixed || (Le32(p + at + kEmrTextOptionsAt) & kEtoGlyphIndex)) return false;
    }
    at += recSize;
    if (type == kEmrEof) {
      eof = recSize >= 20;
      break;
    }
  }
  if (!eof) return false;

  // The picture's size: the frame at 96 pixels an inch (2540 hundredths of a millimetre), else the
  // bounds in device pixels (both inclusive rectangles).
  const double frameW = static_cast<double>(LeI32(p + 32)) - LeI32(p + 24);
  const double frameH = static_cast<double>(LeI32(p + 36)) - LeI32(p + 28);
  QSize own(Pixels(frameW, 2540.0 / 96), Pixels(frameH, 2540.0 / 96));
  if (own.width() == 0 || own.height() == 0)
    own = QSize(Pixels(static_cast<double>(LeI32(p + 16)) - LeI32(p + 8) + 1, 1),
                Pixels(static_cast<double>(LeI32(p + 20)) - LeI32(p + 12) + 1, 1));
  if (size) *size = own;
  if (length) *length = at;
  if (records) *records = seen;
  return ImageSizeAllowed(own);
}

bool WmfStructureOk(const QByteArray& bytes, QSize* size, int64_t* length, uint32_t* records) {
  const int64_t have = bytes.size();
  if (have < static_cast<int64_t>(kPlaceableSize + kMetaHeaderSize + 6)) return false;
  const uint8_t* p = Bytes(bytes);
  if (Le32(p) != kPlaceableKey) return false;
  uint16_t checksum = 0;
  for (size_t i = 0; i < 20; i += 2) checksum ^= Le16(p + i);
  if (checksum != Le16(p + 20)) return false;
  const int left = LeI16(p + 6), top = LeI16(p + 8), right = LeI16(p + 10), bottom = LeI16(p + 12);
  const int inch = Le16(p + 14);
  if (inch == 0 || right <= left || bottom <= top) return false;
  const QSize own(Pixels(right - left, inch / 96.0), Pixels(bottom - top, inch / 96.0));

  const uint8_t* h = p + kPlaceableSize;
  const uint16_t type = Le16(h), headerWords = Le16(h + 2), version = Le16(h + 4);
  if ((type != 1 && type != 2) || headerWords != 9 || (version != 0x0100 && version != 0x0300)) return false;
  const int64_t words = Le32(h + 6);
  const uint32_t maxRecord = Le32(h + 12);
  const int64_t total = words * 2;
  if (total < static_cast<int64_t>(kMetaHeaderSize) + 6 || total > have - static_cast<int64_t>(kPlaceableSize) ||
      total > kMetafileMaxBytes)
    return false;
  if (maxRecord < 3 || maxRecord > words) return false;

  int64_t at = kMetaHeaderSize;
  uint32_t seen = 0;
  bool eof = false;
  while (at + 6 <= total) {
    const uint32_t recWords = Le32(h + at);
    const uint16_t function = Le16(h + at + 4);
    // libwmf reads a record's parameters into a buffer of the header's largest record.
    if (recWords < 3 || recWords > maxRecord || recWords * int64_t{2} > total - at) return false;
    if (++seen > kMetafileMaxRecords) return false;
    at += recWords * int64_t{2};
    if (function == 0) {
      eof = recWords == 3;
      break;
    }
  }
  if (!eof) return false;
  if (size) *size = own;
  if (length) *length = static_cast<int64_t>(kPlaceableSize) + at;
  if (records) *records = seen;
  return ImageSizeAllowed(own);
}

bool SvgSelfContained(const QByteArray& svg, bool* drawsText) {
  if (drawsText) *drawsText = false;
  QXmlStreamReader xml(svg);
  int64_t embeddedPixels = 0;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::DTD:
        // libwmf names the SVG DTD, which is never fetched; declarations of its own are refused.
        if (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty()) return false;
        break;
      case QXmlStreamReader::EntityReference:
      case QXmlStreamReader::ProcessingInstruction:
        return false;
      case QXmlStreamReader::StartElement: {
        // A style sheet may import or point at anything.
        if (xml.name() == u"style") return false;
        if (drawsText && (xml.name() == u"text" || xml.name() == u"tspan" || xml.name() == u"textArea" ||
                          xml.name() == u"tref"))
          *drawsText = true;
        for (const QXmlStreamAttribute& attribute : xml.attributes()) {
          const QStringView value = attribute.value().trimmed();
          if (!UrlsLocal(value)) return false;
          if (attribute.name() != u"href") continue;
          if (value.startsWith(u'#')) continue;
          if (xml.name() != u"image" || !value.startsWith(u"data:image/")) return false;
          const QSize embedded = EmbeddedPictureSize(value);
          if (!ImageSizeAllowed(embedded)) return false;
          embeddedPixels += static_cast<int64_t>(embedded.width()) * embedded.height();
          if (embeddedPixels > kImageMaxPixels) return false;
        }
        break;
      }
      default:
        break;
    }
  }
  return !xml.hasError();
}

QSize MetafileDrawSize(const QSize& own, uint32_t records) {
  const double work = static_cast<double>(own.width()) * own.height() * std::max<uint32_t>(records, 1);
  if (work <= kMetafileMaxRecordPixels) return own;
  const double scale = std::sqrt(kMetafileMaxRecordPixels / work);
  return QSize(std::max(1, static_cast<int>(own.width() * scale)), std::max(1, static_cast<int>(own.height() * scale)));
}

namespace {

// The SVG a library wrote for the metafile, drawn at the metafile's own size on white.
QImage DrawSvg(const QByteArray& svg, const QSize& own, uint32_t records) {
  if (svg.isEmpty() || svg.size() > kMetafileMaxSvgBytes) return {};
  // Qt SVG would load a picture named by a path: the text must reference nothing outside itself.
  bool drawsText = false;
  if (!SvgSelfContained(svg, &drawsText)) return {};
  if (drawsText && !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return {};
  QSvgRenderer renderer(svg);
  if (!renderer.isValid()) return {};
  // The library's text is in the metafile's device units; a frame far larger than them (a header may
  // claim anything) would magnify every stroke and glyph: each side is drawn at most this many times its
  // size in the text.
  QSize drawn = MetafileDrawSize(own, records);
  const QSizeF units = renderer.viewBoxF().size();
  if (units.width() > 0 && units.height() > 0) {
    const auto bounded = [](int side, double unitSide) {
      return std::clamp(static_cast<int>(std::min<double>(side, unitSide * kMetafileMaxMagnification)), 1, side);
    };
    drawn = QSize(bounded(drawn.width(), units.width()), bounded(drawn.height(), units.height()));
  }
  QImage picture(drawn, QImage::Format_RGB32);
  if (picture.isNull()) return {};
  picture.fill(Qt::white);
  QPainter painter(&picture);
  renderer.render(&painter, QRectF(0, 0, drawn.width(), drawn.height()));
  painter.end();
  return picture;
}

}  // namespace

QImage DecodeEmf(const QByteArray& bytes, QSize* declared) {
  if (declared) *declared = QSize();
  QSize own;
  int64_t length = 0;
  uint32_t records = 0;
  if (!EmfStructureOk(bytes, &own, &length, &records)) return {};
  if (declared) *declared = own;

  QByteArray svg;
  {
    // libemf2svg takes a writable buffer; it gets a copy of the metafile's own bytes.
    std::string input(bytes.constData(), static_cast<size_t>(length));
    // The description's offset means nothing without a length, but libemf2svg reads from it up to a
    // terminator wherever it points: an unused offset is cleared.
    if (Le32(reinterpret_cast<const uint8_t*>(input.data()) + 60) == 0) std::memset(input.data() + 64, 0, 4);
    char emptyNamespace[] = "";
    generatorOptions options{};
    options.nameSpace = emptyNamespace;
    options.verbose = false;
    options.emfplus = false;  // the GDI records every EMF+ file also holds suffice for a preview
    options.svgDelimiter = true;
    char* out = nullptr;
    size_t outLength = 0;
    const int ok = emf2svg(input.data(), input.size(), &out, &outLength, &options);
    std::unique_ptr<char, decltype(&std::free)> owned(out, &std::free);
    if (!ok || !out || outLength == 0 || static_cast<int64_t>(outLength) > kMetafileMaxSvgBytes) return {};
    svg = QByteArray(out, static_cast<qsizetype>(outLength));
  }
  return DrawSvg(svg, own, records);
}

QImage DecodeWmf(const QByteArray& bytes, QSize* declared) {
  if (declared) *declared = QSize();
  QSize own;
  int64_t length = 0;
  uint32_t records = 0;
  if (!WmfStructureOk(bytes, &own, &length, &records)) return {};
  if (declared) *declared = own;

  // libwmf reads from the buffer it is given, which outlives the library's handle.
  std::string input(bytes.constData(), static_cast<size_t>(length));
  TWmfBudget budget;
  wmfAPI_Options options{};
  options.context = &budget;
  options.malloc = WmfMalloc;
  options.realloc = WmfRealloc;
  options.free = WmfFree;
  options.function = wmf_svg_function;
  const unsigned long flags = WMF_OPT_ALLOC | WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL | WMF_OPT_NO_ERROR |
                              WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  if (wmf_api_create(&api, flags, &options) != wmf_E_None || !api) {
    if (api) wmf_api_destroy(api);
    return {};
  }
  QByteArray svg;
  {
    // Every block libwmf allocated, the SVG text too, goes with its handle.
    std::unique_ptr<wmfAPI, decltype(&wmf_api_destroy)> guard(api, &wmf_api_destroy);
    if (wmf_mem_open(api, reinterpret_cast<unsigned char*>(input.data()), static_cast<long>(input.size())) !=
        wmf_E_None)
      return {};
    wmfD_Rect box{};
    if (wmf_scan(api, 0, &box) != wmf_E_None) return {};
    if (!(box.BR.x > box.TL.x) || !(box.BR.y > box.TL.y)) return {};
    wmf_svg_t* device = WMF_SVG_GetData(api);
    device->out = wmf_stream_create(api, nullptr);  // to memory
    if (!device->out) return {};
    device->bbox = box;
    device->width = static_cast<unsigned>(own.width());
    device->height = static_cast<unsigned>(own.height());
    device->flags |= WMF_SVG_INLINE_IMAGES;  // pictures as data in the text, never as files
    const wmf_error_t played = wmf_play(api, 0, &box);
    char* text = nullptr;
    unsigned long textLength = 0;
    wmf_stream_destroy(api, device->out, &text, &textLength);
    device->out = nullptr;
    if (played != wmf_E_None || !text || textLength == 0) return {};
    svg = QByteArray(text, static_cast<qsizetype>(std::min<unsigned long>(textLength, kMetafileMaxSvgBytes + 1)));
  }
  return DrawSvg(svg, own, records);
}
