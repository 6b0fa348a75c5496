// Feeds arbitrary bytes to the VDI and Parallels readers: the bytes are the whole image (header, block map, data). The
// header decoders and the block-map and allocation-table walks run directly over them, and the image goes through the virtual-disk
// layer as the content of a drive (typed by its signature), with reads of its sectors. The same bytes are also a
// machine file: parsed by the XML wrapper (hostile documents: entity bombs, external entities, deep nesting) and
// walked as a .vbox file, a DiskDescriptor.xml and a Snapshots.xml.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/drives.h"
#include "engine/core/sectors.h"
#include "engine/virtual/parallels.h"
#include "engine/virtual/parallels_format.h"
#include "engine/virtual/vdi_format.h"
#include "engine/virtual/virtualbox.h"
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
  vmxml::Element root;
  if (vmxml::Parse(data, size, root)) {
    vbox::Machine machine;
    vbox::ReadMachine(root, machine);
    TDateTime t = 0;
    for (const vbox::Snapshot& s : machine.Snapshots) (void)vmxml::XmlDateTimeToLocal(s.Name, t);
    (void)parallels::ReadDescriptor(root);
    for (const parallels::SavedState& s : parallels::ReadSavedStates(root)) (void)vmxml::PlainDateTime(s.Name, t);
  }
  const vdi::ReadFn plain = [&](int64_t offset, int64_t n, std::vector<uint8_t>& out) {
    if (!Bounded(offset, n)) return false;
    out.assign(static_cast<size_t>(n), 0);
    if (offset < length) std::memcpy(out.data(), data + offset, static_cast<size_t>(std::min(n, length - offset)));
    return true;
  };
  vdi::Header header;
  if (vdi::DecodeHeader(data, size, header) && vdi::IsUsableHeader(header, length)) {
    std::vector<TVMGrain> grains;
    (void)vdi::BuildRuns(header, length, plain, grains);
  }
  parallels::Header hdd;
  if (parallels::DecodeHeader(data, size, hdd) && parallels::IsUsableHeader(hdd, length)) {
    std::vector<TVMGrain> grains;
    (void)parallels::BuildRuns(hdd, length, plain, grains);
  }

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
