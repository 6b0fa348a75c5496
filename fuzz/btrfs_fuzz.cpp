// Feeds arbitrary bytes to the Btrfs superblock (with its device item and system chunk array), chunk item,
// node header, key pointer and leaf item decoders, and every item of a leaf to the decoder of its type; the
// same bytes to the extent decoders (the first four choosing compression and decoded size); a leaf's file
// extents go through the reader's ordering by generation and the pieces of a range must tile it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/unix/btrfs.h"
#include "engine/unix/btrfs_compression.h"
#include "engine/unix/btrfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace btrfs;
  if (size >= 4) {
    const uint8_t compression = data[0] & 3;
    const int64_t decoded = (int64_t{data[1]} | (int64_t{data[2]} << 8) | (static_cast<int64_t>(data[3] & 1) << 16)) + 1;
    TByteDynArray out;
    const int64_t n = DecodeExtentData(compression, data + 4, size - 4, decoded, kMaxCompressedExtent, out);
    if (n > decoded || (n >= 0 && static_cast<int64_t>(out.size()) != decoded)) __builtin_trap();
  }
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
  TFile none;
  BtrfsReader.LoadFileExtents(nullptr, none);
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
      case kExtentData:
        if (!ParseExtentData(item, extent)) break;
        if (extent.AType == 0 && extent.Compression != 0) {
          TByteDynArray out;
          DecodeExtentData(extent.Compression, extent.InlineData.data(), extent.InlineData.size(), extent.DecodedSize,
                           kMaxNodeSize, out);
        }
        extent.FileOffset = item.K.Offset;
        BtrfsReader.AddExtent(extent);
        break;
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
  // The held extents are sorted and apart; the pieces of a range tile it.
  const TBtrfs::TExtents& held = BtrfsReader.LastFileExtents().Extents;
  for (size_t i = 1; i < held.size(); ++i)
    if (held[i].FileOffset < held[i - 1].FileOffset + held[i - 1].FileSize) __builtin_trap();
  const int64_t start = items.empty() ? 0 : items.front().K.Offset & 0xFFFFF;
  int64_t covered = 0;
  for (const TBtrfs::TExtentBlock& block : BtrfsReader.GetExtentBlocks(start, int64_t{1} << 20, int64_t{3} << 20)) {
    if (block.Size <= 0) __builtin_trap();
    covered += block.Size;
  }
  if (covered != (int64_t{1} << 20)) __builtin_trap();
  return 0;
}
