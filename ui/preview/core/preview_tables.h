#pragma once
// Which viewers a found file is offered to, and how much of it may be fetched, by the extension of its name.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/buffers.h"

// The fourteen extension tables (lower case, without the dot).
enum class TPreviewTable : uint8_t {
  ptbImage, ptbRaw, ptbAudio, ptbVideo, ptbDocument, ptbSpreadsheet, ptbPdf, ptbHtml, ptbArchive, ptbExe,
  ptbMail, ptbContact, ptbText, ptbRtf
};
constexpr int kPreviewTableCount = 14;

const TStringDynArray& PreviewTable(TPreviewTable table);
// Membership without regard to case.
bool IsExtInTable(const std::string& ext, TPreviewTable table);

// The part of `name` after its last point, in lower case; empty when there is no point, the name ends with
// one, or a backslash or colon follows it.
std::string PreviewExtension(const std::string& name);

// The most bytes the preview fetches of a file with this extension; 0 = no limit.
int64_t PreviewSizeLimit(const std::string& ext);

// One viewer call of the dispatch, in the order a file is offered to the viewers.
enum class TPreviewCall : uint8_t {
  pcImage, pcRawImage, pcMultimedia, pcDocument, pcSpreadsheet, pcPDF, pcHtml, pcArchive, pcExe, pcMail,
  pcContact, pcRTF, pcText, pcHex
};

// The calls tried for a file with extension `ext`, in order; the text content test is always offered and
// the hex view last when `hexOn`.
std::vector<TPreviewCall> PreviewDispatchOrder(const std::string& ext, bool hexOn);
