// Feeds arbitrary bytes to the NTFS decoders: the boot sector, and the input as one file record (fixed up,
// attribute walk, every attribute's header, name, value, run list and attribute-list entries).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/windows/ntfs_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ntfs;
  BootSector boot;
  if (DecodeBootSector(data, size, 0, boot)) {
    const int64_t spc = SectorsPerClusterFromByte(boot.SectorsPerClusterByte);
    (void)RecordSizeFromByte(boot.ClustersPerRecordByte, spc, boot.BytesPerSector);
  }
  std::vector<uint8_t> record(data, data + size);
  ApplyRecordFixups(record.data(), record.size(), 0, record.size());
  RecordHeader header;
  (void)DecodeRecordHeader(record.data(), record.size(), 0, header);
  WalkAttributes(record.data(), record.size(), 0, record.size(), [&](const Attribute& a) {
    (void)AttributeName(record.data(), record.size(), a);
    if (a.NonResident) {
      std::vector<Run> runs;
      DecodeRuns(record.data(), record.size(), a, 0, runs);
      DecodeRuns(record.data(), record.size(), a, 4096, runs);
      (void)RunClusters(runs);
      // As the reader bounds a stream's runs by its size, whatever the runs claim.
      DecodeRuns(record.data(), record.size(), a, 0, runs);
      CapRuns(runs, ClustersNeeded(a.DataSize, 4096, a.Compressed() ? 16 : 1));
      (void)RunClusters(runs);
      return true;
    }
    size_t off = 0, len = 0;
    if (!a.ValueBounds(off, len)) return true;
    switch (a.Type) {
      case kStandardInformation: {
        StandardInformation si;
        if (DecodeStandardInformation(record.data(), record.size(), off, len, si))
          (void)FileTimeToDateTimeUTC(si.Modified);
        break;
      }
      case kFileName: {
        FileNameValue fn;
        if (DecodeFileName(record.data(), record.size(), off, len, fn)) (void)NamespacePriority(fn.Namespace);
        break;
      }
      case kAttributeList:
        (void)DecodeAttributeList(record.data(), record.size(), off, len, 65536);
        break;
      case kIndexRoot:
        (void)FolderNumberFromIndexRoot(record.data(), record.size(), off, len, INT64_MAX);
        break;
      default:
        (void)Utf16ToUtf8(record.data(), record.size(), off, len / 2);
        break;
    }
    return true;
  });
  return 0;
}
