/*
 * Builds, during static initialisation, the global signature table that carving matches headers
 * against, and the two lists of file types with their captions and groups; it also provides the
 * pattern tools that use the table. FileSignatures' constructor fills Signatures first and the
 * type lists after, each in source order, so a row's index is its position in FillSignatures.
 * Patterns are hex strings turned into int16 arrays in which -1 is a wildcard. SignatureMatches
 * compares them against a byte span, and CheckFileSignature and GetFileExtBySignature run the
 * whole table against a buffer, by extension or by content.
 */
#include "engine/carving/signatures.h"

#include <algorithm>
#include <cctype>

#include "engine/core/sectors.h"

TSignatures Signatures;
TMasterFileTypes SignatureFileTypes;
std::vector<int> SignatureFileTypeGroupsLanguageID;
TMasterFileTypes MasterFileTypes;
std::vector<int> MasterFileTypeGroupsLanguageID;
// Defined after the lists it fills: its constructor runs once they exist.
TFileSignatures FileSignatures;

namespace {

// Lowers each char through unsigned char, since std::tolower on a negative char is undefined; this
// is what lets table extensions compare case-insensitively.
std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Drops every leading and trailing byte up to and including space, so tabs and control characters
// go too; an all-blank input gives an empty string.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return std::string(s.substr(b, e - b));
}

// "." followed by the text (built by appending: GCC 12 misreports the prepending operator+).
std::string Dotted(std::string_view text) {
  std::string r(".");
  r += text;
  return r;
}

// Takes the bare extension in any case: SameExt(row, "JPG") compares row.Ext with ".jpg".
bool SameExt(const TSignature& row, std::string_view ext) { return row.Ext == Dotted(Lower(ext)); }

// Appends one row and returns its index; an empty endHex gives an empty EndData, since
// HexToSignatureData yields no bytes for it.
int AddSignature(std::string_view ext, std::string_view hex, std::string_view endHex = {}) {
  TSignature row;
  row.Ext = Dotted(Lower(ext));
  row.Data = HexToSignatureData(hex);
  row.EndData = HexToSignatureData(endHex);
  Signatures.push_back(std::move(row));
  return static_cast<int>(Signatures.size()) - 1;
}

// Flags every row with this extension, as the other setters below do. Rows added after the call
// miss the flag, and the three mp3 rows all receive the two mp3 settings this way.
void SetCanDeepSearch(std::string_view ext) {
  for (auto& row : Signatures)
    if (SameExt(row, ext)) row.CanDeepSearch = true;
}

void SetCanTruncate(std::string_view ext) {
  for (auto& row : Signatures)
    if (SameExt(row, ext)) row.CanTruncate = true;
}

void SetCanSplitIfLastByteNotNil(std::string_view ext) {
  for (auto& row : Signatures)
    if (SameExt(row, ext)) row.CanSplitIfLastByteNotNil = true;
}

void SetMinSize(std::string_view ext, int64_t size) {
  for (auto& row : Signatures)
    if (SameExt(row, ext)) row.MinSize = size;
}

// Unlike the setters, only the first row with the extension gets the pattern; hex shorter than two
// characters would parse to an empty pattern and is ignored.
void AddDuplicateBeginData(std::string_view ext, std::string_view hex) {
  if (hex.size() < 2) return;
  for (auto& row : Signatures)
    if (SameExt(row, ext)) {
      row.DuplicateBeginData.push_back(HexToSignatureData(hex));
      return;
    }
}

// Also reaches only the first matching row, but here an empty hex is kept and gives an empty
// pattern.
void AddSameSignature(std::string_view ext, std::string_view sameExt, std::string_view hex) {
  for (auto& row : Signatures)
    if (SameExt(row, ext)) {
      row.SameSignatures.push_back({Dotted(Lower(sameExt)), HexToSignatureData(hex)});
      return;
    }
}

// Each xx pair becomes a wildcard; eleven extensions share this pattern, so a header matching it
// fits all of their rows.
constexpr std::string_view kExecutable = "4D5Axxxxxx0000000400xxxxFFFFxx00";
constexpr std::string_view kOle = "D0CF11E0A1B11AE1";
constexpr std::string_view kOfficeOpenXml = "504B030414000600";
// ".xml", the ZIP end-of-central-directory record with disk numbers 0 and an empty comment.
constexpr std::string_view kOfficeOpenXmlEnd = "2E786D6C504B050600000000xxxxxxxxxxxxxxxxxxxxxxxxxxxx";
constexpr std::string_view kMpegSystem = "000001BA2100xxxxxx80xxxx000001BB00xx80xxxxxxE1FF";

// Rows are appended in source order, which fixes their indices. An extension may own several rows
// (mp3 has three), and the flag and list calls below must follow the AddSignature calls they refer
// to.
void FillSignatures() {
  AddSignature("386", kExecutable);
  AddSignature("ani", "52494646xxxxxxxx41434F4E");
  AddSignature("asf", "3026B2758E66CF11A6D900AA0062CE6C");
  AddSignature("avi", "52494646xxxxxxxx415649204C495354");
  AddSignature("ax", kExecutable);
  AddSignature("bmp", "424Dxxxxxx0000000000xxxx00002800");
  AddSignature("bz", "425Axx39");
  AddSignature("cab", "4D534346");
  AddSignature("chm", "49545346");
  AddSignature("cpl", kExecutable);
  AddSignature("cr2", "49492A0010000000");
  AddSignature("crw", "4949xxxxxxxx4845415043434452");
  AddSignature("cur", "00000200xx00");
  AddSignature("dll", kExecutable);
  AddSignature("doc", kOle);
  AddSignature("docx", kOfficeOpenXml, kOfficeOpenXmlEnd);
  AddSignature("dot", kOle);
  AddSignature("drv", "4D5Axxxxxx000000xx00xxxxFFFFxx00");
  AddSignature("efi", kExecutable);
  AddSignature("exe", kExecutable);
  AddSignature("fon", kExecutable);
  AddSignature("gif", "47494638xx61");
  AddSignature("gz", "1F8B08");
  AddSignature("hlp", "3F5F0300");
  AddSignature("ico", "00000100");
  AddSignature("jfi", "FFD8FF");
  AddSignature("jfif", "FFD8FF");
  AddSignature("jpe", "FFD8FF");
  AddSignature("jpeg", "FFD8FF");
  AddSignature("jpg", "FFD8FF", "FFD9");
  // Access (Jet) databases begin 00 01 00 00 "Standard Jet DB"; that is the header real files carry.
  AddSignature("mdb", "000100005374616E64617264204A6574204442");
  AddSignature("mid", "4D546864");
  AddSignature("midi", "4D546864");
  AddSignature("mny", "000100004D534953414D204461746162617365");
  // The first four bytes are wildcards, so only bytes 4 to 7 are tested.
  AddSignature("mov", "xxxxxxxx6D6F6F76");
  AddSignature("mp3", "FFFB");
  AddSignature("mp3", "FFFA");
  AddSignature("mp3", "494433");
  AddSignature("mpeg", kMpegSystem);
  AddSignature("mpg", kMpegSystem);
  AddSignature("msc", kOle);
  AddSignature("msi", kOle);
  AddSignature("ocx", kExecutable);
  AddSignature("odp", "504B0304");
  AddSignature("ods", "504B0304");
  AddSignature("odt", "504B0304");
  AddSignature("p65", kOle);
  AddSignature("pdf", "25504446");
  AddSignature("png", "89504E470D0A1A0A");
  AddSignature("pot", kOle);
  AddSignature("ppp", kOle);
  AddSignature("pps", kOle);
  AddSignature("ppt", kOle);
  AddSignature("pptx", kOfficeOpenXml, kOfficeOpenXmlEnd);
  AddSignature("ppz", "4D534346");
  AddSignature("psd", "38425053");
  AddSignature("rar", "526172");
  AddSignature("rm", "2E524D46");
  AddSignature("rmi", "52494646xxxxxxxx524D494464617461");
  AddSignature("rtf", "7B5C72746631");
  AddSignature("scr", kExecutable);
  AddSignature("swf", "465753");
  // Has fixed bytes where kExecutable has wildcards, so every header this row accepts also matches
  // kExecutable.
  AddSignature("sys", "4D5A9000030000000400xxxxFFFFxx00");
  AddSignature("tif", "49492A00");
  AddSignature("tiff", "4D4D002A");
  AddSignature("vbx", kExecutable);
  AddSignature("vsd", kOle);
  AddSignature("vxd", kExecutable);
  AddSignature("wav", "52494646xxxxxxxxxx415645666D7420");
  AddSignature("wiz", kOle);
  AddSignature("wma", "3026B2758E66CF11");
  AddSignature("wmf", "D7CDC69A");
  AddSignature("wri", "xxBE000000AB0000000000000000");
  AddSignature("xla", kOle);
  AddSignature("xls", kOle);
  AddSignature("xlsx", kOfficeOpenXml, kOfficeOpenXmlEnd);
  AddSignature("xlt", kOle);
  AddSignature("xlw", kOle);
  AddSignature("zip", "504B0304");

  // Only listed extensions get the flag: the mpg row does but the mpeg row with the same pattern
  // does not, and of the FFD8FF rows only jpg does.
  for (std::string_view ext : {"ani", "asf", "avi", "bmp", "bz", "cab", "chm", "crw", "cur", "doc",
                               "docx", "gif", "gz", "hlp", "ico", "jpg", "mdb", "mid", "mny", "mov",
                               "mp3", "mpg", "odp", "ods", "odt", "pdf", "png", "psd", "rar", "rtf",
                               "rm", "rmi", "swf", "tif", "tiff", "wav", "wma", "wmf", "wri", "zip"})
    SetCanDeepSearch(ext);
  for (std::string_view ext : {"gif", "pdf", "png", "rar", "rtf", "wmf"}) SetCanTruncate(ext);

  // Sector tails after which an FF D8 FF at the next sector start is JPEG data, not a new image.
  for (std::string_view hex : {"FFFF", "FF7F", "FEFF", "FE7F", "2C01"}) AddDuplicateBeginData("jpg", hex);

  // These lists hang on the first doc, docx and odp rows; each entry pairs an extension with a
  // byte pattern, kept in the order added.
  AddSameSignature("doc", "doc", "4D6963726F736F667420576F7264");              // Microsoft Word
  AddSameSignature("doc", "xls", "4D6963726F736F667420457863656C");            // Microsoft Excel
  AddSameSignature("doc", "ppt", "4D6963726F736F667420506F776572506F696E74");  // Microsoft PowerPoint
  AddSameSignature("docx", "docx", "776F72642F5F72656C73");                    // word/_rels
  AddSameSignature("docx", "xlsx", "786C2F5F72656C73");                        // xl/_rels
  AddSameSignature("docx", "pptx", "7070742F736C696465732F5F72656C73");        // ppt/slides/_rels
  // mimetype entries of OpenDocument packages
  AddSameSignature("odp", "odp",
                   "6D696D65747970656170706C69636174696F6E2F766E642E6F617369732E6F70656E646F63756D656E742E70"
                   "726573656E746174696F6E504B0304");
  AddSameSignature("odp", "ods",
                   "6D696D65747970656170706C69636174696F6E2F766E642E6F617369732E6F70656E646F63756D656E742E73"
                   "70726561647368656574504B");
  AddSameSignature("odp", "odt",
                   "6D696D65747970656170706C69636174696F6E2F766E642E6F617369732E6F70656E646F63756D656E742E74"
                   "657874504B");
  // This is an empty pattern, which SignatureMatches accepts at any position up to the buffer end.
  AddSameSignature("odp", "zip", "");

  SetCanSplitIfLastByteNotNil("mp3");
  // 1048576 bytes is 1 MiB, set on all three mp3 rows.
  SetMinSize("mp3", 1048576);
}

// One type entry: group number, extension in upper case, and the description (kMasterTypes) or
// whole caption (signature list).
struct TypeRow {
  int group;
  const char* ext;
  const char* description;
};

// Known types; each caption is the description followed by " (*.ext)".
constexpr TypeRow kMasterTypes[] = {
    {0, "7Z", "Compressed File"},
    {0, "ARJ", "ARJ Compressed Archive"},
    {0, "BKF", "Windows Backup File"},
    {0, "BZ", "Bzip UNIX Compressed File"},
    {0, "BZ2", "Bzip2 UNIX Compressed File"},
    {0, "CAB", "Microsoft Cabinet File"},
    {0, "GZ", "Gzip Compressed Archive"},
    {0, "GZIP", "Gzip Compressed Archive"},
    {0, "JAR", "Java Archive"},
    {0, "LHA", "LHA Compressed Archive"},
    {0, "LZH", "LZH Compressed Archive"},
    {0, "RAR", "WinRAR Compressed Archive"},
    {0, "TAR", "Tape Archive File"},
    {0, "TBZ", "Bzip2 Compressed Tar Archive"},
    {0, "TGZ", "Gzip Compressed Tar Archive"},
    {0, "Z", "UNIX Compressed File"},
    {0, "ZIP", "Compressed Archive File"},
    {1, "AIF", "Audio Interchange File Format"},
    {1, "AIFC", "Compressed Audio Interchange File"},
    {1, "AIFF", "Audio Interchange File Format"},
    {1, "ASX", "Advanced Stream Redirector File"},
    {1, "AU", "Sun Audio File"},
    {1, "M3U", "Media Playlist File"},
    {1, "M4A", "MPEG-4 Audio File"},
    {1, "MID", "MIDI-sequention sound"},
    {1, "MIDI", "MIDI-sequention sound"},
    {1, "MP1", "MPEG Audio Stream, Layer 1"},
    {1, "MP2", "MPEG Audio Stream, Layer 2"},
    {1, "MP3", "MPEG Audio Stream, Layer 3"},
    {1, "WAV", "Waveform Audio"},
    {1, "WMA", "Windows Media Audio File"},
    {2, "DB", "Thumbnail Database"},
    {2, "MDB", "Microsoft Database"},
    {2, "MDF", "SQL Server Database File"},
    {2, "MNY", "Microsoft Money Data File"},
    {3, "3DS", "3D Studio Scene"},
    {3, "AI", "Adobe Illustrator File"},
    {3, "CDR", "CorelDRAW Image"},
    {3, "CHM", "Compiled Help File"},
    {3, "CSS", "Cascading Style Sheet"},
    {3, "CSV", "Comma Separated Values File"},
    {3, "DOC", "Microsoft Word 97-2003 Document"},
    {3, "DOCX", "Microsoft Word Document"},
    {3, "DWG", "AutoCAD Drawing"},
    {3, "HLP", "Help File"},
    {3, "HTM", "HTML Document"},
    {3, "HTML", "HTML Document"},
    {3, "MPP", "Microsoft Project File"},
    {3, "ODP", "OpenDocument Presentation"},
    {3, "ODS", "OpenDocument Spreadsheet Document"},
    {3, "ODT", "OpenDocument Text Document"},
    {3, "PDF", "Adobe Portable Document Format"},
    {3, "P65", "Adobe PageMaker 6.5 Document"},
    {3, "PMD", "Adobe PageMaker Document"},
    {3, "PPT", "Microsoft PowerPoint 97-2003 Presentation"},
    {3, "PPTX", "Microsoft PowerPoint Presentation"},
    {3, "PUB", "Microsoft Publisher Document"},
    {3, "QXD", "QuarkXPress Document"},
    {3, "RTF", "Rich Text Format File"},
    {3, "TXT", "Text Document"},
    {3, "VDX", "Microsoft Visio XML Drawing"},
    {3, "VSD", "Microsoft Visio Drawing"},
    {3, "WPD", "WordPerfect Document"},
    {3, "WRI", "Windows Write Document"},
    {3, "XLS", "Microsoft Excel 97-2003 Worksheet"},
    {3, "XLSX", "Microsoft Excel Worksheet"},
    {3, "XML", "XML Document"},
    {4, "032", "Apple II RAW Image File"},
    {4, "2BP", "Pocket PC Bitmap"},
    {4, "ANI", "Animation File"},
    {4, "BAY", "Casio RAW Image"},
    {4, "BMP", "Windows OS/2 Bitmap Graphics"},
    {4, "BW", "Silicon Graphics Black and White Image"},
    {4, "CEL", "Autodesk Animator Image"},
    {4, "CR2", "Canon RAW Image"},
    {4, "CRW", "Canon Raw Image Format"},
    {4, "CS1", "Sinar CaptureShop RAW Image"},
    {4, "CUR", "Cursor File"},
    {4, "CUT", "Dr. Halo Image"},
    {4, "DCR", "Kodak RAW Image"},
    {4, "DIB", "Device Independent Bitmap"},
    {4, "DNG", "Digital Negative Image"},
    {4, "EMF", "Enhanced Windows Metafile"},
    {4, "FAX", "Fax Image"},
    {4, "GIF", "Graphic Interchange Format"},
    {4, "ICB", "Truevision Targa Image"},
    {4, "ICL", "Icon Library"},
    {4, "ICO", "Windows Icon"},
    {4, "JFI", "JIFF Image"},
    {4, "JFIF", "JIFF Image"},
    {4, "JIF", "JIFF Image"},
    {4, "JP2", "JPEG 2000 Image"},
    {4, "JPC", "JPEG 2000 Code Stream"},
    {4, "JPE", "JPEG Image"},
    {4, "JPEG", "JPEG Image"},
    {4, "JPG", "JPEG Image"},
    {4, "NEF", "Nikon RAW Image"},
    {4, "MRW", "Minolta RAW Image"},
    {4, "ORF", "Olympus RAW Image"},
    {4, "PAL", "Palette File"},
    {4, "PBM", "Portable Bitmap Image"},
    {4, "PCD", "Kodak Photo CD Image"},
    {4, "PCX", "PC Paintbrush Image"},
    {4, "PDD", "Adobe PhotoDeluxe Image"},
    {4, "PEF", "Pentax RAW Image"},
    {4, "PGM", "Portable Graymap Image"},
    {4, "PIC", "PICT Image"},
    {4, "PICT", "PICT Image"},
    {4, "PIX", "Alias PIX Image"},
    {4, "PNG", "Portable Network Graphic"},
    {4, "PPM", "Portable Pixmap Image"},
    {4, "PSD", "Adobe Photoshop Document"},
    {4, "PSP", "Paint Shop Pro Image"},
    {4, "RAF", "Fuji RAW Image"},
    {4, "RAW", "RAW Image File"},
    {4, "RGB", "Silicon Graphics RGB Image"},
    {4, "RGBA", "Silicon Graphics RGBA Image"},
    {4, "RLA", "Wavefront RLA Image"},
    {4, "RLE", "Run Length Encoded Bitmap"},
    {4, "SGI", "Silicon Graphics Image"},
    {4, "TGA", "Truevision Targa Image"},
    {4, "TIF", "Tagged Image Format File"},
    {4, "TIFF", "Tagged Image Format File"},
    {4, "VST", "Truevision Vista Image"},
    {4, "X3F", "Sigma RAW Image"},
    {4, "WMF", "Windows Metafile"},
    {5, "3G2", "3GPP2 Multimedia File"},
    {5, "3GP", "3GPP Multimedia File"},
    {5, "3GP2", "3GPP2 Multimedia File"},
    {5, "3GPP", "3GPP Multimedia File"},
    {5, "ASF", "Advanced Streaming Format"},
    {5, "AVI", "Audio Video Interleave File"},
    {5, "DIVX", "DivX Video File"},
    {5, "FLV", "Flash Video File"},
    {5, "HDMOV", "QuickTime HD Movie"},
    {5, "M2TS", "MPEG-2 Transport Stream"},
    {5, "MKV", "Matroska Video File"},
    {5, "MOV", "QuickTime Movie"},
    {5, "MP4", "MPEG-4 Video File"},
    {5, "MPE", "MPEG Movie File"},
    {5, "MPEG", "MPEG 1 System Stream"},
    {5, "MPG", "MPEG 1 System Stream"},
    {5, "OGM", "Ogg Media File"},
    {5, "OGV", "Ogg Video File"},
    {5, "QT", "QuickTime Movie"},
    {5, "WMV", "Windows Media Video File"},
    {6, "DRV", "Device Driver"},
    {6, "EML", "E-Mail Message"},
    {6, "INI", "Configuration Settings"},
    {6, "ISO", "ISO-9660 CD Disc Image"},
    {6, "MSI", "Windows Installer Package"},
    {6, "PFM", "Printer Font Metrics"},
    {6, "RC", "Resource Script"},
    {6, "TTF", "TrueType Font"},
};

// Appends each master row with a caption built from its description: {0, "7Z", "Compressed File"}
// gives Ext ".7Z", caption "Compressed File (*.7z)", group 0; only the caption's extension is
// lowered.
void FillMasterFileTypes() {
  for (const auto& row : kMasterTypes)
    TFileSignatures::AddFileType(MasterFileTypes, row.group, row.ext,
                                 std::string(row.description) + " (*." + Lower(row.ext) + ")");
}

// Captions here are complete and may list several extensions, as the JPG row does; they are stored
// as written, only trimmed.
void FillSignatureFileTypes() {
  static constexpr TypeRow kRows[] = {
      {0, "BZ", "Bzip UNIX Compressed File (*.bz)"},
      {0, "CAB", "Microsoft Cabinet File (*.cab)"},
      {0, "GZ", "Gzip Compressed Archive (*.gz)"},
      {0, "RAR", "WinRAR Compressed Archive (*.rar)"},
      {0, "ZIP", "Compressed Archive File (*.zip)"},
      {1, "MID", "MIDI-sequention sound (*.mid, *.midi)"},
      {1, "MP3", "MPEG Audio Stream, Layer 3 (*.mp3)"},
      {1, "WAV", "Waveform Audio (*.wav)"},
      {1, "WMA", "Windows Media Audio File (*.wma)"},
      {2, "MDB", "Microsoft Database (*.mdb)"},
      {2, "MNY", "Microsoft Money Data File (*.mny)"},
      {3, "CHM", "Compiled Help File (*.chm)"},
      {3, "DOC", "Microsoft Word 97-2003 Document (*.doc)"},
      {3, "DOCX", "Microsoft Word Document (*.docx)"},
      {3, "HLP", "Help File (*.hlp)"},
      {3, "ODP", "OpenDocument Presentation (*.odp)"},
      {3, "ODS", "OpenDocument Spreadsheet Document (*.ods)"},
      {3, "ODT", "OpenDocument Text Document (*.odt)"},
      {3, "PDF", "Adobe Portable Document Format (*.pdf)"},
      {3, "PPT", "Microsoft PowerPoint 97-2003 Presentation (*.ppt)"},
      {3, "PPTX", "Microsoft PowerPoint Presentation (*.pptx)"},
      {3, "RTF", "Rich Text Format File (*.rtf)"},
      {3, "WRI", "Windows Write Document (*.wri)"},
      {3, "XLS", "Microsoft Excel 97-2003 Worksheet (*.xls)"},
      {3, "XLSX", "Microsoft Excel Worksheet (*.xlsx)"},
      {4, "ANI", "Animation File (*.ani)"},
      {4, "BMP", "Windows OS/2 Bitmap Graphics (*.bmp)"},
      {4, "CRW", "Canon Raw Image Format (*.crw)"},
      {4, "CUR", "Cursor File (*.cur)"},
      {4, "GIF", "Graphic Interchange Format (*.gif)"},
      {4, "ICO", "Windows Icon (*.ico)"},
      {4, "JPG", "JPEG Image (*.jpe, *.jpeg, *.jpg, *.jfi, *.jfif, *.jif)"},
      {4, "PNG", "Portable Network Graphic (*.png)"},
      {4, "PSD", "Adobe Photoshop Document (*.psd)"},
      {4, "TIF", "Tagged Image Format File (*.tif)"},
      {4, "TIFF", "Tagged Image Format File (*.tiff)"},
      {4, "WMF", "Windows Metafile (*.wmf)"},
      {5, "ASF", "Advanced Streaming Format (*.asf)"},
      {5, "AVI", "Audio Video Interleave File (*.avi)"},
      {5, "MOV", "QuickTime Movie (*.mov)"},
      {5, "MPG", "MPEG 1 System Stream (*.mpg, *.mpeg)"},
  };
  for (const auto& row : kRows) TFileSignatures::AddFileType(SignatureFileTypes, row.group, row.ext, row.description);
}

}  // namespace

// Reads the hex two characters at a time, case-insensitively: "425Axx39" gives {66, 90, -1, 57}. A
// pair with an x in either place becomes -1, any other non-hex character counts as 0, and an odd
// last character is dropped, so "ABC" gives {171}.
TSmallIntDynArray HexToSignatureData(std::string_view hex) {
  TSmallIntDynArray out;
  auto value = [](char c) -> int {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
  };
  out.reserve(hex.size() / 2);
  for (size_t k = 0; k + 1 < hex.size(); k += 2) {
    char a = static_cast<char>(std::toupper(static_cast<unsigned char>(hex[k])));
    char b = static_cast<char>(std::toupper(static_cast<unsigned char>(hex[k + 1])));
    if (a == 'X' || b == 'X')
      out.push_back(-1);
    else
      out.push_back(static_cast<int16_t>(16 * value(a) + value(b)));
  }
  return out;
}

bool SignatureMatches(const TSmallIntDynArray& pattern, std::span<const uint8_t> buf, size_t pos) {
  // Checks pos > size first so the subtraction cannot wrap; a pattern longer than what remains
  // after pos never matches.
  if (pos > buf.size() || buf.size() - pos < pattern.size()) return false;
  const uint8_t* p = buf.data() + pos;
  // Negative entries are wildcards and accept any byte.
  for (size_t j = 0; j < pattern.size(); ++j)
    if (pattern[j] >= 0 && pattern[j] != p[j]) return false;
  return true;
}

// Reads an icon or cursor directory at pos and, when it is consistent, sets size to the file
// length it implies; on any rejection size stays 0.
bool GetIconFileSize(std::span<const uint8_t> buf, size_t pos, int64_t& size, bool cursor) {
  size = 0;
  if (pos > buf.size() || buf.size() - pos < 12) return false;
  auto icon = buf.subspan(pos);
  auto le = [&icon](uint64_t offset, int64_t length) {
    return ReadIntFromBuffer(icon.data(), icon.size(), static_cast<int64_t>(offset), length, 1);
  };
  // The entry count sits at offset 4 of the directory, and each 16-byte entry follows the 6-byte
  // header.
  uint64_t count = le(4, 2);
  if (count == 0) return false;
  // Offset 9 is the fourth byte of the first entry; only 0 or 255 is accepted there.
  uint8_t reserved = icon[9];
  if (reserved != 0 && reserved != 255) return false;
  // For icons, the two-byte value at offset 10 (first entry) must be 0 or 1; cursors skip this
  // test.
  if (!cursor && le(10, 2) >= 2) return false;
  // The whole directory must lie in the buffer, since entries are read from it; the image data
  // need not.
  if (6 + 16 * count > icon.size()) return false;
  uint64_t expected = 6 + 16 * count;
  uint64_t lastOffset = 0, lastSize = 0;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t entrySize = le(14 + 16 * i, 4);
    uint64_t entryOffset = le(18 + 16 * i, 4);
    // Images must follow the directory back to back, in entry order. With count 2 and sizes 1000
    // and 2000, expected starts at 38, the entries must sit at 38 and 1038, and size becomes 1038
    // + 2000 = 3038.
    if (entryOffset != expected) return false;
    expected += entrySize;
    lastOffset = entryOffset;
    lastSize = entrySize;
  }
  size = static_cast<int64_t>(lastOffset + lastSize);
  return true;
}

// Fills in this order: the table, then master groups and types, then signature groups and types.
TFileSignatures::TFileSignatures() {
  try {
    FillSignatures();
    // Seven language ids, 5 to 11, as many as the group numbers 0 to 6 that the master rows use.
    for (int id = 5; id <= 11; ++id) AddFileTypeGroup(MasterFileTypeGroupsLanguageID, id);
    FillMasterFileTypes();
    // Six ids, 5 to 10, for the signature list, whose rows use groups 0 to 5.
    for (int id = 5; id <= 10; ++id) AddFileTypeGroup(SignatureFileTypeGroupsLanguageID, id);
    FillSignatureFileTypes();
  } catch (...) {
    // The lists keep what was built so far.
  }
}

// Trims both strings and prefixes a dot to the extension without lowering it, so master entries
// keep ".JPG" where signature rows hold ".jpg".
void TFileSignatures::AddFileType(TMasterFileTypes& fileTypes, int group, std::string_view ext,
                                  std::string_view caption) {
  fileTypes.push_back({Dotted(Trim(ext)), Trim(caption), group});
}

void TFileSignatures::AddFileTypeGroup(std::vector<int>& groups, int languageId) { groups.push_back(languageId); }

// Looks up the rows of fileName's extension. found is set once a row's header fits in buf from
// start, and same once one of them matches there, which ends the search. An unknown or missing
// extension, or a negative start, leaves both false.
void TFileSignatures::CheckFileSignature(std::string_view fileName, std::span<const uint8_t> buf, int64_t start,
                                         bool& found, bool& same) {
  found = false;
  same = false;
  // Takes the text from the last dot, dot included; a slash after that dot means it belongs to a
  // directory name, so there is no extension.
  auto extensionOf = [](std::string_view name) -> std::string_view {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos && slash > dot) return {};
    return name.substr(dot);
  };
  std::string ext = Lower(extensionOf(fileName));
  if (ext == ".mui") {
    // shell32.dll.mui carries the resources of shell32.dll: judge it as the file it belongs to.
    std::string_view rest = fileName.substr(0, fileName.size() - 4);
    std::string_view inner = extensionOf(rest);
    // "A.Txt.mui" gives rest "A.Txt" and ext ".txt". "x.mui" keeps ".mui" because rest has no dot,
    // and so does "z.html5.mui", as ".html5" is six characters.
    if ((inner.size() == 4 || inner.size() == 5) && rest.size() > inner.size()) ext = Lower(inner);
  }
  if (ext.empty() || start < 0) return;
  for (const auto& row : Signatures) {
    if (row.Ext != ext) continue;
    // Rows too long for the bytes left after start are skipped without counting as found.
    if (static_cast<uint64_t>(start) > buf.size() || buf.size() - static_cast<size_t>(start) < row.Data.size())
      continue;
    found = true;
    if (SignatureMatches(row.Data, buf, static_cast<size_t>(start))) {
      same = true;
      return;
    }
  }
}

// Every row is tried at offset 0 and the last match wins. A header matching the zip pattern gives
// ".zip", Office Open XML files included, since the zip row comes last and its pattern is a prefix
// of theirs; FFD8FF gives ".jpg" and kExecutable headers give ".vxd". No match, or an empty
// buffer, gives an empty string.
std::string TFileSignatures::GetFileExtBySignature(std::span<const uint8_t> buf) {
  std::string ext;
  for (const auto& row : Signatures)
    if (SignatureMatches(row.Data, buf, 0)) ext = row.Ext;
  return ext;
}
