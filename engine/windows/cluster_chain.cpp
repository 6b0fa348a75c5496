/*
 * Reads a byte range of a file stored as a cluster chain. f supplies the chain step (Next), the
 * mapping from cluster to sector, and the geometry. The cursor records the last cluster index
 * reached, so a later call on the same file resumes the walk instead of restarting at
 * FirstCluster. The result holds the bytes read before the first failure or chain end, which can
 * be fewer than requested.
 */
#include "engine/windows/cluster_chain.h"

#include <algorithm>

#include "engine/core/hooks.h"
#include "engine/core/sectors.h"
#include "foundation/buffers.h"

namespace {
// The most read with one call: 1 MiB, and never fewer than one cluster.
constexpr int64_t kMaxRunBytes = 1 << 20;
}  // namespace

void ReadClusterChain(const TChainRead& f, TChainCursor& cursor, int64_t start, int64_t size,
                      std::vector<uint8_t>& result) {
  result.clear();
  const int64_t cb = f.ClusterBytes;
  // Invalid arguments give an empty result; FirstCluster must fit in 32 bits.
  if (f.Drive == nullptr || cb <= 0 || f.SectorsPerCluster <= 0 || start < 0 || size <= 0 || start >= f.Size ||
      f.FirstCluster <= 0 || f.FirstCluster > 0xFFFFFFFF)
    return;
  // With Size 10000, start 8000 and size 4096, end is clipped to 10000.
  const int64_t end = start + std::min(size, f.Size - start);  // exclusive
  // The cluster count rounds up: Size 10000 with 4096-byte clusters gives 3, capped at
  // MaxClusters.
  const int64_t clusters = std::min(f.Size / cb + (f.Size % cb != 0 ? 1 : 0), f.MaxClusters);
  const int64_t first = start / cb;
  const int64_t last = std::min((end - 1) / cb, clusters - 1);
  if (first > last) return;

  // The cursor is reused only for the same file and mode, and only when it lies at or before the
  // first wanted cluster, because the chain can only be walked forward.
  const bool same = cursor.Drive == f.Drive->Drive && cursor.FirstSector == f.Drive->FirstSector &&
                    cursor.FirstCluster == f.FirstCluster && cursor.Size == f.Size && cursor.Mode == f.Mode &&
                    cursor.Index >= 0 && cursor.Index <= first && cursor.Cluster != 0;
  int64_t index = same ? cursor.Index : 0;
  uint32_t c = same ? cursor.Cluster : static_cast<uint32_t>(f.FirstCluster);
  cursor.Drive = f.Drive->Drive;
  cursor.FirstSector = f.Drive->FirstSector;
  cursor.FirstCluster = f.FirstCluster;
  cursor.Size = f.Size;
  cursor.Mode = f.Mode;
  auto remember = [&](int64_t i, uint32_t cluster) {
    cursor.Index = i;
    cursor.Cluster = cluster;
  };
  remember(index, c);
  for (; index < first; ++index) {
    c = f.Next(c);
    // A chain that ends before the range starts yields nothing.
    if (c == 0) return;
    remember(index + 1, c);
    if ((index & 255) == 0) PumpEvents();
  }

  // With 4096-byte clusters a run is at most 256 clusters.
  const int64_t maxRun = std::max<int64_t>(1, kMaxRunBytes / cb);
  TByteDynArray buf;
  int64_t pos = first * cb;  // file position of cluster `index`
  while (index <= last) {
    // A run of consecutive clusters, at most maxRun long and not past the last one wanted.
    int64_t run = 1;
    uint32_t next = 0;
    for (;;) {
      // The last cluster of the file has no successor looked up. A run grows only while the
      // successor is the numerically next cluster.
      next = index + run - 1 < clusters - 1 ? f.Next(static_cast<uint32_t>(c + run - 1)) : 0;
      if (run >= maxRun || index + run > last || next != c + static_cast<uint32_t>(run)) break;
      ++run;
    }
    if (!SafeSetLength(buf, run * cb)) return;
    const int64_t sector = f.Sector(c) + f.IncDataSector;
    // A negative sector counts as a failed read.
    const uint32_t got = sector < 0 ? 0 : ReadSectors(f.Drive, sector, run * f.SectorsPerCluster, buf);
    if (got == 0) return;  // a failed read ends the data
    const int64_t from = std::max(start, pos) - pos;
    // Only whole clusters actually read are kept: 6000 bytes read with 4096-byte clusters keep
    // 4096.
    const int64_t to = std::min({end - pos, run * cb, static_cast<int64_t>(got) / cb * cb});
    if (to > from) result.insert(result.end(), buf.begin() + from, buf.begin() + to);
    if (static_cast<int64_t>(got) < run * cb) return;  // the run was read only in part: the data ends
    // The cursor points at the run's last cluster, which is known to be valid.
    remember(index + run - 1, static_cast<uint32_t>(c + run - 1));
    index += run;
    pos += run * cb;
    PumpEvents();
    if (index > last) break;
    // The chain ended before the last wanted cluster.
    if (next == 0) return;
    c = next;
    remember(index, c);
  }
}
