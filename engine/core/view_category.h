#pragma once
// What the file list shows now. Many windows read it; only the file list's category switch writes it.

enum class TViewCategory : int { vcFiles = 0, vcDrives = 1, vcSubDrives = 2, vcSearchResults = 3 };
static_assert(static_cast<int>(TViewCategory::vcSearchResults) == 3);

extern TViewCategory ViewCategory;

// Drives and sub-drives form the drive group of the list; files and search results the file group. Each
// group keeps its own columns, sort and view style.
inline bool IsDriveCategory(TViewCategory category) {
  return category == TViewCategory::vcDrives || category == TViewCategory::vcSubDrives;
}
