// The file list's block storage: a list grows from blocks of its own into blocks cut from large shared
// chunks (huge pages) once it is big, across more than one chunk. Entries keep their place and values
// through growth, erasing (blocks given back), growing again, copying, moving and clearing; under the
// sanitizers a block or chunk freed too early, twice or never shows.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/core/files.h"

namespace {

std::string NameOf(int64_t i) { return "entry-" + std::to_string(i) + (i % 3 == 0 ? "-with-a-longer-name.txt" : ""); }

void Append(TFileList& list, int64_t from, int64_t to) {
  TFileInfo info;
  for (int64_t i = from; i < to; ++i) {
    TFiles::ClearInfo(info, 0);
    info.strName = NameOf(i);
    info.FirstCluster = i;
    list.push_back(info, i / 100);
  }
}

// Entries [at, at + count) of `list` hold the values of numbers [from, from + count).
void ExpectValues(const TFileList& list, size_t at, int64_t from, int64_t count) {
  for (int64_t k = 0; k < count; ++k) {
    const TFile& f = list[at + static_cast<size_t>(k)];
    if (f.FileInfo.FirstCluster != from + k || f.ParentCluster != (from + k) / 100 ||
        f.FileInfo.strName != NameOf(from + k)) {
      ADD_FAILURE() << "entry " << at + static_cast<size_t>(k) << " holds " << f.FileInfo.FirstCluster << " "
                    << std::string(f.FileInfo.strName) << ", expected " << from + k;
      return;
    }
  }
}

TEST(FileListBlocks, EntriesSurviveGrowthAcrossChunksEraseCopyMoveAndClear) {
  constexpr int64_t kBlock = static_cast<int64_t>(TFileList::kBlock);
  // More than the first blocks and two chunks of about 32 MiB each, whatever an entry's size.
  const int64_t count = 4 * kBlock + 2 * ((int64_t{32} << 20) / (kBlock * static_cast<int64_t>(sizeof(TFile))) + 1) * kBlock;
  TFileList list;
  Append(list, 0, kBlock);
  const TFile* first = &list[0];
  Append(list, kBlock, 6 * kBlock);
  const TFile* sixth = &list[static_cast<size_t>(5 * kBlock)];
  Append(list, 6 * kBlock, count);
  ASSERT_EQ(list.size(), static_cast<size_t>(count));
  EXPECT_EQ(&list[0], first);
  EXPECT_EQ(&list[static_cast<size_t>(5 * kBlock)], sixth);
  ExpectValues(list, 0, 0, count);

  // Erasing most of the list gives blocks back, chunk blocks among them; the rest moves down intact.
  const int64_t cut = 1000, keep = count - 3 * kBlock;
  list.erase(list.begin() + cut, list.begin() + keep);
  ASSERT_EQ(list.size(), static_cast<size_t>(cut + count - keep));
  ExpectValues(list, 0, 0, cut);
  ExpectValues(list, static_cast<size_t>(cut), keep, count - keep);
  // Growing again takes blocks from the heap, then from a chunk again.
  const int64_t more = 8 * kBlock;
  Append(list, count, count + more);
  ExpectValues(list, static_cast<size_t>(cut + count - keep), count, more);

  // A copy has blocks of its own: clearing the original leaves it whole.
  TFileList copy(list);
  const size_t total = list.size();
  list.clear();
  EXPECT_TRUE(list.empty());
  Append(list, 0, 5 * kBlock);
  ExpectValues(list, 0, 0, 5 * kBlock);
  ASSERT_EQ(copy.size(), total);
  ExpectValues(copy, 0, 0, cut);
  ExpectValues(copy, static_cast<size_t>(cut + count - keep), count, more);

  // A move takes the blocks; the emptied list keeps working, cutting its next blocks from the chunk it
  // was using, beside blocks of that chunk the other list now owns.
  TFileList moved(std::move(copy));
  EXPECT_TRUE(copy.empty());
  Append(copy, 0, 6 * kBlock);
  ExpectValues(copy, 0, 0, 6 * kBlock);
  ASSERT_EQ(moved.size(), total);
  ExpectValues(moved, static_cast<size_t>(cut + count - keep), count, more);
  moved.clear();
  ExpectValues(copy, 0, 0, 6 * kBlock);
  copy.erase(copy.begin(), copy.end());
  EXPECT_TRUE(copy.empty());
  Append(copy, 0, 10);
  ExpectValues(copy, 0, 0, 10);
}

}  // namespace
