// Feeds arbitrary bytes to the FAT boot-sector, allocation-table and directory-entry decoders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/windows/fat_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace fat;
  // Boot sector at every 512-byte step (a backup copy sits 6 sectors in).
  for (size_t start = 0; start < size && start <= 16 * 512; start += 512) {
    BootSector boot;
    if (DecodeBootSector(data, size, start, boot)) {
      FatKind kind = DetectKind(data, size, start);
      (void)BootSectorLabel(boot, kind);
      (void)CountClusters(boot.TotalSectors(), boot.ReservedSectors, boot.FATCount(), boot.FATSize16,
                          boot.RootEntries, boot.BytesPerSector, boot.SectorsPerCluster);
    }
  }
  // The whole input as one FAT copy of each width, with a table a little longer than the copy holds.
  for (FatKind kind : {FatKind::Fat12, FatKind::Fat16, FatKind::Fat32, FatKind::None}) {
    std::vector<uint32_t> table(size / 2 + 3);
    DecodeFatEntries(data, size, kind, table);
  }
  // The whole input as a folder: every 32-byte entry, long names assembled at each short entry.
  std::vector<LongNamePart> parts;
  for (size_t off = 0; off + 32 <= size + 31; off += 32) {
    (void)IsFolderStart(data, size, off);
    for (bool label : {false, true}) {
      DirEntry e;
      bool ok = ParseDirEntry(data, size, off, label, e);
      if (label) continue;
      if (ok && e.Kind == EntryKind::LongPart) {
        parts.push_back({e.LongPart, e.Checksum});
      } else if (ok && e.Kind == EntryKind::Short) {
        (void)AssembleLongName(parts);
        parts.clear();
      }
    }
    (void)ShortNameToStr(data, size, off, 11);
  }
  (void)AssembleLongName(parts);
  if (size >= 6) (void)DosTimeToDateTime(data[0] | (data[1] << 8), data[2] | (data[3] << 8), data[4]);
  return 0;
}
