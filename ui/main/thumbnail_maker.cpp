/*
 * Makes one thumbnail for a found file. The name's extension must be a format Qt's image readers
 * list, and then the whole file is read through the engine, decoded at a reduced size and stored
 * in the entry as JPEG bytes at quality 85. The entry's Received flag is set before any check that
 * can fail, so a later call for the same entry returns false at once whatever the first outcome.
 * Broken marks only entries whose bytes could not be read or decoded.
 */
#include "ui/main/thumbnail_maker.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QByteArray>

#include "engine/core/file_data.h"
#include "engine/core/files.h"

namespace {

// A name with no dot, or one that ends in a dot, is never a picture. The extension is compared in
// lower case, and "jpe" is mapped to "jpeg" so it matches the name the readers list.
bool IsPictureName(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 >= name.size()) return false;
  QByteArray ext = QByteArray::fromStdString(name.substr(dot + 1)).toLower();
  if (ext == "jpe") ext = "jpeg";
  return QImageReader::supportedImageFormats().contains(ext);
}

}  // namespace

bool TThumbnailMaker::GetThumbnail(int fileNumber, bool& abortedByPreview) {
  abortedByPreview = false;
  try {
    if (Files.IsWrongNumber(fileNumber)) return false;
    TFile& file = Files.List[static_cast<size_t>(fileNumber)];
    TFileInfo& f = file.FileInfo;
    if (f.blnFolder || f.Thumbnail.Received) return false;
    f.Thumbnail.Received = true;
    if (!IsPictureName(f.strName) || f.aSize <= 0 || f.aSize > MaxFileBytes) return false;
    std::vector<uint8_t> bytes;
    ReadFileData(bytes, file, 0, f.aSize, -1);
    if (bytes.empty()) {
      f.Thumbnail.Broken = true;
      return false;
    }
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    const QSize full = reader.size();
    // An image that already fits 114×114 is decoded at its full size. A larger one is decoded
    // straight to the fitted size, keeping its proportions: 1000×500 becomes 114×57. An unknown
    // size leaves the reader's default.
    if (full.isValid() && !full.isEmpty())
      reader.setScaledSize(full.boundedTo(QSize(kThumbnailSize, kThumbnailSize)) == full
                               ? full
                               : full.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
      f.Thumbnail.Broken = true;
      return false;
    }
    // Second scaling for readers that ignore the scaled size or could not report a size.
    if (image.width() > kThumbnailSize || image.height() > kThumbnailSize)
      image = image.scaled(kThumbnailSize, kThumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    // A failed JPEG encode returns false without marking the entry Broken, but Received stays set.
    if (!image.convertToFormat(QImage::Format_RGB32).save(&out, "JPEG", 85)) return false;
    f.Thumbnail.Data.make().Image.assign(jpeg.begin(), jpeg.end());
    return true;
  } catch (...) {
    return false;
  }
}
