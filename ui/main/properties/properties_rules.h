#pragma once
// The decisions of the Properties dialog, without any window: which pages an object gets and in which
// order, the window width and the Reset button per page, the key filter and number parsing of the value
// boxes, and how a drive's cluster size is read from and written to its per-file-system record.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/drive_model.h"
#include "engine/core/files.h"
#include "ui/main/main_dialogs.h"

// The pages of the dialog. Pages of later kinds (file, RAID, details, streams) plug in through the
// page registry of properties_dialog.h; the order here is only their identity, not their tab order.
enum class TPropertiesPage { tsHardDrive, tsPhysicalDrive, tsFile, tsSystem, tsRaid, tsDetails, tsADS };

// The drive facts that decide a drive's page set.
struct TDrivePageFacts {
  bool IsPhysical = false;
  bool HasParentPhysicalDrives = false;
  bool HasRaidInfo = false;
};

// The pages of an object in tab order. poFile and poFileByBuffer start with the file page; the file page
// appends its details and streams pages itself when they apply. An unknown kind gets no page.
std::vector<TPropertiesPage> PropertiesPagesFor(TPropertiesObject object, const TDrivePageFacts& facts);

// The width of the window while `page` is active: the streams page needs room for its list and viewer.
inline constexpr int kStreamsPageWidth = 690;
int PropertiesWidthForPage(TPropertiesPage page, int defaultWidth);

// Whether Reset is enabled on the active page.
bool PropertiesResetEnabled(TPropertiesPage page, TPropertiesObject object);

// Key filter of the number boxes: control characters pass, a digit or a space passes and counts as a
// change; everything else is dropped. `ch` is one Unicode code point.
enum class TKeyVerdict { kvDrop, kvPass, kvPassChanged };
TKeyVerdict PropertiesKeyVerdict(char32_t ch);

// A number box's text as a 64-bit integer after every thousands separator of the locale (and every
// space, which the key filter lets in) is removed; false for anything else, including overflow.
bool ParsePropertiesNumber(const std::string& text, const std::string& thousandSeparator, int64_t& value);

// The choosers' value lists.
std::vector<int64_t> BytesPerSectorChoices();    // 512, 4096
std::vector<int64_t> SectorsPerClusterChoices();  // 1, 2, 4 … 65536

// Sectors per cluster of `drive` read as file system `fileSystem` holds it: the sector-count fields as
// they are, the block sizes divided by `bytesPerSector`. 0 when the file system keeps none, and 0 for a
// block size when `bytesPerSector` is not above 0 (never a division by zero).
int64_t ReadSectorsPerCluster(const TDriveInfo& drive, TFileSystem fileSystem, int64_t bytesPerSector);
// Writes `sectorsPerCluster` into the field of `fileSystem`: as it is, or times `bytesPerSector` for a
// block size (ReiserFS keeps 16 bits). Nothing for a file system without such a field.
void WriteSectorsPerCluster(TDriveInfo& drive, TFileSystem fileSystem, int64_t sectorsPerCluster,
                            int64_t bytesPerSector);

// The geometry fields that the drive page edits and Reset puts back.
struct TDriveGeometry {
  TFileSystem FileSystem = TFileSystem::fsUnknown;
  int32_t FATSectorsPerCluster = 0;
  int32_t exFATSectorsPerCluster = 0;
  int32_t NTFSSectorsPerCluster = 0;
  int32_t ReFSSectorsPerCluster = 0;
  uint32_t APFSBlockSize = 0;
  uint32_t HFSBlockSize = 0;
  uint32_t ExtXBlockSize = 0;
  uint32_t XFSBlockSize = 0;
  uint16_t ReiserFSBlockSize = 0;
  uint32_t UFSBlockSize = 0;
  int64_t FirstSector = 0;
  int32_t BytesPerSector = 0;
  int64_t SectorsCount = 0;
};
TDriveGeometry KeepGeometry(const TDriveInfo& drive);
void PutGeometryBack(TDriveInfo& drive, const TDriveGeometry& kept);
// The engine's defaults written into the record (what Reset shows).
void WriteDefaultGeometry(TDriveInfo& drive);

// ---- Found files ----

// The format of a file's access time on the general page: a date only where the file system keeps no
// more (FAT, exFAT), date and time where it keeps a real one, and "" (the box stays empty) where the
// stored value means nothing to the user (Btrfs, Hikvision, an unknown file system).
std::string AccessedTimeFormat(TFileSystem fileSystem);

// Whether a found file's streams are asked of its reader: not for deep-analysis finds or the virtual
// folders (lost and found, negative first clusters other than the NTFS system data marker) unless the
// journal knows where the record lies.
bool FileStreamsReadable(const TFile& file);

// A group id one above the highest in `ids`; 1 when there is none.
int NextDetailsGroupId(const std::vector<int>& ids);

// The stream list's type caption: "0x" and the type code in upper-case hexadecimal.
std::string StreamTypeCaption(int64_t type);
