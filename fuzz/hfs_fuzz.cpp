// Feeds arbitrary bytes to the HFS+ volume-header, B-tree node, catalog / extents / attributes record
// decoders, and to the decoders of compressed files (the attribute's header, resource-fork block tables,
// zlib and LZVN).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/apple/hfs_compression.h"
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
      HardLinks links;
      ParseLeafRecords(1, data, size, kNodeDescriptorSize, static_cast<int64_t>(size) - kNodeDescriptorSize,
                       node.RecordCount, bigKeys, entries, threads, false, &links);
      FileRecord record;
      (void)FindFileRecord(data, size, kNodeDescriptorSize, bigKeys, 0xFFFFFFFFu, record);
    }
    for (bool index : {false, true}) (void)ParseAttributeNode(data, size, node.RecordCount, index);
  }
  // The same bytes as a compressed file's attribute, block tables and chunks of every type.
  DecmpfsHeader decmpfs;
  if (ReadDecmpfsHeader(data, size, decmpfs)) {
    std::vector<uint8_t> out;
    (void)DecodeDecmpfsChunk(decmpfs.Type, data + 16, size - 16, 65536, out);
  }
  std::vector<CompressedBlock> blocks;
  size_t needed = 0;
  (void)ReadZlibBlockTable(data, size, 1024, blocks, needed);
  (void)ReadLZVNBlockTable(data, size, 1024, blocks, needed);
  std::vector<uint8_t> out;
  (void)DecodeLZVN(data, size, 65536, out);
  (void)InflateZlib(data, size, 65536, out);
  (void)DecodeDecmpfsChunk(8, data, size, 65536, out);
  (void)ReadCatalogName(data, size, 0, static_cast<int64_t>(size), true);
  return 0;
}
