// Feeds arbitrary bytes to the VMware reader: as descriptor text (keys, extent lines) and as a .vmsd snapshot
// list, and as the whole image of each sparse format (hosted sparse with its footer and embedded descriptor,
// server sparse, seSparse) whose grain directory and tables are walked into run lists. The first bytes are
// forced to each format's signature in turn, so that every input reaches every walk; a compressed grain found
// in a hosted run list is inflated as the layer would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/virtual/vmdk_format.h"

namespace {

bool Bounded(int64_t offset, int64_t n) { return offset >= 0 && n > 0 && n <= (int64_t{64} << 20); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const vmdk::Descriptor d = vmdk::ParseDescriptor(vmdk::SplitLines(text));
  (void)d;
  const std::vector<uint8_t> bytes(data, data + size);
  (void)vmdk::ParseSnapshotList(vmdk::DecodeVmsdText(bytes));
  std::vector<std::string> names = vmdk::SplitLines(text);
  if (names.size() > 64) names.resize(64);
  vmdk::DeleteSubFiles(names);

  std::vector<uint8_t> image(bytes);
  if (image.size() < 2048) image.resize(2048, 0);
  const int64_t length = static_cast<int64_t>(image.size());
  const vmdk::ReadFn read = [&](int64_t offset, int64_t n, std::vector<uint8_t>& out) {
    if (!Bounded(offset, n)) return false;
    out.assign(static_cast<size_t>(n), 0);
    if (offset < length) std::memcpy(out.data(), image.data() + offset, static_cast<size_t>(std::min(n, length - offset)));
    return true;
  };
  std::vector<TVMGrain> grains;

  std::memcpy(image.data(), "KDMV", 4);
  vmdk::HostedHeader hosted;
  if (vmdk::ReadHostedHeader(length, read, hosted)) {
    (void)vmdk::ParseDescriptor(vmdk::SplitLines(vmdk::ReadEmbeddedDescriptor(hosted, length, read)));
    if (vmdk::BuildHostedRuns(hosted, static_cast<int64_t>(std::min<uint64_t>(hosted.Capacity, vmdk::kMaxCapacity)),
                              length, read, grains)) {
      for (const TVMGrain& g : grains) {
        if (g.OffsetSector != kVMDeflated) continue;
        std::vector<uint8_t> packed, out(static_cast<size_t>(std::min<int64_t>(g.SectorCount * 512, 1 << 20)));
        if (read(g.CompressedOffset, std::min<int64_t>(g.CompressedSize, 4 << 20), packed))
          (void)vmdk::InflateGrainMarker(packed.data(), packed.size(), out, g.CompressionType == vmdk::kGrainMarkerZlib);
        break;
      }
    }
  }

  std::memcpy(image.data(), "COWD", 4);
  vmdk::ServerHeader server;
  if (vmdk::DecodeServerHeader(image.data(), image.size(), server))
    vmdk::BuildServerRuns(server, server.NumSectors, length, read, grains);

  const uint8_t se[4] = {0xBE, 0xBA, 0xFE, 0xCA};
  std::memcpy(image.data(), se, 4);
  vmdk::SeSparseHeader sparse;
  if (vmdk::DecodeSeSparseHeader(image.data(), image.size(), sparse))
    vmdk::BuildSeSparseRuns(sparse, static_cast<int64_t>(std::min<uint64_t>(sparse.Capacity, vmdk::kMaxCapacity)),
                            length, read, grains);
  return 0;
}
