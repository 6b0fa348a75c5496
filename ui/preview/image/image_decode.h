#pragma once
// The image viewer's decoding without its window: which decoder a file's extension picks, the fetch
// through the preview engine, the abort checks after each decode, and the picture that is shown. The
// window frame (TfrPreviewImage) and previewdump both run it; the thumbnail chain's image row runs its
// thumbnail half.
#include <QImage>
#include <QSize>
#include <functional>
#include <string>

#include "ui/preview/core/preview_viewer.h"
#include "ui/preview/thumbs/thumbnail_viewer.h"

class TPreviewEngine;

// The extension the decoders are chosen by: the text after the name's last dot, lower-cased.
std::string PictureExtension(const std::string& fileName);

// Decodes `bytes` by the first extension list that holds `extension`: JPEG; fax and TIFF (a failure
// falls through to the later routes); GIF's first frame and PNG on white; ICO only when the bytes pass
// the icon structure check; EMF and WMF drawn at their own size on white; any other extension by content (below), and ".bmp",
// when the content route did not take it, by the bitmap decoder. Only the content route looks at content. `pump` runs after
// each decode and `aborted` is asked then: an abort drops the picture. Every decoder runs under the
// allocation limit and the pixel cap. A null image when nothing was decoded. `declared` receives the
// picture's own size; with a valid `thumbBox` a JPEG decodes directly at the smallest reduced scale (1/2,
// 1/4, 1/8) that still covers the thumbnail fitted into that box.
QImage DecodePictureBytes(const std::string& extension, const QByteArray& bytes, const std::function<void()>& pump,
                          const std::function<bool()>& aborted, QSize* declared = nullptr,
                          const QSize& thumbBox = QSize());

// The content route for extensions without a decoder of their own (and ".bmp" before the bitmap decoder,
// and a TIFF that libtiff refused): the GraphicsMagick coder the bytes' signature names when it is on the
// allow-list (PSD, PCX, SGI, PCD, TGA, CUT, RLA, the PNM family, BMP, TIFF, GIF, PNG), else "". Photoshop
// documents are read by our own decoder (psd_decode.h), Targa files by their header (tga_decode.h).
std::string PictureContentFormat(const QByteArray& bytes);
// Decodes through that coder alone, the size read from the header first and checked against the pixel
// cap; GraphicsMagick runs under the same memory limit, with no pixel cache on disk. Null on failure.
QImage DecodeByContent(const QByteArray& bytes, QSize* declared = nullptr);
// The same through the named coder of the allow-list (any other is refused), for a format found otherwise.
QImage DecodeWithCoder(const QByteArray& bytes, const std::string& format, QSize* declared = nullptr);
// Targa, which has no signature (tga_decode.cpp): its extensions ("tga", "vda", "vst", "win"), and its
// picture when the header holds together (TargaHeaderPlausible), through GraphicsMagick's coder under the
// same limits; null otherwise.
bool IsTargaExtension(const std::string& extension);
QImage DecodeTarga(const QByteArray& bytes, QSize* declared = nullptr);

// The image row of the preview, without a window: PreviewFile decodes the engine's current file (RAW
// through a virtual file) and keeps the picture to show in Shown(); the frame shows it.
class TImagePreviewer : public TPreviewViewer {
 public:
  explicit TImagePreviewer(TPreviewEngine& engine) : engine_(engine) {}
  bool PreviewFile(const std::string& fileName, bool isRaw) override;
  void ClearPreview() override { shown_ = QImage(); }
  const QImage& Shown() const { return shown_; }
  QImage& Shown() { return shown_; }

 private:
  TPreviewEngine& engine_;
  QImage shown_;
};

// The image row of the thumbnail chain: the picture at its own size (the engine scales it) and, for a
// details request, its dimensions; a RAW photo's are twice its embedded thumbnail's.
class TImageThumbnailer : public TThumbnailViewer {
 public:
  TImageThumbnailer(TPreviewEngine& engine, std::function<TDetails(int width, int height)> imageDetails)
      : engine_(engine), imageDetails_(std::move(imageDetails)) {}
  bool GetThumbnail(const TThumbnailRequest& request, TThumbnailAnswer& answer) override;

 private:
  TPreviewEngine& engine_;
  std::function<TDetails(int, int)> imageDetails_;
};
