// Feeds arbitrary bytes to the UFS superblock, inode, block-pointer and directory-block decoders, in both
// byte orders and both layouts.
#include <cstddef>
#include <cstdint>

#include "engine/unix/ufs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ufs;
  // All four pairs of byte order and layout reach the superblock, inode and pointer decoders;
  // directory parsing depends only on byte order.
  for (bool littleEndian : {true, false}) {
    for (bool ufs2 : {false, true}) {
      Superblock sb;
      if (ReadSuperblock(data, size, 0, ufs2, littleEndian, 512, sb) && IsSaneSuperblock(sb)) {
        TUFSInfo info;
        FillInfo(sb, info);
        (void)IsSaneInfo(info, ufs2);
        // Asks for inode 2 and for the last inode, InodesPerGroup × TotalGroups − 1, computed in
        // 64 bits.
        int64_t position = 0;
        (void)InodePosition(info, ufs2, 2, position);
        (void)InodePosition(info, ufs2, int64_t{info.InodesPerGroup} * info.TotalGroups - 1, position);
        (void)GroupStart(info, ufs2, int64_t{info.TotalGroups} - 1);
      }
      Inode inode;
      if (ReadInode(data, size, 0, ufs2, littleEndian, inode)) (void)inode.Type();
      // Reads pointer slots 0 to 7, each 8 bytes wide for UFS2 and 4 bytes otherwise.
      for (int64_t i = 0; i < 8; ++i) (void)ReadPointer(data, size, i, ufs2 ? 8 : 4, littleEndian);
    }
    // Every pairing of the first-block and check flags is parsed.
    for (bool first : {true, false}) {
      for (bool check : {true, false}) {
        DirectoryEntries entries;
        int64_t consumed = 0;
        (void)ParseDirectoryBlock(data, size, 0, littleEndian, first, check, entries, consumed);
      }
    }
    (void)MatchesFirstBlockPattern(data, size, 0, littleEndian);
    (void)CheckDirectoryEntry(data, size, 0, false, littleEndian);
  }
  return 0;
}
