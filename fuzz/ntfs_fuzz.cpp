// Feeds arbitrary bytes to the NTFS decoders: the boot sector, the input as one file record (fixed up,
// attribute walk, every attribute's header, name, value, run list and attribute-list entries), and the input
// as a journal: restart pages at 0 and 4096, page fix-ups, the record search from page 2 on, the ranges of
// the images found and their replay.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/windows/ntfs_format.h"
#include "engine/windows/ntfs_logfile_format.h"

namespace {

void FuzzJournal(const uint8_t* data, size_t size) {
  using namespace ntfs;
  TNTFSLogInfo info{kDefaultLogFileSize, kDefaultLogPageSize, kDefaultLogPageDataOffset};
  if (!ParseRestartPage(data, size, 0, info)) (void)ParseRestartPage(data, size, kDefaultLogPageSize, info);
  const size_t skip = 2 * size_t{info.PageSize};
  if (size <= skip) return;
  std::vector<uint8_t> pages(data + skip, data + size);
  for (size_t at = 0; at + info.PageSize <= pages.size(); at += info.PageSize)
    ApplyLogPageFixups(pages.data(), pages.size(), at, info.PageSize);
  TLogRecords records;
  TLogFiles images;
  int64_t p = 0;
  int64_t budget = int64_t{64} << 20;
  // As the reader goes on: from the page of the first unfinished record, until no page is passed.
  for (int64_t page = 2, reads = 0; reads < 64; ++reads) {
    const int64_t from = (page - 2) * info.PageSize;
    if (from >= static_cast<int64_t>(pages.size())) break;
    const size_t end = std::min(pages.size(), static_cast<size_t>(from) + size_t{info.PageSize} * kLogPagesPerRead);
    const std::vector<uint8_t> buf(pages.begin() + from, pages.begin() + static_cast<ptrdiff_t>(end));
    ParseLogRecordsInBuffer(buf, page, p, info, 1024, records, images, budget);
    if (p < info.PageSize) break;
    page += p / info.PageSize;
    p = p % info.PageSize - p % 8;
  }
  SetLogFileRanges(images);
  TLogReplay(records, 1024).ReplayLogFileImages(images, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ntfs;
  FuzzJournal(data, size);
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
    // The in-place test of the main stream's name must agree with the decoded name's.
    if (IsMainDataAttribute(record.data(), record.size(), a) !=
        IsMainDataName(AttributeName(record.data(), record.size(), a)))
      __builtin_trap();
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
        if (DecodeFileName(record.data(), record.size(), off, len, fn)) {
          (void)NamespacePriority(fn.Namespace);
          // Located without decoding, the name decodes to the same text.
          FileNameValue located;
          if (!DecodeFileName(record.data(), record.size(), off, len, located, false) ||
              Utf16ToUtf8(record.data(), record.size(), located.NameOffset, located.NameChars) != fn.Name)
            __builtin_trap();
        }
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
