#pragma once
// How the file list orders its rows: a three-way comparison of two entries of the global file list under
// the list's sort column and direction, and the ordering of a whole listing. Small listings are ordered
// by the comparison itself; large ones through precomputed keys, with exactly the same result. Nothing
// here needs a display.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/view_category.h"

// Sort columns of the file group (name, type, size, status, modified, created); the drive group uses
// 0 none, 1 type, 2 size, 3 free space, 4 file system.
struct TFileSortState {
  int SortIndex = 0;
  int SortRevers = 1;           // 1 ascending, -1 descending
  bool AllFilesDeleted = false;  // the listed folder is deleted: every row counts as deleted
};

// Rows above this count are ordered through keys instead of by direct comparison.
inline constexpr size_t kLargeListThreshold = 1024;

// Names in natural order: letters without regard to case, runs of digits by their value, so "file2"
// comes before "file10". Negative, 0 or positive.
int NaturalCompare(std::string_view a, std::string_view b);
// A byte string for `name` whose plain byte order (unsigned, shorter first on a common prefix) is the
// order of NaturalCompare: equal keys exactly when NaturalCompare gives 0.
std::string NaturalSortKey(std::string_view name);
// Plain text order without regard to case. Negative, 0 or positive.
int CaselessCompare(std::string_view a, std::string_view b);

// The comparison of two file numbers under `state`: negative when `a` goes first. Drive rows (root folders)
// order by drive kind, the sort column, then drive letter or caption; other entries put the deep-analysis
// folder first, then the lost-and-found folder, folders before files, the entries of a lost-and-found
// folder by first cluster, then the sort column with the name as the tie-break. The direction reverses
// all of it. Wrong numbers go last and compare equal to each other.
int CompareFiles(int64_t a, int64_t b, const TFileSortState& state);

// Orders file numbers stably under `state`: equal rows keep their relative order. Both paths give the
// same order; OrderFiles picks one by kLargeListThreshold.
void OrderFiles(std::vector<int64_t>& rows, const TFileSortState& state);
void OrderFilesByComparison(std::vector<int64_t>& rows, const TFileSortState& state);
void OrderFilesByKeys(std::vector<int64_t>& rows, const TFileSortState& state);

// The next view style of the view button: large icons, icons, list, details, tile, thumbnails, and round
// again; the drives view skips list and thumbnails. Any other value stays as it is.
int NextViewStyle(int style, TViewCategory category);
