// Feeds arbitrary bytes to the VHD and VHDX readers. As a VHD the bytes are the whole image: the footer at its
// end or start, the dynamic header, the block table and the block bitmaps. As a VHDX they are folded: every
// 64 KiB of the image is the first 4 KiB of it, taken from the bytes in turn (4 KiB of input per 64 KiB), so
// that small inputs reach both headers, both region tables, the metadata region with its items and parent
// locator, the block table and a sector-bitmap block. The decoders also run directly over the bytes, and the
// VHD image goes through the virtual-disk layer as the content of a drive, with reads of its sectors.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/virtual/hyperv_format.h"
#include "engine/virtual/vm.h"

namespace {

std::vector<uint8_t>& Image() {
  static std::vector<uint8_t> image;
  return image;
}

bool Bounded(int64_t offset, int64_t n) { return offset >= 0 && n > 0 && n <= (int64_t{64} << 20); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int64_t length = static_cast<int64_t>(size);
  const hyperv::ReadFn plain = [&](int64_t offset, int64_t n, std::vector<uint8_t>& out) {
    if (!Bounded(offset, n)) return false;
    out.assign(static_cast<size_t>(n), 0);
    if (offset < length) std::memcpy(out.data(), data + offset, static_cast<size_t>(std::min(n, length - offset)));
    return true;
  };
  const hyperv::ReadFn folded = [&](int64_t offset, int64_t n, std::vector<uint8_t>& out) {
    if (!Bounded(offset, n)) return false;
    out.assign(static_cast<size_t>(n), 0);
    for (int64_t i = 0; i < n; ++i) {
      const int64_t at = offset + i;
      if ((at & 0xFFFF) >= 4096) {
        i += 0xFFFF - (at & 0xFFFF);  // to the next 64 KiB
        continue;
      }
      const int64_t from = (at >> 16) * 4096 + (at & 0xFFF);
      if (from >= length) break;
      out[static_cast<size_t>(i)] = data[from];
    }
    return true;
  };

  hyperv::VhdHeader vhd;
  (void)hyperv::DecodeVhdFooter(data, size, vhd);
  (void)hyperv::DecodeVhdDynamicHeader(data, size, vhd);
  if (hyperv::ReadVhdHeader(length, plain, vhd) && hyperv::IsUsableVhd(vhd, length)) {
    std::vector<TVMGrain> grains;
    hyperv::BuildVhdRuns(vhd, length, plain, grains);
  }

  hyperv::VhdxHeader vhdx;
  (void)hyperv::DecodeVhdxFileHeader(data, size, vhdx);
  (void)hyperv::DecodeRegionTable(data, size, vhdx);
  (void)hyperv::DecodeMetadata(data, size, vhdx);
  (void)hyperv::DecodeParentLocator(data, size);
  if (hyperv::ReadVhdxHeader(folded, vhdx)) {
    // Nothing on this computer is looked at: every path is said not to exist.
    (void)hyperv::ParentFileFromLocator(vhdx.Locator, "/fuzz/disks/child.avhdx", "/fuzz",
                                        [](const std::string&) { return false; });
    if (hyperv::IsUsableVhdx(vhdx)) {
      std::vector<TVMGrain> grains;
      // The folded image is 16 times the input: the table walk stops at its end.
      hyperv::BuildVhdxRuns(vhdx, (length + 4095) / 4096 * 65536, folded, grains);
    }
  }

  // A VHD whose copy of the footer is at its start is typed by it as the content of a drive.
  Image().assign(data, data + size);
  ContainerReaders().Device = [](const std::string&, uint64_t s, uint64_t c, void* buffer, uint32_t bps) -> uint32_t {
    const std::vector<uint8_t>& image = Image();
    if (bps == 0 || s > (1ull << 40) || c > (1ull << 20)) return 0;
    const uint64_t offset = s * bps;
    if (offset >= image.size()) return 0;
    const uint64_t got = std::min<uint64_t>(c * bps, image.size() - offset);
    std::memcpy(buffer, image.data() + offset, got);
    return static_cast<uint32_t>(got);
  };
  InstallVMLayers();
  TDrives list;
  TDriveInfo holder;
  holder.Drive = "fuzz-image";
  holder.DriveTypes = TDriveTypes{TDriveType::dtVolume};
  holder.BytesPerSector = 512;
  holder.SectorsCount = static_cast<int64_t>((size + 511) / 512);
  list.List.push_back(holder);
  VM.CheckDrives(list, false);
  TDriveInfo& d = list.List.front();
  if (d.DriveTypes.Has(TDriveType::dtVM)) {
    std::vector<uint8_t> buffer(64 * 512);
    const int64_t last = std::max<int64_t>(0, d.SectorsCount - 64);
    for (int64_t start : {int64_t{0}, last / 2, last}) (void)ReadSectors(&d, start, 64, buffer.data());
  }
  ContainerReaders().Device = nullptr;
  ResetLastFailedRead();
  return 0;
}
