// Feeds arbitrary bytes to the XFS superblock, inode core, extent record, extent B-tree, directory and log
// record decoders.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/unix/xfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace xfs;
  Superblock sb;
  TXFSInfo info;
  if (ReadSuperblock(data, size, 0, sb) && IsSaneSuperblock(sb)) {
    FillInfo(sb, info);
    uint64_t linear = 0, position = 0, relative = 0;
    uint32_t group = 0;
    (void)BlockToLinear(info, sb.RootInode, linear);
    (void)InodePosition(info, sb.RootInode, group, relative, position);
  } else {
    // A geometry that maps small numbers, so that the scan of freed extent records runs its checks.
    info.BlockSize = 4096;
    info.AGSize = 4096;
    info.AGCount = 4;
    info.TotalBlockCount = 16384;
    info.BlockRelativePart = 12;
  }
  for (bool littleEndian : {false, true}) {
    int64_t offset = 0;
    InodeCore core;
    if (ReadInodeCore(data, size, offset, core, littleEndian)) {
      const int64_t fork = DataForkSize(core, static_cast<uint32_t>(size));
      Extents extents;
      const size_t forkSize = static_cast<size_t>(std::min<int64_t>(fork, static_cast<int64_t>(size) - offset));
      ReadExtents(data + offset, forkSize, 0, static_cast<int64_t>(core.DataExtentCount & 0xFFFF), info, extents);
      ReadExtents(data + offset, forkSize, 0, 0, info, extents);
      FileEntries entries;
      ReadShortFormEntries(data + offset, forkSize, littleEndian, entries);
      (void)ReadBTreePointers(data + offset, forkSize, 4, 64, static_cast<int64_t>(forkSize) - 4);
    }
  }
  BTreeBlockHeader header;
  if (ReadBTreeBlockHeader(data, size, header)) {
    (void)ReadBTreePointers(data, size, header.HeaderSize, header.RecordCount,
                            static_cast<int64_t>(size) - header.HeaderSize);
    Extents extents;
    ReadExtents(data, size, header.HeaderSize, header.RecordCount, info, extents);
  }
  for (bool fileTypes : {true, false}) {
    int64_t directory = 0;
    FileEntries entries;
    ReadDirectoryBlockEntries(data, size, fileTypes, directory, entries);
    ReadShortFormEntries(data, size, fileTypes, entries);
  }
  // A log record: its header, then its data with the cycle words put back, walked operation by operation.
  LogRecordHeader record;
  if (ReadLogRecordHeader(data, size, record)) {
    const size_t at = std::min(size, static_cast<size_t>(record.HeaderBlocks) * kLogBlock);
    std::vector<uint8_t> body(data + at, data + size);
    RestoreCycleWords(record, body.data(), body.size());
    int64_t offset = 0, length = 0;
    while (ReadLogOperationHeader(body.data(), body.size(), offset, length)) {
      InodeLogFormat format;
      (void)ReadInodeLogFormat(body.data() + offset + 12, static_cast<size_t>(length), record.LittleEndian, format);
      offset += 12 + length;
    }
  }
  return 0;
}
