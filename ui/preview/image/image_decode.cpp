/*
 * Runs picture decoding for the preview and the thumbnail chain on the engine's current file. A
 * RAW file is decoded from a temporary intercept file named by AddInterceptFile and deleted after
 * DecodeRaw; anything else is fetched into the engine's buffer and passed to DecodePictureBytes by
 * extension. Abort checks come before the fetch and, through Kept or the `aborted` callback, after
 * each decode, so an abort drops the picture.
 */
#include "ui/preview/image/image_decode.h"

#include <algorithm>

#include "platform/intercept_files.h"
#include "ui/preview/core/preview_engine.h"
#include "ui/preview/image/image_limits.h"
#include "ui/preview/image/raw_decode.h"

namespace {

// The file list's thumbnail box, for a request that names none (details).
constexpr int kThumbnailBox = 114;

// The decoded picture unless an abort came in while pending messages ran.
QImage Kept(QImage picture, const std::function<void()>& pump, const std::function<bool()>& aborted) {
  // The pump runs first so an abort raised while messages ran is seen by the check that follows.
  if (picture.isNull()) return {};
  if (pump) pump();
  if (aborted && aborted()) return {};
  return picture;
}

QByteArray BytesOf(const std::vector<uint8_t>& data) {
  return QByteArray(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
}

}  // namespace

bool TImagePreviewer::PreviewFile(const std::string& fileName, bool isRaw) {
  QImage picture;
  try {
    const TPreviewedFile& file = engine_.PreviewedFile();
    if (file.CanAbort) return false;
    const auto aborted = [this] { return static_cast<bool>(engine_.PreviewedFile().CanAbort); };
    const auto pump = [this] {
      if (engine_.Pump) engine_.Pump();
    };
    if (isRaw) {
      std::string name;
      AddInterceptFile(file.FileIndex, name, [this] { return engine_.CanPreviewAbort(); },
                       [this](double p) { engine_.ChangeProgress(p); });
      // An empty name means no intercept file was made, so nothing is decoded.
      if (name.empty()) return false;
      QImage decoded;
      const bool ok = DecodeRaw(name, decoded, false);
      if (ok) picture = Kept(std::move(decoded), pump, aborted);
      // The intercept file is deleted whether or not the decode succeeded.
      DeleteInterceptFile(name);
    } else {
      const std::string ext = PictureExtension(fileName);
      if (!engine_.PrefillPreviewedFile(0, 0, false)) return false;
      const QByteArray bytes = BytesOf(engine_.PreviewedFile().Data);
      if (!aborted()) picture = DecodePictureBytes(ext, bytes, pump, aborted);
    }
  } catch (...) {
    picture = QImage();
  }
  // A picture counts only with at least one pixel each way.
  const bool shown = !picture.isNull() && picture.width() >= 1 && picture.height() >= 1;
  // shown_ is replaced even on failure, so a previous file's picture never stays.
  shown_ = shown ? std::move(picture) : QImage();
  return shown;
}

bool TImageThumbnailer::GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
  try {
    if (engine_.CanThumbnailAbort()) return false;
    QImage picture;
    QSize reported;
    if (request.IsRaw) {
      std::string name;
      AddInterceptFile(engine_.ThumbnailFile().FileIndex, name, [this] { return engine_.CanThumbnailAbort(); });
      if (name.empty()) return false;
      const bool ok = DecodeRaw(name, picture, true);
      DeleteInterceptFile(name);
      if (!ok) return false;
      // A RAW photo is reported at twice its embedded thumbnail's size.
      reported = picture.size() * 2;
    } else {
      if (!engine_.PrefillThumbnailFile(0, 0, false)) return false;
      const QByteArray bytes = BytesOf(engine_.ThumbnailFile().Data);
      if (bytes.isEmpty() || engine_.CanThumbnailAbort()) return false;
      const auto aborted = [this] { return engine_.CanThumbnailAbort(); };
      // A side the request leaves at 0 becomes 114: Width 0 and Height 200 give a box of 114 by
      // 200.
      const QSize box(request.Width > 0 ? request.Width : kThumbnailBox, request.Height > 0 ? request.Height : kThumbnailBox);
      picture = DecodePictureBytes(PictureExtension(request.FileName), bytes, engine_.Pump, aborted, &reported, box);
      if (picture.isNull()) return false;
    }
    // Details use `reported`, so a RAW whose embedded thumbnail is 160 by 120 is described as 320
    // by 240.
    if ((request.ReceiveType & rtDetails) && imageDetails_)
      answer.Details = imageDetails_(reported.width(), reported.height());
    if (request.ReceiveType & rtContent) answer.DestBMP = std::move(picture);
    return true;
  } catch (...) {
    return false;
  }
}
