/*
 * Decides what the text view shows. PreviewFile accepts a file when GuessText finds text in its
 * first kSampleBytes, then RenderText rereads up to kShownBytes through the link and decodes them
 * in the guessed encoding; PreviewRTF fetches up to kShownBytes and parses them with ReadRtf.
 * text_, rtfDoc_ and rtf_ hold the current view, and each change ends in Display so the window
 * redraws from them.
 */
#include "ui/preview/core/text_viewer.h"

#include <algorithm>

#include "ui/preview/core/preview_engine.h"
#include "ui/preview/core/preview_link.h"
#include "ui/preview/core/text_decode.h"

using namespace previewtext;

TPreviewTextCore::TPreviewTextCore(TPreviewEngine& engine, TPreviewLink& link) : engine_(engine), link_(link) {
  items_ = encodings::ListItems(encodings::EncodingAvailable, std::string(20, '-'));
}

bool TPreviewTextCore::PreviewFile(const std::string&, bool) {
  try {
    if (engine_.CanPreviewAbort()) return false;
    if (!engine_.PrefillPreviewedFile(0, kSampleBytes, false)) return false;
    const TPreviewedFile& f = engine_.PreviewedFile();
    // The sample ends inside the file, so a UTF-8 character split at its end is dropped rather
    // than replaced.
    const bool cut = link_.GetFileSize(f.FileIndex) > static_cast<int64_t>(f.Data.size());
    const TTextGuess guess = GuessText(f.Data.data(), f.Data.size(), cut);
    if (!guess.IsText) return false;
    // RenderText decodes in encoding_, so it has to be set first.
    SetEncoding(guess.Encoding);
    // A NUL in the text declines the file, keeping none of its text.
    if (!RenderText()) {
      text_.clear();
      return false;
    }
    barVisible_ = true;
    Display();
    return true;
  } catch (...) {
    return false;
  }
}

bool TPreviewTextCore::PreviewRTF(const std::string&) {
  try {
    if (engine_.CanPreviewAbort()) return false;
    if (!engine_.PrefillPreviewedFile(0, kShownBytes, false)) return false;
    // A file over the size limit of its type comes back with nothing read: an empty document.
    const std::vector<uint8_t> bytes = engine_.PreviewedFile().Data;
    if (engine_.CanPreviewAbort()) return false;
    rtfDoc_ = ReadRtf(bytes.data(), bytes.size());
    // Only the RTF document is kept, and the encoding bar is hidden for it.
    text_.clear();
    rtf_ = true;
    barVisible_ = false;
    Display();
    return true;
  } catch (...) {
    return false;
  }
}

void TPreviewTextCore::ClearPreview() {
  text_.clear();
  rtfDoc_ = TRtfDocument{};
  Display();
}

std::string TPreviewTextCore::EncodingItemText() const {
  if (itemIndex_ < 0 || static_cast<size_t>(itemIndex_) >= items_.size()) return {};
  return items_[static_cast<size_t>(itemIndex_)].Text;
}

bool TPreviewTextCore::SelectEncoding(int encoding) {
  try {
    SetEncoding(encoding);
    const bool whole = RenderText();
    Display();
    return whole;
  } catch (...) {
    return false;
  }
}

// Selects the first list item of that encoding; itemIndex_ keeps its old value when none matches.
void TPreviewTextCore::SetEncoding(int encoding) {
  encoding_ = encoding;
  for (size_t i = 0; i < items_.size(); ++i)
    if (items_[i].Index == encoding) {
      itemIndex_ = static_cast<int>(i);
      break;
    }
}

bool TPreviewTextCore::RenderText() {
  rtf_ = false;
  rtfDoc_ = TRtfDocument{};
  text_.clear();
  const int fileIndex = engine_.PreviewedFile().FileIndex;
  if (link_.IsFileWrongNumber(fileIndex)) return true;  // the engine let go of its file: an empty view
  const int64_t fileSize = std::max<int64_t>(link_.GetFileSize(fileIndex), 0);
  const int64_t size = std::min(fileSize, kShownBytes);
  std::vector<uint8_t> bytes;
  if (size > 0) link_.GetFileData(bytes, fileIndex, 0, size);
  // Never decodes more than was asked for.
  if (static_cast<int64_t>(bytes.size()) > size) bytes.resize(static_cast<size_t>(size));
  // Marked cut when the file is longer than the bytes read.
  text_ = DecodeText(bytes.data(), bytes.size(), encoding_, fileSize > static_cast<int64_t>(bytes.size()));
  return text_.find(u'\0') == std::u16string::npos;
}

void TPreviewTextCore::EncodingChanged(int itemIndex) {
  try {
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= items_.size()) return;
    if (items_[static_cast<size_t>(itemIndex)].Index < 0) {
      Display();  // the window puts its selection back to itemIndex_
      return;
    }
    itemIndex_ = itemIndex;
    encoding_ = items_[static_cast<size_t>(itemIndex)].Index;
    // The NUL result is not used here: the chosen encoding is shown either way.
    RenderText();
    Display();
  } catch (...) {
  }
}

int TPreviewTextCore::EncodingKeyDown(int itemIndex, bool up) const {
  const int count = static_cast<int>(items_.size());
  auto separator = [this](int i) { return items_[static_cast<size_t>(i)].Index < 0; };
  // Jumps over a separator: with items A, separator, B, Up at 2 gives 0 and Down at 0 gives 2.
  if (up && itemIndex >= 2 && itemIndex < count && separator(itemIndex - 1)) return itemIndex - 2;
  if (!up && itemIndex >= 0 && itemIndex < count - 2 && separator(itemIndex + 1)) return itemIndex + 2;
  return -1;
}

std::string TPreviewTextCore::FirstLine() const {
  const std::u16string all = rtf_ ? rtfDoc_.PlainText() : text_;
  // npos when no break exists, so substr keeps the whole text.
  const size_t end = all.find_first_of(u"\r\n\x2028");
  return ToUtf8(all.substr(0, end));
}
