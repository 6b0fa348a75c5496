// Deep-analysis speed. BM_CarveMemory scans a synthetic region held in memory (the carving step alone);
// BM_DeepAnalyseImage runs the deep scan of a drive over the raw image named by KESTROVA_BENCH_IMAGE once,
// and BM_DeepAnalyseAndSaveImage also saves every carved file. bench/carving_vs_photorec.sh runs them
// beside photorec.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <cstring>
#include <random>
#include <vector>

#include "engine/core/analysis.h"
#include "engine/carving/carving.h"
#include "engine/carving/carving_scan.h"
#include "engine/core/drives.h"
#include "engine/core/files.h"
#include "engine/core/hooks.h"
#include "engine/core/readers.h"

namespace {

void BM_CarveMemory(benchmark::State& state) {
  const int64_t sectors = 131072;  // 64 MiB
  std::vector<uint8_t> region(static_cast<size_t>(sectors * 512));
  std::mt19937_64 rng(1);
  for (size_t i = 0; i + 8 <= region.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(region.data() + i, &v, 8);
  }
  // A header every 64 KiB, alternating types with and without end rules.
  const std::vector<std::vector<uint8_t>> headers = {
      {0xFF, 0xD8, 0xFF, 0xE0}, {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, {'%', 'P', 'D', 'F'},
      {'P', 'K', 3, 4, 0x14, 0, 0, 0}, {'G', 'I', 'F', '8', '9', 'a'}};
  for (int64_t s = 0, k = 0; s < sectors; s += 128, ++k) {
    const auto& h = headers[static_cast<size_t>(k) % headers.size()];
    std::memcpy(region.data() + s * 512, h.data(), h.size());
  }
  int64_t files = 0;
  for (auto _ : state) {
    TCarvingScanner scanner;
    scanner.Reset(512);
    scanner.Pump = [] {};
    scanner.OnFileAdded = [&](const TCarvedFile&) { ++files; };
    CarveRegion(scanner, sectors, [&](int64_t first, int64_t count, uint8_t* out) -> uint64_t {
      std::memcpy(out, region.data() + first * 512, static_cast<size_t>(count * 512));
      return static_cast<uint64_t>(count * 512);
    });
  }
  state.SetBytesProcessed(state.iterations() * sectors * 512);
  state.counters["files"] = static_cast<double>(files) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CarveMemory)->Unit(benchmark::kMillisecond);

// One drive over the image named by KESTROVA_BENCH_IMAGE, in a fresh drive and file list.
int SetUpImageDrive(benchmark::State& state) {
  const char* path = std::getenv("KESTROVA_BENCH_IMAGE");
  if (!path) {
    state.SkipWithError("KESTROVA_BENCH_IMAGE names no image");
    return -1;
  }
  int fd = open(path, O_RDONLY);
  if (fd < 0) {
    state.SkipWithError("cannot open the image");
    return -1;
  }
  off_t size = lseek(fd, 0, SEEK_END);
  close(fd);
  Files = TFiles{};
  Drives.List.clear();
  TDriveInfo d;
  d.Drive = path;
  d.DriveTypes.Include(TDriveType::dtMounted);
  d.BytesPerSector = 512;
  d.SectorsCount = size / 512;
  CanAnalyse = true;
  // As the user interface does: let window messages run at most every 20 ms.
  PumpEventsHook = [] {
    static auto last = std::chrono::steady_clock::now();
    auto now = std::chrono::steady_clock::now();
    if (now - last > std::chrono::milliseconds(20)) last = now;
  };
  return Drives.Add(d, false);
}

int64_t CarvedCount() {
  int64_t n = 0;
  for (const auto& f : Files.List) n += f.FileInfo.aDeepAnalyse && !f.FileInfo.blnFolder;
  return n;
}

// The deep scan of a drive as the program runs it: ReadSectors, the carving step, the file list.
void BM_DeepAnalyseImage(benchmark::State& state) {
  int drive = SetUpImageDrive(state);
  if (drive < 0) return;
  for (auto _ : state) DeepAnalyseDrive(drive);
  state.SetBytesProcessed(state.iterations() * Drives.List[drive].SectorsCount * 512);
  state.counters["files"] = static_cast<double>(CarvedCount());
}
BENCHMARK(BM_DeepAnalyseImage)->Unit(benchmark::kMillisecond)->Iterations(1);

// The deep scan, then every carved file read back through the carving reader in 128 KiB pieces and
// written to the folder KESTROVA_BENCH_SAVE_DIR (what photorec does with what it finds).
void BM_DeepAnalyseAndSaveImage(benchmark::State& state) {
  const char* dir = std::getenv("KESTROVA_BENCH_SAVE_DIR");
  if (!dir) {
    state.SkipWithError("KESTROVA_BENCH_SAVE_DIR names no folder");
    return;
  }
  int drive = SetUpImageDrive(state);
  if (drive < 0) return;
  int64_t written = 0;
  for (auto _ : state) {
    DeepAnalyseDrive(drive);
    const TReaderOps* reader = CarvingReader();
    std::vector<uint8_t> piece;
    for (const auto& file : Files.List) {
      const auto& f = file.FileInfo;
      if (!f.aDeepAnalyse || f.blnFolder) continue;
      std::string path = std::string(dir) + "/" + std::to_string(f.FirstCluster) + "-" + f.strName;
      int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) continue;
      for (int64_t at = 0; at < f.aSize; at += 131072) {
        reader->GetFileData(piece, file, at, std::min<int64_t>(131072, f.aSize - at), 0);
        if (piece.empty() || write(out, piece.data(), piece.size()) < 0) break;
        written += static_cast<int64_t>(piece.size());
      }
      close(out);
    }
  }
  state.SetBytesProcessed(state.iterations() * Drives.List[drive].SectorsCount * 512);
  state.counters["files"] = static_cast<double>(CarvedCount());
  state.counters["written_MiB"] = static_cast<double>(written) / 1048576.0;
}
BENCHMARK(BM_DeepAnalyseAndSaveImage)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
