// Feeds arbitrary bytes to the ReFS decoders as the reader feeds them pages: the volume header (at the start
// and in the last 512- or 4096-byte sector), the page test of both forms, the superblock's checkpoint pair and
// the checkpoint's table references, the index root and header, the rows of a node (with row headers and of
// the fixed 24-byte extent form) with their fields, and the container translation over rows taken from the
// input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/windows/refs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace refs;
  for (size_t sector : {size_t{512}, size_t{4096}}) {
    const int64_t starts[] = {0, size >= sector ? static_cast<int64_t>(size - sector) : 0};
    for (int64_t start : starts) {
      VolumeHeader h;
      (void)IsVolumeHeader(data, size, start);
      if (DecodeVolumeHeader(data, size, start, h)) (void)IsUsableGeometry(h);
    }
  }
  for (uint8_t major : {uint8_t{1}, uint8_t{3}}) {
    for (bool strict : {false, true}) (void)CheckPage(major, data, size, 0, kTablePage, strict);
    int64_t primary = 0, secondary = 0;
    (void)ReadCheckpointPair(major, data, size, primary, secondary);
    TReFSCheckpoint pointers;
    (void)ReadCheckpointPointers(major, data, size, pointers);
    const int64_t rootAt = PageHeaderSize(major);
    const IndexRoot root = ReadIndexRoot(data, size, rootAt);
    const int64_t headerAt = rootAt + root.Size;
    const IndexHeader header = ReadIndexHeader(data, size, headerAt);
    for (int fixed : {-1, 24}) {
      std::vector<TAnalysedValue> rows;
      ReadRows(data, size, headerAt, header, rows, fixed);
      TReFSContainerTable table;
      uint64_t sum = 0;
      for (const TAnalysedValue& row : rows) {
        sum += RowKeyType(row) + RowKeyInt(row, 8, 8) + RowValueInt(row, 32, 8) + RowValue(row).size();
        (void)AddContainer(table.Values, TReFSContainerValue{static_cast<int64_t>(RowKeyInt(row, 0, 8)),
                                                             static_cast<int64_t>(RowKeyInt(row, 144, 8))});
        if (table.BandSize < 1) table.BandSize = static_cast<int64_t>(RowKeyInt(row, 152, 8));
        std::vector<TReFSObjectIDValue> ids;
        AddObjectID(ids, TReFSObjectIDValue{row.Deleted, static_cast<int64_t>(RowKeyInt(row, 8, 8)),
                                            static_cast<int64_t>(RowValueInt(row, 0, 8))});
      }
      for (int i = 0; i < kPointerCount; ++i) sum += static_cast<uint64_t>(TranslateBlock(table, GetPointer(pointers, i)));
      (void)sum;
    }
  }
  return 0;
}
