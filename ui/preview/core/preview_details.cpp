/*
 * Builds the detail lists the preview shows for images, documents, spreadsheets, PDF files, HTML
 * pages and text files, as groups of caption and value items whose captions come from the
 * "s_PreviewDetails" language texts. Each builder opens groups with AddDetailGroup, adds items
 * with AddDetailItem and ends with RemoveTrailingGroup. A group followed directly by another group
 * is replaced by it, blank items are dropped, and an exception keeps whatever was built up to that
 * point. The helpers at the end turn PDF dates into date text, find HTML meta values and split
 * text into lines.
 */
#include "ui/preview/core/preview_details.h"

#include <cctype>

#include "foundation/format.h"
#include "foundation/language.h"

// One shared instance; the builders are const members.
const TPreviewDetails PreviewDetails;

namespace {

std::string Key(int index) { return LanguageText("s_PreviewDetails", index); }

// Every byte up to 32, control characters and space alike, counts as blank. Bytes of UTF-8
// multi-byte sequences are above 127, so they are never trimmed.
bool IsBlank(unsigned char c) { return c <= 32; }

std::string Trim(const std::string& s) {
  size_t from = 0, to = s.size();
  while (from < to && IsBlank(static_cast<unsigned char>(s[from]))) ++from;
  while (to > from && IsBlank(static_cast<unsigned char>(s[to - 1]))) --to;
  return s.substr(from, to - from);
}

// ASCII lower case: positions in the lowered text are positions in the original.
std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

std::string Count(int64_t n) { return FormatNumber(n); }

std::string DateText(TDateTime value) { return FormatFileDateTime(value, "c"); }

// A run of decimal digits with an optional sign, as a whole; false for anything else.
bool ParseInt(const std::string& s, int& value) {
  // Accepts one optional sign followed by at least one digit; an empty text, a lone sign or any
  // other character gives false and leaves value untouched. ReadPdfDate passes it at most four
  // digits.
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  int v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// Characters are counted as Utf8Length counts them, line by line, so the line breaks that
// SplitTextLines drops are not counted.
int64_t CharacterCount(const std::vector<std::string>& lines) {
  int64_t n = 0;
  for (const std::string& line : lines) n += static_cast<int64_t>(Utf8Length(line));
  return n;
}

}  // namespace

// ---- Shared steps ----------------------------------------------------------------------------------------

void TPreviewDetails::AddDetailGroup(TDetails& details, const std::string& caption) {
  // A group that directly follows another group reuses that entry and overwrites its caption and
  // value, so a group with no items never stays in front of the next one.
  if (details.empty() || !details.back().IsGroup) details.emplace_back();
  TDetail& d = details.back();
  d.IsGroup = true;
  d.Caption = caption;
  d.Value.clear();
}

void TPreviewDetails::AddDetailItem(TDetails& details, const std::string& caption, const std::string& value) {
  // An item is left out only when caption and value together are blank. An item with a caption and
  // an empty value is kept.
  if (Trim(caption + value).empty()) return;
  details.push_back(TDetail{false, caption, value});
}

void TPreviewDetails::RemoveTrailingGroup(TDetails& details) {
  // Removing only the last entry is enough, because AddDetailGroup never leaves two groups in a
  // row.
  if (!details.empty() && details.back().IsGroup) details.pop_back();
}

// ---- Builders --------------------------------------------------------------------------------------------

TDetails TPreviewDetails::GetImageDetails(int width, int height) const {
  TDetails d;
  try {
    AddDetailGroup(d, Key(3));
    AddDetailItem(d, Key(25), std::to_string(width) + " x " + std::to_string(height));
    AddDetailItem(d, Key(26), FormatLanguageText(Key(28), {std::to_string(width)}));
    AddDetailItem(d, Key(27), FormatLanguageText(Key(28), {std::to_string(height)}));
    RemoveTrailingGroup(d);
  } catch (...) {
  }
  return d;
}

TDetails TPreviewDetails::GetDocumentDetails(const TDocumentSummary* info, const std::vector<std::string>& lines,
                                             const std::string& appName) const {
  TDetails d;
  try {
    const TDocumentSummary none;
    // A null summary is read as a default-constructed one, so only the items without conditions
    // are added.
    const TDocumentSummary& s = info ? *info : none;
    AddDetailGroup(d, Key(0));
    AddDetailItem(d, Key(5), s.Title);
    if (!s.Author.empty()) AddDetailItem(d, Key(6), s.Author);
    // A non-empty appName wins over the summary's own.
    AddDetailItem(d, Key(9), !appName.empty() ? appName : s.AppName);
    if (!s.Template.empty()) AddDetailItem(d, Key(10), s.Template);

    AddDetailGroup(d, Key(1));
    AddDetailItem(d, Key(13), Count(CharacterCount(lines)));
    if (s.PageCount != 0) AddDetailItem(d, Key(11), Count(s.PageCount));

    AddDetailGroup(d, Key(2));
    if (!s.Company.empty()) AddDetailItem(d, Key(7), s.Company);
    if (!s.Manager.empty()) AddDetailItem(d, Key(8), s.Manager);
    bool dated = false;
    if (s.Created != 0) {
      AddDetailItem(d, Key(14), DateText(s.Created));
      dated = true;
    }
    if (s.LastSaved != 0) {
      AddDetailItem(d, Key(15), DateText(s.LastSaved));
      dated = true;
    }
    // The last-printed row appears only after a created or saved date, and its value is empty when
    // LastPrinted is 0.
    if (dated) AddDetailItem(d, Key(16), s.LastPrinted != 0 ? DateText(s.LastPrinted) : std::string());
    if (!s.LastAuthor.empty()) AddDetailItem(d, Key(17), s.LastAuthor);
    RemoveTrailingGroup(d);
  } catch (...) {
  }
  return d;
}

TDetails TPreviewDetails::GetSpreadsheetDetails(const std::string& appName, int sheetCount,
                                                const std::string& sheetName, int rowCount, int colCount) const {
  TDetails d;
  try {
    AddDetailGroup(d, Key(0));
    AddDetailItem(d, Key(9), appName);
    AddDetailItem(d, Key(18), Count(sheetCount));
    AddDetailGroup(d, Key(1));
    AddDetailItem(d, Key(19), sheetName);
    AddDetailItem(d, Key(20), Count(rowCount));
    AddDetailItem(d, Key(21), Count(colCount));
    RemoveTrailingGroup(d);
  } catch (...) {
  }
  return d;
}

TDetails TPreviewDetails::GetPDFDetails(const std::vector<std::string>& lines) const {
  TDetails d;
  try {
    // Without lines the result is empty, with not even the first group.
    if (lines.empty()) return d;
    AddDetailGroup(d, Key(0));
    std::vector<std::pair<std::string, std::string>> dates;
    // Each line is split at its first '='; a line without one becomes a caption with no value.
    // Values that ReadPdfDate accepts are turned into date text and gathered into a group of their
    // own after the other items, in their original order.
    for (const std::string& raw : lines) {
      const std::string line = Trim(raw);
      std::string key = line, value;
      const size_t eq = line.find('=');
      if (eq != std::string::npos) {
        key = Trim(line.substr(0, eq));
        value = Trim(line.substr(eq + 1));
      }
      if (ReadPdfDate(value)) dates.emplace_back(key, value);
      else AddDetailItem(d, key, value);
    }
    if (!dates.empty()) {
      AddDetailGroup(d, Key(2));
      for (const auto& [key, value] : dates) AddDetailItem(d, key, value);
    }
    RemoveTrailingGroup(d);
  } catch (...) {
  }
  return d;
}

TDetails TPreviewDetails::GetHTMLDetails(const std::string& title, const std::string& source) const {
  TDetails d;
  try {
    AddDetailGroup(d, Key(0));
    AddDetailItem(d, Key(5), title);
    std::string head = source;
    const std::string lower = Lower(source);
    // The search runs on a lowered copy, and Lower keeps positions, so the offsets apply to source
    // as well. The head's text starts one byte after "<head", but no later than "</head". Without
    // both tags the whole source is searched.
    const size_t open = lower.find("<head");
    if (open != std::string::npos) {
      const size_t close = lower.find("</head", open);
      if (close != std::string::npos) {
        const size_t from = std::min(open + 6, close);
        head = Trim(source.substr(from, close - from));
      }
    }
    AddDetailItem(d, Key(6), FindMetaValue(head, "author"));
    AddDetailItem(d, Key(22), FindMetaValue(head, "charset"));
    AddDetailGroup(d, kContentGroup);
    AddDetailItem(d, Key(23), FindMetaValue(head, "description"));
    AddDetailItem(d, Key(24), FindMetaValue(head, "keywords"));
    RemoveTrailingGroup(d);
  } catch (...) {
  }
  return d;
}

TDetails TPreviewDetails::GetTextDetails(const std::string& fileName, const std::string& text) const {
  TDetails d;
  try {
    // The extension as a file-name helper sees it: from the last point after the last path separator.
    std::string name = fileName;
    const size_t sep = fileName.find_last_of("/\\:");
    const size_t dot = fileName.rfind('.');
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
      // extLength < size keeps a name that is only an extension whole: for ".txt" the point is at
      // 0, extLength equals the size, and the name stays ".txt".
      const size_t extLength = fileName.size() - dot;
      if (extLength < fileName.size()) name = fileName.substr(0, dot);
    }
    // The same lines give both the character count and the line count.
    const std::vector<std::string> lines = SplitTextLines(text);
    AddDetailGroup(d, Key(0));
    AddDetailItem(d, Key(4), name);
    AddDetailGroup(d, Key(1));
    AddDetailItem(d, Key(13), Count(CharacterCount(lines)));
    AddDetailItem(d, Key(12), Count(static_cast<int64_t>(lines.size())));
    RemoveTrailingGroup(d);
  } catch (...) {
  }
  return d;
}

// ---- Helpers ---------------------------------------------------------------------------------------------

bool ReadPdfDate(std::string& value) {
  try {
    // The shortest accepted value is 16 bytes: "D:" in either letter case, then 14 digits for the
    // year, month, day, hour, minute and second at the offsets below. Anything after them is not
    // read.
    if (value.size() <= 15) return false;
    if (Lower(value.substr(0, 2)) != "d:") return false;
    int parts[6];
    static constexpr size_t kFrom[6] = {2, 6, 8, 10, 12, 14};
    static constexpr size_t kLength[6] = {4, 2, 2, 2, 2, 2};
    for (int i = 0; i < 6; ++i)
      if (!ParseInt(value.substr(kFrom[i], kLength[i]), parts[i])) return false;
    TDateTime date = 0;
    // A field that TryEncodeDateTime rejects leaves value unchanged and gives false; on success,
    // value is replaced in place by the date text.
    if (!TryEncodeDateTime(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5], 0, date)) return false;
    value = DateText(date);
    return true;
  } catch (...) {
    return false;
  }
}

// Walks the <meta tags of source in order and returns the first match, or "" when none matches or
// anything throws. For a name other than "charset", the text right after name= (one quote skipped)
// must begin with the name. The byte after content= is then taken as the delimiter, and the value
// runs to its next occurrence, so content="x y" gives x y.
std::string FindMetaValue(const std::string& source, const std::string& name) {
  try {
    const std::string wanted = Lower(name);
    std::string rest = source;
    while (!rest.empty()) {
      const size_t at = Lower(rest).find("<meta");
      if (at == std::string::npos) break;
      // Each pass moves rest to start at the tag and then past its '>', so one tag is consumed per
      // pass; a tag without '>' ends the search.
      rest = Trim(rest.substr(at));
      const size_t end = rest.find('>');
      if (end == std::string::npos) break;
      const std::string tag = rest.substr(0, end + 1);
      rest = Trim(rest.substr(end + 1));
      const std::string lowerTag = Lower(tag);
      if (wanted != "charset") {
        size_t p = lowerTag.find("name=");
        if (p == std::string::npos) continue;
        p += 5;
        if (p < lowerTag.size() && (lowerTag[p] == '\'' || lowerTag[p] == '"')) ++p;
        if (lowerTag.compare(p, wanted.size(), wanted) != 0) continue;
        size_t c = lowerTag.find("content=");
        if (c == std::string::npos || c + 8 >= tag.size()) continue;
        c += 8;
        const char delimiter = static_cast<char>(std::tolower(static_cast<unsigned char>(tag[c])));
        const size_t from = c + 1;
        const size_t to = lowerTag.find(delimiter, from);
        if (to != std::string::npos) return tag.substr(from, to - from);
      } else {
        // "charset=" is found anywhere in the tag, including inside a content value. The value
        // ends at a space, quote, slash or '>', so content="text/html; charset=utf-8" gives utf-8.
        size_t p = lowerTag.find("charset=");
        if (p == std::string::npos) continue;
        p += 8;
        if (p < tag.size() && (tag[p] == '\'' || tag[p] == '"')) ++p;
        const std::string tail = tag.substr(std::min(p, tag.size()));
        const size_t cut = tail.find_first_of(" '\"/>");
        const std::string first = Trim(tail.substr(0, cut));
        if (!first.empty()) return first;
      }
    }
  } catch (...) {
  }
  return {};
}

// Breaks at CR, LF or CRLF, the pair counting as one break. A final break adds no empty line, and
// empty text gives no lines: "a\r\nb\n" gives "a" and "b", and "a\n\nb" gives "a", "" and "b".
std::vector<std::string> SplitTextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}
