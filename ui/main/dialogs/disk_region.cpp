/*
 * Implements the region selector's arithmetic: unit conversion, parsing and formatting of field
 * texts, the key filter, and the rules of TDiskRegion that keep the start field, the size field
 * and the slider handles in step. A field edit runs StartRule or SizeRule. A unit change rewrites
 * the fields from the slider's percentages. A handle drag moves a handle and rewrites the fields
 * from the new percentages. editGuard_ stops a rule's own rewrites from starting the other rule,
 * and updating_ keeps property writes such as SetDiskSize from raising OnChanged. FirstSector and
 * SectorsCount turn the texts back into whole sectors.
 */
#include "ui/main/dialogs/disk_region.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/format.h"
#include "foundation/text.h"

namespace {

// Truncation toward zero that saturates instead of overflowing (and gives 0 for NaN).
int64_t TruncInt64(double v) {
  if (std::isnan(v)) return 0;
  // 9.2e18 is just under the int64 maximum of about 9.22e18, so anything at or beyond it saturates
  // instead of overflowing the cast.
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

int TruncInt(double v) {
  if (std::isnan(v)) return 0;
  // Pixel and percent values are clamped to plus or minus one billion before the cast to int.
  if (v >= 1e9) return 1000000000;
  if (v <= -1e9) return -1000000000;
  return static_cast<int>(v);
}

}  // namespace

TSizeUnit SizeUnitAt(int index) {
  // An index outside the list, including -1 for no selection, is taken as sectors.
  if (index < 0 || index >= kSizeUnitCount) return TSizeUnit::suSectors;
  return static_cast<TSizeUnit>(index);
}

int64_t SizeUnitMultiplier(int index, int64_t bytesPerSector) {
  // Checked before the switch: SizeUnitAt would map -1 to sectors, while no selection must count
  // one byte per unit.
  if (index < 0 || index >= kSizeUnitCount) return 1;
  switch (SizeUnitAt(index)) {
    case TSizeUnit::suSectors: return bytesPerSector;
    case TSizeUnit::suBytes: return 1;
    case TSizeUnit::suKB: return int64_t{1} << 10;
    case TSizeUnit::suMB: return int64_t{1} << 20;
    case TSizeUnit::suGB: return int64_t{1} << 30;
    case TSizeUnit::suTB: return int64_t{1} << 40;
  }
  return 1;
}

bool IsWholeUnit(TSizeUnit unit) { return unit == TSizeUnit::suSectors || unit == TSizeUnit::suBytes; }

std::string FormatRegionNumber(double value, bool wholeUnit) { return FloatToStrTrimmed(value, 15, 2, wholeUnit); }

// Example with ',' for thousands and '.' for decimals: "1,234.5" loses its separator to become
// "1234.5" and reads as 1234.5, while "1.2.3" fails at the second point. On failure `value` keeps
// what it held.
bool ParseRegionNumber(const std::string& text, double& value) {
  const TFormatSettings& fs = FormatSettings();
  const std::string plain = fs.thousandSeparator.empty() ? text : RemoveSubStr(text, fs.thousandSeparator);
  // Rebuilt in the C form so that from_chars reads it whatever the separators are.
  std::string c;
  bool digits = false, point = false;
  // A decimal separator of several characters is matched as a whole and becomes one '.'; only its
  // first occurrence is allowed.
  for (std::size_t i = 0; i < plain.size();) {
    if (plain[i] >= '0' && plain[i] <= '9') {
      c += plain[i++];
      digits = true;
    } else if (!point && !fs.decimalSeparator.empty() &&
               plain.compare(i, fs.decimalSeparator.size(), fs.decimalSeparator) == 0) {
      c += '.';
      point = true;
      i += fs.decimalSeparator.size();
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double v = 0;
  const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), v);
  // A digit string too large for a double comes back from from_chars as out of range and is
  // refused.
  if (ec != std::errc() || end != c.data() + c.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

bool RegionKeyAccepted(const std::string& typed, bool wholeUnit) {
  // Only a single byte is judged as a digit or a control code; a longer UTF-8 character can pass
  // only as the decimal separator.
  if (typed.size() == 1) {
    const char ch = typed[0];
    if (ch >= '0' && ch <= '9') return true;
    if (ch == 8 || ch == 13 || ch == 3 || ch == 22) return true;
  }
  return !wholeUnit && !typed.empty() && typed == FormatSettings().decimalSeparator;
}

TDiskRegion::TDiskRegion() {
  radiosEnabled_ = true;
  left_ = LowestLeft();
  right_ = HighestRight();
}

// Percentages survive a resize while pixels do not. Example: a 500-pixel track with 9-pixel
// handles has 476 usable pixels; 25 % and 50 % put the left handle 119 pixels past LowestLeft and
// the right handle 9 + 238 pixels after it. The right handle is kept inside the track, and the
// left one is pulled back so the bar width never goes below 0.
void TDiskRegion::SetTrack(const TRegionTrack& track) {
  track_ = track;
  const int w = Usable();
  left_ = LowestLeft() + (w > 0 ? TruncInt(startPercent_ / 100.0 * w) : 0);
  right_ = left_ + track_.LeftHandleWidth + (w > 0 ? TruncInt(sizePercent_ / 100.0 * w) : 0);
  if (right_ > HighestRight()) right_ = HighestRight();
  if (right_ - track_.LeftHandleWidth < left_) left_ = right_ - track_.LeftHandleWidth;
}

double TDiskRegion::ToUnit(double bytes) const {
  // Before the first unit assignment the multiplier is 0, and every value reads as 0 instead of
  // dividing by zero.
  return multiplier_ > 0 ? bytes / static_cast<double>(multiplier_) : 0.0;
}

double TDiskRegion::DiskInUnit() const { return ToUnit(static_cast<double>(diskSize_)); }

// The track width minus both handles and 3 pixels of margin at each end: the span the bar can
// fill.
int TDiskRegion::Usable() const { return track_.Width - track_.LeftHandleWidth - track_.RightHandleWidth - 6; }

// Pixels of the usable track that `value` (in the current unit) covers.
int TDiskRegion::Offset(double value) const {
  // Callers check that the disk size is not 0 first. Example: 250 sectors of 512 bytes on a
  // 512,000-byte disk with 476 usable pixels give 119.
  return TruncInt(value / static_cast<double>(diskSize_) * static_cast<double>(multiplier_) * Usable());
}

void TDiskRegion::Changed() {
  if (!updating_ && OnChanged) OnChanged();
}

// A write into a field: its rule runs when the text changes and the edit guard is set.
void TDiskRegion::WriteStart(const std::string& text) {
  // An unchanged text does nothing, so a rule that rewrites a field with the text it already holds
  // starts nothing.
  if (text == startText_) return;
  startText_ = text;
  if (editGuard_) StartRule();
}

void TDiskRegion::WriteSize(const std::string& text) {
  if (text == sizeText_) return;
  sizeText_ = text;
  if (editGuard_) SizeRule();
}

void TDiskRegion::RewriteStart(double value) { WriteStart(FormatRegionNumber(value, WholeUnit())); }
void TDiskRegion::RewriteSize(double value) { WriteSize(FormatRegionNumber(value, WholeUnit())); }

void TDiskRegion::EditStart(const std::string& text) { WriteStart(text); }
void TDiskRegion::EditSize(const std::string& text) { WriteSize(text); }

void TDiskRegion::StartRule() {
  // The rule clears editGuard_ for its run, so its own RewriteStart and RewriteSize only store
  // text and cannot start SizeRule or this rule again.
  editGuard_ = false;
  double s = 0, z = 0;
  const bool sOk = ParseRegionNumber(startText_, s);
  const bool zOk = ParseRegionNumber(sizeText_, z);
  // An unreadable start leaves the size field and the handles as they were.
  if (!sOk) {
    editGuard_ = true;
    return;
  }
  const bool whole = WholeUnit();
  const double t = DiskInUnit();
  if (whole) s = std::trunc(s);
  // Compared in bytes: a start past the disk's end snaps to the end, and the field is rewritten.
  if (s * static_cast<double>(multiplier_) > static_cast<double>(diskSize_)) {
    s = t;
    RewriteStart(s);
  }
  left_ = LowestLeft() + (diskSize_ == 0 ? 0 : Offset(s));
  if (zOk) {
    // The size gives way to the start. Example: on a 1000-sector disk, start 900 with size 300
    // makes the size 100.
    if (s + z > t) z = std::max(t - s, 0.0);
    if (whole) z = std::trunc(z);
    RewriteSize(z);
    // With no disk, the right handle goes to the far end of the track, which is HighestRight when
    // the left handle is at LowestLeft.
    right_ = diskSize_ == 0 ? left_ + track_.Width - track_.RightHandleWidth - 6
                            : left_ + track_.LeftHandleWidth + Offset(z);
    if (right_ > HighestRight()) right_ = HighestRight();
  }
  // Keeps the left handle at least one handle width before the right one.
  if (right_ - track_.LeftHandleWidth < left_) left_ = right_ - track_.LeftHandleWidth;
  Percentages();
  editGuard_ = true;
  Changed();
}

void TDiskRegion::SizeRule() {
  editGuard_ = false;
  double s = 0, z = 0;
  const bool sOk = ParseRegionNumber(startText_, s);
  const bool zOk = ParseRegionNumber(sizeText_, z);
  if (!zOk) {
    editGuard_ = true;
    return;
  }
  const bool whole = WholeUnit();
  const double t = DiskInUnit();
  if (whole) z = std::trunc(z);
  // As in StartRule, a size beyond the disk snaps to the whole disk and its field is rewritten.
  if (z * static_cast<double>(multiplier_) > static_cast<double>(diskSize_)) {
    z = t;
    RewriteSize(z);
  }
  if (sOk) {
    // Here the start gives way to the size, the reverse of StartRule. Example: on a 1000-sector
    // disk, size 300 with start 900 moves the start to 700.
    if (s + z > t) s = std::max(t - z, 0.0);
    if (whole) s = std::trunc(s);
    RewriteStart(s);
    // With no disk the handles stay where they are; DiskAssigned spreads them over the track
    // itself.
    if (diskSize_ > 0) {
      left_ = LowestLeft() + Offset(s);
      // The left handle is limited by the right handle's old position, and then the right handle
      // is placed after it.
      if (left_ > right_ - track_.LeftHandleWidth) left_ = right_ - track_.LeftHandleWidth;
      right_ = left_ + track_.LeftHandleWidth + Offset(z);
      if (right_ > HighestRight()) right_ = HighestRight();
    }
  }
  Percentages();
  editGuard_ = true;
  Changed();
}

void TDiskRegion::Percentages() {
  const int w = Usable();
  // The size percentage is measured against a span 4 pixels narrower than Usable(). Example: a
  // 500-pixel track with 9-pixel handles gives 476 and 472, so any bar of 472 pixels or more reads
  // as 100 after truncation.
  const int w10 = track_.Width - track_.LeftHandleWidth - track_.RightHandleWidth - 10;
  // A frame squeezed below a usable track keeps the whole disk.
  startPercent_ = w > 0 ? TruncInt(static_cast<double>(left_ - track_.Left - 3) / w * 100.0) : 0;
  sizePercent_ = w10 > 0 ? TruncInt(static_cast<double>(BarWidth()) / w10 * 100.0) : 100;
  startPercent_ = std::clamp(startPercent_, 0, 100);
  if (sizePercent_ < 0) sizePercent_ = 0;
  // Start plus size never exceeds 100; the start keeps its value and the size is cut.
  if (startPercent_ + sizePercent_ > 100) sizePercent_ = 100 - startPercent_;
}

// Works from the percentages, so results are whole percents of the disk. Example: 50 % of a
// 1,000,000,000-byte disk is 500,000,000 bytes, about 476.837 MB. The start is rewritten only when
// asked, because a right-handle drag leaves it alone.
void TDiskRegion::FieldsFromPercentages(bool start) {
  const double disk = static_cast<double>(diskSize_);
  if (start) RewriteStart(ToUnit(std::trunc(startPercent_ / 100.0 * disk)));
  RewriteSize(ToUnit(std::trunc(sizePercent_ / 100.0 * disk)));
}

void TDiskRegion::UnitRule(int index) {
  const int64_t previous = multiplier_;
  // -1 stands for no selection, with a multiplier of 1. The end label is reformatted every time;
  // the fields change only when a real unit with a different multiplier is picked.
  unitIndex_ = (index >= 0 && index < kSizeUnitCount) ? index : -1;
  unit_ = SizeUnitAt(unitIndex_);
  multiplier_ = SizeUnitMultiplier(unitIndex_, bytesPerSector_);
  const bool changed = unitIndex_ >= 0 && multiplier_ != previous;
  endText_ = FormatRegionNumber(DiskInUnit(), WholeUnit());
  if (changed) {
    // From the slider, not from the old texts: a value that was exact in one unit is not carried over
    // with the rounding of another.
    const bool guard = editGuard_;
    editGuard_ = false;
    FieldsFromPercentages(true);
    editGuard_ = guard;
  }
}

void TDiskRegion::SelectUnit(int index) { UnitRule(index); }

void TDiskRegion::DiskAssigned() {
  // Runs as a property write: updating_ keeps OnChanged quiet, and the previous value is restored
  // for nested calls.
  const bool was = updating_;
  updating_ = true;
  // Refreshes the multiplier for a new sector size and the end label for a new disk size.
  UnitRule(unitIndex_);
  // When the start text differs, the start rule runs with the guard set and moves the left handle
  // to the track's start.
  WriteStart("0");
  // Above the whole disk, so that the size rule clamps it to exactly the disk and sets the start to 0.
  WriteSize(FormatRegionNumber(DiskInUnit() + 10, WholeUnit()));
  // SizeRule leaves the handles alone on an empty disk, so they are spread over the whole track
  // here.
  if (diskSize_ == 0) {
    left_ = LowestLeft();
    right_ = HighestRight();
    Percentages();
  }
  ApplyEnabling(true);
  updating_ = was;
}

void TDiskRegion::SetDiskSize(int64_t bytes) {
  // A negative size is taken as an empty disk; every assignment resets the region to the whole
  // disk.
  diskSize_ = bytes < 0 ? 0 : bytes;
  DiskAssigned();
}

void TDiskRegion::SetBytesPerSector(int64_t bytes) {
  if (bytes <= 0) return;
  // A new sector size also resets the region, since the sectors unit's multiplier changes with it.
  bytesPerSector_ = bytes;
  DiskAssigned();
}

int64_t TDiskRegion::FirstSector() const {
  // Whole-disk mode always starts at sector 0.
  if (fullData_) return 0;
  double s = 0;
  if (!ParseRegionNumber(startText_, s)) return 0;
  // Bytes are truncated and then divided down to the sector that holds them. Example: 1.7 KB with
  // 512-byte sectors is 1740.8 bytes, 1740 after truncation, which is sector 3.
  const int64_t first = TruncInt64(s * static_cast<double>(multiplier_)) / bytesPerSector_;
  return std::clamp<int64_t>(first, 0, diskSize_ / bytesPerSector_);
}

int64_t TDiskRegion::SectorsCount() const {
  // A trailing part-sector of the disk is not counted.
  const int64_t diskSectors = diskSize_ / bytesPerSector_;
  if (fullData_) return diskSectors;
  double z = 0;
  if (!ParseRegionNumber(sizeText_, z) || z <= 0) return 0;
  const int64_t count =
      TruncInt64(z * static_cast<double>(multiplier_) / static_cast<double>(bytesPerSector_));
  // A size shown rounded up in a larger unit must not reach past the disk's end.
  return std::clamp<int64_t>(count, 0, std::max<int64_t>(diskSectors - FirstSector(), 0));
}

void TDiskRegion::SetFirstSector(int64_t sector) {
  const bool was = updating_;
  updating_ = true;
  // Writing the start runs StartRule, which can shorten the size to fit; a host that sets both
  // writes the start first.
  RewriteStart(ToUnit(static_cast<double>(sector) * static_cast<double>(bytesPerSector_)));
  ApplyEnabling(true);
  updating_ = was;
}

void TDiskRegion::SetSectorsCount(int64_t count) {
  const bool was = updating_;
  updating_ = true;
  RewriteSize(ToUnit(static_cast<double>(count) * static_cast<double>(bytesPerSector_)));
  ApplyEnabling(true);
  updating_ = was;
}

void TDiskRegion::SetFullData(bool fullData) {
  const bool was = updating_;
  updating_ = true;
  fullData_ = fullData;
  // The OnChanged raised by the click handling stays silent because updating_ is set.
  RadioHandling();
  ApplyEnabling(true);
  updating_ = was;
}

void TDiskRegion::RadioHandling() {
  ApplyEnabling(true);
  Changed();
}

void TDiskRegion::ClickRadio(bool fullData) {
  fullData_ = fullData;
  RadioHandling();
}

void TDiskRegion::PrepareInfo(bool fullDataByDefault) {
  ClickRadio(fullDataByDefault);
  unitIndex_ = 0;  // the multiplier follows with the host's next disk assignment
}

void TDiskRegion::ApplyEnabling(bool enabled) {
  // Nothing is enabled without a disk, and the region's controls also need partial mode.
  radiosEnabled_ = enabled && diskSize_ > 0;
  regionEnabled_ = enabled && !fullData_ && diskSize_ > 0;
}

// Stores the distance from the cursor to the handle's left edge, so the handle keeps its grab
// point. Example: a handle at 120 pressed at 124 gives -4, and a move to 150 puts the handle at
// 146.
void TDiskRegion::PressLeftHandle(int cursorX) { sizeDelta_ = left_ - cursorX; }

void TDiskRegion::DragLeftHandle(int cursorX) {
  const int x = cursorX + sizeDelta_;
  // A move that would pass the track's start or run into the right handle is ignored entirely, not
  // clamped.
  if (x < LowestLeft() || x + track_.LeftHandleWidth > right_) return;
  left_ = x;
  Percentages();
  const bool guard = editGuard_;
  editGuard_ = false;
  // Moving the left handle changes both start and size, so both fields are rewritten. The guard is
  // off, so the rules do not work out the handles again.
  FieldsFromPercentages(true);
  editGuard_ = guard;
  Changed();
}

void TDiskRegion::DragRightHandle(int cursorX) {
  const int x = cursorX;
  // No grab offset here: the cursor's x becomes the handle's left edge, accepted from BarLeft() up
  // to one pixel below HighestRight().
  if (x < left_ + track_.LeftHandleWidth || x + track_.RightHandleWidth >= track_.Left + track_.Width - 3) return;
  right_ = x;
  Percentages();
  const bool guard = editGuard_;
  editGuard_ = false;
  // Only the size field changes.
  FieldsFromPercentages(false);
  editGuard_ = guard;
  Changed();
}
