/*
 * Supplies the thumbnail chain's text answers: the plain-text row, which judges a sample of the
 * file's bytes, and the RTF row, which reads the file as RTF. Both hand the decoded text to
 * Answer, which declines blank text and text with a NUL. It builds the details from the whole text
 * and the thumbnail text from its trimmed head.
 */
#include "ui/preview/thumbs/text_thumbnail.h"

#include <algorithm>
#include <cstring>

#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/rtf_reader.h"
#include "ui/preview/core/text_decode.h"
#include "ui/preview/thumbs/preview_thumbnails.h"

using namespace previewtext;

bool TTextThumbnailViewer::Answer(const std::u16string& text, const TThumbnailRequest& request,
                                  TThumbnailAnswer& answer) {
  if (Trimmed(text).empty()) return false;
  // A rich-text control ends its text at a NUL character: such a text is not shown, so it has no thumbnail.
  if (text.find(u'\0') != std::u16string::npos) return false;
  if (request.ReceiveType & rtDetails) answer.Details = thumbnails_.GetTextDetails(request.FileName, ToUtf8(text));
  if (request.ReceiveType & rtContent) {
    // The thumbnail text is the first CharsCount UTF-16 units, trimmed; with 256, a 1000-unit text
    // keeps its first 256. A negative count gives an empty head.
    std::u16string head = text.substr(0, static_cast<size_t>(std::max(request.CharsCount, 0)));
    answer.Text = ToUtf8(Trimmed(head));
  }
  return true;
}

bool TTextThumbnailViewer::GetThumbnailText(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
  try {
    if (engine_.CanThumbnailAbort()) return false;
    if (!engine_.PrefillThumbnailFile(0, kSampleBytes, false)) return false;
    const TPreviewedFile& f = engine_.ThumbnailFile();
    // The sample is marked cut when the file is longer than the bytes read, so GuessText knows the
    // sample may end mid-text.
    const bool cut = link_.GetFileSize(f.FileIndex) > static_cast<int64_t>(f.Data.size());
    const TTextGuess guess = GuessText(f.Data.data(), f.Data.size(), cut);
    if (!guess.IsText) return false;
    return Answer(guess.Text, request, answer);
  } catch (...) {
    return false;
  }
}

bool TTextThumbnailViewer::GetThumbnailRTF(const TThumbnailRequest& request, TThumbnailAnswer& answer) {
  try {
    if (engine_.CanThumbnailAbort()) return false;
    if (!engine_.PrefillThumbnailFile(0, kShownBytes, false)) return false;
    const std::vector<uint8_t>& data = engine_.ThumbnailFile().Data;
    // A file shorter than five bytes skips the signature check and goes straight to the RTF
    // reader.
    if (data.size() >= 5 && std::memcmp(data.data(), "{\\rtf", 5) != 0) return false;
    const TRtfDocument doc = ReadRtf(data.data(), data.size());
    return Answer(doc.PlainText(), request, answer);
  } catch (...) {
    return false;
  }
}
