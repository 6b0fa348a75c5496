#pragma once
// A reader of the common core of RTF into paragraphs of formatted runs, for the text viewer and its
// thumbnails: groups, \par, \line, \tab, \'hh bytes in the \ansicpg code page, \uN with its \ucN
// fallback count, bold, italic, underline, font sizes and the colour table. Destinations marked \* and the
// font table, style sheet, document information, pictures, objects and field instructions are skipped.
// Group nesting is bounded: groups deeper than kMaxDepth share the state of the deepest one kept, so a
// hostile file of any depth reads in one pass and constant stack. Never throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace previewtext {

struct TRtfRun {
  std::u16string Text;        // U+2028 for \line, U+0009 for \tab
  bool Bold = false;
  bool Italic = false;
  bool Underline = false;
  int HalfPoints = 0;         // \fs: font size in half points; 0 = the view's own size
  int32_t Color = -1;         // 0xRRGGBB from the colour table; -1 = the view's own colour
  bool SameFormat(const TRtfRun& o) const {
    return Bold == o.Bold && Italic == o.Italic && Underline == o.Underline && HalfPoints == o.HalfPoints &&
           Color == o.Color;
  }
};

struct TRtfParagraph {
  std::vector<TRtfRun> Runs;
};

struct TRtfDocument {
  std::vector<TRtfParagraph> Paragraphs;
  // The text alone: paragraphs end with a line feed (the last one only when it holds text), \line becomes
  // a line feed too.
  std::u16string PlainText() const;
};

constexpr int kRtfMaxDepth = 256;

TRtfDocument ReadRtf(const uint8_t* data, size_t size);

}  // namespace previewtext
