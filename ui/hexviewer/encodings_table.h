#pragma once
// The encodings the hex and text view offers: 76 entries in a fixed order (their index is what the view
// stores), each with its Windows code page number, group and name, and the code-page service behind them:
// whether this machine can convert an entry (ICU first, iconv where ICU lacks it) and the Unicode character of
// each byte of a single-byte entry.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace encodings {

constexpr int kCount = 76;
constexpr int vEncANSI = 0, vEncOEM = 1, vEncEBCDIC = 2, vEncKOI8 = 3, vEncISO = 4, vEncMac = 5;
constexpr int vEncUnicode7 = 72, vEncUnicode8 = 73, vEncUnicodeLE = 74, vEncUnicodeBE = 75;

struct TATEncoding {
  int32_t CodePage;  // 0 for the families 0 .. 5, whose code page the program picks
  int32_t Group;
  const char* Name;
};
extern const std::array<TATEncoding, kCount> kEncodings;
extern const std::array<const char*, 15> kGroupNames;

// The entry's text: its name in group 0, else "Group (name)".
std::string EncodingText(int index);
// The UTF-16 set (74, 75): listed whatever the system has.
inline bool IsUtf16Set(int index) { return index == vEncUnicodeLE || index == vEncUnicodeBE; }
// Groups before which no separator stands (in a menu they start a new column instead).
inline bool IsNoSeparatorGroup(int group) { return group == 5 || group == 13; }
// 0 .. 5, 72 and 73 always; the others when a converter for their code page exists here.
bool EncodingAvailable(int index);
// The converter name of the entry (ICU or iconv spelling), empty when this machine has none.
std::string CharsetName(int index);
// The items of an encodings list: every entry in the UTF-16 set or `available`, with `separator` (index -1)
// before an entry whose group differs from the last one listed, except before the no-separator groups.
struct TListItem {
  std::string Text;
  int Index;
};
std::vector<TListItem> ListItems(const std::function<bool(int)>& available, const std::string& separator);

// The entry's name as glibc's iconv knows it (the search and the clipboard convert through iconv); empty
// when iconv has no converter for it.
std::string IconvCharsetName(int index);
// The Unicode character of every byte of a single-byte entry (0 where it has none); all zero for the
// Unicode entries and for an entry this machine lacks.
std::array<char16_t, 256> ByteTable(int index);

}  // namespace encodings
