#include "ui/preview/core/rtf_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "ui/preview/core/text_decode.h"

namespace previewtext {

namespace {

// Text appends characters, Skip drops everything but \bin, and ColorTable collects red/green/blue
// entries.
enum class TDest : uint8_t { Text, Skip, ColorTable };

struct TState {
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int HalfPoints = 0;
  int ColorIndex = -1;
  int Uc = 1;
  TDest Dest = TDest::Text;
};

// Groups whose content is not document text.
bool IsSkippedDestination(const std::string& w) {
  // Matched only when the word is the first thing in its group, so a stray \info inside text is
  // not taken as a destination.
  static const char* const kSkipped[] = {
      "fonttbl",  "stylesheet", "info",      "pict",          "object",         "header",   "headerl",
      "headerr",  "headerf",    "footer",    "footerl",       "footerr",        "footerf",  "fldinst",
      "themedata", "colorschememapping", "datastore", "latentstyles", "listtable", "listoverridetable",
      "rsidtbl",  "generator",  "xmlnstbl",  "pgdsctbl",      "filetbl",        "revtbl",   "nonshppict",
      "bkmkstart", "bkmkend",   "xe",        "tc",            "txe",            "userprops", "docvar",
      "mmathPr",  "footnote",   "annotation", "atnid",        "atnauthor",      "private",  "fonttable"};
  for (const char* s : kSkipped)
    if (w == s) return true;
  return false;
}

class TReader {
 public:
  // The stack starts with one state and CloseGroup never pops below it, so State() always has an
  // element.
  TReader(const uint8_t* data, size_t size) : p_(data), end_(data + size) { stack_.emplace_back(); }

  // Raw CR and LF are ignored; paragraph breaks come only from \par, \row and an escaped line
  // break.
  TRtfDocument Read() {
    while (p_ < end_) {
      const uint8_t c = *p_++;
      switch (c) {
        case '{': OpenGroup(); break;
        case '}': CloseGroup(); break;
        case '\\': ControlWord(); break;
        case '\r':
        case '\n': break;
        default: Character(c); break;
      }
    }
    Flush();
    // A trailing paragraph without \par is kept only if it has text.
    if (!paragraph_.Runs.empty()) doc_.Paragraphs.push_back(std::move(paragraph_));
    return std::move(doc_);
  }

 private:
  TState& State() { return stack_.back(); }

  void OpenGroup() {
    Flush();
    ucSkip_ = 0;
    // Beyond kRtfMaxDepth no state is pushed: overflow_ counts those groups so that their closing
    // braces pop nothing, and the deeper groups share the state at the limit.
    if (stack_.size() < static_cast<size_t>(kRtfMaxDepth)) stack_.push_back(State());
    else ++overflow_;
    // Tells ControlWord that the next word opens the group, which is how destinations are
    // recognised.
    groupStart_ = true;
  }

  void CloseGroup() {
    Flush();
    ucSkip_ = 0;
    if (overflow_ > 0) --overflow_;
    else if (stack_.size() > 1) stack_.pop_back();
    groupStart_ = false;
  }

  // One token of a \u fallback is left out.
  bool SkipFallback() {
    if (ucSkip_ <= 0) return false;
    --ucSkip_;
    return true;
  }

  void Character(uint8_t c) {
    groupStart_ = false;
    TState& s = State();
    if (s.Dest == TDest::Skip) return;
    if (s.Dest == TDest::ColorTable) {
      // Each ';' ends one entry. An entry with no channel set is -1; "\red255\green0\blue0;"
      // stores 0xFF0000.
      if (c == ';') {
        colors_.push_back(colorSet_ ? (red_ << 16 | green_ << 8 | blue_) : -1);
        red_ = green_ = blue_ = 0;
        colorSet_ = false;
      }
      return;
    }
    if (SkipFallback()) return;
    if (c < 0x80) {
      // Pending code-page bytes are decoded first, so they stay ahead of this character.
      Flush();
      Append(static_cast<char16_t>(c));
    } else {
      pending_.push_back(c);
    }
  }

  static int HexValue(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  void ControlWord() {
    if (p_ >= end_) return;
    const uint8_t c = *p_;
    const bool atStart = groupStart_;
    groupStart_ = false;
    if (!std::isalpha(c)) {
      ++p_;
      ControlSymbol(c);
      return;
    }
    std::string word;
    while (p_ < end_ && std::isalpha(*p_)) {
      // Only the first 32 letters are kept, but all of them are consumed.
      if (word.size() < 32) word.push_back(static_cast<char>(*p_));
      ++p_;
    }
    bool hasParam = false;
    bool negative = false;
    int64_t param = 0;
    if (p_ < end_ && *p_ == '-') {
      negative = true;
      ++p_;
    }
    int digits = 0;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
      // At most ten digits are accumulated, which fits in int64 before the clamp to int32.
      // Example: \fs99999999999 gives INT32_MAX, which the \fs handler then caps at 3276.
      if (digits < 10) param = param * 10 + (*p_ - '0');
      ++digits;
      ++p_;
      hasParam = true;
    }
    if (negative) param = -param;
    // A single space after the word is its delimiter, not text.
    if (p_ < end_ && *p_ == ' ') ++p_;
    Word(word, hasParam, static_cast<int32_t>(std::clamp<int64_t>(param, INT32_MIN, INT32_MAX)), atStart);
  }

  void ControlSymbol(uint8_t c) {
    TState& s = State();
    if (c == '*') {
      // An ignorable destination: its group is of no use to a reader that does not know it.
      s.Dest = TDest::Skip;
      return;
    }
    if (c == '\'') {
      int value = -1;
      // Without two valid hex digits nothing is consumed and no byte is added.
      if (end_ - p_ >= 2) {
        const int hi = HexValue(p_[0]), lo = HexValue(p_[1]);
        if (hi >= 0 && lo >= 0) {
          value = hi << 4 | lo;
          p_ += 2;
        }
      }
      if (s.Dest != TDest::Text || SkipFallback() || value < 0) return;
      pending_.push_back(static_cast<uint8_t>(value));
      return;
    }
    if (s.Dest != TDest::Text || SkipFallback()) return;
    switch (c) {
      case '\\':
      case '{':
      case '}': Flush(), Append(c); break;
      case '~': Flush(), Append(0x00A0); break;
      case '_': Flush(), Append(0x2011); break;
      case '\r':
      case '\n': Paragraph(); break;
      case '\t': Flush(), Append(u'\t'); break;
      default: break;  // \- optional hyphen, \: index entry, \| formula
    }
  }

  void Word(const std::string& w, bool hasParam, int32_t param, bool atStart) {
    TState& s = State();
    if (w == "bin") {
      // Raw bytes follow; they are never control text, whatever group they are in.
      const int64_t n = hasParam && param > 0 ? param : 0;
      p_ += std::min<int64_t>(n, end_ - p_);
      return;
    }
    if (s.Dest == TDest::Skip) return;
    if (s.Dest == TDest::ColorTable) {
      // Channels are clamped to 0..255.
      const int v = std::clamp(param, 0, 255);
      if (w == "red") red_ = v, colorSet_ = true;
      else if (w == "green") green_ = v, colorSet_ = true;
      else if (w == "blue") blue_ = v, colorSet_ = true;
      return;
    }
    if (atStart && IsSkippedDestination(w)) {
      s.Dest = TDest::Skip;
      return;
    }
    if (w == "colortbl") {
      Flush();
      s.Dest = TDest::ColorTable;
      colors_.clear();
      return;
    }
    if (SkipFallback()) return;
    const bool on = !hasParam || param != 0;
    if (w == "u") {
      Flush();
      Append(static_cast<char16_t>(param < 0 ? param + 65536 : param));
      ucSkip_ = s.Uc;
      return;
    }
    if (w == "uc") {
      s.Uc = std::clamp(param, 0, 16);
      return;
    }
    // Flushed before any format change, so pending bytes take the format that was in force when
    // they were read.
    Flush();
    if (w == "par" || w == "row") Paragraph();
    else if (w == "line") Append(0x2028);
    else if (w == "tab" || w == "cell") Append(u'\t');
    else if (w == "b") s.Bold = on;
    else if (w == "i") s.Italic = on;
    else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulwave" || w == "ulth")
      s.Underline = on;
    else if (w == "ulnone") s.Underline = false;
    else if (w == "fs") s.HalfPoints = hasParam && param > 0 ? std::min(param, 3276) : 0;
    else if (w == "cf") s.ColorIndex = hasParam ? param : -1;
    else if (w == "plain") s.Bold = s.Italic = s.Underline = false, s.HalfPoints = 0, s.ColorIndex = -1;
    else if (w == "ansicpg") codePage_ = hasParam && param > 0 ? param : 1252;
    else if (w == "ansi") codePage_ = 1252;
    else if (w == "mac") codePage_ = 10000;
    else if (w == "pc") codePage_ = 437;
    else if (w == "pca") codePage_ = 850;
    else if (w == "emdash") Append(0x2014);
    else if (w == "endash") Append(0x2013);
    else if (w == "emspace") Append(0x2003);
    else if (w == "enspace") Append(0x2002);
    else if (w == "bullet") Append(0x2022);
    else if (w == "lquote") Append(0x2018);
    else if (w == "rquote") Append(0x2019);
    else if (w == "ldblquote") Append(0x201C);
    else if (w == "rdblquote") Append(0x201D);
  }

  // Unlike the end of Read, this also pushes empty paragraphs, which keeps blank lines.
  void Paragraph() {
    Flush();
    doc_.Paragraphs.push_back(std::move(paragraph_));
    paragraph_ = TRtfParagraph{};
  }

  // Bytes of the document's code page are decoded together, so that a double-byte page gets its pairs.
  void Flush() {
    if (pending_.empty()) return;
    const std::u16string text = DecodeCodePage(codePage_, pending_.data(), pending_.size());
    pending_.clear();
    for (char16_t ch : text) Append(ch);
  }

  void Append(char16_t ch) {
    const TState& s = State();
    TRtfRun format;
    format.Bold = s.Bold;
    format.Italic = s.Italic;
    format.Underline = s.Underline;
    format.HalfPoints = s.HalfPoints;
    // An index beyond the colour table, or a \cf with no table, gives -1.
    format.Color = s.ColorIndex >= 0 && static_cast<size_t>(s.ColorIndex) < colors_.size()
                       ? colors_[static_cast<size_t>(s.ColorIndex)]
                       : -1;
    // A character with the same format as the last run extends that run instead of starting a new
    // one.
    if (paragraph_.Runs.empty() || !paragraph_.Runs.back().SameFormat(format)) paragraph_.Runs.push_back(format);
    paragraph_.Runs.back().Text.push_back(ch);
  }

  const uint8_t* p_;
  const uint8_t* end_;
  std::vector<TState> stack_;
  // Groups opened past kRtfMaxDepth that are not yet closed.
  int64_t overflow_ = 0;
  bool groupStart_ = false;
  int ucSkip_ = 0;
  // Stays 1252 until \ansicpg, \mac, \pc or \pca changes it.
  int codePage_ = 1252;
  std::vector<uint8_t> pending_;
  std::vector<int32_t> colors_;
  int red_ = 0, green_ = 0, blue_ = 0;
  bool colorSet_ = false;
  TRtfDocument doc_;
  TRtfParagraph paragraph_;
};

}  // namespace

std::u16string TRtfDocument::PlainText() const {
  std::u16string out;
  for (const TRtfParagraph& p : Paragraphs) {
    for (const TRtfRun& r : p.Runs)
      for (char16_t c : r.Text) out.push_back(c == 0x2028 ? u'\n' : c);
    out.push_back(u'\n');
  }
  return out;
}

TRtfDocument ReadRtf(const uint8_t* data, size_t size) {
  try {
    if (data == nullptr || size == 0) return {};
    // Any exception, such as a failed allocation, yields an empty document rather than a partial
    // one.
    return TReader(data, size).Read();
  } catch (...) {
    return {};
  }
}

}  // namespace previewtext
