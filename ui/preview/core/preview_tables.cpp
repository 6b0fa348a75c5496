/*
 * Maps a file name's extension to the viewer calls tried and the most bytes fetched, using
 * fourteen fixed extension tables indexed by TPreviewTable. PreviewExtension produces the
 * lower-case key that the other functions look up. An extension may sit in more than one table:
 * PreviewSizeLimit takes the first table in its own list that holds it, and PreviewDispatchOrder
 * adds a call for each matching row.
 */
#include "ui/preview/core/preview_tables.h"

#include <array>
#include <cctype>

#include "foundation/text.h"

namespace {

// A function-local static, built once on first use; the array's order must match TPreviewTable,
// because PreviewTable indexes it by the enum value.
const std::array<TStringDynArray, kPreviewTableCount>& Tables() {
  static const std::array<TStringDynArray, kPreviewTableCount> tables = {{
      {"bw",  "bmp", "cel", "cut", "dib", "emf", "fax",  "g3",  "g4",  "gif", "icb", "ico", "jfif", "jpe",
       "jpeg", "jpg", "pal", "pbm", "pcc", "pcd", "pcx", "pdd", "pgm", "pic", "png", "ppm", "psd",  "psp",
       "rgb", "rgba", "rla", "rle", "rpf", "scr", "sgi", "tga", "tif", "tiff", "vda", "vst", "win", "wmf"},
      {"032", "3fr", "arw", "bay", "bmq", "cr2", "crw", "cs1", "dc2", "dcr", "dng", "erf", "fff", "k25", "kdc",
       "mef", "mos", "mrw", "nef", "orf", "pef", "pxn", "qtk", "raf", "raw", "rdc", "sr2", "srf", "x3f"},
      {"aac", "ac3", "ape", "dts", "flac", "m4a", "mid", "mka", "mp2", "mp3", "mpa", "mpc", "ofr", "ogg", "ra",
       "tta", "wav", "wma"},
      {"3gp", "asf", "avi", "avm", "avs", "flv", "mkv", "mov", "mp4", "mpeg", "mpg", "nsv", "ogm", "rm", "rmvb",
       "tp", "ts", "vob", "wmv"},
      {"asd", "doc", "docx", "dot", "odp", "ods", "odt", "pdb", "wpd", "wri"},
      {"xla", "xlam", "xls", "xlsm", "xlsx", "xlt", "xltm", "xltx"},
      {"pdf"},
      {"htm", "html", "shtml"},
      {"001", "7z",   "arj", "bpl", "bz2", "bzip2", "cab",    "chi", "chm", "chq", "chw",  "cpio", "deb",
       "dmg", "fat",  "gz",  "gzip", "hfs", "hxi",  "hxq",    "hxr", "hxs", "hxw", "img",  "jar",  "lha",
       "lit", "lzh",  "lzma", "lzma86", "mbr", "msi", "msp", "nsis", "ntfs", "r00", "rar", "rpm", "swm",
       "tar", "taz",  "tbz", "tbz2", "tgz", "tpz", "vhd", "wim", "xar", "xpi", "z", "zip"},
      {"exe", "dll"},
      {"", "eml", "mbs", "msg", "tbb", "tbn"},  // the empty extension first: files without one may be mail
      {"contact", "vcard", "vcf"},
      {"bdsproj", "cfg", "cmd", "css", "csv", "dfm", "dpr", "dtd", "h", "hhc", "hhk", "hhp", "identcache",
       "inf", "ini", "js", "lng", "local", "log", "mht", "msc", "nsi", "pas", "php", "rtf", "sep", "shtml",
       "txt", "url", "vbs", "wpl", "wsf", "xml"},
      {"rtf"},
  }};
  return tables;
}

bool In(const std::string& ext, TPreviewTable t) { return IsExtInTable(ext, t); }

}  // namespace

// No range check: table must be one of the fourteen enum values.
const TStringDynArray& PreviewTable(TPreviewTable table) { return Tables()[static_cast<size_t>(table)]; }

bool IsExtInTable(const std::string& ext, TPreviewTable table) {
  return IsStrInArray(ext, PreviewTable(table), false);
}

// Example: "Photo.Backup.JPG" gives "jpg"; "C:\dir.old\file" gives empty, because the text after
// the last point holds a backslash.
std::string PreviewExtension(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot + 1 == name.size()) return {};
  std::string ext = name.substr(dot + 1);
  if (ext.find_first_of("\\:") != std::string::npos) return {};
  // tolower gets each byte as unsigned char, which it requires for bytes above 127.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext;
}

int64_t PreviewSizeLimit(const std::string& ext) {
  using T = TPreviewTable;
  // Limits in bytes: 8, 64, 128 and 512 MiB; video's 0 means no limit.
  static const std::pair<T, int64_t> kLimits[] = {
      {T::ptbImage, 67108864},    {T::ptbAudio, 536870912},   {T::ptbVideo, 0},         {T::ptbDocument, 134217728},
      {T::ptbSpreadsheet, 67108864}, {T::ptbPdf, 134217728},  {T::ptbHtml, 8388608},    {T::ptbArchive, 536870912},
      {T::ptbExe, 134217728},     {T::ptbMail, 536870912},    {T::ptbContact, 134217728}, {T::ptbText, 8388608}};
  // The first listed table that holds the extension decides. The RAW and RTF tables are not
  // listed, so "cr2" falls to the 128 MiB default, while "rtf" takes the text table's 8 MiB.
  for (const auto& [table, limit] : kLimits)
    if (In(ext, table)) return limit;
  return 134217728;
}

std::vector<TPreviewCall> PreviewDispatchOrder(const std::string& ext, bool hexOn) {
  using T = TPreviewTable;
  using C = TPreviewCall;
  std::vector<C> calls;
  // Image and RAW share one slot: a RAW extension gets pcRawImage, any other image extension
  // pcImage.
  if (In(ext, T::ptbImage) || In(ext, T::ptbRaw)) calls.push_back(In(ext, T::ptbRaw) ? C::pcRawImage : C::pcImage);
  if (In(ext, T::ptbAudio) || In(ext, T::ptbVideo)) calls.push_back(C::pcMultimedia);
  const std::pair<T, C> kRows[] = {{T::ptbDocument, C::pcDocument}, {T::ptbSpreadsheet, C::pcSpreadsheet},
                                   {T::ptbPdf, C::pcPDF},           {T::ptbHtml, C::pcHtml},
                                   {T::ptbArchive, C::pcArchive},   {T::ptbExe, C::pcExe},
                                   {T::ptbMail, C::pcMail},         {T::ptbContact, C::pcContact},
                                   {T::ptbRtf, C::pcRTF}};
  for (const auto& [table, call] : kRows)
    if (In(ext, table)) calls.push_back(call);
  // Example: "rtf" with hexOn gives pcRTF, pcText, pcHex; "jpg" without it gives pcImage, pcText.
  calls.push_back(C::pcText);
  if (hexOn) calls.push_back(C::pcHex);
  return calls;
}
