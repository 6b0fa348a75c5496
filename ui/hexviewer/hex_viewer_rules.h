#pragma once
// The hex viewer window's decisions without a window: what it shows (the size and sector count of a drive
// or a found file, the bytes of its read callback), the texts of its status bar, the rows of its
// information panel, and which calculator its calculator command may start.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"

// ---- What is shown ----

// The object of one window: a drive, or a found file on a drive. `Drive` is null for a missing drive.
struct THexViewerSource {
  bool IsFile = false;
  TDriveInfo* Drive = nullptr;
  TFile File;
};

// Whether the window has anything to show: a drive, and for a file one that is no folder.
bool HexViewerHasContent(const THexViewerSource& source);
// Sectors of `size` bytes in `bytesPerSector` sectors, a remainder counting as one more; 0 for a sector
// size of 0 or less.
int64_t HexViewerSectorCount(int64_t size, int32_t bytesPerSector);

// The read callback: `count` bytes at byte `offset` of the shown object into `buffer`. What the reader
// does not deliver (a damaged run, the end of the data, a failing read) is filled with zeros, so `read` is
// `count` for every request that is not empty; false for an empty request or no object.
bool HexViewerReadBuffer(const THexViewerSource& source, int64_t offset, uint8_t* buffer, uint32_t count,
                         uint32_t& read);

// ---- Status bar ----

// "%s of %s" (s_HexViewer 8) of the two numbers with thousands separators; only the number when it is
// greater than the count.
std::string HexViewerSectorText(int64_t sectorNumber, int64_t sectorsCount);
// "first - last" selected byte in upper-case hexadecimal without leading zeros; empty for no selection.
std::string HexViewerSelectionRange(int64_t selStart, int64_t selSize);

// ---- Information panel ----

struct THexInfoRow {
  enum TKind { ikText, ikUsage, ikRaidDisk };
  TKind Kind = ikText;
  // The language text of the caption (section and key; no section for a value-only row).
  const char* Section = nullptr;
  int Key = -1;
  std::string Caption;
  std::string Value;
  bool HasValue = true;
  std::string Hint;  // shown always when not empty
  int64_t Total = 0, Free = 0;  // ikUsage
  int32_t DriveNumber = -1;     // ikRaidDisk
  int IconIndex = -1;           // ikRaidDisk: the 16-pixel drive icon
};

struct THexInfoBlock {
  std::vector<THexInfoRow> Rows;
};

struct THexInfoModel {
  int IconIndex = -1;  // 48-pixel icon of the header; also the search image
  std::string Name;
  std::string Kind;
  std::vector<THexInfoBlock> Blocks;
};

// The header and blocks for the shown object (a file, a physical disk or a volume, with the RAID rows of
// a drive that carries RAID parameters). Nothing for an object without content.
THexInfoModel BuildHexViewerInfo(const THexViewerSource& source);

// ---- Calculator ----

// The calculators the command may start, in the order they are looked for.
const std::vector<std::string>& HexViewerCalculators();
// The first allow-listed calculator found as an executable file in the folders of `pathList` (a PATH value,
// folders separated by ":"; relative folders are skipped); empty when none is installed.
std::string FindHexViewerCalculator(const std::string& pathList);
