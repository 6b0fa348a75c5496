// Feeds arbitrary bytes to the APFS decoders: object header, container and volume superblocks, B-tree
// nodes (root and non-root, fixed and variable entries), the object-map and index entries they hold and the
// file-system records (inodes with their extended fields, directory records, file extents).
#include <cstddef>
#include <cstdint>

#include "engine/apple/apfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace apfs;
  ObjectHeader header;
  (void)ReadObjectHeader(data, size, 0, header);
  ContainerSuperblock container;
  if (ReadContainerSuperblock(data, size, 0, container)) (void)IsValidBlockSize(container.BlockSize, 512);
  VolumeSuperblock volume;
  (void)ReadVolumeSuperblock(data, size, 0, volume);
  // As a node met first (its own tree information, if a root) and as one met after a root of other sizes.
  for (TreeInfo info : {TreeInfo{}, TreeInfo{{}, 16, 16}, TreeInfo{{}, 0xFFFFFFFFu, 0xFFFFFFFFu}}) {
    Node node;
    if (!ReadNode(data, size, 32, info, node)) continue;
    for (const TOCEntry& e : node.Entries) {
      MapElement element;
      (void)ReadMapElement(data, size, node, e, element);
      int64_t child = 0;
      (void)ReadChildPointer(data, size, node, e, child);
      RecordKey key;
      if (!ReadRecordKey(data, size, node, e, key)) continue;
      InodeRecord inode;
      (void)ReadInodeRecord(data, size, node, e, inode);
      (void)NanosecondsToDateTime(inode.Modified);
      DirectoryRecord dir;
      (void)ReadDirectoryRecord(data, size, node, e, dir);
      FileExtentRecord extent;
      (void)ReadFileExtentRecord(data, size, node, e, extent);
    }
  }
  (void)Fletcher64(data, size);
  return 0;
}
