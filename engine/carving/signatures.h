#pragma once
// The fixed table of file-header signatures that decides what deep analysis carves, the two captioned lists
// of file types the wizards show, and the two per-buffer questions asked of the table. Everything is built
// once when the program starts and is read-only afterwards.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One element per byte: 0..255 must match, -1 matches any byte.
using TSmallIntDynArray = std::vector<int16_t>;

struct TSameSignature {
  std::string Ext;          // "." + lower-case extension of the type the pattern proves
  TSmallIntDynArray Data;   // empty: the default type taken when no pattern was found
};

struct TSignature {
  std::string Ext;                                  // "." + lower-case extension, e.g. ".jpg"
  TSmallIntDynArray Data;                           // header pattern from the start of the file
  TSmallIntDynArray EndData;                        // end-of-file pattern; empty when the type has none
  std::vector<TSmallIntDynArray> DuplicateBeginData;  // sector tails that keep the next header from splitting
  std::vector<TSameSignature> SameSignatures;       // content patterns choosing among types sharing a header
  bool CanDeepSearch = false;             // a match starts a carved file (else it only ends the open one)
  bool CanTruncate = false;               // the open file ends where a sector ends in zeros
  bool CanSplitIfLastByteNotNil = false;  // same-type header splits only after a sector ending in 00 00
  int64_t MinSize = 0;                    // carved files below this size are dropped; 0 = no minimum
};
using TSignatures = std::vector<TSignature>;

struct TMasterFileType {
  std::string Ext;      // "." + extension as listed, upper case, e.g. ".JPG"
  std::string Caption;
  int Group = 0;        // 0 archives, 1 audio, 2 databases, 3 documents, 4 images, 5 video, 6 other
};
using TMasterFileTypes = std::vector<TMasterFileType>;

class TFileSignatures {
 public:
  TFileSignatures();

  static void AddFileType(TMasterFileTypes& fileTypes, int group, std::string_view ext, std::string_view caption);
  static void AddFileTypeGroup(std::vector<int>& groups, int languageId);

  // found: the table has a row for the name's extension whose header fits in buf from start;
  // same: one such row matches at start.
  static void CheckFileSignature(std::string_view fileName, std::span<const uint8_t> buf, int64_t start,
                                 bool& found, bool& same);
  // Ext of the last row (table order) whose header matches at offset 0; "" when none does.
  static std::string GetFileExtBySignature(std::span<const uint8_t> buf);
};

// Decodes the pattern text of the table: pairs of hex digits, "xx" for any byte; an odd last character is ignored.
TSmallIntDynArray HexToSignatureData(std::string_view hex);

// Whether `pattern` matches at buf[pos] (wildcards skip); false when it does not fit.
bool SignatureMatches(const TSmallIntDynArray& pattern, std::span<const uint8_t> buf, size_t pos);

// Icon files carry no end marker: checks the icon directory at buf[pos] and gives the size of the whole file.
// A cursor has the same layout, but the two fields where an icon keeps its planes and bit count hold the
// hot spot, which may be anything.
bool GetIconFileSize(std::span<const uint8_t> buf, size_t pos, int64_t& size, bool cursor = false);

extern TSignatures Signatures;
extern TMasterFileTypes SignatureFileTypes;
extern std::vector<int> SignatureFileTypeGroupsLanguageID;
extern TMasterFileTypes MasterFileTypes;
extern std::vector<int> MasterFileTypeGroupsLanguageID;
extern TFileSignatures FileSignatures;
