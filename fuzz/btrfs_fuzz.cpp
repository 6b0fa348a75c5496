// Feeds arbitrary bytes to the Btrfs superblock (with its device item and system chunk array), chunk item,
// node header, key pointer and leaf item decoders, and every item of a leaf to the decoder of its type.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/unix/btrfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace btrfs;
  Superblock sb;
  std::vector<TBtrfsChunk> chunks;
  if (ParseSuperblock(data, size, 0, sb)) ReadSystemChunkArray(data, size, 0, sb, chunks);
  TBtrfsChunk chunk;
  if (ParseChunkItem(data, size, 0, static_cast<int64_t>(size), 1 << 20, 0, chunk)) AddChunk(chunks, chunk);
  NodeHeader header;
  if (!ParseHeader(data, size, 0, header)) return 0;
  Pointers pointers;
  ParseKeyPointers(data, size, header, pointers);
  // The same bytes as a leaf, whatever level they claim.
  header.Level = 0;
  Items items;
  ParseItems(data, size, 0, header, items);
  for (const Item& item : items) {
    InodeInfo inode;
    InodeRef ref;
    DirItem dir;
    Extent extent;
    SubVolume subVolume;
    TBtrfsDevItem dev;
    int64_t rootNode = 0;
    switch (item.K.ItemType) {
      case kInodeItem: ParseInodeInfo(item, inode); break;
      case kInodeRef: ParseInodeRef(item, ref); break;
      case kDirItem: ParseDirItem(header, item, dir); break;
      case kExtentData: ParseExtentData(item, extent); break;
      case kRootItem: ParseRootItem(item, rootNode); break;
      case kRootRef:
      case kRootBackref: ParseRootRef(item, subVolume); break;
      case kDevItem: ParseDevItem(item.Data.data(), item.Data.size(), 0, dev); break;
      case kChunkItem:
        if (ParseChunkItem(item.Data.data(), item.Data.size(), 0, static_cast<int64_t>(item.Data.size()), item.K.Offset,
                           sb.TotalBytes, chunk))
          AddChunk(chunks, chunk);
        break;
      default: break;
    }
  }
  return 0;
}
