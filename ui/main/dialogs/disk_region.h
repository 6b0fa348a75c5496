#pragma once
// The arithmetic of the disk-region selector, without any window: the whole disk or a region given by a
// start and a size in a unit the user picks, mirrored by a two-handle slider. The frame (disk_size_frame.h)
// feeds it the track's pixel geometry and the user's edits, and shows what it holds. Field texts are kept
// exactly as the text fields show them; numbers are written and read with the current FormatSettings().
#include <cstdint>
#include <functional>
#include <string>

enum class TSizeUnit { suSectors, suBytes, suKB, suMB, suGB, suTB };
inline constexpr int kSizeUnitCount = 6;

// Bytes per unit at list position `index` (-1: nothing selected, counted as sectors of one byte).
int64_t SizeUnitMultiplier(int index, int64_t bytesPerSector);
TSizeUnit SizeUnitAt(int index);
// Sectors and bytes are taken without decimals, the others with up to two.
bool IsWholeUnit(TSizeUnit unit);

// A value as the fields show it: thousands separators, at most two decimals (none in a whole unit).
std::string FormatRegionNumber(double value, bool wholeUnit);
// A field's text: the locale's thousands separators removed, then digits with at most one decimal
// separator. Anything else (empty, a lone separator, a sign, letters) does not parse.
bool ParseRegionNumber(const std::string& text, double& value);
// Whether a typed character reaches a field: digits, Backspace, Enter, Ctrl+C and Ctrl+V, and the
// locale's decimal separator outside the whole units. `typed` is the character as UTF-8.
bool RegionKeyAccepted(const std::string& typed, bool wholeUnit);

// The slider's track in the frame's client coordinates; handles are placed by their left edges.
struct TRegionTrack {
  int Left = 0;
  int Width = 0;
  int LeftHandleWidth = 9;
  int RightHandleWidth = 9;
};

class TDiskRegion {
 public:
  TDiskRegion();

  // Raised after a change made by the user (never inside a property write).
  std::function<void()> OnChanged;

  // Lays the handles out again from the percentages on a track of a new size.
  void SetTrack(const TRegionTrack& track);
  const TRegionTrack& Track() const { return track_; }

  int64_t DiskSize() const { return diskSize_; }
  void SetDiskSize(int64_t bytes);
  int64_t BytesPerSector() const { return bytesPerSector_; }
  // A sector size of 0 or below is refused (the previous one stays): it would divide by zero.
  void SetBytesPerSector(int64_t bytes);
  int64_t FirstSector() const;
  void SetFirstSector(int64_t sector);
  int64_t SectorsCount() const;
  void SetSectorsCount(int64_t count);
  bool FullData() const { return fullData_; }
  void SetFullData(bool fullData);
  void SetFrameEnabled(bool enabled) { ApplyEnabling(enabled); }
  // Checks the radio button of the argument, runs its click handling (reaching OnChanged) and selects
  // the first unit without re-deriving the fields.
  void PrepareInfo(bool fullDataByDefault);

  // The user's actions.
  void ClickRadio(bool fullData);
  void SelectUnit(int index);
  void EditStart(const std::string& text);
  void EditSize(const std::string& text);
  void PressLeftHandle(int cursorX);
  void DragLeftHandle(int cursorX);
  void DragRightHandle(int cursorX);

  // What the frame shows.
  int UnitIndex() const { return unitIndex_; }
  TSizeUnit Unit() const { return unit_; }
  bool WholeUnit() const { return IsWholeUnit(unit_); }
  int64_t Multiplier() const { return multiplier_; }
  const std::string& StartText() const { return startText_; }
  const std::string& SizeText() const { return sizeText_; }
  const std::string& EndText() const { return endText_; }
  int LeftHandle() const { return left_; }
  int RightHandle() const { return right_; }
  int BarLeft() const { return left_ + track_.LeftHandleWidth; }
  int BarWidth() const { return right_ - BarLeft(); }
  int StartPercent() const { return startPercent_; }
  int SizePercent() const { return sizePercent_; }
  bool RadiosEnabled() const { return radiosEnabled_; }
  bool RegionEnabled() const { return regionEnabled_; }

 private:
  double DiskInUnit() const;
  double ToUnit(double bytes) const;
  int Usable() const;
  int LowestLeft() const { return track_.Left + 3; }
  int HighestRight() const { return track_.Left + track_.Width - track_.RightHandleWidth - 3; }
  int Offset(double value) const;
  void WriteStart(const std::string& text);
  void WriteSize(const std::string& text);
  void RewriteStart(double value);
  void RewriteSize(double value);
  void StartRule();
  void SizeRule();
  void UnitRule(int index);
  void Percentages();
  void FieldsFromPercentages(bool start);
  void DiskAssigned();
  void RadioHandling();
  void ApplyEnabling(bool enabled);
  void Changed();

  TRegionTrack track_;
  bool updating_ = false;
  bool editGuard_ = true;
  int64_t diskSize_ = 0;
  int64_t bytesPerSector_ = 512;
  int64_t multiplier_ = 0;
  int unitIndex_ = -1;
  TSizeUnit unit_ = TSizeUnit::suSectors;
  int sizeDelta_ = 0;
  bool fullData_ = true;
  std::string startText_ = "0";
  std::string sizeText_ = "0";
  std::string endText_;
  int left_ = 0;
  int right_ = 0;
  int startPercent_ = 0;
  int sizePercent_ = 100;
  bool radiosEnabled_ = false;
  bool regionEnabled_ = false;
};
