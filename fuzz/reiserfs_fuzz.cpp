// Feeds arbitrary bytes to the ReiserFS superblock, node-head, child-pointer, item-head, stat-data and
// directory-item decoders, as the tree walk uses them on a node: every item body that lies inside the
// node is decoded by its kind.
#include <cstddef>
#include <cstdint>

#include "engine/unix/reiserfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace reiserfs;
  Superblock sb;
  if (ReadSuperblock(data, size, 0, sb)) {
    (void)IsReiserSuperblock(sb, true);
    (void)IsReiserSuperblock(sb, false);
    TReiserFSInfo info;
    FillInfo(sb, info);
  }
  (void)IsJournalDescriptor(data, size);
  for (uint32_t blockSize : {0u, static_cast<uint32_t>(size)}) {
    const NodeHead head = ReadNodeHead(data, size, 0, blockSize);
    if (head.Level != 1) {
      (void)ReadPointers(data, size, 0, head.Count);
      continue;
    }
    for (const ItemHead& item : ReadItemHeads(data, size, 0, head.Count)) {
      if (!IsItemInside(item, static_cast<uint32_t>(size))) continue;
      const uint8_t* body = data + item.Location;
      if (item.Kind == ItemKind::Stat) {
        StatData sd;
        (void)ReadStatData(body, item.Length, sd);
      } else if (item.Kind == ItemKind::Directory) {
        (void)ReadDirectoryItem(body, item.Length, item.Count);
      }
    }
  }
  return 0;
}
