#pragma once
// Plain text as the text viewer reads it: the test whether a file's first bytes are text at all, the
// encoding guess from them, and the decoding of bytes in any of the 76 entries of the encodings table into
// UTF-16 (the unit in which the viewer counts characters). Code pages convert through ICU, with glibc's
// iconv for the few ICU lacks. Works on bytes read from damaged or hostile files: nothing here throws,
// and the output never exceeds one UTF-16 unit per input byte (two for UTF-7's worst case).
#include <cstddef>
#include <cstdint>
#include <string>

namespace previewtext {

// The content test and the encoding guess look at this many bytes; the view shows at most kShownBytes.
constexpr int64_t kSampleBytes = 4096;
constexpr int64_t kShownBytes = 524288;

// True when the bytes are not text: none at all, a single zero, two adjacent zeros, or eight 0xFF in a row.
bool IsBinaryData(const uint8_t* data, size_t size);

// FF FE: UTF-16 little-endian; FE FF: big-endian; anything else UTF-8.
int DetectEncoding(const uint8_t* data, size_t size);

// The bytes in the given entry of the encodings table. `cut`: the bytes stop where the file goes on, so a
// UTF-8 character split by that end is left out instead of becoming U+FFFD (it is not an invalid byte).
// UTF-16 drops an odd last byte and a leading byte-order mark; UTF-8 keeps its mark as U+FEFF.
std::u16string DecodeText(const uint8_t* data, size_t size, int encoding, bool cut = false);

// Bytes in a Windows code page given by number (an RTF's \ansicpg); the ANSI page when this machine has none.
std::u16string DecodeCodePage(int codePage, const uint8_t* data, size_t size);

// The code page the families ANSI, OEM and Mac stand for here (the program's ANSI and OEM settings; Mac
// is always Mac Roman), and the ISO page that goes with the ANSI one.
int AnsiCodePageNumber();
int OemCodePageNumber();
int IsoCodePageFor(int ansiCodePage);

// What the viewer makes of a sample: whether it is text, the encoding to show it in, and the sample's
// text in that encoding. `cut`: the file is longer than the sample.
struct TTextGuess {
  bool IsText = false;
  int Encoding = 0;
  std::u16string Text;
};
TTextGuess GuessText(const uint8_t* sample, size_t size, bool cut);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const std::u16string& text);
// Without leading and trailing characters up to U+0020 (blanks and control characters).
std::u16string Trimmed(const std::u16string& text);

}  // namespace previewtext
