// Feeds arbitrary bytes to the HFS+ volume-header, B-tree node and catalog / extents record decoders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/apple/hfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace hfs;
  VolumeHeader header;
  (void)ReadVolumeHeader(data, size, 0, header);
  NodeDescriptor node;
  HeaderRecord record;
  if (ReadNodeDescriptor(data, size, 0, node)) {
    (void)ReadHeaderRecord(data, size, kNodeDescriptorSize, record);
    for (bool bigKeys : {true, false}) {
      (void)ReadIndexPointers(data, size, kNodeDescriptorSize, node.RecordCount, bigKeys);
      TFileArray entries;
      ThreadRecords threads;
      // As the tree pass parses a node, and as the journal scan parses one cut short by its buffer.
      ParseLeafRecords(1, data, size, kNodeDescriptorSize,
                       static_cast<int64_t>(size) - 2 * int64_t{node.RecordCount} - kNodeDescriptorSize,
                       node.RecordCount, bigKeys, entries, threads, false);
      ParseLeafRecords(1, data, size, kNodeDescriptorSize, 32768, node.RecordCount, bigKeys, entries, threads, true);
      ForkRecord fork;
      for (const TFile& f : entries)
        (void)FindFileFork(data, size, kNodeDescriptorSize, bigKeys, static_cast<uint32_t>(f.FileInfo.FirstCluster),
                           fork);
      (void)FindFileFork(data, size, kNodeDescriptorSize, bigKeys, 0xFFFFFFFFu, fork);
      (void)ParseExtentsLeaf(data, size, node.RecordCount, bigKeys);
    }
  }
  (void)ReadCatalogName(data, size, 0, static_cast<int64_t>(size), true);
  return 0;
}
