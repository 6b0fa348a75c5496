#pragma once
// TPreviewDetails: what a viewer learned about a file (a picture's size, a document's summary, a
// workbook's sheets, a PDF's information lines, an HTML page's head, a text) as the details list the
// Properties dialog shows: group headers and caption-value lines, captions from the language section
// s_PreviewDetails. Plain functions without state; every builder swallows failures and returns what it
// had built by then.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/hooks.h"
#include "foundation/text.h"

// The summary a document parser gives of a document; dates 0 when unknown.
struct TDocumentSummary {
  std::string Title;
  std::string Author;
  std::string AppName;
  std::string Template;
  int64_t PageCount = 0;
  std::string Company;
  std::string Manager;
  TDateTime Created = 0;
  TDateTime LastSaved = 0;
  TDateTime LastPrinted = 0;
  std::string LastAuthor;
};

class TPreviewDetails {
 public:
  // The one group caption no language table has.
  static constexpr const char* kContentGroup = "Content";

  TDetails GetImageDetails(int width, int height) const;
  // `info` may be null: every summary value then counts as empty.
  TDetails GetDocumentDetails(const TDocumentSummary* info, const std::vector<std::string>& lines,
                              const std::string& appName) const;
  TDetails GetSpreadsheetDetails(const std::string& appName, int sheetCount, const std::string& sheetName,
                                 int rowCount, int colCount) const;
  // Each line a key, "=" and a value.
  TDetails GetPDFDetails(const std::vector<std::string>& lines) const;
  TDetails GetHTMLDetails(const std::string& title, const std::string& source) const;
  TDetails GetTextDetails(const std::string& fileName, const std::string& text) const;

  // A group entry at the end; a group with no lines yet is replaced rather than followed.
  static void AddDetailGroup(TDetails& details, const std::string& caption);
  // A line, unless caption and value together are blank.
  static void AddDetailItem(TDetails& details, const std::string& caption, const std::string& value);
  static void RemoveTrailingGroup(TDetails& details);
};

// The program's one instance.
extern const TPreviewDetails PreviewDetails;

// A PDF date ("D:YYYYMMDDHHmmSS", anything after the seconds ignored) in `value` becomes the formatted
// date and time; false, `value` unchanged, for anything else.
bool ReadPdfDate(std::string& value);
// The value of the meta tag `name` ("author", "description", ... or "charset") in an HTML head; empty when
// there is none.
std::string FindMetaValue(const std::string& source, const std::string& name);
// A text split into its lines as a string list splits it: at CR LF, CR or LF, no empty line after a final
// break.
std::vector<std::string> SplitTextLines(const std::string& text);
